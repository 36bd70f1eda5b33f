// One Jacobi step on a 2-D grid: every interior point becomes the mean of its
// four neighbours; the grid covers the interior through its offset.
__kernel void jacobi(__global const float *u, __global float *v, int w)
{
    int x = get_global_id(0), y = get_global_id(1);
    int i = y * w + x;
    v[i] = 0.25f * (u[i - 1] + u[i + 1] + u[i - w] + u[i + w]);
}
