// Private structures of char, short, int, float and vector members in several
// orders, nested structures of bytes and arrays of structures: filled member
// by member, copied whole between elements at run-time indices, read through
// byte views and at run-time member indices.
typedef struct { uchar a, b; } b2_t;
typedef struct { b2_t p; uchar c; b2_t q; } nb_t;
typedef struct { short s; char c; int i; float f; } scif_t;
typedef struct { uchar c; float4 v; short s; } cvs_t;
typedef struct { char3 c3; short2 s2; uchar u; } v3_t;
typedef struct { int i; uchar c[3]; } ic3_t;

__kernel void struct_layout_private(__global const int *in, __global int *out)
{
    int g = get_global_id(0);
    int x = in[g];
    int j = in[g + 1] & 3, k = in[g + 2] & 3;
    b2_t b2[4];
    nb_t nb[4];
    scif_t sc[4];
    cvs_t cv[2];
    v3_t v3[4];
    ic3_t ic[4];
    for (int m = 0; m < 4; m++) {
        b2[m].a = (uchar)(x + m);
        b2[m].b = (uchar)(x >> m);
        nb[m].p = b2[m];
        nb[m].c = (uchar)(m * 5);
        nb[m].q.a = (uchar)(g + m);
        nb[m].q.b = (uchar)(x >> (m + 8));
        sc[m].s = (short)(x >> m);
        sc[m].c = (char)-m;
        sc[m].i = x * m;
        sc[m].f = (float)(x >> m) * 0.5f;
        v3[m].c3 = (char3)((char)m, (char)x, (char)(x >> 8));
        v3[m].s2 = (short2)((short)(x >> 2), (short)-m);
        v3[m].u = (uchar)(x ^ m);
        ic[m].i = x + m;
        ic[m].c[0] = (uchar)m;
        ic[m].c[1] = (uchar)(x >> 3);
        ic[m].c[2] = (uchar)(x >> 11);
    }
    for (int m = 0; m < 2; m++) {
        cv[m].c = (uchar)(g + m);
        cv[m].v = (float4)((float)x, (float)m, -1.5f, (float)(x & 15));
        cv[m].s = (short)(x + m);
    }
    // Whole copies at run-time indices.
    b2[j] = b2[k];
    nb[k] = nb[(j + 1) & 3];
    sc[j] = sc[(k + 2) & 3];
    cv[k & 1] = cv[j & 1];
    v3[(j + k) & 3] = v3[k];
    ic[j] = ic[k];
    ic[k].c[j % 3] = 0x5a;

    __global int *o = out + 16 * g;
    o[0] = b2[0].a + 256 * b2[1].b + 65536 * b2[j].a + (b2[3].b << 24);
    o[1] = nb[j].q.b + 256 * nb[k].c + 65536 * nb[2].p.a + (nb[0].q.a << 24);
    o[4] = sc[j].s + sc[k].c * 3 + sc[1].i;
    o[5] = as_int(sc[k].f) ^ sc[2].s;
    o[6] = cv[0].c + 256 * cv[1].s + as_int(cv[j & 1].v.w);
    o[7] = as_int(cv[k & 1].v.x) + as_int(cv[1].v.y);
    o[8] = v3[j].c3.z + 256 * v3[k].s2.y + 65536 * v3[3].u;
    o[9] = v3[(j + k) & 3].c3.x + 256 * v3[0].s2.x;
    o[10] = ic[j].i + ic[k].c[j % 3] + 256 * ic[1].c[2];
    // Byte views of private structures.
    uchar *pb = (uchar *)&nb[0];
    o[11] = pb[7] + 256 * pb[19] + 65536 * pb[13];
    ushort *ps = (ushort *)&sc[0];
    o[13] = ps[6] + 65536 * ps[20];
}
