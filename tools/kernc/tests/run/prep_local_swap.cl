// Exchanges in local memory: a value read before it is written over, by
// this work-item or across a barrier by another, keeps what it read.
__kernel __attribute__((reqd_work_group_size(16, 1, 1)))
void swaps(__global const int *in, __global int *out)
{
    __local int t[34];
    size_t l = get_local_id(0);
    t[2 * l] = in[2 * get_global_id(0)];
    t[2 * l + 1] = in[2 * get_global_id(0) + 1];
    barrier(CLK_LOCAL_MEM_FENCE);
    int x = t[2 * l];
    int y = t[2 * l + 1];
    t[2 * l] = y;
    t[2 * l + 1] = x;
    out[2 * get_global_id(0)] = x - 3 * t[2 * l];
    barrier(CLK_LOCAL_MEM_FENCE);
    int v = t[2 * l + 1];
    barrier(CLK_LOCAL_MEM_FENCE);
    t[2 * l + 3] = 5 * (int)l;
    barrier(CLK_LOCAL_MEM_FENCE);
    out[2 * get_global_id(0) + 1] = v + t[(2 * l + 2) & 31] + x;
}
