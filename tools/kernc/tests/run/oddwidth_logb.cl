// logb and ilogb on every vector width: their bodies test the exponent field
// in a narrowed width.
__kernel void oddwidth_logb(__global const float *x, __global float *o1, __global float2 *o2,
                            __global float4 *o4, __global float8 *o8, __global float16 *o16,
                            __global int4 *oi)
{
    size_t i = get_global_id(0);
    float16 v = vload16(i, x);
    o1[i] = logb(v.s0);
    o2[i] = logb(v.s12);
    o4[i] = logb(v.s3456);
    o8[i] = logb(v.s789abcde);
    o16[i] = logb(v * 1e-30f) + logb(v * 1e30f);
    oi[i] = ilogb(v.s0123) + ilogb(v.sfedc * 3.0e-20f);
}
