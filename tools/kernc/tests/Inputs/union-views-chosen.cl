// Two members of a union, each chosen at run time against another array on
// two paths: pointers chosen at run time see the object as shorts and as
// bytes.
union U { uint w[2]; ushort h[4]; uchar b[8]; };
__kernel void k(__global const uint *in, __global uint *out)
{
    uint x = in[0], y = in[1];
    union U u;
    u.w[0] = x;
    u.w[1] = y;
    ushort hs[2] = { (ushort)(x >> 3), (ushort)(y >> 5) };
    uchar bs[2] = { (uchar)(x >> 11), (uchar)(y >> 13) };
    ushort *ph;
    uchar *pb;
    if (y & 1) {
        ph = &u.h[(x >> 4) & 3];
        pb = &bs[(x >> 7) & 1];
        out[4] = hs[x & 1];
    } else {
        ph = &hs[(y >> 2) & 1];
        pb = &u.b[(y >> 6) & 7];
        out[5] = bs[y & 1];
    }
    out[0] = *ph;
    out[1] = *pb;
    out[2] = u.w[0];
    out[3] = u.w[1];
}
