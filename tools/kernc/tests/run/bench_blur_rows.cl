// Separable box blur, row pass: a work-group stages its row segment and
// a halo of 4 on each side in local memory (kernel-scope array).
#define RAD 4
#define LS 64
__kernel __attribute__((reqd_work_group_size(LS, 1, 1)))
void blur_rows(__global const float *in, __global float *out, const int w)
{
    __local float seg[LS + 2 * RAD];
    int x = get_global_id(0), y = get_global_id(1), lid = get_local_id(0);
    int row = y * w;
    seg[lid + RAD] = in[row + x];
    if (lid < RAD) {
        seg[lid] = in[row + max(x - RAD, 0)];
        seg[lid + LS + RAD] = in[row + min(x + LS, w - 1)];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    float s = 0.0f;
    for (int k = -RAD; k <= RAD; ++k)
        s += seg[lid + RAD + k];
    out[row + x] = s * (1.0f / (2 * RAD + 1));
}
