// Vectors built inside loops from partly loop-invariant elements: the
// invariant insertions are reordered and hoisted, the variant ones stay.
__kernel void vector_inserts(__global float4 *o, __global const float *a, float s, float t, int m)
{
    size_t i = get_global_id(0);
    float4 acc = 0.0f;
    for (int j = 0; j < m; ++j) {
        float x = a[i + j];
        float4 v = (float4)(x, s * 2.0f, x * 3.0f, t + s);
        float4 w = (float4)(s, x, t, (float)j);
        float4 u;
        u.x = x;
        u.y = s * t;
        u.z = t;
        u.w = x + 1.0f;
        acc += v * w + u;
    }
    o[i] = acc;
}
