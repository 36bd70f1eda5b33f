// Signed division and remainder.

__kernel void divrem(__global const int *a, __global const int *b, __global int *q, __global int *r)
{
    size_t i = get_global_id(0);
    int d = b[i] == 0 ? 7 : b[i];
    q[i] = a[i] / d;
    r[i] = a[i] % d;
}
