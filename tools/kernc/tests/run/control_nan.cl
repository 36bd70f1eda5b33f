// Float comparisons with NaNs and infinities made at run time.
__kernel void nan_compare(__global const float *a, __global const float *b, __global int *out,
                          __global float *fout)
{
    size_t i = get_global_id(0);
    float x = a[i], y = b[i];
    float z = x - x;
    if (i % 4 == 1)
        x = z / z;
    if (i % 6 == 2)
        y = 1.0f / z;
    if (i % 6 == 5)
        y = -1.0f / z;
    out[6 * i + 0] = x < y;
    out[6 * i + 1] = x >= y;
    out[6 * i + 2] = x == y;
    out[6 * i + 3] = x != y;
    out[6 * i + 4] = !(x > y) && !(x <= y);
    out[6 * i + 5] = x == x;
    fout[2 * i] = x > y ? x : y;
    fout[2 * i + 1] = x * 2.0f;
}
