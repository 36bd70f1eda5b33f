// Private arrays indexed by the data.

// Each work-item sorts its eight elements in a private array.
__kernel void sort8(__global const int *in, __global int *out)
{
    size_t g = get_global_id(0);
    int a[8];
    for (int k = 0; k < 8; ++k)
        a[k] = in[g * 8 + k];
    for (int i = 1; i < 8; ++i) {
        int v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
    for (int k = 0; k < 8; ++k)
        out[g * 8 + k] = a[k];
}

// A private histogram of the low four bits of n bytes.
__kernel void histogram16(__global const uchar *in, __global uint *out, int n)
{
    size_t g = get_global_id(0);
    uint h[16];
    for (int k = 0; k < 16; ++k)
        h[k] = 0;
    for (int k = 0; k < n; ++k)
        h[in[g * n + k] & 15]++;
    for (int k = 0; k < 16; ++k)
        out[g * 16 + k] = h[k];
}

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
