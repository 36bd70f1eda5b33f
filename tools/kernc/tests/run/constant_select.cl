// Pointers chosen between constant objects: two program-scope tables, or a
// table and a constant buffer argument, read at run-time indices.

__constant int ta[8] = {3, -1, 4, -1, 5, -9, 2, 6};
__constant int tb[8] = {50, 51, 52, 53, 54, 55, 56, 57};
__constant int4 va[4] = {(int4)(1, 2, 3, 4), (int4)(5, 6, 7, 8), (int4)(9, 10, 11, 12), (int4)(13, 14, 15, 16)};
__constant int4 vb[4] = {(int4)(-1, -2, -3, -4), (int4)(-5, -6, -7, -8), (int4)(-9, -10, -11, -12), (int4)(-13, -14, -15, -16)};

__kernel void select_tables(__global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    int x = in[i];
    __constant int *p = (x & 1) ? ta : tb;
    __constant int4 *q = (x & 2) ? &va[(x >> 2) & 3] : &vb[(x >> 4) & 3];
    int4 v = *q;
    out[i] = p[(x >> 3) & 7] * 7 + v.x + v.y * 3 + v.z * 5 + v.w * 11;
}

__kernel void select_arg(__global const int *in, __constant int4 *c, int which, __global int *out)
{
    size_t i = get_global_id(0);
    int x = in[i];
    __constant int4 *p = which ? &va[x & 3] : &c[x & 3];
    int4 v = *p;
    out[i] = v.x + v.y * 3 + v.z * 5 + v.w * 11;
}

__kernel void chosen_in_loop(__global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    __constant int *p = ta;
    for (int k = 0; k < 4; ++k)
        if (in[(i + k) & 31] < 0)
            p = (p == ta) ? tb : ta;
    out[i] = p[in[i] & 7];
}

// Two tables of equal data are still two objects, each with its own address.
__constant int ea[4] = {7, 8, 9, 10};
__constant int eb[4] = {7, 8, 9, 10};

__kernel void equal_tables(__global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    int x = in[i];
    __constant int *p = (x & 1) ? ea : eb;
    out[i] = p[(x >> 1) & 3] + (p == ea ? 100 : 0);
}
