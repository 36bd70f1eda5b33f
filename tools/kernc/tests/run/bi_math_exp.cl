// Exponentials and logarithms (3 ulp in OpenCL C).
__kernel void math_exp(__global const float *a, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i] * 0.05f, p = fabs(a[i]) + 0.01f;
    out[8 * i + 0] = exp(x);
    out[8 * i + 1] = exp2(x);
    out[8 * i + 2] = exp10(x);
    out[8 * i + 3] = expm1(x);
    out[8 * i + 4] = log(p);
    out[8 * i + 5] = log2(p);
    out[8 * i + 6] = log10(p);
    out[8 * i + 7] = log1p(p);
}
