// A structure passed by value.
typedef struct { int a; float b; char c; } S;
__kernel void k(__global int *p, S s) { p[0] = s.a + (int)s.b + s.c; }
