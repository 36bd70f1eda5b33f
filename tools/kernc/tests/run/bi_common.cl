// Common built-ins: clamp, min, max, mix, step, smoothstep, sign, degrees, radians.
__kernel void common_fns(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i], y = b[i];
    float t = (y + 100.0f) * 0.005f;
    out[9 * i + 0] = clamp(x, -50.0f, 25.0f);
    out[9 * i + 1] = min(x, y);
    out[9 * i + 2] = max(x, y);
    out[9 * i + 3] = mix(x, y, t);
    out[9 * i + 4] = step(y, x);
    out[9 * i + 5] = smoothstep(-60.0f, 60.0f, x);
    out[9 * i + 6] = sign(x);
    out[9 * i + 7] = degrees(x * 0.01f);
    out[9 * i + 8] = radians(y);
}
