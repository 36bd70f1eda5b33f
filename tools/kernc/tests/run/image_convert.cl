// Colour conversion: RGBA UNORM_INT8 read as floats (no sampler: the default
// one), written unchanged into a FLOAT image, as luminance into an R
// UNORM_INT16 image and swapped into a BGRA UNORM_INT8 image.
__kernel void convert(__read_only image2d_t src, __write_only image2d_t asfloat,
                      __write_only image2d_t luma, __write_only image2d_t swapped) {
    const int2 p = (int2)(get_global_id(0), get_global_id(1));
    const float4 c = read_imagef(src, p);
    write_imagef(asfloat, p, c);
    write_imagef(luma, p, (float4)(0.25f * c.x + 0.5f * c.y + 0.25f * c.z));
    write_imagef(swapped, p, c.zyxw * 1.5f - 0.25f);
}
