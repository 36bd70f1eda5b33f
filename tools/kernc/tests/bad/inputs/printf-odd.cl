// printf with odd formats and arguments.
__kernel void k(__global int *p) { printf("%d %s %v4f %%\n", p[0], "x", (float4)(1.0f)); printf(""); }
