// Local memory and barriers.

// Reverses each group of 16 through a local array.
__kernel __attribute__((reqd_work_group_size(16, 1, 1)))
void reverse16(__global const int *in, __global int *out)
{
    __local int tmp[16];
    size_t l = get_local_id(0);
    tmp[l] = in[get_global_id(0)];
    barrier(CLK_LOCAL_MEM_FENCE);
    out[get_global_id(0)] = tmp[15 - l];
}

// A tree reduction per group of 64 with a barrier in the loop.
__kernel void groupsum64(__global const int *in, __global int *out)
{
    __local int s[64];
    size_t l = get_local_id(0);
    s[l] = in[get_global_id(0)];
    barrier(CLK_LOCAL_MEM_FENCE);
    for (size_t n = get_local_size(0) / 2; n > 0; n >>= 1) {
        if (l < n)
            s[l] += s[l + n];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (l == 0)
        out[get_group_id(0)] = s[0];
}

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
