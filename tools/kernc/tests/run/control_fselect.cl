// Float comparisons and selects.

// Float comparisons and selects, with NaN-free data.
__kernel void fselect(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i], y = b[i];
    float m = x < y ? x : y;
    float r = (x >= 0.0f && y != 0.0f) ? x - y : m;
    out[2 * i] = r;
    out[2 * i + 1] = (x > y) == (m == y) ? 1.0f : -1.0f;
}
