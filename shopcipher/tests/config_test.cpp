/*
 * Tests the setting parser on text held in memory and the loader on a temporary file. Key values
 * are mostly short hex strings that are not real keys, which works because the parser checks
 * digits and lengths but not the DER structure.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "config.h"
#include "test_keys.h"

using namespace shopcipher;

namespace {

// Unscrambles into a buffer of the full padded size, then cuts the padding off by resizing to the
// real key length.
std::vector<unsigned char> plain(const CipherConfig& cfg, const std::vector<unsigned char>& blob,
                                 size_t len) {
  std::vector<unsigned char> out(blob.size());
  unscrambleKey(cfg, blob, out.data());
  out.resize(len);
  return out;
}

}  // namespace

TEST(Setting, ParsesAndHoldsKeysScrambled) {
  auto cfg = parseConfig(
      "# deployment setting\r\n"
      "\n"
      "  rotation=7\r\n"
      "public_key = 0a0B0c\n"
      "private_key =\t00112233 \n");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->rotation, 7u);
  EXPECT_EQ(cfg->publicKeyLen, 3u);
  EXPECT_EQ(cfg->privateKeyLen, 4u);
  // The expected vector includes the padding byte, so both sides have four bytes and the
  // inequality can only come from scrambled content.
  EXPECT_NE(cfg->publicKey, (std::vector<unsigned char>{0x0a, 0x0b, 0x0c, 0}));
  EXPECT_EQ(plain(*cfg, cfg->publicKey, 3), (std::vector<unsigned char>{0x0a, 0x0b, 0x0c}));
  EXPECT_EQ(plain(*cfg, cfg->privateKey, 4), (std::vector<unsigned char>{0x00, 0x11, 0x22, 0x33}));
}

TEST(Setting, RejectsMalformedText) {
  const std::string pub = "public_key = 3048\n", priv = "private_key = 3082\n", rot = "rotation = 5\n";
  // Each text breaks one rule and is otherwise complete. The over-long key has 2 * 2049 digits: an
  // even count, so it fails on the 2048-byte limit and not on the odd-length test.
  struct { std::string text; const char* why; } cases[] = {
      {pub + priv, "no rotation"},
      {rot + priv, "no public key"},
      {rot + pub, "no private key"},
      {"rotation = 16\n" + pub + priv, "rotation above 15"},
      {"rotation = -1\n" + pub + priv, "negative rotation"},
      {"rotation = five\n" + pub + priv, "rotation not a number"},
      {"rotation =\n" + pub + priv, "empty rotation"},
      {rot + "public_key = 304\n" + priv, "odd hex length"},
      {rot + "public_key = 30g8\n" + priv, "not hex"},
      {rot + "public_key =\n" + priv, "empty key"},
      {rot + pub + priv + "colour = blue\n", "unknown name"},
      {rot + pub + priv + rot, "repeated name"},
      {rot + pub + priv + "private_key\n", "line without ="},
      {rot + "public_key = " + std::string(2 * 2049, 'a') + "\n" + priv, "key too long"},
  };
  for (auto& c : cases) EXPECT_FALSE(parseConfig(c.text)) << c.why;
}

TEST(Setting, LoadsFromFile) {
  char path[] = "/tmp/shopcipher-setting-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);

  {
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // loaded.
    std::ofstream(path) << "rotation = 3\npublic_key = 01\nprivate_key = 02\n";
  }
  auto cfg = loadConfig(path);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->rotation, 3u);

  {
    std::ofstream out(path);
    // The filler sits in a comment line that the parser would skip, so only the size cap can
    // refuse this file.
    out << "rotation = 3\npublic_key = 01\nprivate_key = 02\n# " << std::string(16 * 1024, 'x') << "\n";
  }
  EXPECT_FALSE(loadConfig(path)) << "oversized file";

  std::remove(path);
  EXPECT_FALSE(loadConfig(path)) << "missing file";
  EXPECT_FALSE(loadConfig(nullptr));
  EXPECT_FALSE(loadConfig(""));
}
