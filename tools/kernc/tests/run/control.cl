// Branches, switches, early returns and helper functions.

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

__kernel void early_return(__global const int *a, __global int *out, __global int *count)
{
    size_t i = get_global_id(0);
    if (a[i] > 0) {
        out[i] = 1;
        return;
    }
    for (int k = 0; k < 8; ++k) {
        if (a[(i + k) & 31] > 900) {
            out[i] = -k;
            return;
        }
    }
    out[i] = a[i] == 0 ? 0 : -100;
    if (i == 0)
        count[0] = 7;
}

// Float comparisons and selects, with NaN-free data.
__kernel void fselect(__global const float *a, __global const float *b, __global float *out)
{
    size_t i = get_global_id(0);
    float x = a[i], y = b[i];
    float m = x < y ? x : y;
    float r = (x >= 0.0f && y != 0.0f) ? x - y : m;
    out[2 * i] = r;
    out[2 * i + 1] = (x > y) == (m == y) ? 1.0f : -1.0f;
}
