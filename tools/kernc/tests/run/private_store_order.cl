// A private array initialised, written at a run-time place and then at a
// fixed one, in a kernel with a barrier: the run-time write must stay (the
// CPU implementation's default work-group method drops it for most
// work-items of a group; with POCL_WORK_GROUP_METHOD=loops it is right).
struct pair { uint m[3]; };

inline uint4 ignore(int2 p)
{
    return max(0, (uint4)0);
}

__kernel void fuzz(__global const uint *in, int k, __global uint *out)
{
    __local uint lmin[1];
    uint gid = get_global_id(0);
    uint lid = get_local_id(0);
    uchar big = (uchar)((uchar)in[gid * 4u + 2u] > (uchar)0x80u);
    int a[4] = { (int)get_group_id(0), -894409164, (int)(in[gid * 4u + 1u] * 0x9e3779b1u), 0 };
    int *p = &a[2];
    p[in[gid * 4u + 3u] & 1] = (int)big;
    int *q = &a[3];
    q[0] = 0;
    {
        struct pair s = { { 0, 0, 0 } };
        s.m[(s.m[(uint)vload3(0, a).x % 3u]) % 3u] = 0;
    }
    uint4 w = ignore(vload2(in[gid * 4u + 3u] & 1, a));
    if (lid == 0u)
        lmin[0] = 0u;
    barrier(CLK_LOCAL_MEM_FENCE);
    atomic_min(&lmin[0], w.x);
    out[gid * 4u + 0u] = (uint)a[0];
    out[gid * 4u + 1u] = (uint)a[1];
    out[gid * 4u + 2u] = (uint)a[2];
    out[gid * 4u + 3u] = (uint)a[3];
}
