// A switch over scattered values, which stays a 32-bit switch.
__kernel void switch_wide(__global const int *a, __global int *out)
{
    size_t i = get_global_id(0);
    int v = a[i] / 100;
    int r;
    switch (v) {
    case -9:
        r = 1;
        break;
    case -4:
    case 3:
        r = v * 7;
        break;
    case 0:
        r = a[i];
        break;
    case 8:
        r = -a[i];
        break;
    default:
        r = 1000 + v;
    }
    out[i] = r;
}
