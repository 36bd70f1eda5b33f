// Bilinear resize with normalised coordinates that run past [0, 1], so the
// sampler's addressing tiles the source. The coordinates are exact binary
// fractions, so both sides sample at the same places.
__kernel void resize(__read_only image2d_t src, sampler_t s, __write_only image2d_t dst) {
    const int x = get_global_id(0), y = get_global_id(1);
    const float2 st = (float2)(x * 0.125f - 0.6875f, y * 0.125f - 0.5625f);
    write_imagef(dst, (int2)(x, y), read_imagef(src, s, st));
}
