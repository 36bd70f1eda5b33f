// printf in a 2-D grid with an offset and extra instances: each work-item
// writes its own records, in its own area.
__kernel void grid(__global int *out)
{
    const int x = get_global_id(0), y = get_global_id(1);
    printf("(%d,%d) local (%d,%d)\n", x, y, (int)get_local_id(0), (int)get_local_id(1));
    out[(y - 1) * 16 + x - 2] = x * 100 + y;
}
