// Vector loads and stores at element offsets, and half conversions.
__kernel void vloads(__global const float *a, __global const ushort *h, __global float *out,
                     __global ushort *hout)
{
    size_t i = get_global_id(0);
    float4 v = vload4(0, a + i);
    float2 w = vload2(i, a + 1);
    vstore4(v * 2.0f, i, out);
    vstore2(w.yx, 2 * i + 1, out + 4 * get_global_size(0));
    float f = vload_half(i, (__global const half *)h);
    out[8 * get_global_size(0) + i] = f;
    vstore_half(v.x * 0.001f, i, (__global half *)hout);
}
