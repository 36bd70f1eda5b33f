// float <-> integer conversions in C's rounding (toward zero).
__kernel void fconv(__global const float *a, __global const int *n, __global int *iout, __global float *fout)
{
    size_t i = get_global_id(0);
    float x = a[i] * 3.7f;
    iout[3 * i + 0] = (int)x;
    iout[3 * i + 1] = (int)(uint)(x < 0.0f ? -x : x);
    iout[3 * i + 2] = (int)(uchar)(int)(x * 0.5f);
    fout[2 * i + 0] = (float)n[i];
    fout[2 * i + 1] = (float)((uint)n[i] >> 4);
}
