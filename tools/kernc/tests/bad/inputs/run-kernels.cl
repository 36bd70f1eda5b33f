// EXPECT-STATUS: 0
// Kernels for the bad run cases beside this file.
__kernel void reads_past(__global const int *in, __global int *out) {
  size_t i = get_global_id(0);
  out[i] = in[i + 100000];
}
__kernel void writes_past(__global int *out) { out[get_global_id(0) * 65536] = 1; }
__kernel void spins(__global volatile int *p) { for (;;) p[0] += 1; }
__kernel void ids(__global int *out) { out[get_global_id(0)] = (int)get_global_id(0); }
