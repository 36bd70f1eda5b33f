// Nested loops with break and continue; a do-while.

// Nested loops with continue and break; a do-while at the end.
__kernel void nested(__global const int *a, __global int *out, int w)
{
    int i = get_global_id(0);
    int s = 0;
    for (int j = 0; j < w; ++j) {
        for (int k = 0; k <= j; ++k) {
            if (k == j - 1)
                continue;
            s += a[(i + j + k) & 63];
            if (s > 2500)
                break;
        }
        if (s < -2500)
            break;
    }
    int d = 0;
    do {
        s ^= d;
        d += 3;
    } while (d < (i & 7));
    out[i] = s;
}
