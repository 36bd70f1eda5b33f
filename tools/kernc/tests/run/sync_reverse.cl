// Local memory shared across the whole work-group through three barriers, so
// that both barrier counters are used; without and with a required size.

#define REVERSE(NAME, ATTR)                                                   \
__kernel ATTR void NAME(__global const int *in, __global int *out)           \
{                                                                             \
    __local int l[256];                                                       \
    const int i = get_local_id(0), n = get_local_size(0);                     \
    const int g = get_global_id(0);                                           \
    l[i] = in[g];                                                             \
    barrier(CLK_LOCAL_MEM_FENCE);                                             \
    const int v = l[n - 1 - i];                                               \
    barrier(CLK_LOCAL_MEM_FENCE);                                             \
    l[i] = v * 3 + i;                                                         \
    barrier(CLK_LOCAL_MEM_FENCE);                                             \
    out[g] = l[(i + 1) % n] - v;                                              \
}

REVERSE(rev, )
REVERSE(rev64, __attribute__((reqd_work_group_size(64, 1, 1))))
REVERSE(rev128, __attribute__((reqd_work_group_size(128, 1, 1))))
REVERSE(rev256, __attribute__((reqd_work_group_size(256, 1, 1))))
