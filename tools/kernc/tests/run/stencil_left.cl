// Stencils that read their left and upper neighbours: the merged bursts start
// before the work-item's own element.

// b[i] = a[i - 1] + a[i] over the interior (the grid starts at 1).
__kernel void left(__global const int *a, __global int *b)
{
    int i = get_global_id(0);
    b[i] = a[i - 1] + a[i];
}
