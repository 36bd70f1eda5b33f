// Found by the random programs: a lane of a volatile private vector chosen
// at run time (c ? v.s0 : v.s1), which the optimiser turns into a lane index
// widened to 64 bits, in several element types and widths.
__kernel void lane_pick(__global const uint *in, __global uint *out)
{
    size_t i = get_global_id(0);
    uint u = in[i] * 2654435761u, w = in[i + 8] * 40503u;
    char c = (char)(u >> 24);
    volatile short3 s = (short3)((short)u, (short)w, (short)-6);
    out[6 * i + 0] = (ushort)(c >= 0 ? s.s0 : s.s1);
    uint n = 0;
    for (uint t = 0; t < ((uint)(c < 0 ? s.s2 : s.s1) & 7); t++)
        n += t + 1;
    out[6 * i + 1] = n;
    volatile uchar4 b = as_uchar4(w);
    out[6 * i + 2] = (w & 1) ? b.s2 : b.s3;
    volatile int8 v = (int8)((int)u, (int)w, 3, 4, 5, 6, 7, (int)(u ^ w));
    out[6 * i + 3] = (uint)((u & 2) ? v.s7 : v.s6) + (uint)((w & 4) ? v.s0 : v.s1);
    volatile float4 f = (float4)((float)(u >> 8), 2.5f, -1.0f, (float)(w >> 9));
    out[6 * i + 4] = as_uint((u & 8) ? f.s3 : f.s2);
    volatile ushort16 h = as_ushort16((uint8)(u, w, u + w, u ^ w, 1u, 2u, 3u, 4u));
    out[6 * i + 5] = (uint)((w & 16) ? h.sf : h.se) + (uint)((u & 32) ? h.s1 : h.s0);
}
