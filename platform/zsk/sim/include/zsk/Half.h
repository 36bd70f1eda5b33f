// Half precision to single, as the formats and the image channels hold it.
// Header-only, so the run-case tools that do not load the simulator read
// half channels the way it does.
#ifndef ZSK_HALF_H
#define ZSK_HALF_H

#include <cmath>
#include <cstdint>

namespace zsksim {

inline float HalfToFloat(uint16_t h) {
    const uint32_t uSign = (h >> 15) & 1, uExp = (h >> 10) & 0x1F, uMant = h & 0x3FF;
    float f;
    if (uExp == 0)
        f = std::ldexp(static_cast<float>(uMant), -24);
    else if (uExp == 31)
        f = uMant ? NAN : INFINITY;
    else
        f = std::ldexp(static_cast<float>(uMant | 0x400), static_cast<int>(uExp) - 25);
    return uSign ? -f : f;
}

} // namespace zsksim

#endif
