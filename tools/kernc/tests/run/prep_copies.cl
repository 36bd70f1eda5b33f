// Structure and array copies (memcpy and memset once the front end is
// done), one-element arrays, selects that are minima and maxima.
typedef struct { int a; float b; int c[3]; } S;

__kernel void copies(__global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    S s = { in[i], (float)in[i + 1], { in[i + 2], 0, 7 } };
    S t = s;
    t.c[1] = t.a < t.c[0] ? t.c[0] : t.a;
    int z[6] = { 0 };
    z[in[i] & 3] = t.c[1];
    int one[1][2];
    one[0][0] = t.c[2];
    one[0][1] = (uint)s.a > (uint)t.c[1] ? t.c[1] : s.a;
    out[4 * i] = t.a + (int)t.b + t.c[1];
    out[4 * i + 1] = z[0] + z[1] + z[2] + z[3];
    out[4 * i + 2] = one[0][in[i + 3] & 1];
    out[4 * i + 3] = s.c[2] + t.c[2];
}
