// Structure copies in global memory and between global and private memory,
// at run-time indices.
typedef struct { int x, y; } s8_t;
typedef struct { int x, y, z; } s12_t;
typedef struct { ushort a; uchar b, c; } s4_t;

__kernel void struct_copy_global(__global const int *a, __global int *g8, __global int *g12,
                                 __global int *g4, __global int *o)
{
    size_t i = get_global_id(0);
    int j = a[i] & 31;
    __global s8_t *p8 = (__global s8_t *)g8;
    __global s12_t *p12 = (__global s12_t *)g12;
    __global s4_t *p4 = (__global s4_t *)g4;
    s8_t u = p8[j];
    s12_t v = p12[j];
    s4_t w = p4[j];
    o[i] = u.x + u.y * 3 + v.x + v.y * 5 + v.z * 7 + w.a + w.b * 11 + w.c;
    s8_t priv[2] = {u, {(int)i, a[i]}};
    p8[i + 32] = priv[a[i + 1] & 1];
    p12[i + 32] = v;
    p4[i + 32] = w;
}
