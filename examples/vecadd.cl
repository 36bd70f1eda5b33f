// c[i] = a[i] + b[i] for every work-item.
__kernel void vecadd(__global const float *a, __global const float *b,
                     __global float *c)
{
    size_t i = get_global_id(0);
    c[i] = a[i] + b[i];
}
