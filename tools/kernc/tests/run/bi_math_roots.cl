// Roots: sqrt (3 ulp in OpenCL C), rsqrt (2), cbrt (2), hypot (4).
__kernel void math_roots(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = fabs(a[i]) + 0.001f, y = b[i];
    out[4 * i + 0] = sqrt(x);
    out[4 * i + 1] = rsqrt(x);
    out[4 * i + 2] = cbrt(y);
    out[4 * i + 3] = hypot(x, y);
}
