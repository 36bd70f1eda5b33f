// Geometric built-ins on float4 and float3.
__kernel void geometric(__global const float4 *a, __global const float4 *b, __global float *out)
{
    size_t i = get_global_id(0);
    float4 x = a[i], y = b[i];
    float4 n = normalize(x);
    float3 c = cross(x.xyz, y.xyz);
    out[10 * i + 0] = dot(x, y);
    out[10 * i + 1] = length(x);
    out[10 * i + 2] = distance(x, y);
    out[10 * i + 3] = n.x;
    out[10 * i + 4] = n.y;
    out[10 * i + 5] = n.z;
    out[10 * i + 6] = n.w;
    out[10 * i + 7] = c.x;
    out[10 * i + 8] = c.y;
    out[10 * i + 9] = c.z;
}
