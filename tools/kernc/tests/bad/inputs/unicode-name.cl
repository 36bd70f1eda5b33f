// EXPECT-STATUS: 0
__kernel void k\u00e9rnel(__global int *p) { p[0] = 1; }
