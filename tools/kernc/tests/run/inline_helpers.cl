// Helpers in every C99 inline form, scalar types, some called more than once
// so that a call (not only an inlined body) reaches the code generator.

inline int twice(int x) { return 2 * x; }
static inline float half_of(float x) { return x * 0.5f; }
extern inline uchar bump(uchar c) { return (uchar)(c + 7); }
__attribute__((always_inline)) short neg(short s) { return (short)-s; }
__attribute__((noinline)) uint mix(uint a, uint b) { return (a << 3) ^ (b >> 2) ^ 0x9e3779b9u; }
__attribute__((noinline)) inline int clampi(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline __attribute__((always_inline)) int sq(int x) { return x * x; }
// Too big for the optimiser's inliner when called twice: stays a call.
__attribute__((noinline)) inline uint hash_big(uint h, uint n) {
    for (uint k = 0; k < n; ++k) {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        h = h * 747796405u + 2891336453u;
        h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
        h = rotate(h, (uint)k) + (h % 1000u) * (h / 7u);
    }
    return h;
}
// An inline helper calling others.
inline int combo(int x) { return twice(x) + clampi(x, -100, 100) + sq(x & 15); }

__kernel void inline_helpers(__global const int *a, __global const float *f, __global int *o, __global float *of)
{
    size_t i = get_global_id(0);
    int x = a[i];
    int y = a[(i + 1) & 63];
    uint m = mix((uint)x, (uint)y);
    m = mix(m, (uint)i);
    int r = combo(x) + combo(y) * 3;
    r += twice(y) + clampi(y, -10, 10) + clampi(x + y, -500, 500);
    r += bump((uchar)x) + bump((uchar)y);
    r += neg((short)x) + neg((short)(y * 3));
    r += (int)hash_big((uint)x, (uint)i & 7u) + (int)hash_big((uint)y, 3u);
    o[i] = r ^ (int)m;
    of[i] = half_of(f[i]) + half_of(f[(i + 5) & 63]) * 3.0f;
}
