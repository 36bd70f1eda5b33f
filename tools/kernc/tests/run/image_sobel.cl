// Sobel gradients of a one-channel image through a sampler argument
// (unnormalised, CLAMP_TO_EDGE, NEAREST) at pixel centres.
__kernel void sobel(__read_only image2d_t src, sampler_t s, __write_only image2d_t grad) {
    const int x = get_global_id(0), y = get_global_id(1);
    float p[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            p[j][i] = read_imagef(src, s, (float2)(x + i - 1 + 0.5f, y + j - 1 + 0.5f)).x;
    const float gx = (p[0][2] + 2.0f * p[1][2] + p[2][2]) - (p[0][0] + 2.0f * p[1][0] + p[2][0]);
    const float gy = (p[2][0] + 2.0f * p[2][1] + p[2][2]) - (p[0][0] + 2.0f * p[0][1] + p[0][2]);
    write_imagef(grad, (int2)(x, y), (float4)(gx, gy, 0.0f, 1.0f));
}
