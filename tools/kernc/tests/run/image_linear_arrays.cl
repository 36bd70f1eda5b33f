// LINEAR filtering of a 1-D image through a normalised sampler, and of a 1-D
// array and a 2-D array through an unnormalised one (the layer is not
// filtered, only rounded and clamped).
__kernel void linear_arrays(__read_only image1d_t line, __read_only image1d_array_t rows,
                            __read_only image2d_array_t stack, sampler_t s, sampler_t t,
                            __global float4 *out) {
    const int x = get_global_id(0), y = get_global_id(1);
    const int i = (y * get_global_size(0) + x) * 3;
    const float u = x * 0.0625f - 0.25f, v = y * 0.125f - 0.125f, l = y * 0.75f - 0.5f;
    out[i] = read_imagef(line, s, u + v);
    out[i + 1] = read_imagef(rows, t, (float2)(u * 5.0f, l));
    out[i + 2] = read_imagef(stack, t, (float4)(u * 3.0f, v * 4.0f, l, 0.0f));
}
