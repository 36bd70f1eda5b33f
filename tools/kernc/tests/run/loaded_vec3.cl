// Three-lane vectors, which memory holds in four lanes, written and read
// through pointers loaded from memory.
#define V3(NAME, T, S, SPACE)                                                 \
__kernel void NAME(__global const uint *in, __global uint *out) {             \
    int g = get_global_id(0);                                                 \
    int l = get_local_id(0);                                                  \
    SPACE T a[3 * 8];                                                         \
    a[3 * l] = (T)((S)(in[g] & 0xff), (S)1, (S)2);                                     \
    a[3 * l + 1] = (T)((S)5, (S)(in[g + 1] & 0xff), (S)7);                             \
    a[3 * l + 2] = (T)((S)9, (S)10, (S)(in[g + 2] & 0xff));                            \
    SPACE T *pt[2] = {a + 3 * l, 0};                                          \
    pt[in[g] & 1] = a + 3 * l + 1;                                            \
    for (int i = 0; i < 2; ++i)                                               \
        if (pt[i] != 0)                                                       \
            pt[i][0] = (T)((S)((in[g + 3] & 0xff) + i));                               \
    uint r = 0;                                                               \
    for (int i = 0; i < 2; ++i)                                               \
        r = r * 5 + (pt[i] != 0 ? (uint)pt[i][0].y + (uint)pt[i][1].x : 3u);  \
    for (int k = 0; k < 3; ++k)                                               \
        r = r * 3 + (uint)a[3 * l + k].x + (uint)a[3 * l + k].y * 7 + (uint)a[3 * l + k].z * 11; \
    out[g] = r;                                                               \
}
V3(loaded_vec3_uint, uint3, uint, __private)
V3(loaded_vec3_short, short3, short, __private)
V3(loaded_vec3_uchar, uchar3, uchar, __private)
V3(loaded_vec3_float, float3, float, __private)
V3(loaded_vec3_uint_local, uint3, uint, __local)
V3(loaded_vec3_ushort_local, ushort3, ushort, __local)

// The pointer loaded only to be written through: the optimiser loads it as
// a pointer to four lanes.
#define V3_STORE(NAME, T, S, SPACE)                                           \
__kernel void NAME(__global const uint *in, __global uint *out) {             \
    int g = get_global_id(0);                                                 \
    int l = get_local_id(0);                                                  \
    SPACE T a[2 * 8];                                                         \
    a[2 * l] = (T)((S)(in[g] & 0xff), (S)1, (S)2);                            \
    a[2 * l + 1] = (T)((S)5, (S)6, (S)7);                                     \
    SPACE T *pt[2] = {a + 2 * l, a + 2 * l + 1};                              \
    pt[in[g] & 1][0] = (T)((S)(in[g + 1] & 0xff));                            \
    out[g] = (uint)a[2 * l].x + (uint)a[2 * l].z * 3 + (uint)a[2 * l + 1].x * 5 + \
             (uint)a[2 * l + 1].z * 7;                                        \
}
V3_STORE(loaded_vec3_store_uint, uint3, uint, __private)
V3_STORE(loaded_vec3_store_short, short3, short, __private)
V3_STORE(loaded_vec3_store_float, float3, float, __private)
V3_STORE(loaded_vec3_store_uchar_local, uchar3, uchar, __local)
