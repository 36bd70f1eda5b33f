// Structures in global memory have the byte layout the host gives them:
// members of char, short, int, float and vector types in several orders,
// nested structures of bytes, arrays of structures and array members, written
// member by member and read back at constant and run-time indices. The
// written buffers are compared byte for byte.
typedef struct { uchar a, b; } b2_t;                        // 2 bytes
typedef struct { uchar a; short s; uchar b; } csc_t;        // 6: 0 2 4
typedef struct { short s; char c; int i; float f; } scif_t; // 12: 0 2 4 8
typedef struct { uchar c; float4 v; short s; } cvs_t;       // 48: 0 16 32
typedef struct { b2_t p; uchar c; b2_t q; } nb_t;           // 5: 0 2 3
typedef struct { char3 c3; short2 s2; uchar u; } v3_t;      // 12: 0 4 8
typedef struct { nb_t n[3]; short t; } anb_t;               // 18: 0 16
typedef struct { int i; uchar c[3]; } ic3_t;                // 8: 0 4
typedef struct { uchar u; int2 w; ushort h[3]; } uwh_t;     // 24: 0 8 16

#define N 32

__kernel void struct_layout_global(__global const int *in,
                                   __global b2_t *b2, __global csc_t *csc,
                                   __global scif_t *scif, __global cvs_t *cvs,
                                   __global nb_t *nb, __global v3_t *v3,
                                   __global anb_t *anb, __global ic3_t *ic3,
                                   __global uwh_t *uwh,
                                   __global const uchar *src, __global int *out)
{
    int g = get_global_id(0);
    int x = in[g];
    int j = (g * 7) & (N - 1);   // a permutation of the work-items
    int k = in[g + 1] & 3;

    b2[g].a = (uchar)x;
    b2[g].b = (uchar)(x >> 8);
    csc[j].a = (uchar)g;
    csc[j].s = (short)x;
    csc[j].b = (uchar)(x >> 4);
    scif[g].s = (short)(x >> 3);
    scif[g].c = (char)(-g);
    scif[g].i = x * 3;
    scif[g].f = (float)x * 0.25f;
    cvs[j].c = (uchar)(g + 1);
    cvs[j].v = (float4)((float)x, (float)g, -1.5f, (float)(x & 15));
    cvs[j].s = (short)(x + g);
    nb[g].p.a = (uchar)x;
    nb[g].p.b = (uchar)g;
    nb[g].c = (uchar)(x >> 16);
    b2_t pq = {(uchar)x, (uchar)(g + 1)};
    nb[g].q = pq;
    // Lane by lane: the fourth byte of a char3 is padding.
    v3[j].c3.x = (char)x;
    v3[j].c3.y = (char)g;
    v3[j].c3.z = (char)(x >> 8);
    v3[j].s2 = (short2)((short)(x >> 2), (short)-g);
    v3[j].u = (uchar)(x ^ g);
    for (int m = 0; m < 3; m++) {
        anb[g].n[m].p.a = (uchar)(x + m);
        anb[g].n[m].p.b = (uchar)(g * m);
        anb[g].n[m].c = (uchar)m;
        anb[g].n[m].q.a = (uchar)(x >> m);
        anb[g].n[m].q.b = (uchar)(7 * m);
    }
    anb[g].t = (short)(x - g);
    anb[g].n[k % 3].c = 0xee;
    ic3[j].i = x;
    ic3[j].c[0] = (uchar)g;
    ic3[j].c[1] = (uchar)(x >> 1);
    ic3[j].c[2] = (uchar)(x >> 9);
    ic3[j].c[k % 3] = 0x5a;
    uwh[g].u = (uchar)(x & 0x7f);
    uwh[g].w = (int2)(x, -x);
    uwh[g].h[0] = (ushort)x;
    uwh[g].h[1] = (ushort)(x >> 5);
    uwh[g].h[2] = (ushort)g;
    uwh[g].h[k % 3] = 0xbeef;

    // The host's bytes read as structures, at run-time indices.
    __global const b2_t *rb2 = (__global const b2_t *)src;
    __global const scif_t *rscif = (__global const scif_t *)src;
    __global const nb_t *rnb = (__global const nb_t *)src;
    __global const anb_t *ranb = (__global const anb_t *)src;
    __global const v3_t *rv3 = (__global const v3_t *)src;
    __global const cvs_t *rcvs = (__global const cvs_t *)src;
    __global const uwh_t *ruwh = (__global const uwh_t *)src;
    int r = (x & 15);
    __global int *o = out + 16 * g;
    o[0] = rb2[r].a + 256 * rb2[r].b + 65536 * rb2[3].b;
    o[1] = rscif[r].s + rscif[r].c * 3;
    o[2] = rscif[r].i;
    o[3] = as_int(rscif[r].f);
    o[4] = rnb[r].p.b + 256 * rnb[r].c + 65536 * rnb[r].q.a + (rnb[r + 1].q.b << 24);
    o[5] = ranb[r].n[k % 3].q.b + 256 * ranb[r].n[1].c + 65536 * ranb[r].t;
    o[6] = rv3[r].c3.z + 256 * rv3[r].s2.y + 65536 * rv3[r].u;
    o[7] = rcvs[r & 3].c + 256 * rcvs[r & 3].s;
    o[8] = as_int(rcvs[r & 3].v.w);
    o[9] = as_int(rcvs[r & 3].v.y);
    o[10] = ruwh[r].u + 256 * ruwh[r].w.y;
    o[11] = ruwh[r].h[k % 3] + 65536 * ruwh[r].h[2];
    nb_t t = rnb[r];
    o[12] = t.p.a + 256 * t.q.b;
    anb_t ta = ranb[r];
    o[13] = ta.n[k % 3].p.b + 256 * ta.n[2].q.a + 65536 * ta.t;
    v3_t tv = rv3[r];
    o[14] = tv.c3.x + 256 * tv.s2.x;
    o[15] = sizeof(b2_t) + 8 * sizeof(nb_t) + 64 * sizeof(anb_t) + 1024 * sizeof(uwh_t);
}
