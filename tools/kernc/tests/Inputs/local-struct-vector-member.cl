// Vector members of local structures: S7's size (7 words) is not a whole
// number of uint2 units; S5's padding puts its uint4 on four words.
typedef struct { uint2 a; uint2 b[2]; uint s; } S7;
typedef struct { uint x; uint4 v; } S5;
__kernel void k(__global const uint *in, __global uint *out) {
  uint lid = get_local_id(0), gid = get_global_id(0);
#ifdef SEVEN
  __local S7 l[16];
  __local S7 *s = &l[lid];
  s->a = (uint2)(in[gid]); s->b[0] = (uint2)(1); s->b[1] = (uint2)(2); s->s = 3;
  __local uint2 *p = (in[gid] & 1) ? &s->a : &s->b[in[gid] >> 7 & 1];
  *p += (uint2)(3);
  out[gid] = s->a.x + s->b[0].y + s->b[1].x + s->s;
#else
  __local S5 l[16];
  __local S5 *s = &l[lid];
  s->x = in[gid]; s->v = (uint4)(in[gid] >> 1);
  __local uint4 *p = &s->v;
  *p += (uint4)(3);
  out[gid] = s->x + s->v.y;
#endif
}
