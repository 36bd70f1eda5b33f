// Test support for the Android stand-ins: zip archives and PNG images made in
// memory.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace zorvi_test {

struct ZipItem {
  std::string name;
  std::string data;
  bool deflate = false;
};

// A zip archive of the items in order (central directory in the same order).
std::string makeZip(const std::vector<ZipItem>& items);

enum class PngKind { RGBA, RGB, Gray, Palette };

// A w x h image of one colour 0xRRGGBBAA (Gray uses the red byte).
std::string makePng(int w, int h, uint32_t rgba, PngKind kind = PngKind::RGBA);

}  // namespace zorvi_test
