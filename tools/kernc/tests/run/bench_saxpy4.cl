// y = a * x + y on float4 data with the scale as a float4 argument and an
// int2 index window.
__kernel void saxpy4(__global const float4 *x, __global float4 *y, const float4 a, const int2 win)
{
    int i = get_global_id(0);
    if (i < win.x || i >= win.y)
        return;
    y[i] = a * x[i] + y[i];
}
