// Reinterpretation built-ins: as_type between same-sized types.
__kernel void as_types(__global const float *a, __global const int *b, __global int *iout, __global float *fout,
                       __global uchar *bout)
{
    size_t i = get_global_id(0);
    iout[2 * i] = as_int(a[i]);
    iout[2 * i + 1] = (int)(as_uint(a[i] * 2.0f) >> 23);
    fout[i] = as_float((b[i] & 0x807FFFFF) | 0x3F800000);
    uchar4 c = as_uchar4(b[i] * 1000003);
    bout[4 * i + 0] = c.x;
    bout[4 * i + 1] = c.y;
    bout[4 * i + 2] = c.z;
    bout[4 * i + 3] = c.w;
    int2 v = as_int2((float2)(a[i], -a[i]));
    iout[2 * i] ^= v.y;
}
