// 2-D Jacobi step (five-point stencil) on a row-major grid with a fixed
// border: the interior reads its four neighbours.
__kernel void jacobi2d(__global const float *a, __global float *b, const int w, const int h)
{
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    int i = y * w + x;
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        b[i] = a[i];
        return;
    }
    b[i] = 0.2f * (a[i] + a[i - 1] + a[i + 1] + a[i - w] + a[i + w]);
}
