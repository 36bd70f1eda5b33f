// A structure copied out of a private array of structures at a run-time
// index, its members then read one by one: the optimiser reaches the later
// members by indexing past the end of the first one (a vector).
struct c4 { uchar4 v; int8 w; char m[3]; };
struct s2 { short2 v; int4 w; short m[3]; };
struct f2 { float2 v; float4 w; float m[2]; };
struct u3 { uint3 v; ushort m[3]; uchar c; };

__kernel void struct_copy_member_steps(__global const int *a, __global int *o)
{
    size_t i = get_global_id(0);
    int j = a[i] & 1, k = a[i + 1] & 1;
    __global int *r = o + i * 24;

    struct c4 x = { (uchar4)((uchar)a[i], 1, 2, (uchar)a[i + 1]), (int8)(a[i + 2]), { (char)a[i + 3], 5, (char)a[i + 4] } };
    struct c4 xa[2] = { x, x };
    xa[j].m[1] = (char)a[i + 5];
    struct c4 xs = xa[k];
    r[0] = xs.v.x + xs.v.w * 3; r[1] = xs.w.s0 + xs.w.s7; r[2] = xs.m[0]; r[3] = xs.m[1]; r[4] = xs.m[2];

    struct s2 y = { (short2)((short)a[i + 1], 7), (int4)(a[i + 3], 1, 2, a[i]), { (short)a[i + 2], -3, (short)a[i + 5] } };
    struct s2 ya[2] = { y, y };
    ya[k].m[2] = (short)a[i + 6];
    struct s2 ys = ya[j];
    r[5] = ys.v.x + ys.v.y * 3; r[6] = ys.w.x + ys.w.w; r[7] = ys.m[0]; r[8] = ys.m[1]; r[9] = ys.m[2];

    struct f2 z = { (float2)(a[i] * 0.5f, 2.0f), (float4)(a[i + 1], 1.0f, 2.0f, a[i + 2]), { a[i + 3] * 0.25f, -1.0f } };
    struct f2 za[2] = { z, z };
    za[j].m[0] = a[i + 7] * 2.0f;
    struct f2 zs = za[k];
    r[10] = as_int(zs.v.x) ^ as_int(zs.v.y); r[11] = as_int(zs.w.x + zs.w.w); r[12] = as_int(zs.m[0]); r[13] = as_int(zs.m[1]);

    struct u3 u = { (uint3)(a[i], a[i + 1], 9), { (ushort)a[i + 2], 40000, (ushort)a[i + 3] }, (uchar)a[i + 4] };
    struct u3 ua[2] = { u, u };
    ua[k].m[0] = (ushort)a[i + 8];
    ua[j].c = (uchar)a[i + 9];
    struct u3 us = ua[j];
    r[14] = us.v.x + us.v.z; r[15] = us.m[0]; r[16] = us.m[1]; r[17] = us.m[2]; r[18] = us.c;
}
