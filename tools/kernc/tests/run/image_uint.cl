// read_imageui / write_imageui with integer coordinates: UNSIGNED_INT8 in,
// UNSIGNED_INT16 out with saturation and back, UNSIGNED_INT32 out unconverted, and
// read_imagei / write_imagei on SIGNED_INT16, SIGNED_INT8 and SIGNED_INT32.
__constant sampler_t texel = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;

__kernel void uint_images(__read_only image2d_t src, __write_only image2d_t wide,
                          __write_only image2d_t raw, __read_only image2d_t ssrc,
                          __write_only image2d_t sdst, __read_only image2d_t s8,
                          __write_only image2d_t s32, __read_only image2d_t u16,
                          __write_only image2d_t u8) {
    const int x = get_global_id(0), y = get_global_id(1);
    const uint4 c = read_imageui(src, texel, (int2)(x, y));
    write_imageui(wide, (int2)(x, y), c * 300u + c.wzyx);
    write_imageui(raw, (int2)(x, y), (uint4)(c.x << 24 | c.y << 16 | c.z << 8 | c.w, 0, 0, 0) * 0x9E3779B9u);
    const int4 s = read_imagei(ssrc, (int2)(y, x));
    write_imagei(sdst, (int2)(y, x), s * 41 - (int4)(7, -7, 0, 3));
    write_imagei(s32, (int2)(x, y), read_imagei(s8, texel, (int2)(x, y)) * 16777259);
    write_imageui(u8, (int2)(x, y), read_imageui(u16, texel, (int2)(x, y)) >> (uint4)(0, 4, 8, 12));
}
