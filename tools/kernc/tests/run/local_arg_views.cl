// Local buffers passed in, read and written through pointers of other
// element types: narrower and wider, scalar and vector, at constant and
// run-time positions, through pointers to arrays. Each work-item keeps to
// its own 16 words.
__kernel void views(__global const uint *in, __local uint *l, __local ushort *s,
                    __local uchar *c, __global uint *out)
{
    uint gid = get_global_id(0), lid = get_local_id(0);
    uint x = in[gid], y = in[gid + 64];
    __local uint *lw = l + lid * 16u;
    __local ushort *sw = s + lid * 32u;
    __local uchar *cw = c + lid * 64u;
    for (uint i = 0; i < 16u; i++) {
        lw[i] = x * (i * 2u + 1u) + y * i;
        sw[2u * i] = (ushort)(y * (i + 3u));
        sw[2u * i + 1u] = (ushort)(x >> i);
        ((__local uint *)cw)[i] = x ^ (y << i);
    }

    __local uchar *lb = (__local uchar *)lw;
    __local ushort *lh = (__local ushort *)lw;
    __local char2 *lc2 = (__local char2 *)lw;
    __local uint *sb = (__local uint *)sw;
    __local uchar4 *c4 = (__local uchar4 *)cw;
    uint r0 = lb[5] + lb[(x >> 3) & 63u] * 3u;
    uint r1 = lh[7] ^ lh[(y >> 2) & 31u];
    uint r2 = sb[3] + sb[(x >> 7) & 15u];
    uint r3 = as_uint(vload4((y >> 4) & 15u, lb)) ^ as_uint(c4[(x >> 9) & 15u]);
    ushort2 h2 = ((__local ushort2 *)lw)[(y >> 6) & 15u];
    uint2 w2 = ((__local uint2 *)sw)[(x >> 11) & 7u];
    uint r4 = h2.x + h2.y * 5u + (w2.x ^ w2.y);
    uint r5 = (uint)(int)lc2[(y >> 8) & 31u].y + ((__local uchar (*)[64])cw)[0][(x >> 13) & 63u];

    lb[(y >> 10) & 63u] = (uchar)(x >> 17);
    lh[3] = (ushort)y;
    sb[(y >> 12) & 15u] = x + y;
    cw[1] = (uchar)(y >> 9);
    ((__local ushort (*)[32])cw)[0][(x >> 15) & 31u] = (ushort)(x + 7u);
    vstore2((ushort2)((ushort)(y >> 3), (ushort)(x >> 5)), (x >> 17) & 15u, lh);

    out[gid * 54u + 0u] = r0;
    out[gid * 54u + 1u] = r1;
    out[gid * 54u + 2u] = r2;
    out[gid * 54u + 3u] = r3;
    out[gid * 54u + 4u] = r4;
    out[gid * 54u + 5u] = r5;
    for (uint i = 0; i < 16u; i++) {
        out[gid * 54u + 6u + i] = lw[i];
        out[gid * 54u + 22u + i] = (uint)sw[2u * i] | (uint)sw[2u * i + 1u] << 16;
        out[gid * 54u + 38u + i] = ((__local uint *)cw)[i];
    }
}
