// Asynchronous copies of more than 1024 components, both directions, wide
// and narrow elements, with and without a fast-copy work-group size.
__kernel __attribute__((reqd_work_group_size(32, 1, 1)))
void async_large(__global const float *fin, __global float *fout,
                 __global const int *iin, __global int *iout,
                 __global const uchar *bin, __global uchar *bout,
                 __global const ushort *sin, __global ushort *sout,
                 __global const float *gin, __global float *gout)
{
    __local float gt[1100];
    __local float ft[1100] __attribute__((aligned(16)));
    __local int4 vt[300];
    __local uchar bt[1500];
    __local ushort st[1030];
    size_t g = get_group_id(0), l = get_local_id(0);
    event_t e = async_work_group_copy(ft, fin + 1100 * g, 1100, 0);
    e = async_work_group_copy(vt, (__global const int4 *)iin + 300 * g, 300, e);
    e = async_work_group_copy(bt, bin + 1500 * g, 1500, e);
    e = async_work_group_copy(st, sin + 1030 * g, 1030, e);
    // Strided forms: every second float in, every third out; and a prefetch.
    prefetch(gin + 2200 * g, 2200);
    e = async_work_group_strided_copy(gt, gin + 2200 * g, 1100, 2, e);
    wait_group_events(1, &e);
    for (size_t i = l; i < 1100; i += 32)
        ft[i] = ft[i] * 0.5f + (float)l;
    for (size_t i = l; i < 300; i += 32)
        vt[i] = vt[i].wzyx + (int4)((int)i);
    for (size_t i = l; i < 1500; i += 32)
        bt[i] = (uchar)(bt[i] * 3u + 1u);
    for (size_t i = l; i < 1030; i += 32)
        st[i] = (ushort)(st[i] ^ 0x5A5Au);
    for (size_t i = l; i < 1100; i += 32)
        gt[i] = gt[i] - ft[i];
    barrier(CLK_LOCAL_MEM_FENCE);
    e = async_work_group_copy(fout + 1100 * g, ft, 1100, 0);
    e = async_work_group_copy((__global int4 *)iout + 300 * g, vt, 300, e);
    e = async_work_group_copy(bout + 1500 * g, bt, 1500, e);
    e = async_work_group_copy(sout + 1030 * g, st, 1030, e);
    e = async_work_group_strided_copy(gout + 3300 * g, gt, 1100, 3, e);
    wait_group_events(1, &e);
}
