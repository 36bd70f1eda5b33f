__kernel void first(__global int *o) {
  printf("first %d\n", o[0]);
  printf("shared %d\n", o[1]);
}
__kernel void second(__global int *o) {
  printf("shared %d\n", o[2]);
  printf("second %d %d\n", o[3], o[4]);
  printf("shared %d\n", o[5]);
}
__kernel void quiet(__global int *o) { o[0] = 1; }
