// Constant data: program-scope tables and __constant arguments.

__constant int table[8] = {3, -1, 4, -1, 5, -9, 2, 6};
__constant float weights[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

__kernel void table_lookup(__global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    out[i] = table[in[i] & 7] * 3 + table[(in[i] >> 3) & 7];
}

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

__kernel void const_arg(__constant int *c, __global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    out[i] = c[in[i] & 15] - c[0];
}
