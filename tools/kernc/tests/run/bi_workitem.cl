// Work-item built-ins of a 1-D grid with an offset and several groups.
__kernel void workitem(__global uint *out)
{
    size_t i = get_global_id(0) - get_global_offset(0);
    out[5 * i + 0] = get_global_id(0);
    out[5 * i + 1] = get_local_id(0);
    out[5 * i + 2] = get_group_id(0);
    out[5 * i + 3] = get_global_size(0) * 1000 + get_local_size(0);
    out[5 * i + 4] = get_global_offset(0) + get_global_size(1) * 100 + get_local_size(2) * 10 + get_local_id(1);
}
