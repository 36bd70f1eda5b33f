// Single-precision add, subtract, multiply and negate.

__kernel void farith(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i], y = b[i];
    out[4 * i + 0] = x + y;
    out[4 * i + 1] = x - y * 0.25f;
    out[4 * i + 2] = (x + y) * (x - y);
    out[4 * i + 3] = -x * y;
}
