// A structure initialised on two paths (a member that depends on a
// branch), one element written at a run-time index, copied into an array
// and read back: the optimiser keeps it as one 64-bit integer and writes
// element 1 through a phi of two addresses.
typedef struct { short m[4]; } S4;

__kernel void init_join(__global const uint *in, __global uint *out) {
  uint gid = get_global_id(0);
  for (uint i = 0; i < 3; i++)
    for (uint j = 0; j < (in[gid * 4] & 7); j++)
      ;
  short v = 28;
  if (any((int)get_local_id(0) / v)) {
    switch (in[gid * 4] & 7) {
    case 4:
      v = in[gid * 4 + 3];
    }
  }
  S4 s = {{mad_sat((short)in[gid * 4], v, v), v == 0 ? 9 : (short)(9 / v), v, 0}};
  s.m[(all(as_char2(v)) ? 0 : convert_uint(v)) & 3] = v;
  S4 a[4] = {s, s, s, s};
  S4 c = a[0];
  out[gid] = (uint)(ushort)c.m[1];
}
