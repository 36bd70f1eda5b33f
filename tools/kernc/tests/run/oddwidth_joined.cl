// A masked lane of a vector that was set on one of several paths, or carried
// round a loop by bitwise operations: the optimiser reads the lane as a lane
// of a bitcast to 1-, 2-, 4- or 6-bit elements and joins the bitcasts, often
// of more lanes than a register holds (a short3 as 24 two-bit lanes). Every
// element type, 2 to 16 lanes, first, middle and last lanes.

// Bits the optimiser sees, of every type: a constant start.
__constant uint ktab[16] = {
    0x6a12f3c5u, 0x9e3779b9u, 0x01234567u, 0xfedcba98u, 0x5bd1e995u, 0x85ebca6bu,
    0xc2b2ae35u, 0x27d4eb2fu, 0x165667b1u, 0xd3a2646cu, 0xfd7046c5u, 0xb55a4f09u,
    0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu};

#define START(T, N) vload##N(0, (__constant T *)ktab)

#define CASES(T, L, M)                                                          \
    switch (v.s##L & M) {                                                       \
    case 0: acc += 1; break;                                                    \
    case M == 1 ? 2 : 1: acc ^= 0x77; break;                                    \
    case M: acc -= 5; break;                                                    \
    default: acc = acc * 3 + 1;                                                 \
    }

// Set on either side of a branch: a constant, or a bitwise operation on
// loaded values.
#define JOIN(T, N, L, M, base)                                                  \
    {                                                                           \
        T##N v = START(T, N);                                                   \
        if (sel & 1)                                                            \
            v = vload##N(0, (__global const T *)(in) + (base)) | (T##N)(T)0x35; \
        CASES(T, L, M)                                                          \
    }

// Chosen by a conditional.
#define CHOOSE(T, N, L, M, base)                                                \
    {                                                                           \
        T##N v = (sel & 2) ? vload##N(0, (__global const T *)(in) + (base)) ^ (T##N)(T)0x4b \
                           : START(T, N);                                       \
        CASES(T, L, M)                                                          \
    }

// Carried round a loop of run-time length from a constant start.
#define LOOP(T, N, L, M, base)                                                  \
    {                                                                           \
        T##N v = START(T, N);                                                   \
        for (int k = 0; k < (sel & 3); ++k)                                     \
            v = (v & vload##N(k, (__global const T *)(in) + (base))) | (T##N)(T)(0x5a + k); \
        CASES(T, L, M)                                                          \
    }

#define LANES(F, T, M, b)                                                       \
    F(T, 2, 0, M, b) F(T, 2, 1, M, b + 1)                                       \
    F(T, 3, 0, M, b + 2) F(T, 3, 1, M, b + 3) F(T, 3, 2, M, b + 4)              \
    F(T, 4, 0, M, b + 5) F(T, 4, 2, M, b + 6) F(T, 4, 3, M, b + 7)              \
    F(T, 8, 0, M, b + 8) F(T, 8, 4, M, b + 9) F(T, 8, 7, M, b + 10)             \
    F(T, 16, 0, M, b + 11) F(T, 16, 8, M, b + 12) F(T, 16, f, M, b + 13)

// Each work-group runs one type, mask and form, so that the paths of one do
// not merge with those of the next.
#define PART(n, F, T, M)                                                        \
    case n: LANES(F, T, M, 0) break;
#define PARTS(n, F)                                                             \
    PART(n, F, char, 3) PART(n + 1, F, uchar, 15) PART(n + 2, F, short, 3)      \
    PART(n + 3, F, ushort, 15) PART(n + 4, F, int, 3) PART(n + 5, F, uint, 15)  \
    PART(n + 6, F, char, 15) PART(n + 7, F, uchar, 3) PART(n + 8, F, short, 15) \
    PART(n + 9, F, ushort, 3) PART(n + 10, F, int, 15) PART(n + 11, F, uint, 3)

__kernel void oddwidth_joined(__global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    int sel = in[i * 9 % 200];
    int acc = (int)i;
    in += get_local_id(0) * 3;
    switch (get_group_id(0)) {
    PARTS(0, JOIN)
    PARTS(12, CHOOSE)
    PARTS(24, LOOP)
    }
    out[i] = acc;
}
