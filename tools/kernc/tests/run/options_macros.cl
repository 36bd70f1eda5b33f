// Sizes, types and a switch given as build options, the way public kernel
// collections are built; the math options ride along.
#ifndef ELEM
#error ELEM must be given with -D
#endif
__kernel void tiled_sum(__global const ELEM *in, __global ELEM *out, __global float *f)
{
    size_t i = get_global_id(0);
    ELEM s = 0;
    for (int k = 0; k < WIDTH; ++k)
        s += in[i * WIDTH + k] * (k + SCALE);
#ifdef NEGATE
    s = -s;
#endif
    out[i] = s;
    f[i] = (float)s * 0.5f + 1.0f;
}
