// 8-bit buffers: wrapping arithmetic, signed views, shifts.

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
