// Pointers into constants without initialiser, one way a build (-D CASE):
// their data fills their constant range, which has no memory address.
extern __constant int4 v[4];
extern __constant int4 w[4];
extern __constant int s[16];
extern __constant int u[];

#if defined(ARITH)
__kernel void k(__global int4 *o, int i, int j) {
  __constant int4 *p = v + i;
  p += j;
  o[0] = *p;
}
#elif defined(HELPER)
__attribute__((noinline)) int4 at(__constant int4 *p, int i) { return p[i]; }
__kernel void k(__global int4 *o, int i) { o[0] = at(v, i); }
#elif defined(SAME)
__kernel void k(__global int4 *o, int i, int j, int c) {
  __constant int4 *p = c ? &v[i] : &v[j];
  o[0] = *p;
}
#elif defined(LOOP)
__kernel void k(__global int *o, int n) {
  __constant int *p = s;
  int t = 0;
  for (int i = 0; i < n; ++i)
    t += *p++;
  o[0] = t;
}
#elif defined(VLOAD)
__kernel void k(__global int4 *o, int i) { o[0] = vload4(i, s); }
#elif defined(WIDER)
__kernel void k(__global int4 *o, int i) { o[0] = ((__constant int4 *)s)[i]; }
#elif defined(TWO)
__kernel void k(__global int4 *o, int i, int c) {
  __constant int4 *p = c ? &v[i] : &w[i];
  o[0] = *p;
}
#elif defined(ARG)
__kernel void k(__global int4 *o, __constant int4 *a, int i, int c) {
  __constant int4 *p = c ? &v[i] : &a[i];
  o[0] = *p;
}
#elif defined(PHI)
__kernel void k(__global int4 *o, int n, int c) {
  __constant int4 *p = v;
  for (int i = 0; i < n; ++i)
    if (c & (1 << i))
      p = w + (i & 3);
  o[0] = *p;
}
#elif defined(INT)
__kernel void k(__global uint *o, int i) { o[0] = (uint)(size_t)&s[i]; }
#elif defined(STORED)
__kernel void k(__global int *o, int i, int j) {
  __constant int *p[2];
  p[0] = s;
  p[1] = &s[4];
  o[0] = p[i & 1][j & 3];
}
#elif defined(UNSIZED)
__kernel void k(__global int *o, int i) { o[0] = u[i] + u[2]; }
#endif
