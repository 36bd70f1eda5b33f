// Trigonometric built-ins: sin, cos (4 ulp), tan (5), asin, acos (4), atan (5), atan2 (6).
__kernel void math_trig(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i] * 0.1f, y = b[i], u = a[i] * 0.0099f;
    out[7 * i + 0] = sin(x);
    out[7 * i + 1] = cos(x);
    out[7 * i + 2] = tan(x);
    out[7 * i + 3] = asin(u);
    out[7 * i + 4] = acos(u);
    out[7 * i + 5] = atan(y);
    out[7 * i + 6] = atan2(x, y);
}
