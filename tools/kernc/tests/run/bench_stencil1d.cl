// 1-D three-point stencil: each point from its left and right neighbours,
// the ends clamped, as in the stencil samples of public collections.
__kernel void stencil1d(__global const float *in, __global float *out, const int n,
                        const float wc, const float wn)
{
    int i = get_global_id(0);
    if (i >= n)
        return;
    int l = i > 0 ? i - 1 : 0;
    int r = i < n - 1 ? i + 1 : n - 1;
    out[i] = wc * in[i] + wn * (in[l] + in[r]);
}
