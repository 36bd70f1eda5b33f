// 2-D and 3-D grids with global offsets: every work-item function.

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

// A 5-point average over a w x h image, edges clamped; the grid covers the
// interior with an offset of (1, 1).
__kernel void stencil(__global const float *in, __global float *out, int w, int h)
{
    int x = get_global_id(0), y = get_global_id(1);
    float c = in[y * w + x];
    float l = in[y * w + (x > 0 ? x - 1 : 0)];
    float r = in[y * w + (x < w - 1 ? x + 1 : w - 1)];
    float u = in[(y > 0 ? y - 1 : 0) * w + x];
    float d = in[(y < h - 1 ? y + 1 : h - 1) * w + x];
    out[y * w + x] = (c + l + r + u + d) * 0.2f;
}

// Work-item (x, y, z) writes its flattened global and local IDs.
__kernel void ids3d(__global uint *out)
{
    size_t x = get_global_id(0) - get_global_offset(0);
    size_t y = get_global_id(1) - get_global_offset(1);
    size_t z = get_global_id(2) - get_global_offset(2);
    size_t i = (z * get_global_size(1) + y) * get_global_size(0) + x;
    out[3 * i] = get_global_id(0) * 10000 + get_global_id(1) * 100 + get_global_id(2);
    out[3 * i + 1] = get_local_id(0) * 10000 + get_local_id(1) * 100 + get_local_id(2);
    out[3 * i + 2] = get_group_id(0) * 10000 + get_group_id(1) * 100 + get_group_id(2) + get_work_dim() * 1000000;
}
