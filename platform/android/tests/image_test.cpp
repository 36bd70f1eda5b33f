/*
 * Decodes PNGs generated in memory and checks the resulting pixel configuration, row size and
 * first pixel, then checks that unusable input is refused.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "zorvi/android/image.h"
#include "zorvi/android_testing.h"

using android::Bitmap;
using android::ImageDecoder;
using android::PixelConfig;
using zorvi_test::makePng;
using zorvi_test::PngKind;

namespace {

// Rows are padded to a multiple of 4 bytes: three 1-byte pixels take 4, three 2-byte pixels take 8
// instead of 6, and three 4-byte pixels need no padding. For ARGB4444 the upper half of each
// channel is kept, so 10 20 30 80 becomes 0x1238. The colour channels are not multiplied by alpha,
// as 0x80302010 shows.
TEST(ImageDecoder, ConfigurationAndPixelLayout) {
  struct Case {
    PngKind kind;
    PixelConfig preferred;
    PixelConfig config;
    size_t rowBytes;  // for a 3-pixel row
    uint32_t first;   // the first pixel as little-endian bytes
  } cases[] = {
      {PngKind::RGBA, PixelConfig::None, PixelConfig::ARGB8888, 12, 0x80302010},
      {PngKind::RGB, PixelConfig::None, PixelConfig::ARGB8888, 12, 0xff302010},
      {PngKind::Gray, PixelConfig::None, PixelConfig::Alpha8, 4, 0x10},
      {PngKind::Palette, PixelConfig::None, PixelConfig::Index8, 4, 0},
      {PngKind::Gray, PixelConfig::ARGB8888, PixelConfig::ARGB8888, 12, 0xff101010},
      // 0x10 0x20 0x30 in 5:6:5 is 2:8:6
      {PngKind::RGB, PixelConfig::RGB565, PixelConfig::RGB565, 8, 2u << 11 | 8u << 5 | 6u},
      {PngKind::RGBA, PixelConfig::ARGB4444, PixelConfig::ARGB4444, 8, 0x1238},
  };
  for (const Case& c : cases) {
    std::string png = makePng(3, 2, 0x10203080, c.kind);
    Bitmap bm;
    ASSERT_TRUE(ImageDecoder::DecodeMemory(png.data(), png.size(), &bm, c.preferred));
    EXPECT_EQ(bm.config, c.config);
    EXPECT_EQ(bm.width, 3);
    EXPECT_EQ(bm.height, 2);
    EXPECT_EQ(bm.rowBytes, c.rowBytes);
    ASSERT_EQ(bm.pixels.size(), c.rowBytes * 2);
    uint32_t first = 0;
    // Only the bytes of one pixel are copied, so the rest of first stays zero and neighbouring
    // pixels cannot affect the comparison.
    size_t bytes = c.config == PixelConfig::ARGB8888 ? 4 : c.config == PixelConfig::RGB565 ||
                                                                c.config == PixelConfig::ARGB4444
                                                            ? 2
                                                            : 1;
    memcpy(&first, bm.pixels.data(), bytes);
    EXPECT_EQ(first, c.first) << int(c.config);
  }
}

TEST(ImageDecoder, RefusesWhatIsNoImage) {
  Bitmap bm;
  std::string png = makePng(2, 2, 0xffffffff);
  EXPECT_FALSE(ImageDecoder::DecodeMemory("not a png", 9, &bm));
  EXPECT_FALSE(ImageDecoder::DecodeMemory(png.data(), png.size() / 2, &bm));
  EXPECT_FALSE(ImageDecoder::DecodeMemory(nullptr, 0, &bm));
  // The same bitmap went through all three failed calls, so this also shows that none of them left
  // it with a configuration or pixels.
  EXPECT_EQ(bm.config, PixelConfig::None);
  EXPECT_EQ(bm.getPixels(), nullptr);
}

}  // namespace
