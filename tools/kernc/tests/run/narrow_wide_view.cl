// Private arrays read and written through pointers of other element widths,
// at constant and run-time indices.
__kernel void narrow_wide_view(__global const int *a, __global uint *o)
{
    size_t i = get_global_id(0);
    int j = a[i] & 7;
    uchar key[8] = {0};
    key[i & 7] = 1;
    o[i] = ((uint *)key)[1];
    uchar key2[8] = {0};
    key2[i & 1] = 1;
    o[i + 32] = ((uint *)key2)[0] + ((uint *)key2)[1] * 3;
    // A run-time word of a byte array, and bytes written through words.
    uchar b[16];
    for (int k = 0; k < 16; k++)
        b[k] = (uchar)(a[i] + k * 17);
    o[i + 64] = ((uint *)b)[j & 3] ^ ((ushort *)b)[j];
    ((uint *)b)[(j + 1) & 3] = (uint)a[i + 1];
    o[i + 96] = b[j] + b[(j * 3) & 15] * 256 + b[15] * 65536;
    ((ushort *)b)[j] = (ushort)0xbeef;
    o[i + 128] = b[j * 2] + b[(j * 2 + 1) & 15] * 256 + b[1] * 65536;
    // Bytes of word arrays.
    uint w[4] = {(uint)a[i], (uint)a[i + 1], 0x01020304u, (uint)j};
    o[i + 160] = ((uchar *)w)[j + 3] + ((uchar *)w)[9] * 3u;
    ((uchar *)w)[j * 2] = 0xaa;
    o[i + 192] = w[0] ^ w[1] ^ w[2] ^ w[3];
    // Unions: shorts and floats seen as words and back.
    union { uint w[3]; ushort h[6]; float f[3]; uchar c[12]; } u;
    u.h[0] = (ushort)a[i];
    u.h[1] = 2;
    u.h[2] = 3;
    u.h[3] = (ushort)a[i + 2];
    u.h[4] = 5;
    u.h[5] = (ushort)j;
    o[i + 224] = u.w[j % 3] + u.c[j];
    u.w[j % 3] = 0x3fc00000u;
    o[i + 256] = (uint)(u.f[j % 3] * 4.0f) + u.h[(j * 2 + 1) % 6];
    u.f[1] = (float)j * 0.5f;
    o[i + 288] = u.w[1] ^ u.h[3];
}
