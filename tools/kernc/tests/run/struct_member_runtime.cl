// Array members of private structures at run-time indices, read and written
// through another type of the same size (the optimiser turns as_type of a
// member into a load of the other type), inside nested structures and
// arrays of structures.
struct inner { float f[3]; int n[4]; };
struct outer {
    short h;
    struct inner in;
    uchar4 c[2];
    ushort u[4];
    float g[4];
};

__kernel void struct_member_runtime(__global const int *a, __global uint *o)
{
    size_t i = get_global_id(0);
    int j = a[i] & 3, k = a[i + 1] & 3, m = a[i + 2] & 1, l = (a[i + 3] & 0x7fff) % 3;
    struct outer s = { (short)a[i], { { a[i] * 0.5f, a[i + 1] * 0.25f, -2.0f },
                                      { a[i], a[i + 1] * 3, 7, -a[i + 2] } },
                       { (uchar4)((uchar)a[i], 2, 3, (uchar)a[i + 3]), (uchar4)(9, (uchar)a[i + 1], 11, 12) },
                       { (ushort)a[i], 40000, (ushort)a[i + 2], 5 },
                       { 1.5f, a[i + 3] * 2.0f, -0.0f, 8.0f } };
    struct outer t[3] = { s, s, s };
    t[1].in.n[k] = a[i + 4];
    t[2].g[j] = -a[i + 5] * 1.5f;

    o[i * 16 + 0] = as_uint(s.g[j]);
    o[i * 16 + 1] = as_uint(s.in.f[l]);
    o[i * 16 + 2] = as_uint(as_float(s.in.n[k]));
    o[i * 16 + 3] = as_uint(s.c[m]);
    o[i * 16 + 4] = (ushort)as_short2(s.in.n[j]).y;
    o[i * 16 + 5] = as_uint(t[m + 1].g[j]);
    o[i * 16 + 6] = as_uint(t[l].in.f[l]);
    o[i * 16 + 7] = as_uint(t[(m + 1) & 1 ? 1 : 2].in.n[k]);
    o[i * 16 + 8] = as_uint(copysign(t[j % 3].g[k], s.in.f[l]));
    o[i * 16 + 9] = as_uint(fabs(s.g[k]));
    o[i * 16 + 10] = as_uint(as_uchar4(t[l].in.n[j]));
    o[i * 16 + 11] = as_ushort(as_char2(s.u[j]));

    // Writes through the other type.
    s.g[k] = as_float(a[i + 6] | 0x3f800000);
    s.in.n[j] = as_int((float)a[i + 7]);
    t[m].in.f[l] = as_float(a[i + 1] & 0x407fffff);
    o[i * 16 + 12] = as_uint(s.g[j]) ^ as_uint(s.g[k]);
    o[i * 16 + 13] = (uint)s.in.n[k] + (uint)s.in.n[j];
    o[i * 16 + 14] = as_uint(t[m].in.f[0]) + as_uint(t[m].in.f[1]) * 3u + as_uint(t[m].in.f[2]) * 5u;
    o[i * 16 + 15] = (uint)t[1].in.n[0] + (uint)t[1].in.n[1] + (uint)t[1].in.n[2] + (uint)t[1].in.n[3] + as_uint(t[2].g[0] + t[2].g[1] + t[2].g[2] + t[2].g[3]);
}
