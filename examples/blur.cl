// Averages each pixel with its right neighbour through a sampler.
__constant sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE |
                               CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void blur(__read_only image2d_t src, __write_only image2d_t dst,
                   sampler_t edge)
{
    int2 p = (int2)(get_global_id(0), get_global_id(1));
    float4 a = read_imagef(src, nearest, p);
    float4 b = read_imagef(src, edge, p + (int2)(1, 0));
    write_imagef(dst, p, (a + b) * 0.5f);
}
