// y = alpha * x + y, with a fixed work-group size.
__kernel __attribute__((reqd_work_group_size(64, 1, 1)))
void saxpy(float alpha, __global const float4 *x, __global float4 *y)
{
    size_t i = get_global_id(0);
    y[i] = alpha * x[i] + y[i];
}
