// Image arrays: a layer of a 2-D array chosen by a float coordinate (rounded
// to the nearest layer and clamped), copied into a 2-D array layer by layer
// with integer coordinates, and a 1-D array read per layer into a 1-D image.
__constant sampler_t edge = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void arrays(__read_only image2d_array_t stack, __write_only image2d_array_t copy,
                     __read_only image1d_array_t rows, __write_only image1d_t line,
                     __write_only image1d_array_t rowsout) {
    const int x = get_global_id(0), y = get_global_id(1);
    for (int l = 0; l < 3; ++l) {
        const float layer = l * 1.25f - 0.5f; // -0.5, 0.75, 2.0 and beyond the last
        const float4 c = read_imagef(stack, edge, (float4)(x + 0.5f, y + 0.5f, layer, 0.0f));
        write_imagef(copy, (int4)(x, y, l, 0), c);
    }
    if (y == 0) {
        uint4 sum = (uint4)(0);
        for (int l = 0; l < 4; ++l)
            sum += read_imageui(rows, edge, (float2)(x + 0.5f, l - 0.25f));
        write_imageui(line, x, sum);
        write_imageui(rowsout, (int2)(x, 1), sum.wzyx);
    }
}
