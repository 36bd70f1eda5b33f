// Sobel edge magnitude on an 8-bit image, borders clamped, the result
// saturated to a byte.
__kernel void sobel(__global const uchar *src, __global uchar *dst, const int w, const int h)
{
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    int xm = max(x - 1, 0), xp = min(x + 1, w - 1);
    int ym = max(y - 1, 0), yp = min(y + 1, h - 1);
#define P(xx, yy) ((int)src[(yy) * w + (xx)])
    int gx = -P(xm, ym) - 2 * P(xm, y) - P(xm, yp) + P(xp, ym) + 2 * P(xp, y) + P(xp, yp);
    int gy = -P(xm, ym) - 2 * P(x, ym) - P(xp, ym) + P(xm, yp) + 2 * P(x, yp) + P(xp, yp);
    dst[y * w + x] = convert_uchar_sat(abs(gx) + abs(gy));
}
