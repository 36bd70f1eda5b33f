// Found by the random programs: mul_hi and mad_hi of char and short vectors
// with a splat constant operand (one immediate) in every width.
__kernel void narrow_splat(__global const uint *in, __global uint *out)
{
    size_t i = get_global_id(0);
    uint u = in[i] * 2654435761u, w = in[i + 8] * 40503u;
    char2 c2 = (char2)((char)u, (char)(u >> 8));
    uchar3 uc3 = (uchar3)((uchar)u, (uchar)(u >> 8), (uchar)(u >> 16));
    short4 s4 = (short4)((short)u, (short)(u >> 16), (short)w, (short)(w >> 16));
    ushort8 us8 = (ushort8)((ushort)u, (ushort)w, (ushort)(u >> 3), (ushort)(w >> 5),
                            (ushort)(u >> 7), (ushort)(w >> 9), (ushort)(u >> 11), (ushort)(w >> 13));
    uchar16 uc16 = as_uchar16((uint4)(u, w, u ^ w, u + w));
    char2 r0 = mul_hi(c2, (char2)-93) ^ mul_hi((char2)117, c2);
    uchar3 r1 = mul_hi(uc3, (uchar3)201) + mad_hi((uchar3)77, uc3, (uchar3)5);
    short4 r2 = mul_hi(s4, (short4)-3221) ^ mad_hi(s4, (short4)29000, s4);
    ushort8 r3 = mul_hi((ushort8)60001, us8) + mad_hi(us8, (ushort8)777, (ushort8)9);
    uchar16 r4 = mul_hi(uc16, (uchar16)255) ^ mad_hi((uchar16)3, uc16, uc16);
    out[6 * i + 0] = (uint)(uchar)r0.s0 | (uint)(uchar)r0.s1 << 8;
    out[6 * i + 1] = (uint)r1.s0 | (uint)r1.s1 << 8 | (uint)r1.s2 << 16;
    out[6 * i + 2] = (uint)(ushort)r2.s0 | (uint)(ushort)r2.s3 << 16;
    out[6 * i + 3] = (uint)(ushort)r2.s1 ^ (uint)(ushort)r2.s2 << 7;
    out[6 * i + 4] = r3.s0 + 3u * r3.s1 + 5u * r3.s2 + 7u * r3.s3 + 11u * r3.s4 + 13u * r3.s5 + 17u * r3.s6 + 19u * r3.s7;
    out[6 * i + 5] = as_uint4(r4).s0 ^ as_uint4(r4).s1 * 3u ^ as_uint4(r4).s2 * 5u ^ as_uint4(r4).s3 * 7u;
}
