__kernel __attribute__((reqd_work_group_size(8, 4, 1))) void empty(__global float *p, int n) { }
