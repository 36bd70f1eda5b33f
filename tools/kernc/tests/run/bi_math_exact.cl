// Math built-ins that OpenCL requires correctly rounded (0 ulp).
__kernel void math_exact(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i] * 0.37f, y = b[i];
    out[12 * i + 0] = fabs(x);
    out[12 * i + 1] = floor(x);
    out[12 * i + 2] = ceil(x);
    out[12 * i + 3] = trunc(x);
    out[12 * i + 4] = round(x);
    out[12 * i + 5] = rint(x);
    out[12 * i + 6] = fmin(x, y);
    out[12 * i + 7] = fmax(x, y);
    out[12 * i + 8] = copysign(x, y);
    out[12 * i + 9] = fdim(x, y);
    out[12 * i + 10] = fmod(x, y == 0.0f ? 1.0f : y);
    out[12 * i + 11] = fma(x, y, 0.5f);
}
