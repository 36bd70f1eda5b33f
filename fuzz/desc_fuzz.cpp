// The boot animation's "desc.txt".
#include "SplashReel.h"

// Feeds each input as text with an explicit length into a fresh Animation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  android::SplashReel::Animation animation;
  android::parseAnimationDesc(reinterpret_cast<const char*>(data), size, &animation);
  return 0;
}
