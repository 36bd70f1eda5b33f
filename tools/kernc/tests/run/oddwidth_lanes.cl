// Switches on masked lanes of vectors and on reinterpreted vectors, and ors
// of compare lanes: the optimiser takes such lanes out as lanes of bitcasts
// to 2- and 4-bit elements, and packs compare lanes into one integer. Every
// element type, 2 to 16 lanes, first, middle and last lanes.

#define LANE(T, N, L, M, base)                                                  \
    {                                                                           \
        T##N v = vload##N(0, (__global const T *)(in) + (base)) * (T)3 + (T)1; \
        switch (v.s##L & M) {                                                   \
        case 1: acc += 3; break;                                                \
        case 2: acc ^= 0x51; break;                                             \
        case M: acc -= 7; break;                                                \
        default: acc += (int)(v.s##L & M) * 11;                                 \
        }                                                                       \
    }

#define VIEW(T, N, A, S, M, base)                                                \
    {                                                                           \
        T##N v = vload##N(0, (__global const T *)(in) + (base)) * (T)5 + (T)2; \
        switch (as_##A(v)S & M) {                                               \
        case 0: acc += 1; break;                                                \
        case 1: acc *= 3; break;                                                \
        case M: acc ^= 0x1234; break;                                           \
        default: acc -= (int)(as_##A(v)S & M);                                  \
        }                                                                       \
    }

#define ANY2(c) ((c).s0 | (c).s1)
#define ANY3(c) ((c).s0 | (c).s1 | (c).s2)
#define ANY4(c) (ANY2((c).lo) | ANY2((c).hi))
#define ANY8(c) (ANY4((c).lo) | ANY4((c).hi))
#define ANY16(c) (ANY8((c).lo) | ANY8((c).hi))
#define ALL2(c) ((c).s0 & (c).s1)
#define ALL4(c) (ALL2((c).lo) & ALL2((c).hi))
#define ALL8(c) (ALL4((c).lo) & ALL4((c).hi))

#define CMP(T, N, base, k)                                                      \
    {                                                                           \
        T##N v = vload##N(0, (__global const T *)(in) + (base)) + (T)(k);      \
        T##N w = vload##N(0, (__global const T *)(in) + (base) + N);           \
        if (ANY##N(v < w)) acc += 17 * N;                                       \
        if (ANY##N(v == (T##N)(T)(k))) acc ^= 0x40 + N;                         \
        acc += any(v >= w) ? 5 : all(v != w) ? 9 : 0;                           \
    }

// A compare vector read as one integer: its sign, zero or all ones.
#define PACK(T, N, A, base)                                                     \
    {                                                                           \
        T##N v = vload##N(0, (__global const T *)(in) + (base));               \
        T##N w = vload##N(0, (__global const T *)(in) + (base) + N);           \
        acc += as_##A(v < w) < 0 ? 21 : 4;                                      \
        acc ^= as_##A(v == w) != 0 ? 0x300 : 0x5;                               \
        acc -= as_##A(v >= w) == (A)-1 ? 77 : 1;                                \
        acc = select(acc, acc * 7, (int)as_##A(v != w));                        \
    }

__kernel void oddwidth_lanes(__global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    size_t b = i * 16;
    int acc = (int)i;
    LANE(uchar, 2, 1, 3, b * 4 + 1)
    LANE(char, 3, 2, 15, b * 4 + 2)
    LANE(uchar, 4, 0, 15, b * 4 + 3)
    LANE(char, 8, 3, 3, b * 4 + 5)
    LANE(uchar, 8, 7, 15, b * 4 + 6)
    LANE(uchar, 16, 5, 15, b * 4 + 7)
    LANE(char, 16, f, 3, b * 4 + 9)
    LANE(short, 2, 0, 3, b * 2 + 1)
    LANE(ushort, 3, 2, 15, b * 2 + 2)
    LANE(short, 4, 2, 15, b * 2 + 3)
    LANE(ushort, 8, 7, 3, b * 2 + 5)
    LANE(short, 16, 9, 15, b * 2 + 6)
    LANE(int, 2, 1, 15, b + 1)
    LANE(uint, 3, 1, 3, b + 2)
    LANE(int, 4, 3, 15, b + 3)
    LANE(uint, 8, 4, 3, b + 4)
    LANE(uint, 16, 9, 15, b + 5)
    LANE(int, 16, e, 3, b + 6)
    VIEW(char, 2, short, , 3, b * 4 + 1)
    VIEW(uchar, 2, ushort, , 15, b * 4 + 2)
    VIEW(uchar, 4, int, , 15, b * 4 + 3)
    VIEW(char, 4, uint, , 3, b * 4 + 4)
    VIEW(short, 2, uint, , 15, b * 2 + 1)
    VIEW(ushort, 2, int, , 3, b * 2 + 2)
    VIEW(uchar, 8, int2, .s1, 3, b * 4 + 5)
    VIEW(short, 4, uint2, .s0, 15, b * 2 + 3)
    VIEW(char, 16, int4, .s2, 15, b * 4 + 6)
    CMP(char, 2, b * 4 + 1, 3)
    CMP(uchar, 3, b * 4 + 2, 1)
    CMP(char, 4, b * 4 + 3, -2)
    CMP(uchar, 8, b * 4 + 4, 7)
    CMP(char, 16, b * 4 + 5, 0)
    CMP(short, 2, b * 2 + 1, 5)
    CMP(ushort, 4, b * 2 + 2, 2)
    CMP(short, 8, b * 2 + 3, -1)
    CMP(int, 2, b + 1, 9)
    CMP(uint, 4, b + 2, 4)
    CMP(int, 8, b + 3, -3)
    PACK(char, 2, short, b * 4 + 1)
    PACK(char, 4, int, b * 4 + 2)
    PACK(uchar, 4, uint, b * 4 + 3)
    PACK(short, 2, int, b * 2 + 1)
    PACK(ushort, 2, uint, b * 2 + 2)
    {
        char8 v = vload8(0, (__global const char *)in + b * 4 + 11);
        if (ALL8(v > (char8)(-90))) acc += 1000;
        short4 s = vload4(0, (__global const short *)in + b * 2 + 7);
        if (ALL4(s != (short4)(0))) acc -= 2000;
    }
    out[i] = acc;
}
