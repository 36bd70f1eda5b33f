// EXPECT: rejected by the OpenCL C front end
__kernel void k(__global double *p) { p[0] = 1.0; }
