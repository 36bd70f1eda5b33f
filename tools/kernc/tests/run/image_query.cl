// The image queries of every image shape, and the size of a 2-D image used
// to place the pixels written.
__kernel void query(__read_only image1d_t a, __read_only image1d_array_t b, __write_only image2d_t c,
                    __read_only image2d_array_t d, __global int *out) {
    out[0] = get_image_width(a);
    out[1] = get_image_channel_data_type(a);
    out[2] = get_image_channel_order(a);
    out[3] = get_image_width(b);
    out[4] = get_image_array_size(b);
    out[5] = get_image_channel_data_type(b);
    out[6] = get_image_channel_order(b);
    out[7] = get_image_width(c);
    out[8] = get_image_height(c);
    out[9] = get_image_dim(c).x;
    out[10] = get_image_dim(c).y;
    out[11] = get_image_channel_data_type(c);
    out[12] = get_image_channel_order(c);
    out[13] = get_image_width(d);
    out[14] = get_image_height(d);
    out[15] = get_image_array_size(d);
    out[16] = get_image_dim(d).x + 100 * get_image_dim(d).y;
    out[17] = get_image_channel_data_type(d);
    out[18] = get_image_channel_order(d);
    out[19] = get_image_channel_order(c) == CLK_ARGB && get_image_channel_data_type(c) == CLK_SNORM_INT8;
    const int w = get_image_width(c), h = get_image_height(c);
    write_imagef(c, (int2)(w - 1, h - 1), (float4)(-1.0f, 0.5f, 0.25f, 1.0f));
    write_imagef(c, (int2)(0, h - 1), (float4)(-2.0f, 2.0f, -0.00390625f, 0.75f));
}
