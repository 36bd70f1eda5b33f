// A global element stored, then read back and stored again, with a private
// value read through a narrow view picked on two paths between them; the
// next elements are stored after, so the stores of a row can form a burst.
__kernel void k(__global const uint *in, __global uint *ou, __global int *oi,
                __global float *of, __global uchar *ob, __global ushort *os,
                __global uint4 *ov)
{
    uint gid = get_global_id(0);
    uint x = in[gid], y = in[gid + 16];
    uint a[4] = { x, y, x ^ y, x + y };
    uchar *p = (uchar *)&a[y & 3];
    ushort *h = (ushort *)&a[x & 3];
    uchar *q;
    ushort *r;
    if (x & 1) { q = p + 1; r = h + 1; ou[gid * 5u] = a[x & 3]; }
    else { q = p + 2; r = h; ou[gid * 5u] = a[(x >> 2) & 3]; }
    ou[gid * 5u] += *q;
    for (uint i = 0; i < 4u; i++) ou[gid * 5u + 1u + i] = a[i];

    oi[gid * 3u] = (int)a[y & 1];
    oi[gid * 3u] -= *r;
    oi[gid * 3u + 1u] = (int)x;
    oi[gid * 3u + 2u] = (int)y;

    of[gid * 3u] = (float)(a[x & 3] & 0xffffu);
    of[gid * 3u] *= (float)*q;
    of[gid * 3u + 1u] = (float)(y & 0xffu);
    of[gid * 3u + 2u] = 0.5f;

    ob[gid * 2u] = (uchar)a[y & 3];
    ob[gid * 2u] ^= *q;
    ob[gid * 2u + 1u] = (uchar)x;

    os[gid * 2u] = (ushort)a[x & 3];
    os[gid * 2u] += *r;
    os[gid * 2u + 1u] = (ushort)y;

    ov[gid * 2u] = (uint4)(a[0], a[1], a[2], a[3]);
    ov[gid * 2u] += (uint4)(*q, *r, *q ^ *r, 1u);
    ov[gid * 2u + 1u] = (uint4)(x, y, *q, *r);
}
