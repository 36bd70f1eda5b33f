// Two members of a union, each picked at run time against another array:
// the object is seen as shorts and as bytes by pointers chosen at run time.
union U { uint w[2]; ushort h[4]; uchar b[8]; };
__kernel void k(__global const uint *in, __global uint *out)
{
    uint gid = get_global_id(0);
    uint x = in[gid], y = in[gid + 8];
    union U u;
    u.w[0] = x; u.w[1] = y;
    ushort hs[2] = { (ushort)(x >> 3), (ushort)(y >> 5) };
    uchar bs[2] = { (uchar)(x >> 11), (uchar)(y >> 13) };
    ushort r0 = (y & 1) ? u.h[(x >> 4) & 3] : hs[(y >> 2) & 1];
    uchar r1 = (x & 2) ? u.b[(y >> 6) & 7] : bs[(x >> 7) & 1];
    out[gid * 4u] = r0;
    out[gid * 4u + 1u] = r1;
    out[gid * 4u + 2u] = u.w[0];
    out[gid * 4u + 3u] = u.w[1];
}
