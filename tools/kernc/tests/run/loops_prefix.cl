// A counted loop with a bound from an argument.

// out[i] = in[0] + ... + in[i], the bound read from an argument too.
__kernel void prefix_sum(__global const int *in, __global int *out, int n)
{
    int i = get_global_id(0);
    int s = 0;
    for (int k = 0; k <= i && k < n; ++k)
        s += in[k];
    out[i] = s;
}
