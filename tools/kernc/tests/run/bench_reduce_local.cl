// Sum reduction: each work-item adds two elements into __local scratch
// passed as an argument, then a tree in local memory; one partial sum per
// work-group.
__kernel void reduce_local(__global const int *in, __global int *partial,
                           __local int *scratch, const unsigned int n)
{
    unsigned int lid = get_local_id(0);
    unsigned int gs = get_local_size(0);
    unsigned int i = get_group_id(0) * gs * 2 + lid;
    int v = 0;
    if (i < n)
        v = in[i];
    if (i + gs < n)
        v += in[i + gs];
    scratch[lid] = v;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (unsigned int s = gs / 2; s > 0; s >>= 1) {
        if (lid < s)
            scratch[lid] += scratch[lid + s];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (lid == 0)
        partial[get_group_id(0)] = scratch[0];
}
