// float4 arithmetic and swizzles.

__kernel void vec4f(__global const float4 *a, __global const float4 *b, __global float4 *out)
{
    size_t i = get_global_id(0);
    float4 x = a[i], y = b[i];
    float4 r = x.wzyx * y - x.xxyy;
    r.yw += (float2)(1.0f, 2.0f);
    out[i] = r;
}
