// Small private arrays with constant initialisers (which the optimiser keeps
// as one wider integer) whose pointers, to the array and to its elements,
// are stored in memory and read back.

#define STORED_VIEWS(NAME, T, N, INIT)                                        \
    __kernel void NAME(__global const uint *in, __global uint *out) {         \
        int g = get_global_id(0);                                             \
        T a[N] = INIT;                                                        \
        a[in[g] % N] = (T)in[g + 1];                                          \
        T *pt[4] = {a, 0, &a[1], &a[N - 1]};                                  \
        pt[in[g] & 3] = (g & 1) ? &a[g % N] : 0;                              \
        struct { int k; T *p; } h = {g, &a[0]};                               \
        if (g & 2)                                                            \
            h.p = a + 1;                                                      \
        if (pt[2] != 0)                                                       \
            pt[2][0] += (T)3;                                                 \
        uint r = 0;                                                           \
        for (int i = 0; i < 4; ++i)                                           \
            r = r * 7 + (pt[i] != 0 ? (uint)pt[i][0] : 5u);                   \
        r = r * 7 + (uint)h.p[0] + (uint)h.k;                                 \
        for (int i = 0; i < N; ++i)                                           \
            r = r * 3 + (uint)a[i];                                           \
        out[g] = r;                                                           \
    }

#define PAIR(a, b) {a, b}
#define QUAD(a, b, c, d) {a, b, c, d}
STORED_VIEWS(stored_views_short, short, 2, PAIR(-2, -1))
STORED_VIEWS(stored_views_ushort, ushort, 2, PAIR(7, 65535))
STORED_VIEWS(stored_views_char, char, 2, PAIR(-3, 100))
STORED_VIEWS(stored_views_uchar, uchar, 4, QUAD(1, 2, 250, 4))
STORED_VIEWS(stored_views_short4, short, 4, QUAD(-1, 2, -3, 4))
STORED_VIEWS(stored_views_char4, char, 4, QUAD(5, -6, 7, -8))

// Only element pointers stored: they step in the array's elements.
__kernel void stored_views_element(__global const uint *in, __global uint *out) {
    int g = get_global_id(0);
    short a[2] = {-2, -1};
    int b[2] = {7, 9};
    a[in[g] & 1] = (short)in[g + 1];
    short *pt[3] = {&a[1], 0, &a[1]};
    pt[in[g] % 3u] = 0;
    int r = 0;
    for (int i = 0; i < 3; ++i)
        r = r * 7 + (pt[i] != 0 ? pt[i][0] : 5);
    out[g] = r + a[0] + a[1] + b[g & 1];
}
