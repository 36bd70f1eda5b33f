// 2-D convolution of a single-channel image with a 5 x 5 filter in
// __constant memory; borders clamped to the edge.
#define R 2
__kernel void conv2d(__global const float *img, __global float *out, __constant float *filter,
                     const int w, const int h)
{
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    float acc = 0.0f;
    for (int dy = -R; dy <= R; ++dy) {
        int yy = clamp(y + dy, 0, h - 1);
        for (int dx = -R; dx <= R; ++dx) {
            int xx = clamp(x + dx, 0, w - 1);
            acc += img[yy * w + xx] * filter[(dy + R) * (2 * R + 1) + (dx + R)];
        }
    }
    out[y * w + x] = acc;
}
