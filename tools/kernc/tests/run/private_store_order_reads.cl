// Private arrays live across a barrier, their initialisers followed by a
// write at a fixed place and then one at a run-time place, or by a write at a
// fixed place whose value reads the array at a run-time place.
static inline char twist(char p0)
{
    return (char)((uint)(char)(p0 - 24) * (uint)(char)(p0 & (p0 == 0 ? (char)35 : (char)((char)35 % p0))));
}

__kernel void fuzz(__global const uint *in, int k, __global uint *out)
{
    __local uint lm[16];
    uint gid = get_global_id(0);
    uint lid = get_local_id(0);
    ushort b[2] = { (ushort)65535u, (ushort)(in[gid * 4u + 2u] * 0x9e3779b1u) };
    ushort *pb = &b[1];
    pb[0] = (ushort)lid;
    b[(in[gid * 4u] ^ lid) & 1] = (ushort)(gid * 3u);
    char c[3] = { (char)((char)in[gid * 4u + 2u] + (char)in[gid * 4u + 0u]), (char)0xffu,
                  (char)((((int4)((int)(in[gid * 4u + 3u] * 0x1000193u))) > ((int4)k)).s2) };
    char *pc = &c[2];
    pc[0] = twist(c[(in[gid * 4u + 2u] * 0x9e3779b1u) % 3u]);
    c[1] = (char)((char)(in[gid * 4u + 1u] * 0x85ebca6bu) + (char)in[gid * 4u + 0u]);
    lm[lid] = gid;
    barrier(CLK_LOCAL_MEM_FENCE);
    out[gid * 6u + 0u] = b[0];
    out[gid * 6u + 1u] = b[1];
    out[gid * 6u + 2u] = (uchar)c[0];
    out[gid * 6u + 3u] = (uchar)c[1];
    out[gid * 6u + 4u] = (uchar)c[2];
    out[gid * 6u + 5u] = lm[lid ^ 1u];
}
