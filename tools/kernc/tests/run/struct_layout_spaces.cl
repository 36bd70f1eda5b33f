// Structures of byte, short, int, float and vector members, nested and packed,
// in constant and local memory: read from the host's bytes at run-time
// indices, copied into local arrays of structures and read back.
typedef struct { uchar a, b; } b2_t;
typedef struct { b2_t p; uchar c; b2_t q; } nb_t;                 // 5 bytes
typedef struct { short s; char c; int i; float f; } scif_t;       // 12
typedef struct __attribute__((packed)) { uchar t; int a; short s; float f; } pk_t; // 11
typedef struct { uchar c; pk_t p; } opk_t;                        // 12
typedef struct __attribute__((packed)) { char c; scif_t s; b2_t b; } pko_t; // 15

__constant nb_t ktab[3] = {{{1, 2}, 3, {4, 5}}, {{6, 7}, 8, {9, 10}}, {{11, 12}, 13, {14, 15}}};
__constant pk_t kpk[2] = {{1, 0x01020304, -2, 1.5f}, {5, -7, 300, -0.25f}};

__kernel void struct_layout_spaces(__global const int *in, __constant uchar *src,
                                   __global int *out)
{
    __local nb_t lnb[16];
    __local pk_t lpk[16];
    __local pko_t lpko[16];
    int g = get_global_id(0), l = get_local_id(0);
    int x = in[g];
    int r = x & 15, k = (x >> 4) & 1;
    __constant nb_t *cnb = (__constant nb_t *)src;
    __constant scif_t *csc = (__constant scif_t *)src;
    __constant pk_t *cpk = (__constant pk_t *)src;
    __constant opk_t *copk = (__constant opk_t *)src;
    __constant pko_t *cpko = (__constant pko_t *)src;
    lnb[l] = cnb[r];
    lpk[l] = cpk[r];
    lpko[l].c = (char)l;
    lpko[l].s = csc[r];
    lpko[l].b = cnb[l].q;
    barrier(CLK_LOCAL_MEM_FENCE);
    __global int *o = out + 16 * g;
    o[0] = cnb[r].p.b + 256 * cnb[r].c + 65536 * cnb[r].q.a + (cnb[3].q.b << 24);
    o[1] = csc[r].s + 3 * csc[r].c + csc[r].i;
    o[2] = as_int(csc[r].f);
    o[3] = cpk[r].t + cpk[r].s * 256;
    o[4] = cpk[r].a ^ as_int(cpk[r].f);
    o[5] = copk[r].c + 256 * copk[r].p.t + copk[r].p.a;
    o[6] = cpko[r].c + cpko[r].s.i + 256 * cpko[r].b.b;
    o[7] = ktab[k].q.b + 256 * ktab[r % 3].c + 65536 * ktab[2].p.a;
    o[8] = kpk[k].a + kpk[1].s * 3 + as_int(kpk[k].f);
    nb_t t = lnb[(l + 1) & 15];
    o[9] = t.p.a + 256 * t.q.b + 65536 * lnb[r].c;
    pk_t p = lpk[r];
    o[10] = p.t + p.a + 256 * p.s;
    o[11] = as_int(lpk[(l + 3) & 15].f);
    o[12] = lpko[r].c + lpko[r].s.i + 256 * lpko[(l + 2) & 15].b.a;
    o[13] = as_int(lpko[r].s.f) + lpko[r].s.s;
    o[14] = sizeof(pk_t) + 16 * sizeof(opk_t) + 256 * sizeof(pko_t) + 65536 * sizeof(nb_t);
    o[15] = (int)((__local uchar *)&lpko[1].b - (__local uchar *)lpko);
}
