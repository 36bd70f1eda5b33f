// A 2-D grid with a global offset over the interior of an image.

// A 5-point average over a w x h image, edges clamped; the grid covers the
// interior with an offset of (1, 1).
__kernel void stencil(__global const float *in, __global float *out, int w, int h)
{
    int x = get_global_id(0), y = get_global_id(1);
    float c = in[y * w + x];
    float l = in[y * w + (x > 0 ? x - 1 : 0)];
    float r = in[y * w + (x < w - 1 ? x + 1 : w - 1)];
    float u = in[(y > 0 ? y - 1 : 0) * w + x];
    float d = in[(y < h - 1 ? y + 1 : h - 1) * w + x];
    out[y * w + x] = (c + l + r + u + d) * 0.2f;
}
