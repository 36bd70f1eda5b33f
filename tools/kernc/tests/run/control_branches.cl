// If-else chains in a helper, a switch with shared and falling-through arms.

static int classify(int v)
{
    if (v < -500)
        return v * 2;
    else if (v < 0)
        return -v;
    else if (v == 0)
        return 42;
    return v / 3 + 1;
}

__kernel void branches(__global const int *a, __global int *out)
{
    size_t i = get_global_id(0);
    int v = a[i];
    int r = classify(v);
    switch (v & 7) {
    case 0:
        r += 1;
        break;
    case 1:
    case 2:
        r -= 3;
        break;
    case 5:
        r ^= 0x55;
        break;
    case 6:
        r = -r;
        /* fall through */
    case 7:
        r += 100;
        break;
    default:
        r *= 2;
    }
    out[i] = v > 100 ? r : r + 1000;
}
