// shuffle and shuffle2 with masks read from a buffer: only the low bits of
// each mask element count. 2, 4, 8 and 16 lanes; int, float, uchar, ushort.
#define ROW(T, MT, N, x, y, m, o, base)                                        \
    do {                                                                       \
        T##N va = vload##N(0, x + (base));                                     \
        T##N vb = vload##N(0, y + (base));                                     \
        MT##N vk = vload##N(0, m + (base));                                    \
        vstore##N(shuffle(va, vk), 0, o + 2 * (base));                         \
        vstore##N(shuffle2(va, vb, vk), 0, o + 2 * (base) + N);                \
    } while (0)

__kernel void shuffle_runtime(__global const int *xi, __global const float *xf,
                              __global const uchar *xb, __global const ushort *xs,
                              __global const uint *m, __global const uchar *mb,
                              __global const ushort *ms,
                              __global int *oi, __global float *of, __global uchar *ob,
                              __global ushort *os)
{
    size_t g = get_global_id(0);
    size_t b = 64 * g;
    ROW(int, uint, 2, xi, xi + 32, m, oi, b);
    ROW(int, uint, 4, xi, xi + 32, m, oi, b + 2);
    ROW(int, uint, 8, xi, xi + 32, m, oi, b + 6);
    ROW(int, uint, 16, xi, xi + 32, m, oi, b + 14);
    ROW(float, uint, 2, xf, xf + 32, m, of, b);
    ROW(float, uint, 4, xf, xf + 32, m, of, b + 2);
    ROW(float, uint, 8, xf, xf + 32, m, of, b + 6);
    ROW(float, uint, 16, xf, xf + 32, m, of, b + 14);
    ROW(uchar, uchar, 2, xb, xb + 32, mb, ob, b);
    ROW(uchar, uchar, 4, xb, xb + 32, mb, ob, b + 2);
    ROW(uchar, uchar, 8, xb, xb + 32, mb, ob, b + 6);
    ROW(uchar, uchar, 16, xb, xb + 32, mb, ob, b + 14);
    ROW(ushort, ushort, 2, xs, xs + 32, ms, os, b);
    ROW(ushort, ushort, 4, xs, xs + 32, ms, os, b + 2);
    ROW(ushort, ushort, 8, xs, xs + 32, ms, os, b + 6);
    ROW(ushort, ushort, 16, xs, xs + 32, ms, os, b + 14);
    // A mask wider than the input: int4 by uint8 and uint16.
    int4 a4 = vload4(0, xi + b + 40);
    int4 c4 = vload4(0, xi + b + 44);
    vstore8(shuffle(a4, vload8(0, m + b + 40)), 0, oi + 2 * b + 60);
    vstore16(shuffle2(a4, c4, vload16(0, m + b + 48)), 0, oi + 2 * b + 68);
}
