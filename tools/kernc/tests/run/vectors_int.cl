// int4 and int2 arithmetic, swizzles and comparisons.

__kernel void vec_int(__global const int4 *a, __global int2 *out, __global int4 *cmp)
{
    size_t i = get_global_id(0);
    int4 v = a[i];
    int2 s = v.xy + v.zw;
    out[i] = (s * (int2)(3, -2)) ^ v.yx;
    cmp[i] = v > v.wzyx;
}
