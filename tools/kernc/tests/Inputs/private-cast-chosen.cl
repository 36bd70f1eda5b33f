// A private pointer moved among two arrays by a loop, then written as
// bytes: there is no byte address in registers.
__kernel void k(__global const uint *in, __global uint *out)
{
    uint x = in[0], y = in[1];
    uint a[4] = { x, y, x ^ y, x + y };
    uint b[4] = { y * 3u, x * 5u, y >> 2, x >> 3 };
    uint *q = &a[0];
    for (uint i = 0; i < (x & 3u); i++) {
        out[8u + i] = *q;
        q = ((y >> i) & 1) ? q + 1 : &b[i];
    }
    ((uchar *)q)[1] = (uchar)(x >> 20);
    for (uint i = 0; i < 4u; i++)
        out[i] = a[i] + b[i];
}
