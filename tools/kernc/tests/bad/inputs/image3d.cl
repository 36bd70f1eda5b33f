// EXPECT: which the GPU does not support
__kernel void k(__read_only image3d_t i, __global float4 *o, sampler_t s) { o[0] = read_imagef(i, s, (float4)(0)); }
