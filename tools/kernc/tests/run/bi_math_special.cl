// Remainders (exact), error and gamma functions (16 ulp in OpenCL C).
__kernel void math_special(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i] * 0.03f, y = b[i] == 0.0f ? 1.0f : b[i] * 0.1f;
    out[5 * i + 0] = remainder(a[i], y);
    out[5 * i + 1] = erf(x);
    out[5 * i + 2] = erfc(x);
    out[5 * i + 3] = tgamma(fabs(x) + 0.5f);
    out[5 * i + 4] = lgamma(fabs(x) + 0.5f);
}
