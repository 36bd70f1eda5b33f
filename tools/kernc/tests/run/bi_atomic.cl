// Global atomics: only the final values, which do not depend on the order.
__kernel void atomics(__global const int *a, __global int *acc, __global uint *bits)
{
    size_t i = get_global_id(0);
    int v = a[i];
    atomic_add(&acc[0], v);
    atomic_sub(&acc[1], v * 2);
    atomic_inc(&acc[2]);
    atomic_dec(&acc[3]);
    atomic_min(&acc[4], v);
    atomic_max(&acc[5], v);
    atomic_or(&bits[0], 1u << (i & 31));
    atomic_and(&bits[1], ~(1u << ((uint)v & 31)));
    atomic_xor(&bits[2], (uint)v * 2654435761u);
    atomic_max(&bits[3], (uint)v);
}
