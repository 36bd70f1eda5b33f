// Structure copies inside private arrays of structures, of several sizes
// and alignments, at constant and run-time indices.
typedef struct { int x, y; } s8_t;
typedef struct { int x, y, z; } s12_t;
typedef struct { uchar a, b, c; } s3_t;
typedef struct { short a; uchar b; } s4_t;
typedef struct { char c; int v; short s; } spad_t;
typedef struct { float4 v; int n; } svec_t;
typedef struct { ushort h[3]; } s6_t;

__kernel void struct_copy_private(__global const int *a, __global int *o)
{
    size_t i = get_global_id(0);
    int j = a[i] & 3, k = a[i + 1] & 3;

    s8_t p[2];
    p[0].x = a[i]; p[0].y = 3;
    p[1] = p[0];
    p[1].y += 4;
    s8_t t = p[a[i] & 1];
    o[i] = p[1].x + p[1].y * 3 + t.x * 5 + t.y;

    s12_t q[4];
    for (int m = 0; m < 4; m++) {
        q[m].x = a[i + m]; q[m].y = m; q[m].z = a[i];
    }
    s12_t u = q[j];
    q[(j + 1) & 3] = u;
    q[k] = q[j];
    o[i + 32] = q[a[i + 2] & 3].x + q[a[i + 3] & 3].z * 3 + q[k].y;

    s3_t r[5];
    for (int m = 0; m < 5; m++) {
        r[m].a = (uchar)(a[i] + m); r[m].b = (uchar)m; r[m].c = (uchar)(m * 7);
    }
    r[j] = r[4];
    r[k + 1] = r[0];
    o[i + 64] = r[j].a + r[k].b * 3 + r[(j + 2) % 5].c * 5 + r[4].a;

    s4_t h[3] = {{(short)a[i], 1}, {2, 3}, {4, (uchar)a[i]}};
    h[j % 3] = h[2];
    o[i + 96] = h[0].a + h[1].b * 3 + h[2].a + h[k % 3].b;

    spad_t d[3];
    for (int m = 0; m < 3; m++) {
        d[m].c = (char)(m - a[i]); d[m].v = a[i + m] * 3; d[m].s = (short)m;
    }
    spad_t e = d[j % 3];
    d[(j + 1) % 3] = e;
    o[i + 128] = d[0].c + d[1].v + d[2].s * 11 + e.v;

    svec_t v[2];
    v[0].v = (float4)(a[i], 1, 2, 3); v[0].n = a[i + 1];
    v[1].v = (float4)(5); v[1].n = 6;
    svec_t w = v[j & 1];
    v[(j + 1) & 1] = w;
    o[i + 160] = (int)(v[0].v.x + v[1].v.y * 2.0f) + v[0].n + v[1].n * 3;

    s6_t z[3] = {{{1, 2, (ushort)a[i]}}, {{4, 5, 6}}, {{7, (ushort)a[i + 1], 9}}};
    s6_t y = z[j % 3];
    z[k % 3] = y;
    o[i + 192] = z[0].h[2] + z[1].h[1] * 3 + z[2].h[j % 3] + y.h[0];
}
