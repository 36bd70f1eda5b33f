// A local histogram counted without atomics: the read-modify-writes of two
// work-items on one counter interleave.
__kernel void count(__global const int *in, __global int *out)
{
    __local int h[8];
    const int i = get_local_id(0), g = get_global_id(0);
    if (i < 8)
        h[i] = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    h[in[g] & 7] += 1;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (i < 8)
        out[get_group_id(0) * 8 + i] = h[i];
}
