// clz and popcount of char and short values read back from private and
// local arrays at run-time indices: the stored values came from wider ones.
#define ROW(T, n, OFF)                                                              \
    {                                                                               \
        T p[4] = { (T)(a[i] * 77u), (T)a[i + 1], (T)(0 - a[i + 2]), (T)5 };         \
        l##n[lid * 4 + (a[i + 3] & 3)] = (T)(a[i + 4] * 40503u);                    \
        barrier(CLK_LOCAL_MEM_FENCE);                                               \
        o[i * 32 + OFF] = clz(p[a[i + 5] & 3]);                                     \
        o[i * 32 + OFF + 1] = popcount(p[a[i + 6] & 3]);                            \
        o[i * 32 + OFF + 2] = clz(l##n[lid * 4 + (a[i + 3] & 3)]);                  \
        o[i * 32 + OFF + 3] = popcount(l##n[lid * 4 + (a[i + 3] & 3)]);             \
        barrier(CLK_LOCAL_MEM_FENCE);                                               \
    }
#define VROW(T, OFF)                                                                \
    {                                                                               \
        T##4 q[3] = { (T##4)((T)a[i], (T)(a[i + 1] * 3u), (T)-1, (T)(0 - a[i + 2])), \
                      (T##4)((T)(a[i + 3] << 9)), (T##4)((T)a[i + 4], 0, 1, 2) };   \
        T##4 c = clz(q[(a[i + 7] & 0x7fff) % 3]);                                   \
        T##4 n = popcount(q[(a[i + 8] & 0x7fff) % 3]);                              \
        o[i * 32 + OFF] = (uint)(ushort)c.x + (uint)(ushort)c.y * 7u + (uint)(ushort)c.z * 49u + (uint)(ushort)c.w * 343u; \
        o[i * 32 + OFF + 1] = (uint)(ushort)n.x + (uint)(ushort)n.y * 7u + (uint)(ushort)n.z * 49u + (uint)(ushort)n.w * 343u; \
    }

__kernel void narrow_private_bitcount(__global const uint *a, __global uint *o)
{
    __local char lc[64];
    __local uchar luc[64];
    __local short ls[64];
    __local ushort lus[64];
    size_t i = get_global_id(0), lid = get_local_id(0);
    ROW(char, c, 0)
    ROW(uchar, uc, 4)
    ROW(short, s, 8)
    ROW(ushort, us, 12)
    {
        ushort r[4] = { (ushort)a[i + 2], 5, (ushort)a[i + 3], 7 };
        o[i * 32 + 24] = clz(r[a[i + 5] & 3]);
        o[i * 32 + 25] = popcount(r[a[i + 6] & 3]);
    }
    VROW(char, 16)
    VROW(uchar, 18)
    VROW(short, 20)
    VROW(ushort, 22)
}
