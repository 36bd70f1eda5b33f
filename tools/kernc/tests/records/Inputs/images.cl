// Image kernels whose tables differ: float and integer coordinates, sampler
// arguments and constant samplers, 1-D and 2-D images with and without arrays,
// the sampler of image writes, image formats read by writes.
__constant sampler_t cs = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
__kernel void floatcoords(__read_only image2d_t src, sampler_t s, __global float4 *o) {
  o[0] = read_imagef(src, s, (float2)(0.5f, 1.5f));
}
__kernel void intcoords(__read_only image2d_t src, __global uint4 *o) {
  o[0] = read_imageui(src, cs, (int2)(1, 2));
}
__kernel void both(__read_only image2d_t a, __read_only image1d_array_t b, __write_only image2d_array_t c, sampler_t s) {
  float4 v = read_imagef(a, s, (float2)(0.25f, 0.75f));
  v += read_imagef(b, cs, (int2)(3, 0));
  write_imagef(c, (int4)(0, 1, 2, 0), v);
}
__kernel void formats(__read_only image2d_t a, __write_only image1d_t w, __global int *o) {
  o[0] = get_image_channel_data_type(a) + get_image_channel_order(a) + get_image_width(w);
  write_imagei(w, 0, (int4)(1));
}
__kernel void hostsays(__read_only image2d_t src, sampler_t s, __global uint4 *o) {
  o[0] = read_imageui(src, s, (int2)(1, 2));
}
