// EXPECT: error: Function recursion is not allowed in OpenCL
int f(int n) { return n < 2 ? n : f(n - 1) * 3 + f(n - 2); }
__kernel void k(__global int *p) { p[0] = f(p[1]); }
