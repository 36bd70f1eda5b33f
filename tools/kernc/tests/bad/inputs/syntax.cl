// EXPECT: rejected by the OpenCL C front end
__kernel void k(__global int *p) { p[0] = ; }
