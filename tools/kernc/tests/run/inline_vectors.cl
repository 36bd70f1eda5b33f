// C99 inline helpers taking vectors and pointers into each address space.

inline float4 scale4(float4 v, float s) { return v * s + (float4)(1.0f, 2.0f, 3.0f, 4.0f); }
static inline int4 rot4(int4 v) { return v.yzwx; }
extern inline uchar8 addb(uchar8 a, uchar8 b) { return a + b; }
__attribute__((noinline)) inline int sum_g(__global const int *p, int n) {
    int s = 0;
    for (int k = 0; k < n; ++k)
        s += p[k];
    return s;
}
inline int sum_p(const int *p) { return p[0] + 2 * p[1] + 3 * p[2]; }
__attribute__((noinline)) void put_l(__local int *l, int k, int v) { l[k] = v; }
__attribute__((always_inline)) int2 swap2(int2 v) { return v.yx; }

__kernel void inline_vectors(__global const int *a, __global const float *f, __global int *o, __global float *of)
{
    __local int tile[16];
    size_t i = get_global_id(0);
    size_t l = get_local_id(0);
    int4 v = (int4)(a[i], a[(i + 1) & 63], a[(i + 2) & 63], a[(i + 3) & 63]);
    v = rot4(rot4(v)) + rot4(v);
    int priv[3] = {v.x, v.y, v.z};
    int s = sum_p(priv) + sum_p(priv + 0) * 2;
    s += sum_g(a + (i & 31), 4) + sum_g(a, (int)(i & 7));
    put_l(tile, (int)l, s);
    barrier(CLK_LOCAL_MEM_FENCE);
    int t = tile[l] + tile[(l + 1) & 15];
    barrier(CLK_LOCAL_MEM_FENCE);
    put_l(tile, (int)l, t);
    barrier(CLK_LOCAL_MEM_FENCE);
    uchar8 b = addb((uchar8)((uchar)i), (uchar8)(1, 2, 3, 4, 5, 6, 7, 8));
    b = addb(b, b);
    int2 w = swap2((int2)(v.w, s));
    o[i] = tile[(l + 3) & 15] + w.x * 3 + w.y + b.s0 + b.s3 * 5 + b.s7;
    float4 g = (float4)(f[i], f[(i + 1) & 63], f[(i + 2) & 63], f[(i + 3) & 63]);
    float4 h = scale4(g, 0.25f) + scale4(g.wzyx, 2.0f);
    of[i] = h.x + h.y * 2.0f + h.z - h.w;
}
