// float2, float3 and float4 built from each other; a dynamic component index.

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
