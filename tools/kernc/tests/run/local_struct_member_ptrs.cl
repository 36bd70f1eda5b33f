// Pointers (select, phi, plain) to vector members of structures in local,
// private and global memory, read back element by element.
#define MEMBERS(T, N) typedef struct { T##N a; T##N b[2]; } S_##T##N;
MEMBERS(uint, 2) MEMBERS(uint, 3) MEMBERS(uint, 4) MEMBERS(uint, 8)
MEMBERS(uint, 16) MEMBERS(ushort, 2) MEMBERS(ushort, 4) MEMBERS(ushort, 3)
MEMBERS(uchar, 2) MEMBERS(uchar, 4) MEMBERS(uchar, 8) MEMBERS(float, 4)

// One structure per work-item: fill it, bump a member picked by a select,
// another picked by a phi, a third through a plain pointer, then read every
// element back as a scalar.
#define CASE(T, N, SPACE, BASE)                                               \
  {                                                                           \
    SPACE S_##T##N *s = BASE;                                                 \
    s->a = (T##N)((T)(v & 0xffff));                                                      \
    s->b[0] = (T##N)((T)(v >> 3 & 0xffff));                                            \
    s->b[1] = (T##N)((T)(v >> 5 & 0xffff));                                            \
    uint j = (v >> 7) & 1;                                                    \
    SPACE T##N *p = (v & 1) ? &s->a : &s->b[j];                               \
    *p += (T##N)((T)3);                                                       \
    SPACE T##N *q = &s->b[1 - j];                                             \
    if (v & 2)                                                                \
      q = &s->a;                                                              \
    *q *= (T##N)((T)5);                                                       \
    SPACE T##N *r = &s->b[j];                                                 \
    r[0] -= (T##N)((T)1);                                                     \
    SPACE T *e = (SPACE T *)p;                                                \
    e[(v >> 9) % (N)] += (T)7;                                                \
    ((SPACE T *)&s->a)[(v >> 13) % (N)] += ((SPACE T *)q)[(v >> 11) % (N)];  \
    for (int i = 0; i < (N); ++i) {                                           \
      acc = acc * 31u + (uint)((SPACE T *)&s->a)[i];                          \
      acc = acc * 31u + (uint)((SPACE T *)&s->b[0])[i];                       \
      acc = acc * 31u + (uint)((SPACE T *)&s->b[1])[i];                       \
    }                                                                         \
  }

#define LOCAL_DECL(T, N) __local S_##T##N l_##T##N[16];
#define LOCAL_CASE(T, N) CASE(T, N, __local, &l_##T##N[lid])
#define PRIVATE_CASE(T, N)                                                    \
  {                                                                           \
    S_##T##N m_##T##N[2];                                                     \
    CASE(T, N, , &m_##T##N[v >> 13 & 1])                                      \
  }
#define GLOBAL_CASE(T, N)                                                     \
  CASE(T, N, __global, (__global S_##T##N *)(g + gid * 64))

#define ALL(X)                                                                \
  X(uint, 2) X(uint, 3) X(uint, 4) X(uint, 8) X(uint, 16) X(ushort, 2)        \
  X(ushort, 3) X(ushort, 4) X(uchar, 2) X(uchar, 4) X(uchar, 8) X(float, 4)

__kernel void member_ptrs(__global const uint *in, __global uint *out,
                          __global uint *g) {
  uint gid = get_global_id(0), lid = get_local_id(0);
  uint v = in[gid];
  uint acc = 0;
  ALL(LOCAL_DECL)
  ALL(LOCAL_CASE)
  out[gid * 3] = acc;
  acc = 0;
  ALL(PRIVATE_CASE)
  out[gid * 3 + 1] = acc;
  acc = 0;
  ALL(GLOBAL_CASE)
  out[gid * 3 + 2] = acc;
}
