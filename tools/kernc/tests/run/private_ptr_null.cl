// Pointers to private objects held in memory and tested against null: the
// first object on the stack must not read as a null pointer.

typedef struct Node {
    int v;
    struct Node *next;
} Node;

// A list linked from the last element back to the first, walked to its end.
__kernel void private_list_back(__global int *a, __global int *out) {
    int g = get_global_id(0);
    Node n[4];
    for (int i = 0; i < 4; ++i) {
        n[i].v = a[(g + i) & 31];
        n[i].next = i > 0 ? &n[i - 1] : 0;
    }
    int s = 0;
    for (Node *p = &n[g & 3]; p; p = p->next)
        s = s * 3 + p->v;
    out[g] = s;
}

// Arrays of pointers to private arrays of several element types, some null.
#define PTR_TABLE(NAME, T)                                                    \
    __kernel void NAME(__global int *a, __global int *out) {                  \
        int g = get_global_id(0);                                             \
        T x[4] = {(T)a[g], (T)(a[g] + 1), (T)2, (T)3};                        \
        T y[4] = {(T)7, (T)a[(g + 1) & 31], (T)9, (T)10};                     \
        T *p[3] = {0, 0, 0};                                                  \
        p[g % 3] = (g & 2) ? x : y;                                           \
        if (g & 4)                                                            \
            p[(g + 1) % 3] = x + 1;                                           \
        int s = 0;                                                            \
        for (int i = 0; i < 3; ++i)                                           \
            s = s * 11 + (p[i] ? (int)p[i][(g + i) & 1] : 6);                 \
        out[g] = s;                                                           \
    }
PTR_TABLE(private_ptrs_int, int)
PTR_TABLE(private_ptrs_uchar, uchar)
PTR_TABLE(private_ptrs_short, short)
PTR_TABLE(private_ptrs_float, float)

// A vector object first on the stack, its pointer kept in a structure.
typedef struct {
    int4 *v;
    int k;
} Holder;

__kernel void private_ptrs_vector(__global int *a, __global int *out) {
    int g = get_global_id(0);
    int4 w = (int4)(a[g], 1, 2, 3);
    int4 z = (int4)(5, a[(g + 2) & 31], 6, 7);
    Holder h[2] = {{0, g}, {0, g + 1}};
    h[g & 1].v = (g & 2) ? &w : &z;
    int s = 0;
    for (int i = 0; i < 2; ++i)
        s = s * 13 + (h[i].v ? h[i].v->x + h[i].v->y : 4) + h[i].k;
    out[g] = s;
}

// Pointers compared with each other and as numbers.
__kernel void private_ptrs_compare(__global int *a, __global int *out) {
    int g = get_global_id(0);
    int x[2] = {a[g], 1};
    int y[2] = {2, a[(g + 5) & 31]};
    int *p[4] = {0, 0, 0, 0};
    for (int i = 0; i < (g & 3); ++i)
        p[(g + i) & 3] = (i & 1) ? y : x;
    int s = 0;
    for (int i = 0; i < 3; ++i) {
        int *u = p[i], *v = p[i + 1];
        s = s * 10 + (u == v) * 4 + (u == 0) * 2 + ((size_t)v != 0);
        s += u ? u[1] : -1;
    }
    out[g] = s;
}
