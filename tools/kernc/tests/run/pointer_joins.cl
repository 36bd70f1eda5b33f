// Elements of private and local objects written and read through a pointer
// that joins two others (a select, or a phi after a branch), where the object
// is also reached through other types: structures the optimiser copies whole
// as integers, byte views and unions.
#define I(x) ((uint)(x))

// Rows of a small structure, reached at run-time positions.
#define ROWS(NAME, T, R, C, U)                                                  \
  typedef struct { T m[R][C]; } NAME##_s;                                       \
  void NAME(__global const uint *in, __global uint *o, uint gid) {              \
    uint v = in[gid];                                                           \
    T x = (T)(v * 3u + 1u);                                                     \
    NAME##_s s;                                                                 \
    for (int r = 0; r < R; ++r)                                                 \
      for (int c = 0; c < C; ++c) s.m[r][c] = (T)(v >> (r * C + c));           \
    uint r1 = (v >> 3) % R, r2 = (v >> 5) % R;                                  \
    uint c1 = (v >> 7) % C, c2 = (v >> 9) % C;                                  \
    s.m[r2][c1] = (T)(x + (T)7);                                                \
    T *p = (v & 1) ? &s.m[r1][c1] : &s.m[r2][c2];                               \
    *p = x;                                                                     \
    T *q;                                                                       \
    if (v & 2) {                                                                \
      q = &s.m[R - 1][c2];                                                      \
      o[R * C] = U(s.m[r1][0]);                                                 \
    } else {                                                                    \
      q = &s.m[r1][C - 1];                                                      \
      o[R * C] = U(s.m[0][c1]);                                                 \
    }                                                                           \
    *q += (T)5;                                                                 \
    o[R * C + 1] = U(*p);                                                       \
    NAME##_s a[3] = {s, s, s};                                                  \
    a[(v >> 11) % 3].m[r1][c2] = (T)(x - (T)3);                                 \
    NAME##_s d = a[(v >> 13) % 3];                                              \
    for (int r = 0; r < R; ++r)                                                 \
      for (int c = 0; c < C; ++c) o[r * C + c] = U(d.m[r][c]);                 \
  }
ROWS(rc, char, 2, 2, I)
ROWS(rs, short, 2, 2, I)
ROWS(ri, int, 2, 1, I)
ROWS(rf, float, 2, 1, as_uint)
ROWS(ruc, uchar, 2, 4, I)
ROWS(rus, ushort, 3, 1, I)
ROWS(rc3, char, 3, 1, I)
ROWS(rs2, short, 2, 1, I)

// Byte views of an array, and halves of it in a union, joined: private
// arrays and each work-item's row of a local one.
#define VIEW(NAME, T, N, U, SPACE)                                              \
  typedef union { T m[N]; ushort h[N * sizeof(T) / 2]; } NAME##_u;              \
  void NAME(__global const uint *in, __global uint *o, uint gid,                \
            SPACE NAME##_u *x) {                                                \
    SPACE T *w = x->m;                                                          \
    uint v = in[gid];                                                           \
    for (int i = 0; i < N; ++i) w[i] = (T)(v * (i + 3));                        \
    uint j1 = (v >> 2) % N, j2 = (v >> 4) % N;                                  \
    uint k = (v >> 6) % (N * sizeof(T));                                        \
    SPACE uchar *b = (v & 1) ? (SPACE uchar *)&w[j1] + 1 : (SPACE uchar *)w + k; \
    *b = (uchar)(v >> 9);                                                       \
    SPACE uchar *e;                                                             \
    SPACE ushort *h;                                                            \
    if (v & 2) {                                                                \
      e = (SPACE uchar *)&w[j2] + (sizeof(T) - 1);                              \
      h = &x->h[j1 * (sizeof(T) / 2)];                                          \
      o[N] = U(w[j1]);                                                          \
    } else {                                                                    \
      e = (SPACE uchar *)w + (k + 5) % (N * sizeof(T));                         \
      h = (SPACE ushort *)&w[j2] + (sizeof(T) / 2 - 1);                         \
      o[N] = U(w[j2]);                                                          \
    }                                                                           \
    *e ^= (uchar)(v >> 3);                                                      \
    *h += (ushort)(v >> 12);                                                    \
    o[N + 1] = *b | (uint)*e << 8 | (uint)*h << 16;                             \
    for (int i = 0; i < N; ++i) o[i] = U(w[i]);                                 \
  }
