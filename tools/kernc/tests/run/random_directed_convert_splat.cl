// Directed-rounding int to float conversions of splat constants (a random
// program, seed 545): the source is one immediate, every lane reads it.
#define ALL(N, X) for (int i = 0; i < N; ++i) out[o++] = X[i];
__kernel void convert_splat(__global const int *in, __global float *out)
{
    int o = get_global_id(0) * 80;
    float2 a2 = convert_float2_rtp((int2)(-1431464961));
    float3 a3 = convert_float3_rtn((int3)(-1431464961));
    float4 a4 = convert_float4_rtp((uint4)(3431464961u));
    float8 a8 = convert_float8_rtn((int8)(2147483647));
    float16 a16 = convert_float16_rtp((int16)(16777217));
    float16 b16 = convert_float16_rtn((int16)(-16777217));
    float8 b8 = convert_float8_rtp((uint8)(0xffffffffu));
    float4 b4 = convert_float4_rtp((int4)(in[get_global_id(0)]));
    float f[64];
    vstore2(a2, 0, f); vstore3(a3, 0, f + 2); vstore4(a4, 0, f + 5); vstore8(a8, 0, f + 9);
    vstore16(a16, 0, f + 17); vstore16(b16, 0, f + 33); vstore8(b8, 0, f + 49); vstore4(b4, 0, f + 57);
    ALL(61, f)
}
