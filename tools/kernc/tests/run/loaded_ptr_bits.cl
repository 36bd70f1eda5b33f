// Vectors and floats written and read through pointers loaded from memory
// as the bits of an integer: the optimiser turns such accesses into integer
// accesses through a cast of the loaded pointer.

#define LOADED_BITS(NAME, T, SPACE, TO, FROM, W)                              \
    __kernel void NAME(__global const uint *in, __global uint *out) {         \
        int g = get_global_id(0);                                             \
        int l = get_local_id(0);                                              \
        SPACE T a[2 * 8];                                                     \
        SPACE T b[2 * 8];                                                     \
        a[2 * l] = TO((W)in[g]);                                              \
        a[2 * l + 1] = TO((W)in[g + 1]);                                      \
        b[2 * l] = TO((W)3);                                                  \
        b[2 * l + 1] = TO((W)(in[g] >> 8));                                   \
        SPACE T *pt[3] = {a + 2 * l, 0, b + 2 * l};                           \
        pt[in[g] % 3u] = (g & 1) ? b + 2 * l : a + 2 * l;                     \
        uint r = 0;                                                           \
        for (int i = 0; i < 3; ++i) {                                         \
            if (pt[i] != 0)                                                   \
                pt[i][(g + i) & 1] = TO((W)(in[g + 2] * (uint)(i + 5)));      \
            if (pt[i] != 0 && pt[(i + 1) % 3] != 0)                           \
                pt[i][(g >> 1) & 1] = pt[(i + 1) % 3][(g + 1) & 1];           \
            r = r * 3 + (pt[i] != 0 ? (uint)FROM(pt[i][g & 1]) : 7u);        \
        }                                                                     \
        out[g] = r + (uint)FROM(a[2 * l]) + (uint)FROM(b[2 * l + 1]);         \
    }

LOADED_BITS(loaded_bits_uchar4, uchar4, __private, as_uchar4, as_uint, uint)
LOADED_BITS(loaded_bits_char2, char2, __private, as_char2, as_ushort, ushort)
LOADED_BITS(loaded_bits_ushort2, ushort2, __private, as_ushort2, as_uint, uint)
LOADED_BITS(loaded_bits_float, float, __private, as_float, as_uint, uint)
LOADED_BITS(loaded_bits_uchar4_local, uchar4, __local, as_uchar4, as_uint, uint)
LOADED_BITS(loaded_bits_float_local, float, __local, as_float, as_uint, uint)
