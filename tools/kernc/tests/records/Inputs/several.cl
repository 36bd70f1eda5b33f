// Several kernels in one module, chosen so that every field of the kernel
// record has a value other than its default in at least one of them.
typedef struct { int a; float b; } Pair;
__constant int table[4] = {3, 1, 4, 1};
__constant Pair pairs[3] = {{1, 2.0f}, {3, 4.0f}, {5, 6.0f}};

__kernel __attribute__((reqd_work_group_size(8, 4, 1))) __attribute__((vec_type_hint(float4)))
void sized(__global float *restrict o, __constant float *c, float3 v, int unused) {
  o[get_local_id(0)] = c[1] + v.y;
}

__kernel __attribute__((work_group_size_hint(16, 2, 1))) __attribute__((vec_type_hint(short)))
void hinted(__global volatile int *o, __local int *scratch, const int n) {
  __local int tile[64];
  tile[get_local_id(0)] = n;
  barrier(CLK_LOCAL_MEM_FENCE);
  scratch[0] = tile[63 - get_local_id(0)];
  atomic_add(o, scratch[0]);
}

__kernel void tables(__global int *o, int i) {
  int4 p = (int4)(i, i + 1, i + 2, i + 3);
  o[0] = table[i & 3] + pairs[i % 3].a + (int)pairs[i % 3].b + p[i & 3];
}

__kernel __attribute__((reqd_work_group_size(10, 10, 1))) void padded(__global uint *o) {
  o[get_local_id(1) * 10 + get_local_id(0)] = get_group_id(0);
}

__kernel void stacked(__global uint *o, int i) {
  int arr[8];
  for (int k = 0; k < 8; k++)
    arr[k] = o[k + 2] * k;
  o[10] = arr[i & 7];
}

__kernel void noargs() {}
