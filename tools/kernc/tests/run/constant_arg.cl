// Constant data: a __constant pointer argument.

__kernel void const_arg(__constant int *c, __global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    out[i] = c[in[i] & 15] - c[0];
}
