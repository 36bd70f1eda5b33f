// The reversal through local memory without its barrier: a work-item reads
// its mirror's element before anything orders the mirror's write.
__kernel void rev(__global const int *in, __global int *out)
{
    __local int l[256];
    const int i = get_local_id(0), n = get_local_size(0);
    const int g = get_global_id(0);
    l[i] = in[g];
    out[g] = l[n - 1 - i];
}
