// Large work-groups with extra instances: every work-item writes its local
// ID, one word per dimension, at its flat global position.
__kernel void ids(__global uint *out)
{
    size_t x = get_global_id(0), y = get_global_id(1);
    size_t i = y * get_global_size(0) + x;
    out[3 * i] = get_local_id(0);
    out[3 * i + 1] = get_local_id(1);
    out[3 * i + 2] = get_group_id(0) * 100 + get_group_id(1);
}
