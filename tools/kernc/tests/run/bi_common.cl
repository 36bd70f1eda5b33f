// Common built-ins: mix, step, sign, degrees, radians.
__kernel void common_fns(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i], y = b[i];
    float t = (y + 100.0f) * 0.005f;
    out[6 * i + 0] = mix(x, y, t);
    out[6 * i + 1] = step(y, x);
    out[6 * i + 2] = step(0.0f, x);
    out[6 * i + 3] = sign(x);
    out[6 * i + 4] = degrees(x * 0.01f);
    out[6 * i + 5] = radians(y);
}
