// A 3-D grid with a global offset.

// Work-item (x, y, z) writes its flattened global and local IDs.
__kernel void ids3d(__global uint *out)
{
    size_t x = get_global_id(0) - get_global_offset(0);
    size_t y = get_global_id(1) - get_global_offset(1);
    size_t z = get_global_id(2) - get_global_offset(2);
    size_t i = (z * get_global_size(1) + y) * get_global_size(0) + x;
    out[3 * i] = get_global_id(0) * 10000 + get_global_id(1) * 100 + get_global_id(2);
    out[3 * i + 1] = get_local_id(0) * 10000 + get_local_id(1) * 100 + get_local_id(2);
    out[3 * i + 2] = get_group_id(0) * 10000 + get_group_id(1) * 100 + get_group_id(2);
}
