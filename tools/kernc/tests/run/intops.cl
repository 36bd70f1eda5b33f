// Integer division, remainder and shifts, signed and unsigned.

__kernel void divrem(__global const int *a, __global const int *b, __global int *q, __global int *r)
{
    size_t i = get_global_id(0);
    int d = b[i] == 0 ? 7 : b[i];
    q[i] = a[i] / d;
    r[i] = a[i] % d;
}

// Unsigned operands above 2^31 and small divisors.
__kernel void udivrem(__global const uint *a, __global const uint *b, __global uint *q, __global uint *r)
{
    size_t i = get_global_id(0);
    uint d = (b[i] & 0x3FFu) | 1u;
    q[i] = a[i] / d;
    r[i] = a[i] % d;
}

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
