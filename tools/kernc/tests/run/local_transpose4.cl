// A 2-D local array with a required 2-D work-group size.

// A 2-D tile transposed through local memory.
__kernel __attribute__((reqd_work_group_size(4, 4, 1)))
void transpose4(__global const float *in, __global float *out, int w, int h)
{
    __local float t[4][4];
    int lx = get_local_id(0), ly = get_local_id(1);
    int gx = get_group_id(0) * 4, gy = get_group_id(1) * 4;
    t[ly][lx] = in[(gy + ly) * w + gx + lx];
    barrier(CLK_LOCAL_MEM_FENCE);
    out[(gx + ly) * h + gy + lx] = t[lx][ly];
}
