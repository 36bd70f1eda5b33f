// Volatile stores to neighbouring words, and word stores through a type of
// alignment 1 (at word addresses): each stays a store of its own.
typedef int __attribute__((aligned(1))) int_u;
typedef float __attribute__((aligned(1))) float_u;

__kernel void volatile_unaligned(__global const int *in, __global volatile int *v,
                                 __global int *w)
{
    size_t g = get_global_id(0);
    int x = in[g];
    v[4 * g] = x;
    v[4 * g + 1] = x * 3;
    v[4 * g + 2] = x ^ 0x5a5a;
    v[4 * g + 3] = v[4 * g] + v[4 * g + 1];
    __global int_u *pi = (__global int_u *)(w + 4 * g);
    __global float_u *pf = (__global float_u *)(w + 4 * g + 2);
    pi[0] = x;
    pi[1] = x + 1;
    pf[0] = (float)x * 0.5f;
    pf[1] = (float)x - 0.25f;
}
