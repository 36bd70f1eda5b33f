// Colour conversion: RGBA UNORM_INT8 read as floats (no sampler: the default
// one), written unchanged into a FLOAT image, as luminance into an R
// UNORM_INT16 image, swapped into a BGRA UNORM_INT8 image, scaled into
// HALF_FLOAT and as a difference into R SNORM_INT16.
__kernel void convert(__read_only image2d_t src, __write_only image2d_t asfloat,
                      __write_only image2d_t luma, __write_only image2d_t swapped,
                      __write_only image2d_t half4, __write_only image2d_t signed16) {
    const int2 p = (int2)(get_global_id(0), get_global_id(1));
    const float4 c = read_imagef(src, p);
    write_imagef(asfloat, p, c);
    write_imagef(luma, p, (float4)(0.25f * c.x + 0.5f * c.y + 0.25f * c.z));
    write_imagef(swapped, p, c.zyxw * 1.5f - 0.25f);
    write_imagef(half4, p, c * 1000.0f - 300.0f);
    write_imagef(signed16, p, (float4)(c.x - c.y));
}
