// Relational built-ins, with NaNs and infinities among the data.
__kernel void relational(__global const float *a, __global const float *b, __global int *out)
{
    size_t i = get_global_id(0);
    float x = a[i], y = b[i];
    if (i % 7 == 3)
        x = NAN;
    if (i % 11 == 5)
        y = -INFINITY;
    float4 v = (float4)(x, y, x - y, -x);
    out[12 * i + 0] = isnan(x);
    out[12 * i + 1] = isinf(y);
    out[12 * i + 2] = isfinite(x);
    out[12 * i + 3] = isless(x, y);
    out[12 * i + 4] = isgreaterequal(x, y);
    out[12 * i + 5] = islessgreater(x, y);
    out[12 * i + 6] = isunordered(x, y);
    out[12 * i + 7] = signbit(x);
    out[12 * i + 8] = any(isless(v, (float4)(0.0f)));
    out[12 * i + 9] = all(isgreater(v, (float4)(-50.0f)));
    out[12 * i + 10] = as_int(select(x, y, (int)(i & 1)));
    out[12 * i + 11] = as_int(bitselect(x, y, as_float(0x0F0F0F0F)));
}
