// Control flow written with goto: two entries into one loop.
__kernel void k(__global int *p, int n) {
  int i = 0;
  if (n & 1) goto b;
a:
  p[i] += 1;
b:
  p[i] += 2;
  if (++i < n) { if (i & 2) goto a; goto b; }
}
