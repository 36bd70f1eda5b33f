// Pointers into private arrays chosen on several paths (if/else, a switch,
// a loop that moves the pointer to another array), then read and written as
// other types; and two members of a union chosen against other arrays that
// way.
union U { uint w[2]; ushort h[4]; uchar b[8]; };

__kernel void paths(__global const uint *in, __global uint *out)
{
    uint gid = get_global_id(0);
    uint x = in[gid], y = in[gid + 64];
    uint o0 = 0, o1 = 0;
    uint a[4] = { x, y, x ^ y, x + y };
    uint b[4] = { y * 3u, x * 5u, y >> 2, x >> 3 };
    uint c[4] = { x * 7u, y ^ 0x5a5a5a5au, x >> 1, y + 9u };
    uint d[2] = { y * 11u, x ^ 0xa5a5a5a5u };

    uint *q;
    if (y & 2) {
        q = &a[x & 3];
        o0 = a[y & 3];
    } else {
        q = &b[(y >> 4) & 3];
        o0 = b[x & 3];
    }
    ((uchar *)q)[1] = (uchar)(x >> 20);
    uint r0 = ((uchar *)q)[(x >> 9) & 3];
    ((uchar *)q)[(y >> 9) & 3] = (uchar)(y >> 3);
    uint r1 = vload2(0, (uchar *)q + 2).y;

    uint *p = &c[y & 3];
    for (uint i = 0; i < (x & 3u); i++) {
        o1 += c[i];
        p = &d[(x >> i) & 1];
    }
    vstore2((uchar2)((uchar)(y >> 17), (uchar)x), (y >> 19) & 1, (uchar *)p);
    uint r2 = ((uchar *)p)[(y >> 21) & 3];

    uint e[2] = { x ^ 0x1234u, y * 23u };
    uint f[2] = { y ^ 0x4321u, x * 29u };
    uint g[2] = { x + y * 31u, y - x };
    uint *t;
    switch ((x >> 23) & 3) {
    case 0:
        t = &e[y & 1];
        o0 += e[x & 1];
        break;
    case 1:
        t = &f[(y >> 1) & 1];
        o0 += f[x & 1] * 3u;
        break;
    default:
        t = &g[(y >> 2) & 1];
        o0 += g[x & 1] * 5u;
        break;
    }
    vstore2((uchar2)((uchar)(y >> 7), (uchar)x), (x >> 25) & 1, (uchar *)t);
    uint r5 = ((uchar *)t)[(y >> 23) & 3];

    union U u;
    u.w[0] = x;
    u.w[1] = y;
    ushort hs[2] = { (ushort)(x >> 3), (ushort)(y >> 5) };
    uchar bs[2] = { (uchar)(x >> 11), (uchar)(y >> 13) };
    ushort *ph;
    uchar *pb;
    if (y & 1) {
        ph = &u.h[(x >> 4) & 3];
        pb = &bs[(x >> 7) & 1];
        o1 ^= hs[x & 1];
    } else {
        ph = &hs[(y >> 2) & 1];
        pb = &u.b[(y >> 6) & 7];
        o1 ^= bs[y & 1];
    }
    uint r3 = *ph;
    *pb = (uchar)(r3 + 1u);
    uint r4 = *pb;

    out[gid * 34u + 0u] = r0;
    out[gid * 34u + 1u] = r1;
    out[gid * 34u + 2u] = r2;
    out[gid * 34u + 3u] = r3;
    out[gid * 34u + 4u] = r4;
    out[gid * 34u + 5u] = o0;
    out[gid * 34u + 6u] = o1;
    for (uint i = 0; i < 4u; i++) {
        out[gid * 34u + 7u + i] = a[i];
        out[gid * 34u + 11u + i] = b[i];
        out[gid * 34u + 15u + i] = c[i];
    }
    out[gid * 34u + 19u] = d[0];
    out[gid * 34u + 20u] = d[1];
    out[gid * 34u + 21u] = u.w[0];
    out[gid * 34u + 22u] = u.w[1];
    out[gid * 34u + 23u] = hs[0];
    out[gid * 34u + 24u] = hs[1];
    out[gid * 34u + 25u] = bs[0];
    out[gid * 34u + 26u] = bs[1];
    out[gid * 34u + 27u] = r5;
    out[gid * 34u + 28u] = e[0];
    out[gid * 34u + 29u] = e[1];
    out[gid * 34u + 30u] = f[0];
    out[gid * 34u + 31u] = f[1];
    out[gid * 34u + 32u] = g[0];
    out[gid * 34u + 33u] = g[1];
}
