// Private arrays of every element type (and work-items' parts of a local
// one) written at a run-time place (directly, through pointers at fixed and
// run-time offsets, by vstoreN) and then at a fixed one, read back with
// vloadN, live across a barrier.
#define I(T, i) ((T)(in[(gid * 7u + i) % 64u] * 0x9e3779b1u >> 9))
#define PRIVATE(T, n)                                                        \
    T a[8] = { I(T, 0), I(T, 1), I(T, 2), I(T, 3),                           \
               I(T, 4), I(T, 5), I(T, 6), I(T, 7) };
// Each work-item's own eight elements of a local array, one for each block.
#define LOCAL(T, n)                                                          \
    __local T *a = (__local T *)(lb + n * 128u) + lid * 8u;                  \
    for (int i = 0; i < 8; i++)                                              \
        a[i] = I(T, i);
#define BODY(DECL, T, N, n, U)                                               \
    {                                                                        \
        DECL(T, n)                                                           \
        __typeof__(&a[0]) p = &a[2];                                                      \
        p[j & 1] = (T)(gid + 1u);                                            \
        __typeof__(&a[0]) q = a + (j & 3);                                                \
        q[1] = (T)(gid * 3u);                                                \
        vstore2((T##2)((T)5, (T)(gid)), (j >> 2) & 3, a);                   \
        vstore3((T##3)((T)9), (j >> 6) & 1, a);                              \
        a[N - 1] = (T)7;                                                     \
        T##4 w = vload4((j >> 4) & 1, a);                                    \
        T##3 w3 = vload3((j >> 5) & 1, a);                                   \
        T##8 w8 = vload8(0, a);                                              \
        barrier(CLK_LOCAL_MEM_FENCE);                                        \
        for (int i = 0; i < N; i++)                                          \
            out[gid * 160u + n * 16u + i] = U(a[i]);                         \
        out[gid * 160u + n * 16u + 8] = U(w.x);                              \
        out[gid * 160u + n * 16u + 9] = U(w.y);                              \
        out[gid * 160u + n * 16u + 10] = U(w.z);                             \
        out[gid * 160u + n * 16u + 11] = U(w.w);                             \
        out[gid * 160u + n * 16u + 12] = (uint)lm[lid ^ 1u];                 \
        out[gid * 160u + n * 16u + 13] = U(w3.x) + U(w3.y) * 3u + U(w3.z) * 5u; \
        out[gid * 160u + n * 16u + 14] = U(w8.s1) + U(w8.s6) * 3u;          \
    }

__kernel void fuzz(__global const uint *in, __global uint *out)
{
    __local uint lm[16];
    __local uint lb[10 * 16 * 8];
    uint gid = get_global_id(0);
    uint lid = get_local_id(0);
    uint j = in[gid % 64u] * 0x1000193u >> 7;
    lm[lid] = gid;
    BODY(PRIVATE, int, 8, 0, (uint))
    BODY(PRIVATE, uint, 8, 1, (uint))
    BODY(PRIVATE, short, 8, 2, (uint))
    BODY(PRIVATE, uchar, 8, 3, (uint))
    BODY(PRIVATE, char, 8, 4, (uint))
    BODY(PRIVATE, ushort, 8, 5, (uint))
    BODY(PRIVATE, float, 8, 6, as_uint)
    BODY(LOCAL, int, 8, 7, (uint))
    BODY(LOCAL, uchar, 8, 8, (uint))
    BODY(LOCAL, float, 8, 9, as_uint)
}
