// Found by the random programs: private arrays of narrow elements that the
// optimiser keeps as one integer (uchar[2] as an i16, ushort[2] or uchar[4]
// as an i32), written and read at run-time indices and through element
// pointers.
__kernel void narrow_arrays(__global const uint *in, __global uint *out)
{
    size_t i = get_global_id(0);
    uint u = in[i] * 2654435761u, w = in[i + 8] * 40503u;
    uint j = u >> 29, k = w >> 29;
    uchar a[2] = { (uchar)67u, (uchar)39u };
    a[j & 1] = (uchar)w;
    out[8 * i + 0] = a[0] | (uint)a[1] << 8 | (uint)a[k & 1] << 16;
    char b[4] = { (char)u, (char)-5, (char)(u >> 8), (char)100 };
    b[k & 3] = (char)(w >> 8);
    b[j & 3] ^= b[(j + 1) & 3];
    out[8 * i + 1] = (uint)(uchar)b[0] | (uint)(uchar)b[1] << 8 | (uint)(uchar)b[2] << 16 | (uint)(uchar)b[3] << 24;
    ushort c[2] = { (ushort)w, (ushort)40000 };
    c[j & 1] += (ushort)u;
    out[8 * i + 2] = c[0] | (uint)c[1] << 16;
    out[8 * i + 3] = c[k & 1];
    short d[2] = { (short)-3, (short)(u >> 16) };
    short *p = &d[k & 1];
    *p = (short)(*p * 7);
    p[0] -= d[j & 1];
    out[8 * i + 4] = (uint)(ushort)d[0] | (uint)(ushort)d[1] << 16;
    uchar e[4] = { (uchar)1u, (uchar)2u, (uchar)3u, (uchar)4u };
    uchar *q = &e[1];
    q[j & 1] = (uchar)(w >> 3);
    q[(k & 1) + 1] += (uchar)u;
    out[8 * i + 5] = (uint)e[0] | (uint)e[1] << 8 | (uint)e[2] << 16 | (uint)e[3] << 24;
    char2 f[2] = { (char2)((char)u, (char)w), (char2)((char)-1, (char)7) };
    f[k & 1] = f[j & 1] + (char2)((char)3, (char)(w >> 16));
    out[8 * i + 6] = as_uint((uchar4)(as_uchar2(f[0]), as_uchar2(f[1])));
    ushort g[4] = { (ushort)u, (ushort)w, (ushort)(u >> 16), (ushort)(w >> 16) };
    g[j & 3] = g[k & 3] >> 3;
    out[8 * i + 7] = g[0] ^ (uint)g[1] << 3 ^ (uint)g[2] << 6 ^ (uint)g[3] << 9 ^ (uint)g[(j + k) & 3] << 16;
}
