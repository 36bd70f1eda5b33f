// EXPECT-STATUS: 0
__kernel void k(void) {}
