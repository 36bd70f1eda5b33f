// A private array indexed by the data.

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
