// Found by the random programs: the directed roundings of int and uint to
// float (rtp, rtn) of a splat constant wrote the first lane only, in every
// width; beside them run-time and non-splat operands.
__kernel void convert_splat(__global const uint *in, __global float *out)
{
    size_t i = get_global_id(0);
    int x = (int)(in[i] * 2654435761u);
    float2 a = convert_float2_rtp((int2)-1431464961) + convert_float2_rtn((uint2)4294967041u);
    float3 b = convert_float3_rtn((int3)-1431464961) - convert_float3_rtp((uint3)3000000111u);
    float4 c = convert_float4_rtp((int4)(x, 33554433, -33554435, x ^ 7)) + convert_float4_rtn((int4)1431464961);
    float8 d = convert_float8_rtp((uint8)16777217u) + convert_float8_rtn((int8)x);
    float16 e = convert_float16_rtp((int16)-1431464961) + convert_float16_rtn((int16)-1431464961);
    float16 f = convert_float16_rtp((uint16)((uint)x)) - convert_float16_rtn((uint16)2147483777u);
    out[40 * i + 0] = a.s0; out[40 * i + 1] = a.s1;
    out[40 * i + 2] = b.s0; out[40 * i + 3] = b.s1; out[40 * i + 4] = b.s2;
    vstore4(c, 0, out + 40 * i + 5);
    vstore8(d, 0, out + 40 * i + 9);
    vstore16(e, 0, out + 40 * i + 17);
    out[40 * i + 33] = f.s0; out[40 * i + 34] = f.s5; out[40 * i + 35] = f.s9;
    out[40 * i + 36] = f.sa; out[40 * i + 37] = f.sf;
    out[40 * i + 38] = convert_float_rtp(-1431464961);
    out[40 * i + 39] = convert_float_rtn(4294967041u);
}
