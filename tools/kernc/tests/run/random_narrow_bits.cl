// Found by the random programs: popcount and clz of char and short values
// read from private memory (plain, volatile, arrays at run-time indices),
// whose words carry the sign above the value, beside the same values from
// global and local memory.
__kernel void narrow_bits(__global const ushort *g, __global const uchar *gc, __global uint *out)
{
    uint i = get_global_id(0);
    __local ushort ls[8];
    __local char lc[8];
    ls[i] = g[i] ^ 0x8000;
    lc[i] = (char)(gc[i] | 0x80);
    barrier(CLK_LOCAL_MEM_FENCE);
    ushort p[4] = { g[i], g[i] | 0x8000, (ushort)i, (ushort)-1 };
    char q[4] = { (char)gc[i], (char)(gc[i] | 0x80), (char)i, (char)-1 };
    uint j = g[i + 1] & 3, m = gc[i + 1] & 3;
    out[16 * i + 0] = popcount(g[i]) | clz(g[i]) << 8;
    out[16 * i + 1] = popcount(gc[i]) | clz(gc[i]) << 8;
    out[16 * i + 2] = popcount(ls[7 - i]) | clz(ls[7 - i]) << 8;
    out[16 * i + 3] = popcount(lc[7 - i]) | clz(lc[7 - i]) << 8;
    out[16 * i + 4] = popcount(p[j]) | clz(p[j]) << 8;
    out[16 * i + 5] = popcount(q[m]) | clz(q[m]) << 8;
    out[16 * i + 6] = popcount((short)g[i]) | clz((short)g[i]) << 8;
    out[16 * i + 7] = popcount((char)gc[i]) | clz((char)gc[i]) << 8;
    volatile short vs = (short)(g[i] | 0x8000);
    volatile uchar vc = (uchar)(gc[i] | 0x80);
    out[16 * i + 8] = popcount(vs) | clz(vs) << 8;
    out[16 * i + 9] = popcount(vc) | clz(vc) << 8;
    volatile ushort4 v4 = (ushort4)(g[i], g[i] | 0x8000, 0, (ushort)-2);
    ushort4 r4 = popcount(v4) | clz(v4) << (ushort)8;
    out[16 * i + 10] = r4.x | (uint)r4.y << 16;
    out[16 * i + 11] = r4.z | (uint)r4.w << 16;
    volatile char3 v3 = (char3)((char)gc[i], (char)(gc[i] | 0x80), (char)-1);
    char3 r3 = popcount(v3) | clz(v3) << (char)4;
    out[16 * i + 12] = (uchar)r3.x | (uint)(uchar)r3.y << 8 | (uint)(uchar)r3.z << 16;
    out[16 * i + 13] = rotate(vs, (short)3) & 0xffff;
    out[16 * i + 14] = (uchar)rotate(vc, (uchar)5);
    out[16 * i + 15] = (uint)upsample(vs, (ushort)vc);
}
