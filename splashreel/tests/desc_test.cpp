/*
 * Checks the desc.txt parser and the clear rectangles as plain functions, without a display, an
 * archive or a thread. Parsed animations and rectangle lists are turned into strings, so one
 * comparison covers the values, their number and their order.
 */
#include <gtest/gtest.h>

#include "SplashReel.h"

using android::ClearRect;
using android::SplashReel;

namespace {

std::string describe(const SplashReel::Animation& a) {
  std::string s = std::to_string(a.width) + "x" + std::to_string(a.height) + "@" +
                  std::to_string(a.fps);
  for (const auto& p : a.parts)
    s += std::string(" [") + (p.playToEnd ? "c" : "p") + " " + std::to_string(p.count) + " " +
         std::to_string(p.pause) + " " + p.path.string() + "]";
  return s;
}

// The line "8 0 0 dir" would also fit a part of type 8, but the header form is tried first: it
// sets 8x0 at rate 0 and adds no part. Text without a newline leaves the animation at its zero
// defaults.
TEST(AnimationDesc, Lines) {
  struct Case {
    const char* what;
    std::string text;
    std::string parsed;
  } cases[] = {
      {"header and parts in order", "480 240 30\np 1 0 part0\nc 0 5 part1\n",
       "480x240@30 [p 1 0 part0] [c 0 5 part1]"},
      {"the last header wins", "1 2 3\np 1 0 a\n10 20 30\n", "10x20@30 [p 1 0 a]"},
      {"text after the last newline is ignored", "4 4 10\np 1 0 a\np 2 0 b", "4x4@10 [p 1 0 a]"},
      {"no newline at all", "4 4 10", "0x0@0"},
      {"lines matching neither form are ignored", "4 4 10\n\n# comment\np x 0 a\nhello\n",
       "4x4@10"},
      {"any type but c is a normal part", "4 4 10\nx 2 1 a\nC 1 0 b\n",
       "4x4@10 [p 2 1 a] [p 1 0 b]"},
      {"leading blanks and carriage returns", "4 4 10\r\n   c 1 0 a\r\n",
       "4x4@10 [c 1 0 a]"},
      {"a header form wins over a part form", "8 0 0 dir\n", "8x0@0"},
      {"negative numbers are kept", "4 4 10\np -1 -2 a\n", "4x4@10 [p -1 -2 a]"},
  };
  for (const Case& c : cases) {
    SplashReel::Animation a;
    android::parseAnimationDesc(c.text.data(), c.text.size(), &a);
    EXPECT_EQ(describe(a), c.parsed) << c.what;
  }
}

TEST(AnimationDesc, PathIsCutAt255Characters) {
  std::string longPath(300, 'd');
  std::string text = "4 4 10\np 1 0 " + longPath + " tail\n";
  SplashReel::Animation a;
  android::parseAnimationDesc(text.data(), text.size(), &a);
  // The 45 characters cut off and the word after them must not turn into a second part.
  ASSERT_EQ(a.parts.size(), 1u);
  EXPECT_EQ(std::string(a.parts[0].path.string()), longPath.substr(0, 255));
}

TEST(AnimationDesc, TextNeedNotEndInZero) {
  // The mapped entry is not terminated: only `length` bytes may be read.
  char text[] = {'4', ' ', '4', ' ', '1', '0', '\n', 'p', ' ', '1', ' ', '0', ' ', 'a', '\n',
                 '9', '9'};
  SplashReel::Animation a;
  // The array has 17 bytes and 15 are passed, so the two nines lie just past the end. Reading them
  // would go beyond the given length.
  android::parseAnimationDesc(text, sizeof text - 2, &a);
  EXPECT_EQ(describe(a), "4x4@10 [p 1 0 a]");
}

TEST(ClearRegion, SurroundsTheAnimation) {
  auto str = [](const std::vector<ClearRect>& rs) {
    std::string s;
    for (const auto& r : rs)
      s += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
           "x" + std::to_string(r.h) + ")";
    return s;
  };
  // Bottom strip, left, right, then top: the right one starts at 3 + 4 = 7 and the top one at 2 +
  // 4 = 6.
  EXPECT_EQ(str(android::clearRegion(10, 8, 3, 2, 4, 4)), "(0,0 10x2)(0,2 3x4)(7,2 3x4)(0,6 10x2)");
  EXPECT_EQ(str(android::clearRegion(10, 8, 0, 0, 10, 8)), "");
  EXPECT_EQ(str(android::clearRegion(10, 8, -5, -5, 20, 20)), "") << "larger than the surface";
  // The animation spans the full width, so the left and right rectangles would be empty and are
  // left out.
  EXPECT_EQ(str(android::clearRegion(10, 8, 0, 3, 10, 2)), "(0,0 10x3)(0,5 10x3)");
  EXPECT_EQ(str(android::clearRegion(10, 8, 5, 4, 0, 0)), "(0,0 10x8)") << "empty animation";
}

}  // namespace
