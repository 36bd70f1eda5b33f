// Volatile private scalars, arrays and structure members, initialised from
// constants, copied and read in order.
typedef struct { int a; volatile int g[8]; } vs_t;
typedef struct { volatile uchar c[4]; volatile float x; short s; } vm_t;
__constant vs_t cinit = {1, {1, 2, 3, 4, 5, 6, 7, 8}};

__kernel void volatile_private(__global const int *a, __global int *o)
{
    size_t i = get_global_id(0);
    int j = a[i] & 7;
    volatile int g[4] = {1, 2, 3, 4};
    o[i] = g[i & 3] + g[j & 3] * 10;
    vs_t c = cinit;
    o[i + 32] = c.g[5] + c.g[j] + c.a;
    vs_t init = {a[i], {9, 8, 7, 6, 5, 4, 3, 2}};
    vs_t d = init;
    d.g[j] += 100;
    o[i + 64] = d.g[5] + d.g[j] + d.g[(j + 1) & 7] + d.a;
    volatile int n = a[i + 1];
    n += 3;
    n *= 2;
    o[i + 96] = n;
    volatile uchar bytes[6] = {(uchar)a[i], 2, 3};
    bytes[j % 6] ^= 0x5a;
    o[i + 128] = bytes[0] + bytes[1] * 3 + bytes[(j + 2) % 6] * 7;
    vm_t m = {{1, 2, (uchar)j, 4}, (float)a[i], (short)a[i + 2]};
    vm_t m2 = m;
    m2.c[j & 3] = 9;
    o[i + 160] = m2.c[0] + m2.c[1] + m2.c[2] + m2.c[3] + (int)m2.x + m2.s;
    volatile float fv[3] = {0.5f, (float)j, 2.0f};
    o[i + 192] = (int)(fv[j % 3] * 4.0f + fv[0]);
}
