// A loop whose trip count depends on the data.

// A trip count that depends on the data: Collatz steps of a small start value.
__kernel void collatz(__global const uint *start, __global uint *steps)
{
    uint i = get_global_id(0);
    uint x = start[i] % 1000u + 1u;
    uint c = 0;
    while (x != 1u && c < 300u) {
        x = (x & 1u) ? 3u * x + 1u : x / 2u;
        ++c;
    }
    steps[i] = c;
}
