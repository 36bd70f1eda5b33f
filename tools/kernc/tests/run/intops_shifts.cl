// Shifts, the counts taken modulo the width.

// Shift counts beyond the width are taken modulo the width.
__kernel void shifts(__global const int *a, __global const int *s, __global int *out)
{
    size_t i = get_global_id(0);
    int x = a[i] * 1000003;
    int n = s[i];
    out[4 * i + 0] = (int)((uint)x << n);
    out[4 * i + 1] = x >> n;
    out[4 * i + 2] = (int)((uint)x >> n);
    out[4 * i + 3] = (x >> 3) + (int)((uint)x << 29) + ((uint)x >> 31);
}
