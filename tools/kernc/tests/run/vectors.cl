// Vector types: arithmetic, swizzles, comparisons, narrow vectors.

__kernel void vec4f(__global const float4 *a, __global const float4 *b, __global float4 *out)
{
    size_t i = get_global_id(0);
    float4 x = a[i], y = b[i];
    float4 r = x.wzyx * y - x.xxyy;
    r.yw += (float2)(1.0f, 2.0f);
    out[i] = r;
}

__kernel void vec_int(__global const int4 *a, __global int2 *out, __global int4 *cmp)
{
    size_t i = get_global_id(0);
    int4 v = a[i];
    int2 s = v.xy + v.zw;
    out[i] = (s * (int2)(3, -2)) ^ v.yx;
    cmp[i] = v > v.wzyx;
}

__kernel void vec_uchar(__global const uchar4 *a, __global uchar4 *out)
{
    size_t i = get_global_id(0);
    uchar4 v = a[i];
    out[i] = v.zyxw + (uchar4)(1, 2, 3, 250);
}

// float2 and float3 through memory and back, with a dynamic component index.
__kernel void vec_mixed(__global const float *a, __global const int *k, __global float *out)
{
    size_t i = get_global_id(0);
    float2 p = (float2)(a[2 * i], a[2 * i + 1]);
    float4 q = (float4)(p, p.yx * 2.0f);
    float3 t = q.xyz - q.w;
    float c[4] = {q.x, q.y, q.z, q.w};
    out[4 * i + 0] = t.x;
    out[4 * i + 1] = t.y;
    out[4 * i + 2] = t.z;
    out[4 * i + 3] = c[k[i] & 3];
}
