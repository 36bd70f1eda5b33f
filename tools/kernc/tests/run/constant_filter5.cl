// Constant data: a program-scope float table.

__constant float weights[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// A 5-tap filter with the weights from constant memory (same order of
// operations on both sides).
__kernel void filter5(__global const float *in, __global float *out)
{
    size_t i = get_global_id(0);
    float s = 0.0f;
    for (int k = 0; k < 5; ++k)
        s += weights[k] * in[i + k];
    out[i] = s;
}
