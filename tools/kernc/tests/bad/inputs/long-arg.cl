// EXPECT: SPIR import: module not compiled: function "k" takes the type i64
__kernel void k(__global long *p) { p[0] = 1; }
