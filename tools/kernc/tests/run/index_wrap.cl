// Indices that multiply and divide again by one factor, where the product
// wraps for some inputs: the index is the quotient, not the first factor.

__kernel void index_wrap(__global const uint *in, __global const int *sin, __global uint *out) {
    int g = get_global_id(0);
    uint x = in[g];
    int s = sin[g];
    uint a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    __local uint l[8];
    l[g & 7] = x;
    barrier(CLK_LOCAL_MEM_FENCE);
    uint r = 0;
    // unsigned: wraps modulo 2^32
    r = r * 31 + a[((x * 0x7fffffffu) / 0x7fffffffu) & 7];
    r = r * 31 + a[((x << 30) >> 30) & 7];
    r = r * 31 + a[((x * 4u) >> 2) & 7];
    r = r * 31 + a[((x << 2) / 4u) & 7];
    r = r * 31 + a[((x * (uint)(g + 3)) / (uint)(g + 3)) & 7];
    r = r * 31 + in[((x * 0x40000001u) / 0x40000001u) & 31];
    r = r * 31 + l[((x * 0x20000000u) >> 29) & 7];
    // signed, through unsigned arithmetic that wraps
    r = r * 31 + a[((int)((uint)s * 0x10000u) / 0x10000) & 7];
    r = r * 31 + a[(((int)((uint)s << 28)) >> 28) & 7];
    // signed without overflow: the product fits
    r = r * 31 + a[((s & 0xff) * 4) / 4 & 7];
    out[g] = r;
}
