// A constant sampler and a sampler argument in one kernel, both with CLAMP
// addressing, so reads past the edges return the border colour. Only the red
// channel of the R image is kept: its border alpha (1 in OpenCL 1.2) is 0 on
// the OpenCL side.
__constant sampler_t border = CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;

__kernel void samplers(__read_only image2d_t gray, __read_only image2d_t colour, sampler_t s,
                       __global float4 *out) {
    const int x = get_global_id(0), y = get_global_id(1);
    const int i = y * get_global_size(0) + x;
    const float2 st = (float2)(x * 0.125f - 0.25f, y * 0.125f - 0.1875f);
    out[2 * i] = (float4)(read_imagef(gray, border, st).x, 0.5f, 0.25f, 2.0f);
    out[2 * i + 1] = read_imagef(colour, s, st * 8.0f);
}
