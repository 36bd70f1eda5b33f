// Conversion built-ins: saturation and rounding modes.
__kernel void conversions(__global const float *a, __global const int *b, __global int *out, __global float *fout)
{
    size_t i = get_global_id(0);
    float x = a[i] * 3.0e7f, h = a[i] * 0.37f;
    int n = b[i] * 100;
    out[9 * i + 0] = convert_int_sat(x * 100.0f);
    out[9 * i + 1] = convert_int_rte(h);
    out[9 * i + 2] = convert_int_rtp(h);
    out[9 * i + 3] = convert_int_rtn(h);
    out[9 * i + 4] = convert_uchar_sat(n);
    out[9 * i + 5] = convert_short_sat(n * 100);
    out[9 * i + 6] = (int)convert_uint_sat(n);
    out[9 * i + 7] = convert_char_sat_rte(h);
    out[9 * i + 8] = (int)convert_ushort_sat(x);
    fout[2 * i + 0] = convert_float((uint)n);
    fout[2 * i + 1] = convert_float_rtz(n * 9973);
}
