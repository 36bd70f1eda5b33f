// image1d_buffer_t: read without a sampler and written. (The OpenCL side has
// no get_image_width of these.)
__kernel void buffer_image(__read_only image1d_buffer_t src, __write_only image1d_buffer_t dst) {
    const int x = get_global_id(0);
    const int w = get_global_size(0);
    const float4 c = read_imagef(src, w - 1 - x);
    write_imagef(dst, x, c * 0.5f + (float4)(w, x, -1.0f, 0.125f));
}
