// Local memory and a barrier with a required work-group size.

// Reverses each group of 16 through a local array.
__kernel __attribute__((reqd_work_group_size(16, 1, 1)))
void reverse16(__global const int *in, __global int *out)
{
    __local int tmp[16];
    size_t l = get_local_id(0);
    tmp[l] = in[get_global_id(0)];
    barrier(CLK_LOCAL_MEM_FENCE);
    out[get_global_id(0)] = tmp[15 - l];
}
