// Private structures of three bytes and of three shorts, which the optimiser
// keeps as integers of 24 and 48 bits: copied whole, in arrays, written and
// read at run-time indices.
typedef struct { uchar a, b, c; } B3;
typedef struct { short a, b, c; } S3;
typedef struct { uchar a, b, c, d, e; } B5;
typedef struct { uchar a, b, c, d, e, f, g; } B7;

__kernel void odd_structs(__global const uint *in, int k, __global uint *out) {
  int gid = get_global_id(0);
  uint v = in[gid];
  B3 b = {v, v >> 8, v >> 16};
  S3 s = {v, v >> 16, v ^ 0x5a5a};
  B5 f = {v, v >> 3, v >> 7, v >> 11, v >> 19};
  B7 g = {v, v >> 2, v >> 5, v >> 9, v >> 13, v >> 17, v >> 23};
  B3 ab[3];
  S3 as[3];
  B5 af[3];
  B7 ag[3];
  for (int i = 0; i < 3; ++i) {
    ab[i] = b;
    as[i] = s;
    af[i] = f;
    ag[i] = g;
  }
  int j = (gid + k) % 3;
  if (j < 0)
    j += 3;
  ab[j].b = (uchar)(gid * 7);
  as[j].c = (short)(gid * -13);
  af[j].e = (uchar)(gid * 5);
  ag[j].f = (uchar)(gid * 3);
  volatile B3 vb = ab[j];
  volatile S3 vs = as[(j + 1) % 3];
  B3 cb = vb;
  S3 cs = vs;
  B5 cf = af[j];
  B7 cg = ag[(j + 2) % 3];
  ab[(j + 1) % 3] = cb;
  as[j] = cs;
  __global uint *o = out + gid * 10;
  o[0] = cb.a | (uint)cb.b << 8 | (uint)cb.c << 16;
  o[1] = (ushort)cs.a | (uint)(ushort)cs.b << 16;
  o[2] = (uint)(int)cs.c;
  o[3] = cf.a | (uint)cf.b << 8 | (uint)cf.c << 16 | (uint)cf.d << 24;
  o[4] = cf.e | (uint)cg.a << 8 | (uint)cg.b << 16 | (uint)cg.c << 24;
  o[5] = cg.d | (uint)cg.e << 8 | (uint)cg.f << 16 | (uint)cg.g << 24;
  o[6] = ab[(j + 1) % 3].b | (uint)ab[(j + 2) % 3].b << 8 | (uint)ab[j].b << 16;
  o[7] = (ushort)as[j].c | (uint)(ushort)as[(j + 2) % 3].c << 16;
  o[8] = af[(j + 1) % 3].e | (uint)af[j].e << 8 | (uint)ag[j].f << 16 | (uint)ag[(j + 1) % 3].f << 24;
  o[9] = (uint)(vb.c + vs.b);
}

// Members that SROA takes together with padding or across arrays: bytes 1-3
// of {char; ushort} and the six bytes before the short of P6.
typedef struct { volatile char m; } C1;
typedef struct { C1 a; ushort b; } P3;
typedef struct { char a[2]; uchar b[4]; volatile short c; } P6;

__kernel void odd_parts(__global const uint *in, int k, __global uint *out) {
  int gid = get_global_id(0);
  uint v = in[gid];
  P3 p = {{(char)v}, (ushort)(v >> 8)};
  p.a.m = (char)(v * 0x7fffffffu);
  P3 ap[4] = {p, p, p, p};
  ap[((ushort)v | p.b) & 3] = p;
  ap[(v >> 3) & 3].b = (ushort)(gid * 977);
  P3 q = ap[(gid + k) & 3];
  P6 r = {{(char)v, (char)(v >> 4)}, {(uchar)(v >> 8), (uchar)(v >> 12), (uchar)(v >> 16), (uchar)(v >> 20)}, (short)k};
  P6 r2 = r;
  P6 ar[3] = {r, r, r};
  ar[v % 3u] = r;
  int j = (gid + k) % 3;
  if (j < 0)
    j += 3;
  ar[j].b[(v >> 5) & 3] = (uchar)(gid * 7);
  ar[(j + 1) % 3] = r;
  P6 s = ar[j];
  P6 t = ar[(j + 2) % 3];
  __global uint *o = out + gid * 4;
  o[0] = (uchar)q.a.m | (uint)q.b << 8;
  o[1] = (uchar)s.a[0] | (uint)(uchar)s.a[1] << 8 | (uint)s.b[0] << 16 | (uint)s.b[1] << 24;
  o[2] = s.b[2] | (uint)s.b[3] << 8 | (uint)(ushort)s.c << 16;
  o[3] = t.b[(v >> 7) & 3] + r.b[r.b[v & 3] & 3] + r2.b[1] + (uchar)r.a[0] + (ushort)r.c + (uint)(uchar)t.a[v & 1] << 8 | (uint)ap[v & 3].b << 16;
}
