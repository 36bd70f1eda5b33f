// Pointers into private arrays picked by a condition, then read and written
// as bytes at constant and run-time positions and with vloadn/vstoren, and
// two members of a union picked against other arrays.
union U { uint w[2]; ushort h[4]; uchar b[8]; };

__kernel void pick_cast(__global const uint *in, __global uint *out)
{
    uint gid = get_global_id(0);
    uint x = in[gid], y = in[gid + 64];
    uint a[4] = { x, y, x ^ y, x + y };
    uint b[4] = { y * 3u, x * 5u, y >> 2, x >> 3 };
    uint c[4] = { x * 7u, y ^ 0x5a5a5a5au, x >> 1, y + 9u };
    uint d[4] = { y * 11u, x ^ 0xa5a5a5a5u, y >> 7, x + 13u };
    uint e[2] = { x ^ (y << 3), y ^ (x << 5) };
    uint f[2] = { x * 17u, y * 19u };

    uint *q = (y & 2) ? &a[x & 3] : &b[(y >> 4) & 3];
    ((uchar *)q)[1] = (uchar)(x >> 20);
    uint r0 = ((uchar *)q)[(x >> 9) & 3];
    uint *q2 = (x & 4) ? &c[(y >> 8) & 3] : &d[(x >> 12) & 3];
    ((uchar *)q2)[(y >> 9) & 3] = (uchar)y;
    uint r1 = vload2(0, (uchar *)q2 + 2).y;
    uint *q3 = (x & 32) ? e : f;
    vstore4((uchar4)((uchar)x, (uchar)(y >> 3), 7, 200), 0, (uchar *)q3);
    vstore2((char2)((char)(y >> 11), -5), (y >> 13) & 1, (char *)q3 + 4);

    union U u;
    u.w[0] = x;
    u.w[1] = y;
    ushort hs[2] = { (ushort)(x >> 3), (ushort)(y >> 5) };
    uchar bs[2] = { (uchar)(x >> 11), (uchar)(y >> 13) };
    ushort r2 = (y & 1) ? u.h[(x >> 4) & 3] : hs[(y >> 2) & 1];
    uchar r3 = (x & 2) ? u.b[(y >> 6) & 7] : bs[(x >> 7) & 1];

    out[gid * 28u + 0u] = r0;
    out[gid * 28u + 1u] = r1;
    out[gid * 28u + 2u] = r2;
    out[gid * 28u + 3u] = r3;
    for (uint i = 0; i < 4u; i++) {
        out[gid * 28u + 4u + i] = a[i];
        out[gid * 28u + 8u + i] = b[i];
        out[gid * 28u + 12u + i] = c[i];
        out[gid * 28u + 16u + i] = d[i];
    }
    out[gid * 28u + 20u] = e[0];
    out[gid * 28u + 21u] = e[1];
    out[gid * 28u + 22u] = f[0];
    out[gid * 28u + 23u] = f[1];
    out[gid * 28u + 24u] = u.w[0];
    out[gid * 28u + 25u] = u.w[1];
    out[gid * 28u + 26u] = hs[0] | (uint)hs[1] << 16;
    out[gid * 28u + 27u] = bs[0] | (uint)bs[1] << 8;
}
