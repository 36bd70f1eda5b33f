// Loops: counted, data-dependent, nested, with break and continue.

// out[i] = in[0] + ... + in[i], the bound read from an argument too.
__kernel void prefix_sum(__global const int *in, __global int *out, int n)
{
    int i = get_global_id(0);
    int s = 0;
    for (int k = 0; k <= i && k < n; ++k)
        s += in[k];
    out[i] = s;
}

// A trip count that depends on the data: Collatz steps of a small start value.
__kernel void collatz(__global const uint *start, __global uint *steps)
{
    uint i = get_global_id(0);
    uint x = start[i] % 1000u + 1u;
    uint c = 0;
    while (x != 1u && c < 300u) {
        x = (x & 1u) ? 3u * x + 1u : x / 2u;
        ++c;
    }
    steps[i] = c;
}

// Nested loops with continue and break; a do-while at the end.
__kernel void nested(__global const int *a, __global int *out, int w)
{
    int i = get_global_id(0);
    int s = 0;
    for (int j = 0; j < w; ++j) {
        for (int k = 0; k <= j; ++k) {
            if (k == j - 1)
                continue;
            s += a[(i + j + k) & 63];
            if (s > 2500)
                break;
        }
        if (s < -2500)
            break;
    }
    int d = 0;
    do {
        s ^= d;
        d += 3;
    } while (d < (i & 7));
    out[i] = s;
}
