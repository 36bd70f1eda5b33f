// Powers (16 ulp in OpenCL C).
__kernel void math_pow(__global const float *a, __global const int *n, __global float *out)
{
    size_t i = get_global_id(0);
    float x = fabs(a[i]) * 0.03f + 0.1f, e = a[i] * 0.02f;
    int k = n[i] % 6;
    out[4 * i + 0] = pow(x, e);
    out[4 * i + 1] = pown(a[i] * 0.1f, k);
    out[4 * i + 2] = powr(x, e);
    out[4 * i + 3] = rootn(x, k == 0 ? 3 : k);
}
