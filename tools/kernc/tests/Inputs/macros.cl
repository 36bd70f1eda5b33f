// Sizes and types come from the build options, as in public kernel collections.
#include "scale.h"
__kernel void k(__global TYPE *a) { a[get_global_id(0)] = (TYPE)(N * SCALE); }
