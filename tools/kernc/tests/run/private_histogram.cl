// A private array of counters.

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
