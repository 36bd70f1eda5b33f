// The stream file: a 4-byte header, the rate (frames per 1000 seconds), then
// records of a 4-byte length and that many bytes of one compressed frame. All
// integers are 32-bit little-endian.
#pragma once

#include <stdint.h>

namespace android {

enum {
  kPeekStreamHeaderBytes = 4,
  kPeekStreamFirstRecord = 8,
  kPeekRateDefault = 30000,
};

inline uint32_t PeekLe32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A rate below 1000 counts frames per second; one that is not positive or is
// above 30000 becomes 30000.
inline int PeekNormaliseRate(int32_t rate) {
  if (rate > 0 && rate < 1000) rate *= 1000;
  if (rate <= 0 || rate > kPeekRateDefault) rate = kPeekRateDefault;
  return rate;
}

}  // namespace android
