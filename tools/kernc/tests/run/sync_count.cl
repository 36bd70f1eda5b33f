// A histogram of each work-group in local memory by atomic increments and
// adds from every work-item; without and with a required size.

#define COUNT(NAME, ATTR)                                                     \
__kernel ATTR void NAME(__global const int *in, __global int *out)           \
{                                                                             \
    __local int h[8];                                                         \
    const int i = get_local_id(0), g = get_global_id(0);                      \
    if (i < 8)                                                                \
        h[i] = 0;                                                             \
    barrier(CLK_LOCAL_MEM_FENCE);                                             \
    atomic_inc(&h[in[g] & 7]);                                                \
    atomic_add(&h[(in[g] >> 3) & 7], 2);                                      \
    barrier(CLK_LOCAL_MEM_FENCE);                                             \
    if (i < 8)                                                                \
        out[get_group_id(0) * 8 + i] = h[i];                                  \
}

COUNT(count, )
COUNT(count64, __attribute__((reqd_work_group_size(64, 1, 1))))
COUNT(count128, __attribute__((reqd_work_group_size(128, 1, 1))))
COUNT(count256, __attribute__((reqd_work_group_size(256, 1, 1))))
