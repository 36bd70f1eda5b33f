// 8- and 16-bit buffers: wrapping arithmetic, signed views, shifts, conversions.

__kernel void bytes(__global const uchar *a, __global const uchar *b, __global uchar *out)
{
    size_t i = get_global_id(0);
    uchar x = a[i], y = b[i];
    out[8 * i + 0] = x + y;
    out[8 * i + 1] = x * y;
    out[8 * i + 2] = (x + y) >> 1;
    out[8 * i + 3] = x - y;
    char sx = (char)x, sy = (char)y;
    out[8 * i + 4] = (uchar)(sx / (sy == 0 ? (char)3 : sy));
    out[8 * i + 5] = (uchar)(sx >> 2);
    out[8 * i + 6] = x > y ? x : y;
    out[8 * i + 7] = (uchar)(sx < sy);
}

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

// Narrow stores into a wider buffer's bytes: every byte of a word written by
// a different work-item.
__kernel void interleave(__global const uint *in, __global uchar *out)
{
    size_t i = get_global_id(0);
    out[i] = (uchar)(in[i >> 2] >> (8 * (i & 3)));
}
