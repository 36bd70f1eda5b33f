// Pointers to elements of array members of private structures, moved by a
// run-time amount and read or written through another type.
struct S { short h; int m[4]; float f[3]; };
struct T { uchar c; struct S s[2]; ushort u[4]; };

__kernel void struct_member_pointer(__global const int *a, __global uint *o)
{
    size_t i = get_global_id(0);
    int j = a[i] & 3, k = (a[i + 1] & 0x7fff) % 3, l = a[i + 2] & 1;
    struct S s = { (short)a[i], { a[i], a[i + 1], 7, a[i + 2] }, { 1.5f, a[i + 3] * 0.5f, -2.0f } };
    int *p = &s.m[1];
    float *q = &s.f[2];
    o[i * 12 + 0] = as_uint((float)p[j - 1]);
    o[i * 12 + 1] = as_uint(fabs(q[-k]));
    o[i * 12 + 2] = as_uint(as_float(p[(j & 1) + 1]));
    q[k - 2] = as_float(a[i + 4] | 0x40000000);
    o[i * 12 + 3] = as_uint(s.f[0]) + as_uint(s.f[1]) * 3u + as_uint(s.f[2]) * 5u;

    struct T t = { (uchar)a[i + 5], { s, s }, { (ushort)a[i + 6], 2, 3, (ushort)a[i + 7] } };
    float *r = &t.s[l].f[1];
    ushort *u = &t.u[3];
    o[i * 12 + 4] = as_uint(copysign(r[k - 1], -1.0f));
    o[i * 12 + 5] = as_ushort(as_char2(u[-j]));
    r[1 - k] = as_float(a[i + 8] & 0x3fffffff);
    u[j - 3] = as_ushort((uchar2)((uchar)a[i + 9], 7));
    o[i * 12 + 6] = as_uint(t.s[l].f[0]) ^ as_uint(t.s[l].f[1]) ^ as_uint(t.s[l].f[2]);
    o[i * 12 + 7] = t.u[0] + t.u[1] * 3u + t.u[2] * 5u + t.u[3] * 7u;
    o[i * 12 + 8] = as_uint(t.s[1 - l].f[k]) + t.c;
}
