// Unsigned division and remainder.

// Unsigned operands above 2^31 and small divisors.
__kernel void udivrem(__global const uint *a, __global const uint *b, __global uint *q, __global uint *r)
{
    size_t i = get_global_id(0);
    uint d = (b[i] & 0x3FFu) | 1u;
    q[i] = a[i] / d;
    r[i] = a[i] % d;
}
