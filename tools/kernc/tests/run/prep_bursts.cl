// Neighbouring global words read and written together: bursts with a gap,
// a read of one word twice, a store over words just read.
__kernel void bursts(__global float *a, __global const int *b, __global int *out)
{
    size_t i = get_global_id(0);
    size_t j = 8 * i;
    float s = a[j] + 2.0f * a[j + 1] + 3.0f * a[j + 3] - a[j + 1];
    int t = b[j] ^ b[j + 2] ^ (b[j + 5] << 1) ^ (b[j + 7] << 2);
    out[4 * i] = t;
    out[4 * i + 1] = (int)s;
    out[4 * i + 2] = t + 1;
    out[4 * i + 3] = b[j + 6];
    a[j] = s;
    a[j + 1] = a[j] * 0.5f;
}
