// Private objects holding pointers, initialised with null pointers (the
// initialiser becomes a zeroing of the whole object), then filled in part;
// and initialised with constants other than zero, which clang copies from a
// constant of their own.

typedef struct {
    __global int *p;
    int n;
    __global float *q;
} Ref;

typedef struct {
    int k;
    __global int *ap[3];
} Table;

__kernel void null_ptr_array(__global int *a, __global int *b, __global int *out) {
    int g = get_global_id(0);
    __global int *p[4] = {0, 0, 0, 0};
    p[g & 3] = a;
    p[(g + 1) & 3] = b;
    int s = 0;
    for (int i = 0; i < 4; ++i)
        if (p[i])
            s = s * 3 + p[i][g];
        else
            s += 100;
    out[g] = s;
}

__kernel void null_ptr_array_short(__global short *a, __global short *out) {
    int g = get_global_id(0);
    __global short *p[3] = {0};
    if (g & 1)
        p[g % 3] = a + 1;
    int s = 0;
    for (int i = 0; i < 3; ++i)
        s += p[i] ? p[i][g % 8] : -1;
    out[g] = (short)s;
}

__kernel void null_ptr_partial(__global int *a, __global int *b, __global int *out) {
    int g = get_global_id(0);
    __global int *p[5] = {a};
    p[3] = (g & 2) ? b : 0;
    int s = 0;
    for (int i = 0; i < 5; ++i)
        s += p[i] == 0 ? 1000 : p[i][g];
    out[g] = s;
}

__kernel void null_ptr_struct(__global int *a, __global float *f, __global int *out) {
    int g = get_global_id(0);
    Ref r = {0};
    Ref t[2] = {{0, 0, 0}, {0, 0, 0}};
    if (g & 1) {
        r.p = a;
        r.n = g;
    }
    t[g & 1].q = f;
    t[(g >> 1) & 1].p = a + 2;
    int s = r.p ? r.p[g] + r.n : -7;
    for (int i = 0; i < 2; ++i) {
        s = s * 5 + (t[i].p ? t[i].p[g] : 3);
        s = s * 5 + (t[i].q ? (int)t[i].q[g] : 4);
    }
    out[g] = s;
}

__kernel void null_ptr_nested(__global int *a, __global int *b, __global int *out) {
    int g = get_global_id(0);
    Table t = {0, {0, 0, 0}};
    t.k = g;
    t.ap[g % 3] = (g & 4) ? a : b;
    __local int *lp[2] = {0, 0};
    int s = t.k;
    for (int i = 0; i < 3; ++i)
        s = s * 7 + (t.ap[i] ? t.ap[i][i] : 11);
    out[g] = s + (lp[g & 1] == 0);
}

// Copies of such objects, whole and by element.
__kernel void null_ptr_copies(__global int *a, __global float *f, __global int *out) {
    int g = get_global_id(0);
    Ref t[3] = {{0, 0, 0}, {a, 1, 0}, {0, 2, f}};
    Ref r = t[g % 3];
    t[(g + 1) % 3] = r;
    __global int *pa[3] = {0, a + 1, 0};
    __global int *pb[3];
    for (int i = 0; i < 3; ++i)
        pb[i] = pa[(i + g) % 3];
    int s = r.n;
    for (int i = 0; i < 3; ++i) {
        s = s * 5 + (t[i].p ? t[i].p[g] : 3) + (t[i].q ? (int)t[i].q[g] : 4);
        s = s * 3 + (pb[i] ? pb[i][g] : 9);
    }
    out[g] = s;
}

typedef struct {
    int4 *v;
    int k;
} Holder;

typedef struct {
    short tag;
    __constant int *t;
    uchar c[3];
} Tagged;

__constant int ta[4] = {1, 2, 3, 4};
__constant int tb[4] = {10, 20, 30, 40};

__kernel void ptr_init_global(__global int *a, __global float *f, __global int *out) {
    int g = get_global_id(0);
    Ref r = {0, 5, 0};
    Ref t[2] = {{0, 7, 0}, {0, -3, 0}};
    if (g & 1)
        r.p = a;
    t[g & 1].q = f;
    int s = r.n + (r.p ? r.p[g] : 9);
    for (int i = 0; i < 2; ++i)
        s = s * 5 + t[i].n + (t[i].q ? (int)t[i].q[g] : 4) + (t[i].p ? 1 : 2);
    out[g] = s;
}

__kernel void ptr_init_private(__global int *a, __global int *out) {
    int g = get_global_id(0);
    int4 w = (int4)(a[g], 1, 2, 3);
    int4 z = (int4)(5, a[(g + 2) & 31], 6, 7);
    Holder h[3] = {{0, 1}, {0, 2}, {0, 3}};
    h[g % 3].v = (g & 2) ? &w : &z;
    int s = 0;
    for (int i = 0; i < 3; ++i)
        s = s * 13 + (h[i].v ? h[i].v->x + h[i].v->w : 4) + h[i].k;
    out[g] = s;
}

__kernel void ptr_init_constant(__global int *a, __global int *out) {
    int g = get_global_id(0);
    Tagged x[2] = {{3, ta, {1, 2, 3}}, {-4, 0, {250, 6, 7}}};
    if (a[g] & 1)
        x[1].t = tb;
    int s = 0;
    for (int i = 0; i < 2; ++i)
        s = s * 17 + x[i].tag + x[i].c[g % 3] + (x[i].t ? x[i].t[g & 3] : 11);
    out[g] = s;
}

__kernel void ptr_init_table(__global int *a, __global int *out) {
    int g = get_global_id(0);
    __constant int *p[3] = {ta, tb, ta + 1};
    __constant int *c[2][2] = {{tb + 2, 0}, {ta, tb}};
    if (a[g] & 1)
        p[g % 3] = tb + 1;
    int s = 0;
    for (int i = 0; i < 3; ++i)
        s = s * 7 + p[(i + g) % 3][g & 1];
    for (int i = 0; i < 2; ++i)
        s = s * 3 + (c[i][g & 1] ? c[i][g & 1][1] : 9);
    out[g] = s;
}
