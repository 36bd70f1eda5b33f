// Common built-ins on minimum and maximum: clamp, min, max, smoothstep.
__kernel void common_minmax(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i], y = b[i];
    out[5 * i + 0] = clamp(x, -50.0f, 25.0f);
    out[5 * i + 1] = min(x, y);
    out[5 * i + 2] = max(x, y);
    out[5 * i + 3] = smoothstep(-60.0f, 60.0f, x);
    out[5 * i + 4] = clamp(y, x, x + 10.0f);
}
