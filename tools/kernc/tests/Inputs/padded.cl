__kernel __attribute__((reqd_work_group_size(10, 10, 1))) void padded(__global int *p) { }
