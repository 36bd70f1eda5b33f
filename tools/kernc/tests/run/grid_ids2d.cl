// A 2-D grid with a global offset: every work-item function.

// Work-item (x, y) stores its IDs at its place in the unshifted grid.
__kernel void ids2d(__global int *gid, __global int *lid, __global int *grp, __global int *info)
{
    size_t x = get_global_id(0), y = get_global_id(1);
    size_t ox = get_global_offset(0), oy = get_global_offset(1);
    size_t i = (y - oy) * get_global_size(0) + (x - ox);
    gid[2 * i] = x;
    gid[2 * i + 1] = y;
    lid[2 * i] = get_local_id(0);
    lid[2 * i + 1] = get_local_id(1);
    grp[2 * i] = get_group_id(0);
    grp[2 * i + 1] = get_group_id(1);
    if (i == 0) {
        info[0] = get_work_dim();
        info[1] = get_global_size(0);
        info[2] = get_global_size(1);
        info[3] = get_local_size(0);
        info[4] = get_local_size(1);
        info[5] = get_num_groups(0);
        info[6] = get_num_groups(1);
        info[7] = ox;
        info[8] = oy;
        info[9] = get_global_size(2);
        info[10] = get_local_id(2);
    }
}
