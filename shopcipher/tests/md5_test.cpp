/*
 * Checks the MD5 code three ways: against fixed digests, against OpenSSL for lengths around a
 * block edge, and through the two text helpers that give uppercase hex. The first two go through
 * md5Hex, which runs init, update and final on a fresh context and can split the input to exercise
 * the buffering between updates.
 */
#include <gtest/gtest.h>

#include <string>

#include "cipher.h"
#include "md5.h"
#include "test_keys.h"

using namespace shopcipher;

namespace {

// A chunk of 0 feeds the text in one update; otherwise pieces have that size and the last one may
// be shorter.
std::string md5Hex(const std::string& text, size_t chunk = 0) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // The step must not be zero, hence 1 for empty text, where no update runs at all.
  if (!chunk) chunk = text.size() ? text.size() : 1;
  for (size_t i = 0; i < text.size(); i += chunk) MD5Update(&ctx, p + i, std::min(chunk, text.size() - i));
  unsigned char d[16];
  MD5Final(d, &ctx);
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : d) s += {digits[c >> 4], digits[c & 15]};
  return s;
}

}  // namespace

TEST(Md5, Rfc1321Suite) {
  struct { const char* text; const char* digest; } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : suite) EXPECT_EQ(md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

// Lengths around the padding boundary, whole and fed in uneven pieces.
TEST(Md5, PaddingBoundariesAgainstOpenSsl) {
  // Padding takes at least nine bytes: 55 fills one 64-byte block exactly, while 56 spills into a
  // second.
  for (size_t len : {55, 56, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string text;
    // The multiplier is odd, so the bytes run through all 256 values, zero included, before
    // repeating.
    for (size_t i = 0; i < len; i++) text += static_cast<char>(i * 37 + 11);
    std::string expected = testkeys::opensslMd5Hex(text);
    // The model prints uppercase and md5Hex lowercase.
    for (char& c : expected) c = static_cast<char>(tolower(c));
    for (size_t chunk : {0, 1, 7, 63, 64})
      EXPECT_EQ(md5Hex(text, chunk), expected) << "len " << len << " chunk " << chunk;
  }
}

TEST(Md5, ShortAndLongText) {
  char longOut[33] = {}, shortOut[17] = {};
  md5LongEncrypt("abc", longOut);
  md5ShortEncrypt("abc", shortOut);
  EXPECT_STREQ(longOut, "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_STREQ(shortOut, "3CD24FB0D6963F7D") << "digest bytes 4 to 11";

  char untouched[17] = "untouched";
  md5ShortEncrypt("", untouched);
  EXPECT_STREQ(untouched, "untouched");
  md5LongEncrypt("", untouched);
  EXPECT_STREQ(untouched, "untouched");
}
