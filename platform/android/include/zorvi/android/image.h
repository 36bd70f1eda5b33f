// Stands for the platform's image decoder as the boot animation uses it:
// encoded bytes in, a bitmap of a pixel configuration out. This one reads PNG.
//
// Without a preferred configuration, grey images decode as 8-bit alpha,
// palette images as 8-bit indices and all others as ARGB 8888; a preferred
// configuration other than Index8 is always produced. Pixels are laid out as
// OpenGL ES reads them: 8888 as R, G, B, A bytes; 565 and 4444 as native
// 16-bit words with red in the top bits (4444 has alpha in the low bits).
// Rows are padded to 4 bytes, the GL's default unpack alignment.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace android {

enum class PixelConfig { None, Alpha8, Index8, RGB565, ARGB4444, ARGB8888 };

struct Bitmap {
  PixelConfig config = PixelConfig::None;
  int width = 0;
  int height = 0;
  size_t rowBytes = 0;
  std::vector<uint8_t> pixels;
  const void* getPixels() const { return pixels.empty() ? nullptr : pixels.data(); }
};

class ImageDecoder {
 public:
  // False (and an empty bitmap) when the bytes are not a readable image.
  static bool DecodeMemory(const void* data, size_t length, Bitmap* bitmap,
                           PixelConfig preferred = PixelConfig::None, bool dither = true);
};

}  // namespace android
