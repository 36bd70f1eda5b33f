// 256-bin histogram of bytes: per work-group bins in local memory updated
// with local atomics, then added into the global histogram.
#define BINS 256
__kernel void histogram(__global const uchar *data, const int n, __global uint *hist)
{
    __local uint bins[BINS];
    int lid = get_local_id(0), ls = get_local_size(0);
    for (int b = lid; b < BINS; b += ls)
        bins[b] = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int i = get_global_id(0); i < n; i += get_global_size(0))
        atomic_inc(&bins[data[i]]);
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int b = lid; b < BINS; b += ls)
        atomic_add(&hist[b], bins[b]);
}
