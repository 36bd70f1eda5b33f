// Private arrays of pointers to constant objects, written and read at
// constant and run-time indices: the pointers are data, so each object they
// can reach needs a memory address.

__constant int ta[4] = {1, 2, 3, 4};
__constant int tb[4] = {10, 20, 30, 40};
__constant char ca[8] = {1, -2, 3, -4, 5, -6, 7, -8};
__constant char cb[8] = {-11, 12, -13, 14, -15, 16, -17, 18};
__constant short sa[4] = {-300, 301, -302, 303};
__constant short sb[4] = {1000, -1001, 1002, -1003};
__constant float fa[4] = {0.5f, 1.25f, -2.0f, 3.75f};
__constant float fb[4] = {-8.5f, 9.0f, 10.125f, -11.5f};
__constant int4 va[2] = {(int4)(1, 2, 3, 4), (int4)(5, 6, 7, 8)};
__constant int4 vb[2] = {(int4)(-1, -2, -3, -4), (int4)(-5, -6, -7, -8)};
__constant float fc[8] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};

__kernel void ptr_array_int(__global const int *in, __global int *out)
{
    size_t g = get_global_id(0);
    int i = in[g];
    __constant int *p[2];
    p[0] = ta;
    p[1] = tb;
    p[i & 1] = (i & 2) ? tb : ta;
    out[g] = p[(i >> 2) & 1][g & 3] + p[1][(i >> 3) & 3] * 100;
}

__kernel void ptr_array_narrow(__global const int *in, __global int *out)
{
    size_t g = get_global_id(0);
    int i = in[g];
    __constant char *c[3];
    __constant short *s[2];
    c[0] = ca;
    c[1] = cb;
    c[2] = &ca[(i >> 4) & 3];
    s[0] = sb;
    s[1] = sa;
    s[(i >> 1) & 1] = &sa[i & 1];
    out[g] = c[(i & 0x7fff) % 3][(i >> 2) & 3] * 1000 + s[(i >> 6) & 1][(i >> 7) & 1];
}

__kernel void ptr_array_float(__global const int *in, __global float *out)
{
    size_t g = get_global_id(0);
    int i = in[g];
    __constant float *p[4];
    for (int k = 0; k < 4; ++k)
        p[k] = ((i >> k) & 1) ? fa : fb;
    out[g] = p[i & 3][(i >> 4) & 3] + p[2][g & 3];
}

__kernel void ptr_array_vector(__global const int *in, __global int *out)
{
    size_t g = get_global_id(0);
    int i = in[g];
    __constant int4 *p[2];
    __constant float *f[2];
    p[0] = va;
    p[1] = &vb[i & 1];
    f[0] = fc;
    f[1] = fc + 4;
    int4 v = p[(i >> 1) & 1][0];
    float4 w = vload4(0, f[(i >> 2) & 1]);
    float2 u = vload2((i >> 3) & 1, f[(i >> 4) & 1]);
    out[g] = v.x + v.y * 3 + v.z * 5 + v.w * 11 + (int)(w.x + w.y * 7 + w.z * 13 + w.w * 17) +
             (int)(u.x * 19 + u.y * 23);
}
