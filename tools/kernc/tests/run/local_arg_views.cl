// Local buffers passed in, read and written through pointers of other
// element types: bytes of a uint buffer, a ushort buffer used as uints, a
// uchar buffer used as ushorts and a uint buffer used as ushorts; at
// constant and run-time positions, through pointers to arrays, with
// vloadn/vstoren. Each work-item keeps to its own 16 words.
__kernel void views(__global const uint *in, __local uint *l, __local ushort *s,
                    __local uchar *c, __local uint *m, __global uint *out)
{
    uint gid = get_global_id(0), lid = get_local_id(0);
    uint x = in[gid], y = in[gid + 64];
    __local uint *lw = l + lid * 16u;
    __local uint *sw = (__local uint *)(s + lid * 32u);
    __local ushort *cw = (__local ushort *)(c + lid * 64u);
    __local ushort *mw = (__local ushort *)(m + lid * 16u);
    for (uint i = 0; i < 16u; i++) {
        lw[i] = x * (i * 2u + 1u) + y * i;
        sw[i] = x ^ (y << i);
        cw[2u * i] = (ushort)(y * (i + 3u));
        cw[2u * i + 1u] = (ushort)(x >> i);
        vstore2((ushort2)((ushort)(x + i), (ushort)(y - i)), i, mw);
    }

    __local uchar *lb = (__local uchar *)lw;
    __local uchar *cb = (__local uchar *)cw;
    uint r0 = lb[5] + lb[(x >> 3) & 63u] * 3u;
    uint r1 = sw[3] + sw[(x >> 7) & 15u];
    uint r2 = cw[7] ^ cw[(y >> 2) & 31u];
    uint r3 = as_uint(vload4((y >> 4) & 15u, lb)) ^ as_uint(vload4((x >> 9) & 15u, cb));
    uint2 w2 = vload2((x >> 11) & 7u, sw);
    ushort2 h2 = vload2((y >> 6) & 15u, cw);
    ushort4 m4 = vload4((x >> 13) & 7u, mw);
    uint r4 = h2.x + h2.y * 5u + (w2.x ^ w2.y) + m4.x * 7u + m4.w;
    uint r5 = ((__local uchar (*)[64])lw)[0][(x >> 15) & 63u] +
              ((__local ushort (*)[32])cw)[0][(y >> 8) & 31u] +
              ((__local ushort (*)[32])mw)[0][(x >> 17) & 31u] * 3u;

    lb[(y >> 10) & 63u] = (uchar)(x >> 17);
    vstore2((uchar2)((uchar)y, (uchar)(x >> 3)), (x >> 19) & 31u, lb);
    sw[(y >> 12) & 15u] = x + y;
    cw[1] = (ushort)(y >> 9);
    ((__local ushort (*)[32])cw)[0][(x >> 21) & 31u] = (ushort)(x + 7u);
    mw[(y >> 14) & 31u] = (ushort)(x ^ y);
    cb[(x >> 23) & 63u] = (uchar)(y >> 1);

    out[gid * 70u + 0u] = r0;
    out[gid * 70u + 1u] = r1;
    out[gid * 70u + 2u] = r2;
    out[gid * 70u + 3u] = r3;
    out[gid * 70u + 4u] = r4;
    out[gid * 70u + 5u] = r5;
    for (uint i = 0; i < 16u; i++) {
        out[gid * 70u + 6u + i] = lw[i];
        out[gid * 70u + 22u + i] = sw[i];
        out[gid * 70u + 38u + i] = (uint)cw[2u * i] | (uint)cw[2u * i + 1u] << 16;
        out[gid * 70u + 54u + i] = (uint)mw[2u * i] | (uint)mw[2u * i + 1u] << 16;
    }
}
