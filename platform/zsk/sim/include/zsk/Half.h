// Half precision to and from single, as the formats and the image channels hold it.
// Header-only, so the run-case tools that do not load the simulator read
// and write half channels the way it does.
#ifndef ZSK_HALF_H
#define ZSK_HALF_H

#include <cmath>
#include <cstdint>
#include <cstring>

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

// Round to nearest even, overflow to infinity; a NaN keeps its sign.
inline uint16_t FloatToHalf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    const uint32_t uSign = (u >> 16) & 0x8000;
    if (std::isnan(f))
        return static_cast<uint16_t>(uSign | 0x7E00);
    const float a = std::fabs(f);
    if (a >= 65520.0f)
        return static_cast<uint16_t>(uSign | 0x7C00);
    if (a < std::ldexp(1.0f, -24) / 2)
        return static_cast<uint16_t>(uSign);
    int iExp;
    std::frexp(a, &iExp); // a = m * 2^iExp, m in [0.5, 1)
    int iE = iExp - 1 + 15;
    if (iE <= 0) {
        uint32_t uMant = static_cast<uint32_t>(std::nearbyint(std::ldexp(a, 24)));
        return static_cast<uint16_t>(uSign | uMant);
    }
    uint32_t uMant = static_cast<uint32_t>(std::nearbyint(std::ldexp(a, 10 - (iExp - 1)))) ;
    if (uMant >= 0x800) {
        uMant >>= 1;
        ++iE;
    }
    if (iE >= 31)
        return static_cast<uint16_t>(uSign | 0x7C00);
    return static_cast<uint16_t>(uSign | (iE << 10) | (uMant & 0x3FF));
}

} // namespace zsksim

#endif
