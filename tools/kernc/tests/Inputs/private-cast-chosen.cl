// A private pointer chosen at run time among two arrays on two paths, then
// written as bytes: there is no byte address in registers.
__kernel void k(__global const uint *in, __global uint *out)
{
    uint x = in[0], y = in[1];
    uint a[4] = { x, y, x ^ y, x + y };
    uint b[4] = { y * 3u, x * 5u, y >> 2, x >> 3 };
    uint *q;
    if (y & 2) {
        q = &a[x & 3];
        out[5] = a[y & 3];
    } else {
        q = &b[(y >> 4) & 3];
        out[6] = b[x & 3];
    }
    ((uchar *)q)[1] = (uchar)(x >> 20);
    for (uint i = 0; i < 4u; i++)
        out[i] = a[i] + b[i];
}
