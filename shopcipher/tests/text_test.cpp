/*
 * Covers the text checks and the word rotation that surround encryption. The two validators are
 * driven by tables of accepted and refused strings. The rotation is tested first on hand-worked
 * words and then for all sixteen amounts against the model in testkeys, each time undoing it to
 * get the input back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher.h"
#include "test_keys.h"

using namespace shopcipher;

// Only the first ten characters count: a tab as the tenth is refused, as the eleventh accepted.
// Within them the accepted range runs from space to '~', and null is refused while empty text
// passes.
TEST(CheckStrValid, FirstTenCharacters) {
  struct { const char* text; bool valid; } cases[] = {
      {nullptr, false},          {"", true},                  {" ", true},
      {"~", true},               {"Az09 !\"#/:@[`{~", true},  {"\t", false},
      {"abc\tdef", false},       {"abcdefghi\t", false},      {"abcdefghij\t", true},
      {"\x7F", false},           {"abc\x7F", false},          {"\x80", false},
      {"abcdefghi\x80", false},  {"abcdefghij\x80", true},    {"\x1F", false},
      {"\xC3\xA9", false},
  };
  for (auto& c : cases) EXPECT_EQ(checkStrValid(c.text), c.valid) << (c.text ? c.text : "null");
}

TEST(ModifiedUtf8, WellFormedOnly) {
  struct { const char* text; bool valid; } cases[] = {
      {"", true},
      {"abc", true},
      {"\xC3\xA9", true},                      // U+00E9
      {"\xC0\x80", true},                      // U+0000
      {"\xE2\x82\xAC", true},                  // U+20AC
      {"\xED\xA0\xBD\xED\xB8\x80", true},      // U+1F600 as a surrogate pair
      {"abc\xC3", false},                      // cut after the lead byte
      {"\xE2\x82", false},
      {"\xE2\x82z", false},
      {"\x80", false},
      {"\xBF", false},
      {"\xFF", false},
      {"\xF0\x9F\x98\x80", false},             // four-byte form is not modified UTF-8
      {"\xC1\xBF", false},                     // overlong
      {"\xE0\x80\x80", false},
      {"\xC3\x28", false},
  };
  // The failing text is printed as hex, since malformed bytes would be unreadable.
  for (auto& c : cases) EXPECT_EQ(isModifiedUtf8(c.text), c.valid) << testkeys::toHex(
      testkeys::Bytes(c.text, c.text + strlen(c.text)));
}

TEST(WordScrambler, RotatesLittleEndianWords) {
  // Words are little-endian: 34 12 is 0x1234, and rotating left by 4 gives 0x2341, stored as 41
  // 23.
  struct { std::vector<unsigned char> in; unsigned rot; std::vector<unsigned char> out; } cases[] = {
      {{0x01, 0x80}, 1, {0x03, 0x00}},
      {{0x34, 0x12}, 4, {0x41, 0x23}},
      {{0x34, 0x12}, 15, {0x1A, 0x09}},
      {{0x34, 0x12}, 0, {0x34, 0x12}},
      {{0x34, 0x12, 0x01, 0x00}, 8, {0x12, 0x34, 0x00, 0x01}},
  };
  for (auto& c : cases) {
    auto b = c.in;
    // The count is in 16-bit words, hence half the byte size.
    encrypt_data(b.data(), b.size() / 2, c.rot);
    EXPECT_EQ(b, c.out) << "rotation " << c.rot;
    deencrypt_data(b.data(), b.size() / 2, c.rot);
    EXPECT_EQ(b, c.in) << "rotation " << c.rot;
  }
}

TEST(WordScrambler, InverseForEveryRotationAndTouchesOnlyCountWords) {
  // One byte more than 32 words, so a write past the count changes byte 64 and fails the
  // comparison.
  std::vector<unsigned char> data(65);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i * 73 + 5);
  for (unsigned rot = 0; rot < 16; rot++) {
    auto b = data;
    encrypt_data(b.data(), 32, rot);
    EXPECT_EQ(b, testkeys::rotateWordsLeft(data, rot)) << rot;  // byte 64 is not a word
    deencrypt_data(b.data(), 32, rot);
    EXPECT_EQ(b, data) << rot;
  }
}
