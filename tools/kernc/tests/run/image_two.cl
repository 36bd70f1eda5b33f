// Two images and two samplers: the sampler argument s serves both images (so
// the second read gets a copy of it), t reads the BGRA image with integer
// coordinates converted to float.
__kernel void two(__read_only image2d_t a, __read_only image2d_t b, sampler_t s, sampler_t t,
                  __write_only image2d_t out) {
    const int x = get_global_id(0), y = get_global_id(1);
    const float2 p = (float2)(x * 0.25f + 0.125f, y * 0.25f - 0.375f);
    const float4 ca = read_imagef(a, s, p);
    const float4 cb = read_imagef(b, s, p * 2.0f);
    const float4 cc = read_imagef(b, t, (int2)(x - 1, y + 1));
    write_imagef(out, (int2)(x, y), ca + cb * 0.5f + cc);
}
