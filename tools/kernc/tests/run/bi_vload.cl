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
    // Plain vstore_half rounds toward zero on this device (the embedded
    // profile's default); the explicit modes agree everywhere.
    vstore_half_rte(v.x * 0.001f, i, (__global half *)hout);
    vstore_half_rtz(v.y * 0.001f, i + get_global_size(0), (__global half *)hout);
}