#define PRIVATE_VIEW(NAME, T, N, U)                                             \
  VIEW(NAME##_v, T, N, U, )                                                     \
  void NAME(__global const uint *in, __global uint *o, uint gid) {              \
    NAME##_v_u w;                                                               \
    NAME##_v(in, o, gid, &w);                                                   \
  }
PRIVATE_VIEW(vs, short, 3, I)
PRIVATE_VIEW(vi, int, 4, I)
PRIVATE_VIEW(vf, float, 5, as_uint)
VIEW(ls, ushort, 5, I, __local)
VIEW(li, uint, 3, I, __local)
VIEW(lf, float, 4, as_uint, __local)

__kernel void joins(__global const uint *in, __global uint *out) {
  uint gid = get_global_id(0);
  __global uint *o = out + gid * 80;
  rc(in, o, gid);
  rs(in, o + 6, gid);
  ri(in, o + 12, gid);
  rf(in, o + 16, gid);
  ruc(in, o + 20, gid);
  rus(in, o + 30, gid);
  rc3(in, o + 35, gid);
  rs2(in, o + 40, gid);
  vs(in, o + 44, gid);
  vi(in, o + 49, gid);
  vf(in, o + 55, gid);
  __local ls_u l1[16];
  __local li_u l2[16];
  __local lf_u l3[16];
  uint lid = get_local_id(0);
  ls(in, o + 62, gid, &l1[lid]);
  li(in, o + 69, gid, &l2[lid]);
  lf(in, o + 74, gid, &l3[lid]);
}

// Pointers that step through an object in another type inside a loop (bytes,
// or halves in a union): the phi around the loop joins the start and the
// step.
#define WALK(NAME, T, N, W, SPACE)                                              \
  typedef union { T m[N]; W h[N * sizeof(T) / sizeof(W)]; } NAME##_u;           \
  void NAME(SPACE NAME##_u *x, __global uint *o, uint v) {                      \
    for (int i = 0; i < N; ++i) x->m[i] = (T)(v * (i + 5));                     \
    SPACE W *p = &x->h[v & 1];                                                  \
    for (uint n = (v >> 3) % (N * sizeof(T) / sizeof(W) - 1); n; --n) {         \
      *p ^= (W)(n * 0x9d);                                                      \
      p++;                                                                      \
    }                                                                           \
    *p += (W)1;                                                                 \
    for (int i = 0; i < N; ++i) o[i] = as_uint((uint)x->m[i]);                  \
  }
WALK(wsc, short, 4, uchar, )
WALK(wis, uint, 3, ushort, )
WALK(wic, int, 2, uchar, )
WALK(wls, ushort, 5, uchar, __local)
WALK(wli, uint, 4, ushort, __local)

typedef struct { short m[4]; } W4;

__kernel void walks(__global const uint *in, __global uint *out) {
  uint gid = get_global_id(0), lid = get_local_id(0);
  __global uint *o = out + gid * 24;
  uint v = in[gid];
  wsc_u s;
  wis_u u;
  wic_u i2;
  __local wls_u l1[16];
  __local wli_u l2[16];
  wsc(&s, o, v);
  wis(&u, o + 4, v);
  wic(&i2, o + 7, v);
  wls(&l1[lid], o + 9, v);
  wli(&l2[lid], o + 14, v);
  // Bytes of structures that are copied whole.
  W4 t = {{v, v >> 3, v >> 5, v >> 7}};
  W4 a[2] = {t, t};
  uchar *p = (uchar *)&a[v & 1];
  for (uint n = (v >> 9) & 7; n; --n) {
    *p ^= (uchar)n;
    p += 1;
  }
  W4 c = a[(v >> 2) & 1];
  o[18] = (ushort)c.m[0] | (uint)(ushort)c.m[1] << 16;
  o[19] = (ushort)c.m[2] | (uint)(ushort)c.m[3] << 16;
}

// Joins of joins: a select of two selects of byte addresses, each at the
// same distance from its join.
#define NEST(NAME, T, R, C, SPACE)                                              \
  void NAME(SPACE T (*w)[C], __global uint *o, uint v) {                        \
    for (int i = 0; i < R; ++i)                                                 \
      for (int j = 0; j < C; ++j) w[i][j] = (T)(v * (i * C + j + 7));           \
    uint r1 = (v >> 1) % R, r2 = (v >> 3) % R, c1 = (v >> 5) % C,               \
         c2 = (v >> 7) % C;                                                     \
    SPACE uchar *a1 = (v & 1) ? (SPACE uchar *)&w[r1][c1] : (SPACE uchar *)&w[r2][c2]; \
    SPACE uchar *a2 = (v & 2) ? (SPACE uchar *)&w[r2][c1] : (SPACE uchar *)&w[r1][c2]; \
    SPACE uchar *p = (v & 4) ? a1 + 1 : a2 + 1;                                 \
    *p = (uchar)(v >> 9);                                                       \
    for (int i = 0; i < R; ++i)                                                 \
      for (int j = 0; j < C; ++j) o[i * C + j] = (uint)w[i][j];                 \
  }
NEST(ni, uint, 2, 2, )
NEST(ns, ushort, 2, 3, )
NEST(nl, uint, 3, 2, __local)

__kernel void nested(__global const uint *in, __global uint *out) {
  uint gid = get_global_id(0), lid = get_local_id(0);
  __global uint *o = out + gid * 16;
  uint v = in[gid];
  uint a[2][2];
  ushort b[2][3];
  __local uint l[16][3][2];
  ni(a, o, v);
  ns(b, o + 4, v);
  nl(l[lid], o + 10, v);
}

// Joins of addresses in different members of a structure: the offset may
// fall in any of them.
#define VEC(NAME, T, V, SPACE)                                                  \
  typedef struct { V a; V b[2]; } NAME##_s;                                     \
  void NAME(SPACE NAME##_s *s, __global uint *o, uint v) {                      \
    s->a = (V)(v);                                                              \
    s->b[0] = (V)(v >> 3);                                                      \
    s->b[1] = (V)(v >> 5);                                                      \
    uint j = (v >> 7) & 1;                                                      \
    SPACE V *p = (v & 1) ? &s->a : &s->b[j];                                    \
    *p += (V)(3);                                                               \
    SPACE T *q = (v & 2) ? (SPACE T *)&s->b[j ^ 1] + 1 : (SPACE T *)&s->a + (j + 1); \
    *q = (T)(v >> 9);                                                           \
    SPACE uchar *c = (v & 4) ? (SPACE uchar *)&s->b[j] + 3 : (SPACE uchar *)&s->a + 1; \
    *c ^= (uchar)v;                                                             \
    V r = *p;                                                                   \
    NAME##_s t = *s;                                                            \
    o[0] = as_uint(t.a.x); o[1] = as_uint(t.a.y);                               \
    o[2] = as_uint(t.b[0].x); o[3] = as_uint(t.b[0].y);                         \
    o[4] = as_uint(t.b[1].x); o[5] = as_uint(t.b[1].y);                         \
    o[6] = as_uint(r.x) ^ as_uint(r.y);                                         \
  }
VEC(pi2, int, int2, )
VEC(pf2, float, float2, )

__kernel void members(__global const uint *in, __global uint *out) {
  uint gid = get_global_id(0);
  __global uint *o = out + gid * 24;
  uint v = in[gid];
  pi2_s a;
  pf2_s b;
  pi2(&a, o, v);
  pf2(&b, o + 7, v);

}
