// Structure copies between local and private memory and inside local arrays
// of structures, at constant and run-time indices.
typedef struct { int x, y; } s8_t;
typedef struct { int x, y, z; } s12_t;
typedef struct { uchar a, b, c, d; } s4_t;

__kernel void struct_copy_local(__global const int *a, __global int *o)
{
    __local s8_t l8[16];
    __local s12_t l12[16], m12[16];
    __local s4_t l4[16];
    size_t i = get_global_id(0);
    size_t l = get_local_id(0);
    int j = a[i] & 15;
    s8_t p = {a[i], (int)l};
    l8[l] = p;
    s12_t q = {a[i], a[i + 1], (int)i};
    l12[l] = q;
    s4_t c = {(uchar)a[i], 1, 2, (uchar)l};
    l4[l] = c;
    barrier(CLK_LOCAL_MEM_FENCE);
    s8_t r = l8[j];
    s12_t s = l12[(l + 1) & 15];
    s4_t t = l4[j];
    barrier(CLK_LOCAL_MEM_FENCE);
    // From one local array into another: a copy within one array would
    // write elements that other work-items still read.
    m12[l] = l12[15 - l];
    barrier(CLK_LOCAL_MEM_FENCE);
    o[i] = r.x + r.y * 3 + s.x + s.y * 5 + s.z * 7 + t.a + t.d * 11 + m12[j].y + m12[l].z;
}
