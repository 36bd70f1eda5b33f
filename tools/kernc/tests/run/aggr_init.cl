// Private arrays and structures initialised with run-time elements (clang
// fills them with memset or memcpy of 64-bit lengths), read at run-time
// indices.
typedef struct { int a; float b; uchar c[6]; short d; } rec_t;
typedef struct { char tag; int v; short w; } padded_t;

__kernel void aggr_init(__global const int *a, __global const float *f, __global int *o)
{
    size_t i = get_global_id(0);
    int j = a[i + 2] & 3;
    int k = (a[i + 3] & 0x7fff) % 5;
    int b[5] = {a[i], 0, 0, 0, 0};
    o[i] = b[k];
    float fb[7] = {0, f[i], 0, 0, 3.0f};
    o[i + 32] = (int)(fb[k] * 4.0f);
    uchar cb[13] = {1, 2, (uchar)a[i]};
    o[i + 64] = cb[j] + cb[k + 8];
    ushort sb[9] = {(ushort)a[i + 1]};
    o[i + 96] = sb[j] + sb[k + 4];
    rec_t s = {a[i], f[i], {1, (uchar)a[i]}, 7};
    o[i + 128] = s.c[j] + s.d;
    rec_t t[3] = {{1, 2.0f, {3}, 4}, s};
    o[i + 160] = t[j & 1].a + t[k % 3].c[j];
    o[i + 192] = t[1].c[1] + (int)t[j % 3].b;
    o[i + 224] = t[j % 3].d;
    int4 v[3] = {(int4)(a[i]), (int4)(1, 2, 3, 4)};
    o[i + 256] = v[j & 1].y + v[k % 3].w;
    padded_t p[4] = {{(char)a[i], a[i + 1], 3}, {5, 6, (short)a[i]}};
    o[i + 288] = p[j].tag + p[j].v * 3 + p[k & 3].w;
    int m[3][4] = {{a[i]}, {0, a[i + 1]}};
    o[i + 320] = m[j % 3][k & 3] + m[1][j];
}
