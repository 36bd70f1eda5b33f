// EXPECT: rejected by the OpenCL C front end
__kernel __attribute__((reqd_work_group_size(0, 0, 0))) void k(__global int *p) { p[0] = 1; }
