// The reversal through local memory with barrier and fence flags that are a
// kernel argument, known only at run time.
__kernel void rev_flags(__global const int *in, __global int *out, uint f)
{
    __local int l[64];
    const int i = get_local_id(0), n = get_local_size(0);
    const int g = get_global_id(0);
    l[i] = in[g];
    mem_fence(f);
    barrier(f);
    read_mem_fence(f);
    out[g] = l[n - 1 - i];
    write_mem_fence(f);
    out[g] += i;
}
