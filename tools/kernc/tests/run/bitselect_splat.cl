// A bit select of a lane splat of a compare of three-lane vectors, with a
// select of selects for the other operand (random program 6919). Every lane
// takes its top bit from the compare, which is true for this input, so each
// is 0x80 | (the select's low bits), 0x80 here.
__kernel void bitselect_splat(__global const uint *in, __global uint *out) {
    uint gid = get_global_id(0);
    char c = (char)CHAR_MAX;
    uchar16 v = bitselect(((uchar16)((uchar)(((((char3)((char)in[gid * 4u + 0u])) | ((char3)((char)in[gid * 4u + 3u]))) != select((char3)(c, c, c), ((char3)((char)in[gid * 4u + 0u])), ((char3)(c, c, c) > ((char3)((char)(in[gid * 4u + 3u] * 0x7fffffffu))))))).s0)),
                          select((((uchar16)((uchar)gid)) - ((uchar16)((uchar)in[gid * 4u + 0u]))),
                                 select(((uchar16)((uchar)gid)), ((uchar16)((uchar)get_global_id(2))), ((uchar16)((uchar)c) == (uchar16)((uchar)c))),
                                 (((uchar16)((uchar)(in[gid * 4u + 2u] * 0x85ebca6bu))) != add_sat((uchar16)((uchar)c), ((uchar16)((uchar)in[gid * 4u + 0u]))))),
                          (uchar16)((uchar)c));
    out[gid] = v.s0 + v.s7 * 256u;
}
