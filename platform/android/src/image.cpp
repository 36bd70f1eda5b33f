/*
 * Decodes a PNG in memory through libpng's simplified API. The header is read first, the output
 * configuration is chosen from it or from the caller's preference, and the pixels are then read in
 * the matching libpng format. 565 and 4444 have no such format here, so they are packed from an
 * RGBA copy. The bitmap is emptied at the start and filled only after a successful read.
 */
#include "zorvi/android/image.h"

#include <png.h>
#include <string.h>

namespace android {

namespace {

// Bigger images are refused: they cannot be textures on the device anyway.
const png_uint_32 kMaxSide = 8192;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t padded(size_t bytes) { return (bytes + 3) & ~size_t(3); }

}  // namespace

bool ImageDecoder::DecodeMemory(const void* data, size_t length, Bitmap* bitmap,
                                PixelConfig preferred, bool) {
  if (!bitmap) return false;
  *bitmap = Bitmap();
  if (!data || length == 0) return false;

  png_image image;
  memset(&image, 0, sizeof image);
  // libpng requires a zeroed structure with its version set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, length)) return false;
  // The limit also bounds the buffers below: 8192 x 8192 RGBA takes 256 MiB, so the size products
  // cannot overflow.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return false;
  }

  PixelConfig config = preferred;
  if (config == PixelConfig::None) {
    if (image.format & PNG_FORMAT_FLAG_COLORMAP)
      config = PixelConfig::Index8;
    else if (!(image.format & (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA)))
      config = PixelConfig::Alpha8;
    else
      config = PixelConfig::ARGB8888;
  }

  const size_t w = image.width, h = image.height;
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> out;
  size_t rowBytes = 0;
  bool ok = false;
  switch (config) {
    case PixelConfig::Index8: {
      // Must be set before the colormap is sized, because the size macro reads the format. The
      // palette is needed for the read, but only the indices go into the bitmap.
      image.format = PNG_FORMAT_RGBA_COLORMAP;
      rowBytes = padded(w);
      out.assign(rowBytes * h, 0);
      std::vector<uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(image));
      ok = png_image_finish_read(&image, nullptr, out.data(), png_int_32(rowBytes), colormap.data());
      break;
    }
    case PixelConfig::Alpha8:
      image.format = PNG_FORMAT_GRAY;
      rowBytes = padded(w);
      // The zeros matter beyond the row padding: libpng blends transparent input onto the buffer's
      // contents when the output has no alpha.
      out.assign(rowBytes * h, 0);
      ok = png_image_finish_read(&image, nullptr, out.data(), png_int_32(rowBytes), nullptr);
      break;
    default: {
      image.format = PNG_FORMAT_RGBA;
      rgba.assign(w * 4 * h, 0);
      ok = png_image_finish_read(&image, nullptr, rgba.data(), png_int_32(w * 4), nullptr);
      if (!ok) break;
      if (config == PixelConfig::ARGB8888) {
        rowBytes = w * 4;
        out.swap(rgba);
        break;
      }
      // At two bytes a pixel, a width of 5 gives 10 bytes, padded to 12.
      rowBytes = padded(w * 2);
      out.assign(rowBytes * h, 0);
      for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
          const uint8_t* p = &rgba[(y * w + x) * 4];
          // Keeps the top bits of each channel. R, G, B, A of 255, 128, 0, 255 becomes 0xFC00 in
          // 565 and 0xF80F in 4444.
          uint16_t v = config == PixelConfig::RGB565
                           ? uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3)
                           : uint16_t((p[0] >> 4) << 12 | (p[1] >> 4) << 8 | (p[2] >> 4) << 4 |
                                      p[3] >> 4);
          memcpy(&out[y * rowBytes + x * 2], &v, 2);
        }
      }
      break;
    }
  }
  png_image_free(&image);
  if (!ok) return false;
  bitmap->config = config;
  bitmap->width = int(w);
  bitmap->height = int(h);
  bitmap->rowBytes = rowBytes;
  bitmap->pixels.swap(out);
  return true;
}

}  // namespace android
