// Local memory and barriers in a loop, without a required size.

// A tree reduction per group of 64 with a barrier in the loop.
__kernel void groupsum64(__global const int *in, __global int *out)
{
    __local int s[64];
    size_t l = get_local_id(0);
    s[l] = in[get_global_id(0)];
    barrier(CLK_LOCAL_MEM_FENCE);
    for (size_t n = get_local_size(0) / 2; n > 0; n >>= 1) {
        if (l < n)
            s[l] += s[l + n];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (l == 0)
        out[get_group_id(0)] = s[0];
}
