__kernel void args(__global int *p, int v, __global float *q, __local int *l) {}
__kernel void two(__global uchar *p, float f) {}
