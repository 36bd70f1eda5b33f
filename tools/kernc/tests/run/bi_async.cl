// Asynchronous copies between global and local memory.
__kernel __attribute__((reqd_work_group_size(8, 1, 1)))
void async_copy(__global const int *in, __global int *out)
{
    __local int tile[32];
    size_t g = get_group_id(0);
    event_t e = async_work_group_copy(tile, in + 32 * g, 32, 0);
    wait_group_events(1, &e);
    size_t l = get_local_id(0);
    for (int k = 0; k < 4; ++k)
        tile[l * 4 + k] = tile[l * 4 + k] * 3 + (int)l;
    barrier(CLK_LOCAL_MEM_FENCE);
    e = async_work_group_copy(out + 32 * g, tile, 32, 0);
    wait_group_events(1, &e);
}
