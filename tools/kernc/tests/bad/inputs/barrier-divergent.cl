// EXPECT-STATUS: 0
__kernel void k(__global int *p) { if (get_local_id(0) & 1) barrier(CLK_LOCAL_MEM_FENCE); p[get_global_id(0)] = 1; }
