// Single-precision division.

__kernel void fdiv(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float y = b[i] == 0.0f ? 1.0f : b[i];
    out[i] = a[i] / y;
}
