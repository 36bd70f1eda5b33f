// A nine-point Jacobi-style smoothing step, each row read as a short run of
// neighbours from x - 1 to x + 1.
__kernel void smooth9(__global const float *u, __global float *v, int w)
{
    int x = get_global_id(0), y = get_global_id(1);
    float s = 0.0f;
    for (int dy = -1; dy <= 1; ++dy) {
        const int r = (y + dy) * w + x;
        s += u[r - 1] + u[r] + u[r + 1];
    }
    v[y * w + x] = s * (1.0f / 9.0f);
}
