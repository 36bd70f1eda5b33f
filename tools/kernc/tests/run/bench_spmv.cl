// Sparse matrix-vector product, one row per work-item, rows of 1 to 8
// entries stored in slots of 8 (ELLPACK-style), column indices wrapped
// into range.
__kernel void spmv(__global const int *cols, __global const float *vals, __global const float *x,
                   __global float *y, const int rows, const int n)
{
    int r = get_global_id(0);
    if (r >= rows)
        return;
    int k = (r * 5) % 8 + 1;
    float s = 0.0f;
    for (int j = 0; j < k; ++j) {
        int c = abs(cols[r * 8 + j]) % n;
        s += vals[r * 8 + j] * x[c];
    }
    y[r] = s;
}
