// Integer built-ins.
__kernel void int_fns(__global const int *a, __global const int *b, __global int *out)
{
    size_t i = get_global_id(0);
    int x = a[i] * 2147, y = b[i] * 2141;
    uint ux = (uint)x, uy = (uint)y;
    out[16 * i + 0] = abs(x);
    out[16 * i + 1] = abs_diff(x, y);
    out[16 * i + 2] = add_sat(x, y * 1000);
    out[16 * i + 3] = sub_sat(x, y * 1000);
    out[16 * i + 4] = hadd(x, y);
    out[16 * i + 5] = rhadd(x, y);
    out[16 * i + 6] = clz(ux);
    out[16 * i + 7] = mul_hi(x, y);
    out[16 * i + 8] = mad_hi(x, y, 5);
    out[16 * i + 9] = mad_sat(x, y, x);
    out[16 * i + 10] = rotate(x, y);
    out[16 * i + 11] = (int)upsample((ushort)ux, (ushort)uy);
    out[16 * i + 12] = popcount(x);
    out[16 * i + 13] = mad24(a[i], b[i], 3) + mul24(a[i], 11);
    out[16 * i + 14] = min(x, y) ^ max(x, y);
    out[16 * i + 15] = clamp(x, -200000, 300000) + (int)min(ux, uy) + (int)max(ux >> 3, uy);
}
