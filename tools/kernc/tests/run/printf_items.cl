// printf from every work-item: integers, floats in %f, %e and %g, a float4
// with %v4hlf and %v4hlg, strings and characters.
__kernel void items(__global const float *in, __global int *out)
{
    const int g = get_global_id(0), l = get_local_id(0);
    const float f = in[g];
    printf("item %d local %u group %d: %d %x %5d|%-4d|\n", g, (uint)l, (int)get_group_id(0), g * 7 - 900,
           (uint)g * 2654435761u, g % 37, l % 9);
    printf("f %f e %e g %g %.3f %10.2e\n", f, f * 1000.0f, f * 0.125f, f, f);
    float4 v = (float4)(f, f + 0.5f, -f, f * 0.25f);
    printf("v %v4hlf %v4hlg\n", v, v);
    if (g & 1)
        printf("%s %s %c\n", "odd", "item", 'a' + g % 26);
    else
        printf("%6s|%-6s|\n", "even", "item");
    out[g] = g;
}
