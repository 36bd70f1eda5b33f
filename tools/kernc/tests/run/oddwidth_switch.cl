// Values the optimiser narrows to odd integer widths (i3, i4, i7, i31, ...):
// switches on masked values and remainders, their results through PHIs,
// selects, compares and arithmetic, in int, uint, short, uchar.

int pick3(int v, __global const int *a, size_t i)
{
    int r = -1;
    switch (v & 7) {
    case 0: break;
    case 3: r = a[i + 3]; break;
    case 5: r = 17; break;
    case 7: r = a[i + 1]; break;
    }
    return r;
}

__kernel void oddwidth_switch(__global const int *a, __global const uchar *b, __global const ushort *s,
                              __global int *out, __global int *out2)
{
    size_t i = get_global_id(0);
    // Two-case switches become compares and selects on the narrow value.
    out2[i] = 0;
    switch (a[i] & 7) { case 0: break; case 7: out2[i] = a[i + 1]; }
    switch (b[i] & 15) { case 1: case 2: out2[i] += 5; }
    switch ((uint)a[i + 2] % 11u) { case 1: case 2: out2[i] += 3 * a[i + 2]; }
    switch ((short)s[i] & 63) { case 0: break; case 33: out2[i] -= 9; }
    switch ((a[i] >> 4) & 3) { case 2: out2[i] ^= 0x100; }
    int x = a[i];
    int acc = pick3(x, a, i);
    switch (x & 15) {
    case 1: acc += 100; break;
    case 2: case 9: acc ^= 0x55; break;
    case 15: acc -= 7; break;
    default: acc += x & 15;
    }
    switch ((uint)x % 11u) {
    case 1: case 2: acc *= 3; break;
    case 10: acc += 1000; break;
    }
    uchar c = b[i];
    switch (c & 0x7f) {
    case 0x41: acc += 1; break;
    case 0x7f: acc += 2; break;
    case 3: acc += 5; break;
    }
    short h = (short)s[i];
    switch ((h >> 3) & 31) {
    case 0: acc -= 11; break;
    case 31: acc += 13; break;
    case 17: acc += 19; break;
    }
    // Narrow values in selects, compares and arithmetic.
    int lo = x & 7, mid = (x >> 3) & 15;
    int m = lo > 3 ? lo * 5 : mid - lo;
    m += (lo == mid) ? 1 : 0;
    m += ((x & 127) < 64) ? (x & 63) : -(x & 63);
    uint u = (uint)x % 11u;
    m += (int)(u * u) + (u > 5u ? 40 : 2);
    out[i] = acc * 7 + m;
}
