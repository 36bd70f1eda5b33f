// Packed structures in global and private memory: members at odd byte
// offsets, vector members, packed structures nested in ordinary ones and the
// other way round, arrays of them read and written at run-time indices.
typedef struct __attribute__((packed)) { uchar t; float4 v; short s; } pv_t;       // 19
typedef struct __attribute__((packed)) { short s; int2 w; uchar c; } pw_t;         // 11
typedef struct { uchar c; pw_t p; int i; } opw_t;                                   // 20: 0 1 12
typedef struct __attribute__((packed)) { uchar c; struct { short s; int i; } n; } pn_t; // 9

__kernel void struct_layout_packed(__global const int *in, __global pv_t *pv,
                                   __global pw_t *pw, __global opw_t *opw,
                                   __global pn_t *pn, __global const uchar *src,
                                   __global int *out)
{
    int g = get_global_id(0);
    int x = in[g];
    int j = (g * 5) & 31;
    pv[j].t = (uchar)g;
    pv[j].v = (float4)((float)x, -(float)g, 0.5f, (float)(x >> 4));
    pv[j].s = (short)x;
    pw_t w;
    w.s = (short)(x >> 1);
    w.w = (int2)(x, g);
    w.c = (uchar)(x >> 8);
    pw[g].s = w.s;
    pw[g].w = w.w;
    pw[g].c = w.c;
    opw[j].c = (uchar)(g + 3);
    opw[j].p = w;
    opw[j].i = -x;
    pn[g].c = (uchar)x;
    pn[g].n.s = (short)g;
    pn[g].n.i = x * 7;

    __global const pv_t *rpv = (__global const pv_t *)src;
    __global const pw_t *rpw = (__global const pw_t *)src;
    __global const pn_t *rpn = (__global const pn_t *)src;
    int r = x & 15;
    pw_t q[4];
    pn_t n[4];
    for (int m = 0; m < 4; m++) {
        q[m] = rpw[(r + m) & 15];
        n[m] = rpn[(r + 2 * m) & 15];
    }
    int k = (x >> 4) & 3;
    q[k] = q[(k + 1) & 3];
    __global int *o = out + 8 * g;
    o[0] = rpv[r].t + 256 * rpv[r].s;
    o[1] = as_int(rpv[r].v.y) ^ as_int(rpv[r].v.w);
    o[2] = q[k].s + q[0].w.y;
    o[3] = q[(k + 2) & 3].w.x + 256 * q[1].c;
    o[4] = n[k].c + 256 * n[1].n.s;
    o[5] = n[(k + 3) & 3].n.i;
    o[6] = sizeof(pv_t) + 32 * sizeof(pw_t) + 1024 * sizeof(opw_t);
    o[7] = sizeof(pn_t) + 256 * (int)((uchar *)&n[2].n.i - (uchar *)n);
}
