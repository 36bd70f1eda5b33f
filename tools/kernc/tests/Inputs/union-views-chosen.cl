// Two members of a union, each moved against another array by a loop:
// pointers chosen at run time see the object as shorts and as bytes.
union U { uint w[2]; ushort h[4]; uchar b[8]; };
__kernel void k(__global const uint *in, __global uint *out)
{
    uint x = in[0], y = in[1];
    union U u;
    u.w[0] = x;
    u.w[1] = y;
    ushort hs[4] = { (ushort)(x >> 3), (ushort)(y >> 5), (ushort)x, (ushort)y };
    uchar bs[8] = { (uchar)(x >> 11), (uchar)(y >> 13), 1, 2, 3, 4, 5, 6 };
    ushort *ph = &u.h[0];
    uchar *pb = &bs[0];
    for (uint i = 0; i < (x & 3u); i++) {
        out[8u + i] = *ph + *pb;
        ph = ((y >> i) & 1) ? ph + 1 : &hs[i];
        pb = ((x >> i) & 4) ? pb + 1 : &u.b[i];
    }
    out[0] = *ph;
    out[1] = *pb;
    out[2] = u.w[0];
    out[3] = u.w[1];
}
