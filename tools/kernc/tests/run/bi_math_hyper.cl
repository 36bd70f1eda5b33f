// Hyperbolic built-ins (4 ulp for sinh, cosh, tanh, asinh, acosh; 5 for atanh).
__kernel void math_hyper(__global const float *a, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i] * 0.05f;
    out[6 * i + 0] = sinh(x);
    out[6 * i + 1] = cosh(x);
    out[6 * i + 2] = tanh(x);
    out[6 * i + 3] = asinh(a[i]);
    out[6 * i + 4] = acosh(fabs(a[i]) + 1.0f);
    out[6 * i + 5] = atanh(a[i] * 0.0099f);
}
