// A private struct holding a float array.

// A float table picked by the data, and a struct in private memory.
typedef struct {
    float scale;
    int bias;
    float table[4];
} params_t;

__kernel void lookup(__global const float *x, __global const int *sel, __global float *out)
{
    size_t i = get_global_id(0);
    params_t p;
    p.scale = 0.5f;
    p.bias = 3;
    for (int k = 0; k < 4; ++k)
        p.table[k] = x[(i + k) & 31];
    int s = (sel[i] + p.bias) & 3;
    out[i] = p.table[s] * p.scale + p.table[3 - s];
}
