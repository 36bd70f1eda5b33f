// Private structure copies of 1, 2, 8 (padded), 16, 36 and 32 bytes, nested
// structures and structures with arrays, between elements of private arrays
// at run-time indices, and out to global memory.
typedef struct { uchar a; } s1_t;
typedef struct { uchar a, b; } s2_t;
typedef struct { uchar a; uint b; } s5p_t;
typedef struct { int4 v; } s16_t;
typedef struct { int v[9]; } s36_t;
// No padding: it goes to global memory whole, where padding would differ.
typedef struct { s16_t w; int z; short q; uchar pa, pb; uchar r[4]; int z2; } nest_t;

__kernel void struct_copy_sizes(__global const int *a, __global int *o, __global int *g)
{
    size_t i = get_global_id(0);
    int j = a[i] & 3, k = a[i + 1] & 3;
    s1_t c1[4];
    s2_t c2[4];
    s5p_t c5[4];
    s16_t c16[4];
    s36_t c36[2];
    nest_t n[3];
    for (int m = 0; m < 4; m++) {
        c1[m].a = (uchar)(a[i + m]);
        c2[m].a = (uchar)m; c2[m].b = (uchar)(a[i] >> m);
        c5[m].a = (uchar)(m * 3); c5[m].b = (uint)a[i + m + 1];
        c16[m].v = (int4)(m, a[i], a[i + m], -m);
    }
    for (int m = 0; m < 9; m++) {
        c36[0].v[m] = a[i + m];
        c36[1].v[m] = m * m;
    }
    for (int m = 0; m < 3; m++) {
        n[m].pa = (uchar)m; n[m].pb = (uchar)a[i];
        n[m].q = (short)(a[i + m] * 3);
        n[m].r[0] = 1; n[m].r[1] = (uchar)m; n[m].r[2] = (uchar)a[i + 2]; n[m].r[3] = 4;
        n[m].z2 = -m;
        n[m].w = c16[m];
        n[m].z = a[i + m + 3];
    }
    c1[j] = c1[k];
    c2[k] = c2[j];
    c5[(j + 1) & 3] = c5[k];
    c16[j] = c16[(k + 2) & 3];
    c36[k & 1] = c36[j & 1];
    n[j % 3] = n[(k + 1) % 3];
    nest_t t = n[k % 3];
    o[i] = c1[0].a + c1[1].a * 3 + c1[2].a + c1[3].a * 7;
    o[i + 32] = c2[0].a + c2[1].b * 3 + c2[2].a * 5 + c2[3].b;
    o[i + 64] = c5[0].a + (int)c5[1].b + c5[2].a * 3 + (int)c5[3].b * 5;
    o[i + 96] = c16[0].v.x + c16[1].v.y * 3 + c16[2].v.z + c16[3].v.w * 5 + c16[j].v.y;
    o[i + 128] = c36[0].v[8] + c36[1].v[j] * 3 + c36[k & 1].v[4];
    o[i + 160] = n[0].pb + n[1].q + n[2].r[2] * 3 + n[j % 3].w.v.z + t.z + t.r[1] + t.w.v.x;
    __global nest_t *gn = (__global nest_t *)g;
    gn[i] = t;
}
