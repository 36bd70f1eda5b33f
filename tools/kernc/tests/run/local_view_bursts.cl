// Local values stored to global memory, then the local word overwritten
// before more global stores: the global stores are written together, after
// the local store, and must still write what was read before it.
#define VIEW(NAME, T, N, U)                                                     \
  void NAME(__local T *w, __global uint *o, uint v) {                           \
    for (int i = 0; i < N; ++i) w[i] = (T)(v * (i + 3));                        \
    uint j1 = (v >> 2) % N, j2 = (v >> 4) % N;                                  \
    o[0] = U(w[j1]);                                                            \
    o[1] = U(w[N - 1]);                                                         \
    w[j2] = (T)(v >> 5);                                                        \
    w[N - 1] = (T)(v >> 7);                                                     \
    o[2] = v;                                                                   \
    o[3] = U(w[j1]);                                                            \
    o[4] = U(w[0]);                                                             \
  }
#define I(x) ((uint)(x))
VIEW(vu, uint, 3, I)
VIEW(vi, int, 2, I)
VIEW(vf, float, 4, as_uint)
VIEW(vs, short, 3, I)
VIEW(vc, uchar, 5, I)

__kernel void local_views(__global const uint *in, __global uint *out) {
  __local uint lu[16][3];
  __local int li[16][2];
  __local float lf[16][4];
  __local short ls[16][3];
  __local uchar lc[16][5];
  __local uint4 l4[16][2];
  uint lid = get_local_id(0), gid = get_global_id(0);
  __global uint *o = out + gid * 32;
  uint v = in[gid];
  vu(lu[lid], o, v);
  vi(li[lid], o + 5, v);
  vf(lf[lid], o + 10, v);
  vs(ls[lid], o + 15, v);
  vc(lc[lid], o + 20, v);
  // Lanes of a vector read whole.
  __local uint4 *w = l4[lid];
  for (int i = 0; i < 2; ++i) w[i] = (uint4)(v, v * 3, v * 5, v * 7) + i;
  uint j1 = (v >> 2) % 2, j2 = (v >> 4) % 2;
  uint4 a = w[j1];
  o[25] = a.y;
  o[26] = a.w;
  w[j2].y = v >> 5;
  w[j2] = a.wzyx;
  o[27] = v;
  o[28] = w[0].y;
  o[29] = w[1].x;
}
