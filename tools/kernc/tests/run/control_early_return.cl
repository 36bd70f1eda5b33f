// Returns from inside a branch and a loop.

__kernel void early_return(__global const int *a, __global int *out, __global int *count)
{
    size_t i = get_global_id(0);
    if (a[i] > 0) {
        out[i] = 1;
        return;
    }
    for (int k = 0; k < 8; ++k) {
        if (a[(i + k) & 31] > 900) {
            out[i] = -k;
            return;
        }
    }
    out[i] = a[i] == 0 ? 0 : -100;
    if (i == 0)
        count[0] = 7;
}
