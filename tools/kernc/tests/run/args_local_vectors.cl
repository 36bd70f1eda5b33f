// __local scratch passed as arguments and vector arguments of every width.
__kernel void local_vectors(__global float *out, __global int *iout,
                            __local float4 *f4, __local uchar *bytes, __local int *words,
                            float4 scale, int2 shift, uint8 mask, float3 bias, int16 perm,
                            float2 pair)
{
    size_t l = get_local_id(0), n = get_local_size(0), g = get_global_id(0);
    f4[l] = (float4)((float)g, (float)l, (float)n, 1.0f) * scale;
    bytes[l] = (uchar)(l * 37u + (uint)shift.x);
    words[l] = (int)l * shift.y;
    barrier(CLK_LOCAL_MEM_FENCE);
    size_t r = n - 1 - l;
    float4 v = f4[r];
    float3 b = v.xyz + bias;
    out[4 * g + 0] = b.x + pair.x;
    out[4 * g + 1] = b.y * pair.y;
    out[4 * g + 2] = b.z;
    out[4 * g + 3] = v.w;
    uint m = ((uint *)&mask)[l & 7];
    int p = ((int *)&perm)[l & 15];
    iout[2 * g + 0] = (int)((uint)bytes[(l + 1) % n] & m) + words[r];
    iout[2 * g + 1] = p + (int)bytes[r];
}
