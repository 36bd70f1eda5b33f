// One radix-2 stage of a complex FFT over float2 data: inline helpers for
// the complex product, twiddles from a table.
static inline float2 cmul(float2 a, float2 b) { return (float2)(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }
static inline void butterfly(float2 *a, float2 *b, float2 w)
{
    float2 t = cmul(*b, w);
    *b = *a - t;
    *a = *a + t;
}

__kernel void fft_radix2(__global const float2 *in, __global float2 *out,
                         __global const float2 *twiddle, const int n, const int span)
{
    int k = get_global_id(0);
    int grp = k / span, pos = k % span;
    int i0 = grp * 2 * span + pos;
    int i1 = i0 + span;
    float2 a = in[i0], b = in[i1];
    float2 w = twiddle[pos * (n / (2 * span))];
    butterfly(&a, &b, w);
    out[i0] = a;
    out[i1] = b;
}
