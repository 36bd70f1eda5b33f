// Read-only global pointer arguments: moved to constant memory when only
// loaded from, also when the pointer runs through a PHI; not when written
// through or chosen by a select.
__kernel void walk(__global const float *a, __global int *o, int n) {
  __global const float *p = a;
  float s = 0.0f;
  for (int k = 0; k < n; k++) {
    s += *p;
    p += 3;
  }
  o[0] = (int)s;
}
__kernel void written(__global float *a, __global float *o, int n) {
  __global float *p = a;
  float s = 0.0f;
  for (int k = 0; k < n; k++) {
    s += *p;
    *p = s;
    p += 3;
  }
  o[0] = s;
}
__kernel void straight(__global const float *a, __global int *o) {
  o[0] = (int)a[get_global_id(0)];
}
__kernel void chosen(__global const float *a, __global const float *b, __global int *o, int n) {
  __global const float *p = n > 0 ? a : b;
  o[0] = (int)p[1];
}
