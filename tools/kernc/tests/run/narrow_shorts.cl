// 16-bit buffers: wrapping arithmetic, signed views, shifts, conversions.

__kernel void shorts(__global const ushort *a, __global const ushort *b, __global ushort *out,
                     __global float *f)
{
    size_t i = get_global_id(0);
    ushort x = a[i], y = b[i];
    short sx = (short)x, sy = (short)y;
    out[6 * i + 0] = x + y;
    out[6 * i + 1] = (uint)x * y;
    out[6 * i + 2] = x / (y | 1);
    out[6 * i + 3] = (ushort)(sx % (sy == 0 ? (short)5 : sy));
    out[6 * i + 4] = (ushort)(sx >> (y & 7));
    out[6 * i + 5] = (ushort)(x << (y & 15));
    f[2 * i] = (float)sx;
    f[2 * i + 1] = (float)x * 0.5f;
}
