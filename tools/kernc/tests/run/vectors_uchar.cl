// uchar4 arithmetic and swizzles.

__kernel void vec_uchar(__global const uchar4 *a, __global uchar4 *out)
{
    size_t i = get_global_id(0);
    uchar4 v = a[i];
    out[i] = v.zyxw + (uchar4)(1, 2, 3, 250);
}
