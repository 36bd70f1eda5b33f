// A large private array indexed at run time.
__kernel void k(__global int *p, int n) {
  int a[4096];
  for (int i = 0; i < 4096; ++i) a[i] = p[i];
  p[0] = a[n & 4095];
}
