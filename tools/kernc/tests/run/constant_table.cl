// Constant data: a program-scope int table.

__constant int table[8] = {3, -1, 4, -1, 5, -9, 2, 6};

__kernel void table_lookup(__global const int *in, __global int *out)
{
    size_t i = get_global_id(0);
    out[i] = table[in[i] & 7] * 3 + table[(in[i] >> 3) & 7];
}
