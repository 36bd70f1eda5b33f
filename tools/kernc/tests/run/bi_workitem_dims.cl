// Work-item functions of dimensions 3 and more, constant and read from a
// buffer: sizes are 1, IDs and offsets 0. The OpenCL side of the tests gives
// 0 for those sizes, so they are compared through SZ, which maps 0 and 1 to
// 0; workitem-dims.test checks the 1s of kernc --run.
#define SZ(x) ((uint)(x) > 1u ? (uint)(x) : 0u)
__kernel void workitem_dims(__global const uint *dims, __global uint *o)
{
    size_t x = get_global_id(0) - get_global_offset(0), y = get_global_id(1) - get_global_offset(1),
           z = get_global_id(2) - get_global_offset(2);
    size_t f = (z * get_global_size(1) + y) * get_global_size(0) + x;
    __global uint *p = o + 24 * f;
    p[0] = SZ(get_global_size(3));
    p[1] = SZ(get_local_size(3));
    p[2] = SZ(get_num_groups(3));
    p[3] = get_global_id(3);
    p[4] = get_local_id(3);
    p[5] = get_group_id(3);
    p[6] = get_global_offset(3);
    p[7] = SZ(get_global_size(7)) + SZ(get_local_size(100)) * 2 + SZ(get_num_groups(0xFFFFFFFFu)) * 4 +
           get_global_id(0x80000000u) + get_local_id(4) + get_group_id(9) + get_global_offset(5);
    uint d = dims[f % 16];
    p[8] = SZ(get_global_size(d));
    p[9] = SZ(get_local_size(d));
    p[10] = SZ(get_num_groups(d));
    p[11] = get_global_id(d);
    p[12] = get_local_id(d);
    p[13] = get_group_id(d);
    p[14] = get_global_offset(d);
    p[15] = d;
    uint e = dims[(f + 5) % 16];
    p[16] = SZ(get_global_size(e)) * 1000 + SZ(get_local_size(e));
    p[17] = SZ(get_num_groups(e)) * 1000 + get_global_id(e);
    p[18] = get_local_id(e) * 1000 + get_group_id(e);
    p[19] = get_global_offset(e) + get_work_dim();
    p[20] = get_global_id(0) + get_global_id(1) * 100 + get_global_id(2) * 10000;
    p[21] = get_local_id(0) + get_local_id(1) * 100 + get_local_id(2) * 10000;
    p[22] = get_group_id(0) + get_group_id(1) * 100 + get_group_id(2) * 10000;
    p[23] = get_num_groups(0) + get_num_groups(1) * 100 + get_num_groups(2) * 10000;
}
