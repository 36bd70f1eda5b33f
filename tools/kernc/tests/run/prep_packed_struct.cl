// A packed structure in global memory: members at byte offsets 0, 1, 5
// and 9 of a 13-byte element.
typedef struct __attribute__((packed)) {
    uchar tag;
    int a;
    int b;
    float c;
} Packed;

__kernel void packed_struct(__global const int *in, __global Packed *p)
{
    size_t g = get_global_id(0);
    int x = in[g];
    p[g].tag = (uchar)g;
    p[g].a = x;
    p[g].b = x + 1;
    p[g].c = (float)x * 0.5f;
}
