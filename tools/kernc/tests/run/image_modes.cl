// Every addressing mode with both filters and both coordinate kinds, on one
// image, at exact binary fractions inside and outside the image.
#define N CLK_NORMALIZED_COORDS_TRUE
#define U CLK_NORMALIZED_COORDS_FALSE
__constant sampler_t s0 = N | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
__constant sampler_t s1 = N | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;
__constant sampler_t s2 = N | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;
__constant sampler_t s3 = N | CLK_ADDRESS_CLAMP | CLK_FILTER_LINEAR;
__constant sampler_t s4 = N | CLK_ADDRESS_REPEAT | CLK_FILTER_NEAREST;
__constant sampler_t s5 = N | CLK_ADDRESS_REPEAT | CLK_FILTER_LINEAR;
__constant sampler_t s6 = N | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_NEAREST;
__constant sampler_t s7 = N | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR;
__constant sampler_t s8 = U | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
__constant sampler_t s9 = U | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;
__constant sampler_t s10 = U | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;
__constant sampler_t s11 = U | CLK_ADDRESS_CLAMP | CLK_FILTER_LINEAR;
__constant sampler_t s12 = N | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;
__constant sampler_t s13 = U | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;

__kernel void modes(__read_only image2d_t img, __global float4 *out) {
    const int x = get_global_id(0), y = get_global_id(1);
    const int i = (y * get_global_size(0) + x) * 14;
    const float2 st = (float2)(x * 0.0625f - 0.5f, y * 0.125f - 0.375f); // normalised
    const float2 uv = st * (float2)(5.0f, 4.0f);                         // in texels
    // Inside the image, for NONE.
    const float2 in = (float2)(x * 0.03125f + 0.0078125f, y * 0.0625f + 0.03125f);
    out[i + 0] = read_imagef(img, s0, st);
    out[i + 1] = read_imagef(img, s1, st);
    out[i + 2] = read_imagef(img, s2, st);
    out[i + 3] = read_imagef(img, s3, st);
    out[i + 4] = read_imagef(img, s4, st);
    out[i + 5] = read_imagef(img, s5, st);
    out[i + 6] = read_imagef(img, s6, st);
    out[i + 7] = read_imagef(img, s7, st);
    out[i + 8] = read_imagef(img, s8, uv);
    out[i + 9] = read_imagef(img, s9, uv);
    out[i + 10] = read_imagef(img, s10, uv);
    out[i + 11] = read_imagef(img, s11, uv);
    out[i + 12] = read_imagef(img, s12, in);
    out[i + 13] = read_imagef(img, s13, in * (float2)(5.0f, 4.0f));
}
