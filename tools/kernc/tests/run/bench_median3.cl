// 3 x 3 median filter on an 8-bit image with a min/max sorting network,
// borders clamped.
static inline void sort2(uchar *a, uchar *b)
{
    uchar lo = min(*a, *b), hi = max(*a, *b);
    *a = lo;
    *b = hi;
}

__kernel void median3(__global const uchar *src, __global uchar *dst, const int w, const int h)
{
    int x = get_global_id(0), y = get_global_id(1);
    uchar p[9];
    int k = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            p[k++] = src[clamp(y + dy, 0, h - 1) * w + clamp(x + dx, 0, w - 1)];
    sort2(&p[1], &p[2]); sort2(&p[4], &p[5]); sort2(&p[7], &p[8]);
    sort2(&p[0], &p[1]); sort2(&p[3], &p[4]); sort2(&p[6], &p[7]);
    sort2(&p[1], &p[2]); sort2(&p[4], &p[5]); sort2(&p[7], &p[8]);
    sort2(&p[0], &p[3]); sort2(&p[5], &p[8]); sort2(&p[4], &p[7]);
    sort2(&p[3], &p[6]); sort2(&p[1], &p[4]); sort2(&p[2], &p[5]);
    sort2(&p[4], &p[7]); sort2(&p[4], &p[2]); sort2(&p[6], &p[4]);
    sort2(&p[4], &p[2]);
    dst[y * w + x] = p[4];
}
