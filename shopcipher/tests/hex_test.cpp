/*
 * Tables of inputs and expected results hold the hex helpers to exact digits, return codes and
 * bytes written. The null-pointer cases expect -1 and empty text, where it is refused, expects -2;
 * malformed hex text expects -2 for an odd length and -3 for a bad digit. Output buffers are
 * prefilled with a marker, so a missing terminator or a stray write shows up in the comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hex.h"

using namespace shopcipher;

TEST(HexHelpers, DigitValues) {
  struct { int v; char ch; } toHex[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, 0}, {-1, 0}};
  for (auto& c : toHex) EXPECT_EQ(valueToHexCh(c.v), c.ch) << c.v;

  // Letters past F still have a value: 'G' gives 16 and 'Z' gives 35. A result of -1 therefore
  // means no digit or letter, and a hex reader must test for 16 and above itself.
  struct { char ch; int v; } toValue[] = {
      {'0', 0},  {'9', 9},   {'a', 10}, {'f', 15},  {'g', 16}, {'z', 35}, {'A', 10}, {'F', 15},
      {'G', 16}, {'Z', 35},  {'/', -1}, {':', -1},  {'@', -1}, {'[', -1}, {'`', -1}, {'{', -1},
      {' ', -1}, {'\0', -1}};
  for (auto& c : toValue) EXPECT_EQ(ascillToValue(c.ch), c.v) << c.ch;
}

TEST(HexHelpers, BytesAndHex) {
  const unsigned char bytes[] = {0x00, 0x7F, 0xAB, 0xFF};
  char out[16];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(ucharToHex(bytes, out, 4), 0);
  EXPECT_STREQ(out, "007FABFF");
  EXPECT_EQ(ucharToHex(nullptr, out, 4), -1);
  EXPECT_EQ(ucharToHex(bytes, nullptr, 4), -1);

  // The fifth byte is a guard that must survive a four-byte conversion.
  unsigned char back[5] = {0, 0, 0, 0, 0x5A};
  ASSERT_EQ(hexToUChar("007fABff", back, 4), 0);
  EXPECT_EQ(0, std::memcmp(back, bytes, 4));
  EXPECT_EQ(back[4], 0x5A) << "writes only n bytes";
  EXPECT_EQ(hexToUChar(nullptr, back, 1), -1);
  EXPECT_EQ(hexToUChar("00", nullptr, 1), -1);
}

TEST(HexHelpers, TextConversions) {
  struct Case { const char* in; int rc; const char* out; };
  const Case toHex[] = {{"Az\x7F", 0, "417A7F"}, {"", -2, nullptr}, {nullptr, -1, nullptr}};
  for (const Case& c : toHex) {
    char out[32] = "unchanged";
    EXPECT_EQ(strToHex(c.in, out), c.rc) << (c.in ? c.in : "null");
    if (c.out) {
      EXPECT_STREQ(out, c.out);
    }
  }

  // Pairs before the bad one stay converted and terminated: "41G2" returns -3 and leaves "A".
  const Case toStr[] = {
      {"414243", 0, "ABC"}, {"6a6B", 0, "jk"},   {"", 0, ""},          {"41424", -2, nullptr},
      {"4G", -3, ""},       {"41G2", -3, "A"},   {"414x", -3, "A"},    {nullptr, -1, nullptr}};
  for (const Case& c : toStr) {
    char out[32] = "unchanged";
    EXPECT_EQ(hexToStr(c.in, out), c.rc) << (c.in ? c.in : "null");
    if (c.out) {
      EXPECT_STREQ(out, c.out) << c.in;
    }
  }
}

TEST(HexHelpers, Copies) {
  unsigned char u[8];
  std::memset(u, '#', sizeof u);
  ASSERT_EQ(strToUChar("abc", u), 0);
  // Four bytes are compared, so the terminator must be copied too.
  EXPECT_EQ(0, std::memcmp(u, "abc", 4));
  EXPECT_EQ(strToUChar("", u), -2);
  EXPECT_EQ(strToUChar(nullptr, u), -1);

  struct Case { const char* bytes; int n; const char* out; };
  // Copying five bytes of "ab\0cd" reads back as "ab", and a count of 0 must still write a
  // terminator.
  const Case toStr[] = {{"ab\0cd", 5, "ab"}, {"abcdef", 3, "abc"}, {"abc", 0, ""}, {"abc", 3, "abc"}};
  for (const Case& c : toStr) {
    char out[8];
    std::memset(out, '#', sizeof out);
    ASSERT_EQ(ucharToStr(reinterpret_cast<const unsigned char*>(c.bytes), out, c.n), 0);
    EXPECT_STREQ(out, c.out) << c.bytes << " n=" << c.n;
  }
  char out[4];
  EXPECT_EQ(ucharToStr(nullptr, out, 1), -1);
}
