// EXPECT-STATUS: 0
__kernel void k(__global volatile int *p) { for (;;) p[0] += 1; }
