// Division and remainder by constants.

// Division by constants (the optimiser turns these into multiplies and shifts).
__kernel void divconst(__global const int *a, __global int *out)
{
    size_t i = get_global_id(0);
    int x = a[i];
    out[5 * i + 0] = x / 3;
    out[5 * i + 1] = x / -8;
    out[5 * i + 2] = x % 5;
    out[5 * i + 3] = (int)((uint)x / 10u);
    out[5 * i + 4] = (int)((uint)x % 16u);
}
