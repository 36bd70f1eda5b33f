// Elements of two private objects chosen by a run-time condition, one of
// them an array with a constant initialiser that the optimiser keeps as one
// wider integer.
struct SS { ushort m[2]; };
struct SC { uchar m[4]; };

__kernel void pick(__global const uint *in, __global uint *out)
{
    uint gid = get_global_id(0);
    uint x = in[gid], y = in[gid + 64];

    ushort a[2] = { (ushort)0x7fffu, (ushort)6u };
    struct SS s = { { (ushort)y, (ushort)(y >> 16) } };
    ushort *pa = &a[0];
    pa[y & 1] = (x & 8) ? a[(y >> 1) & 1] : s.m[(x >> 5) & 1];

    uchar b[4] = { 1, 200, 7, 9 };
    struct SC t = { { (uchar)(y >> 8), (uchar)(y >> 16), (uchar)3, (uchar)x } };
    uchar *pb = &b[1];
    pb[(x >> 1) & 1] = (y & 16) ? b[(x >> 2) & 3] : t.m[(y >> 3) & 3];

    char c[2] = { -3, 100 };
    char d[2] = { (char)y, (char)(y >> 9) };
    char *pc = &c[0];
    pc[(x >> 4) & 1] = (x & 64) ? c[(y >> 6) & 1] : d[(x >> 7) & 1];

    short e[4] = { -30000, 5, 77, -1 };
    ushort f[4] = { (ushort)y, (ushort)(y >> 3), (ushort)(y >> 5), (ushort)(x >> 7) };
    short *pe = e;
    pe[(y >> 9) & 3] = (y & 128) ? e[(x >> 10) & 3] : (short)f[(y >> 11) & 3];

    uchar2 g[2] = { (uchar2)(1, 2), (uchar2)(250, 4) };
    uchar h[4] = { (uchar)(y >> 1), (uchar)(y >> 2), (uchar)(y >> 3), (uchar)(y >> 4) };
    uchar *pg = (uchar *)g;
    pg[x & 3] = (x & 256) ? g[(y >> 12) & 1].s0 : h[(x >> 13) & 3];

    char4 k4[2] = { (char4)(1, -2, 3, -4), (char4)(5, 6, -7, 8) };
    char m4[4] = { (char)x, (char)(y >> 5), (char)(x >> 9), (char)(y >> 2) };
    k4[(y >> 14) & 1].s2 = (y & 512) ? k4[(x >> 14) & 1].s1 : m4[(y >> 15) & 3];

    out[gid * 8u + 0u] = a[0] | (uint)a[1] << 16;
    out[gid * 8u + 1u] = (uint)b[0] | (uint)b[1] << 8 | (uint)b[2] << 16 | (uint)b[3] << 24;
    out[gid * 8u + 2u] = (uint)(uchar)c[0] | (uint)(uchar)c[1] << 8;
    out[gid * 8u + 3u] = (uint)(ushort)e[0] | (uint)(ushort)e[1] << 16;
    out[gid * 8u + 4u] = (uint)(ushort)e[2] | (uint)(ushort)e[3] << 16;
    out[gid * 8u + 5u] = (uint)g[0].s0 | (uint)g[0].s1 << 8 | (uint)g[1].s0 << 16 | (uint)g[1].s1 << 24;
    out[gid * 8u + 6u] = as_uint(k4[0]);
    out[gid * 8u + 7u] = as_uint(k4[1]);
}
