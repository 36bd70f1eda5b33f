// One step of a bitonic sort over the whole array (the host loops over
// stage and pass): each work-item compares and swaps one pair.
__kernel void bitonic_step(__global int *a, const uint stage, const uint pass, const uint dir)
{
    uint tid = get_global_id(0);
    uint dist = 1u << (stage - pass);
    uint block = 2u * dist;
    uint left = (tid % dist) + (tid / dist) * block;
    uint right = left + dist;
    uint same = ((tid >> stage) & 1u) == 0 ? dir : 1u - dir;
    int l = a[left], r = a[right];
    int lo = min(l, r), hi = max(l, r);
    a[left] = same ? lo : hi;
    a[right] = same ? hi : lo;
}
