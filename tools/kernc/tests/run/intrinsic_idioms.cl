// Idioms the optimiser turns into LLVM intrinsics: a compare or-ed with
// itself (a one-bit bit reversal), bit reversals, byte swaps, population
// counts, leading and trailing zero loops, rotates, minimum, maximum and
// absolute value, saturating adds, in 8, 16 and 32 bits.

uchar rev8(uchar x)
{
    x = (uchar)(((x >> 1) & 0x55) | ((x & 0x55) << 1));
    x = (uchar)(((x >> 2) & 0x33) | ((x & 0x33) << 2));
    return (uchar)((x >> 4) | (x << 4));
}

ushort rev16(ushort x)
{
    x = (ushort)(((x >> 1) & 0x5555) | ((x & 0x5555) << 1));
    x = (ushort)(((x >> 2) & 0x3333) | ((x & 0x3333) << 2));
    x = (ushort)(((x >> 4) & 0x0f0f) | ((x & 0x0f0f) << 4));
    return (ushort)((x >> 8) | (x << 8));
}

uint rev32(uint x)
{
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
    x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
    return (x >> 16) | (x << 16);
}

int bits(uint x)
{
    int n = 0;
    while (x) {
        x &= x - 1;
        n++;
    }
    return n;
}

int lead(uint x)
{
    int n = 0;
    while (x) {
        x >>= 1;
        n++;
    }
    return n;
}

int trail(uchar x)
{
    int n = 0;
    while ((x & 1) == 0 && n < 8) {
        x >>= 1;
        n++;
    }
    return n;
}

__kernel void intrinsic_idioms(__global const int *a, __global uchar *oc, __global ushort *os,
                               __global int *oi, __global uint *ou)
{
    size_t i = get_global_id(0);
    int x = a[i];
    char v = (char)(x != 0);
    v |= v;
    char w = (char)(x > 5);
    w |= w;
    oc[i] = (uchar)(v + 2 * w);
    short s = (short)(x < -3);
    s |= s;
    os[i] = (ushort)(s * 3) | rev16((ushort)x);
    int t = x == 7;
    t |= t;
    uint u = (uint)a[i + 1];
    oi[i] = t + rev8((uchar)x) + bits(u) * 7 + lead(u & 0xffffu) * 11 + trail((uchar)(x | 0x80)) * 13;
    uint h = (u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24);
    uint sum = u + (uint)x;
    sum = sum < u ? 0xffffffffu : sum;
    int mx = x > (int)u ? x : (int)u;
    int mn = x < 3 ? x : 3;
    int ab = x < 0 ? -x : x;
    ou[i] = rev32(u) ^ h ^ sum ^ (uint)(mx + mn * 5 + ab * 9) ^ ((u << 5) | (u >> 27));
}
