// A sampler argument used with integer coordinates only: under the
// int-coords option the reads keep their integer coordinates, without it they
// are converted to float; both read the same texels.
__kernel void intcoords(__read_only image2d_t src, sampler_t s, __global uint *out) {
    const int x = get_global_id(0), y = get_global_id(1);
    const uint4 c = read_imageui(src, s, (int2)(x * 2 - 1, y - 2));
    out[y * get_global_size(0) + x] = c.x + 1000u * c.y + 1000000u * c.z + (c.w << 30);
}
