// N-body accelerations with the bodies staged through __local tiles (an
// argument): softened inverse-square forces, float4 position and mass.
__kernel void nbody_tile(__global const float4 *pos, __global float4 *acc, __local float4 *tile,
                         const int n, const float eps2)
{
    int i = get_global_id(0), lid = get_local_id(0), ls = get_local_size(0);
    float4 p = pos[i];
    float3 a = (float3)(0.0f);
    for (int base = 0; base < n; base += ls) {
        tile[lid] = pos[base + lid];
        barrier(CLK_LOCAL_MEM_FENCE);
        for (int j = 0; j < ls; ++j) {
            float4 q = tile[j];
            float3 d = q.xyz - p.xyz;
            float r2 = dot(d, d) + eps2;
            float inv = 1.0f / (r2 * r2);
            a += d * (q.w * inv);
        }
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    acc[i] = (float4)(a, 0.0f);
}
