// 8-bit stores: every byte of a word written by another work-item.

// Narrow stores into a wider buffer's bytes: every byte of a word written by
// a different work-item.
__kernel void interleave(__global const uint *in, __global uchar *out)
{
    size_t i = get_global_id(0);
    out[i] = (uchar)(in[i >> 2] >> (8 * (i & 3)));
}
