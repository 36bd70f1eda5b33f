/*
 * Drives the native entry points through a fake JVM and compares their output with independently
 * computed RSA blocks and digests. The fixture writes a fresh 512-bit key pair to a temporary
 * setting file and names it in the environment before any native call, since the library loads its
 * setting once. Tests that need other keys bypass that setting and pass their own CipherConfig to
 * crypt.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "cipher.h"
#include "encrypt_utils_jni.h"
#include "fake_jni.h"
#include "test_keys.h"

using namespace testkeys;
using fakejni::toModifiedUtf8;
using Text = std::optional<std::u16string>;

namespace {

constexpr unsigned kRotation = 5;

// Widens byte by byte, which is right for ASCII input only.
std::u16string ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::u16string letters(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char16_t>(u'a' + i % 26);
  return s;
}
std::u16string repeat(const std::u16string& s, int n) {
  std::u16string out;
  while (n-- > 0) out += s;
  return out;
}
// An empty key adds no digest at all; the tables below count 16 characters for other keys.
std::string digestOf(const std::u16string& key) {
  return key.empty() ? "" : opensslMd5Hex(toModifiedUtf8(key), 4, 12);
}
// Builds the RSA input the library is expected to use: the first 64 bytes, with shorter input
// padded by zeros at the end.
Bytes block(const std::string& bytes) {
  Bytes b(64, 0);
  std::copy_n(bytes.begin(), std::min<size_t>(64, bytes.size()), b.begin());
  return b;
}

// Exactly 32 characters, the longest key accepted; tests append one more to cross the limit.
const std::u16string kKey32 = u"0123456789abcdefghijklmnopqrstuv";

}  // namespace

// Shares one key pair across the suite but gives each test its own fake JVM, so JNI misuse and
// unreleased strings are reported against the test that caused them.
class Cipher : public ::testing::Test {
 protected:
  // One key pair per process; the library reads its setting once.
  static void SetUpTestSuite() {
    key_ = new KeyPair(generate(512));
    char path[] = "/tmp/shopcipher-test-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << configText(*key_, kRotation);
    path_ = path;
    // Must run before the first native call, because deploymentConfig keeps its first result for
    // the life of the process, even a failed one.
    setenv("SHOPCIPHER_CONFIG", path, 1);
  }
  static void TearDownTestSuite() {
    std::remove(path_.c_str());
    delete key_;
  }
  void TearDown() override {
    for (const std::string& e : jvm_.errors()) ADD_FAILURE() << "JNI misuse: " << e;
    EXPECT_EQ(jvm_.outstandingUtfChars(), 0);
  }

  jstring js(const std::u16string& s) { return jvm_.str(s); }
  Text enc(const std::u16string& data, const std::u16string& key) {
    return jvm_.value(Java_com_zuno_api_utils_EncryptUtils_encrypt(jvm_.env(), nullptr, js(data), js(key)));
  }
  Text dec(const std::u16string& data, const std::u16string& key) {
    return jvm_.value(Java_com_zuno_api_utils_EncryptUtils_decrypt(jvm_.env(), nullptr, js(data), js(key)));
  }
  // Takes the configuration directly, so a test can use other keys without touching the cached
  // process setting.
  Text crypt(const shopcipher::CipherConfig& cfg, shopcipher::Mode mode, const std::u16string& data,
             const std::u16string& key) {
    return jvm_.value(shopcipher::crypt(jvm_.env(), js(data), js(key), mode, &cfg));
  }

  // The ciphertext, unscrambled and compared with the padded block raised to
  // the public exponent.
  void expectCipherOf(const Text& cipher, const std::string& plainBytes) {
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 128u);
    std::string hex(cipher->begin(), cipher->end());
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    // The library rotated each word left by 5; another 16 - 5 = 11 bits completes a full turn and
    // restores the raw RSA block.
    Bytes raw = rotateWordsLeft(fromHex(hex), 16 - kRotation);
    EXPECT_EQ(raw, modExp(block(plainBytes), key_->e, key_->n));
  }

  fakejni::FakeJvm jvm_;
  static KeyPair* key_;
  static std::string path_;
};

KeyPair* Cipher::key_ = nullptr;
std::string Cipher::path_;

// Data and digest share one 64-byte block: 48 characters leave room for all 16 digest characters,
// 49 for only 15, and 64 for none. Data of exactly 32 characters is expected back without a
// digest, and an empty key returns at most 32 characters.
TEST_F(Cipher, RoundTripByLengthAndKey) {
  // kept: characters of data and of digest the decryption returns; -1 null.
  struct Row { std::u16string key; int len, keptData, keptDigest; } rows[] = {
      {u"k", 0, -1, 0},
      {u"k", 1, 1, 16},     {u"k", 10, 10, 16},   {u"k", 31, 31, 16},   {u"k", 32, 32, 0},
      {u"k", 33, 33, 16},   {u"k", 48, 48, 16},   {u"k", 49, 49, 15},   {u"k", 64, 64, 0},
      {u"k", 128, 64, 0},   {u"k", 129, -1, 0},
      {kKey32, 1, 1, 16},   {kKey32, 10, 10, 16}, {kKey32, 31, 31, 16}, {kKey32, 32, 32, 0},
      {kKey32, 33, 33, 16}, {kKey32, 48, 48, 16}, {kKey32, 49, 49, 15}, {kKey32, 64, 64, 0},
      {kKey32, 128, 64, 0}, {kKey32, 129, -1, 0},
      {u"", 1, 1, 0},       {u"", 10, 10, 0},     {u"", 31, 31, 0},     {u"", 32, 32, 0},
      {u"", 33, 32, 0},     {u"", 48, 32, 0},     {u"", 49, 32, 0},     {u"", 64, 32, 0},
      {u"", 128, 32, 0},    {u"", 129, -1, 0},
      {kKey32 + u"w", 1, -1, 0}, {kKey32 + u"w", 32, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("key \"" + toModifiedUtf8(r.key) + "\" length " + std::to_string(r.len));
    std::u16string data = letters(r.len);
    std::string digest = digestOf(r.key);
    Text cipher = enc(data, r.key);
    if (r.keptData < 0) {
      EXPECT_FALSE(cipher);
      // Decryption must refuse the same data length and key as encryption did.
      EXPECT_FALSE(dec(repeat(u"0", r.len), r.key));
      continue;
    }
    expectCipherOf(cipher, toModifiedUtf8(data) + digest);
    EXPECT_EQ(dec(*cipher, r.key), data.substr(0, r.keptData) + ascii16(digest.substr(0, r.keptDigest)));
  }
  // A valid ciphertext with an over-long key.
  EXPECT_FALSE(dec(*enc(letters(32), u"k"), kKey32 + u"w"));
}

// Non-ASCII text after 10 ASCII characters: a block that begins with a byte
// above the modulus' top byte cannot be encrypted, and checkStrValid rejects
// non-ASCII among the first 10 characters.
TEST_F(Cipher, NonAsciiTextAndByteLimits) {
  const std::u16string euro = u"\u20AC", e = u"\u00E9", p = u"0123456789";
  const std::u16string digest = ascii16(digestOf(u"k"));
  // Limits on the block and buffer count bytes, while those on arguments count UTF-16 units. Ten
  // digits and 18 three-byte characters make 10 + 54 = 64 bytes, and 11 + 76 * 3 = 239 bytes still
  // encrypt although only 64 are used. A key of 32 three-byte characters passes despite its 96
  // bytes. Rows that encrypt but decrypt to null show that the text checks apply to the decrypted
  // result.
  struct Row { std::u16string key, data; bool encrypts; Text decrypted; } rows[] = {
      {u"k", p + repeat(e, 11), true, p + repeat(e, 11)},            // 32 bytes: digest dropped
      {u"k", p + std::u16string(u"\0abc", 4), true, p + std::u16string(u"\0abc", 4) + digest},
      {u"k", p + u"x\U0001F600y", true, p + u"x\U0001F600y" + digest},
      {u"k", p + repeat(euro, 18), true, p + repeat(euro, 18)},      // exactly 64 bytes
      {u"k", u"caf" + e + u"0123456789", true, std::nullopt},          // non-ASCII in the window
      {u"k", letters(63) + e, true, std::nullopt},                   // character cut at byte 64
      {u"", letters(31) + e, true, std::nullopt},                    // cut at byte 32
      {u"k", p + u"a" + repeat(euro, 76), true, std::nullopt},       // 239 bytes: still fits
      {u"k", p + u"ab" + repeat(euro, 76), false, std::nullopt},     // 240 bytes: no room
      {u"k", repeat(euro, 128), false, std::nullopt},
      {repeat(euro, 32), letters(64), true, letters(64)},            // 96-byte key
      {repeat(euro, 33), letters(8), false, std::nullopt},
      {e + std::u16string(1, 0), letters(10), true,
       letters(10) + ascii16(digestOf(e + std::u16string(1, 0)))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("key \"" + toModifiedUtf8(r.key) + "\" data \"" + toModifiedUtf8(r.data) + "\"");
    Text cipher = enc(r.data, r.key);
    if (!r.encrypts) {
      EXPECT_FALSE(cipher);
      continue;
    }
    expectCipherOf(cipher, toModifiedUtf8(r.data) + digestOf(r.key));
    // A failed ASSERT inside expectCipherOf leaves only that helper, so the optional has to be
    // tested again before it is dereferenced.
    if (cipher) {
      EXPECT_EQ(dec(*cipher, r.key), r.decrypted);
    }
  }
}

TEST_F(Cipher, OnlyTheFirst64BytesAreEncrypted) {
  Text first = enc(letters(64), u"k");
  ASSERT_TRUE(first);
  EXPECT_EQ(enc(letters(64) + u"tail", u"k"), first);
  EXPECT_EQ(enc(letters(128), u"k"), first);
  // Spelling out the 16 digest characters as data under an empty key yields the same 48 + 16 = 64
  // bytes, hence the same ciphertext.
  EXPECT_EQ(enc(letters(48) + ascii16(digestOf(u"k")), u""), enc(letters(48), u"k"))
      << "48 bytes of data and the digest fill the block";
}

// The fake JVM records an error when a null string reaches one of its string functions, so
// TearDown also verifies that nulls are caught before any such call.
TEST_F(Cipher, NullArguments) {
  JNIEnv* env = jvm_.env();
  EXPECT_EQ(Java_com_zuno_api_utils_EncryptUtils_encrypt(env, nullptr, nullptr, js(u"k")), nullptr);
  EXPECT_EQ(Java_com_zuno_api_utils_EncryptUtils_encrypt(env, nullptr, js(u"abc"), nullptr), nullptr);
  EXPECT_EQ(Java_com_zuno_api_utils_EncryptUtils_decrypt(env, nullptr, nullptr, js(u"k")), nullptr);
  EXPECT_EQ(Java_com_zuno_api_utils_EncryptUtils_decrypt(env, nullptr, js(u"00"), nullptr), nullptr);
  EXPECT_EQ(Java_com_zuno_api_utils_EncryptUtils_mencrypt(env, nullptr, nullptr), nullptr);
}

// Any failure of the RSA step is null, never an empty or stale string.
TEST_F(Cipher, RsaFailuresGiveNull) {
  // A good ciphertext from the suite's key, so that the failures below stem from the configured
  // keys and not from the input.
  Text cipher = enc(letters(10), u"k");
  ASSERT_TRUE(cipher);
  KeyPair big = generate(1024);
  // Goes through the real parser, which accepts any hex of even length; the bad keys therefore get
  // as far as the RSA step.
  auto withKeys = [](const Bytes& pub, const Bytes& priv) {
    return shopcipher::parseConfig("rotation = 5\npublic_key = " + toHex(pub) +
                                   "\nprivate_key = " + toHex(priv) + "\n");
  };
  struct Row { const char* why; std::optional<shopcipher::CipherConfig> cfg; } rows[] = {
      {"garbage", withKeys({0x00, 0x11, 0x22}, {0x00, 0x11, 0x22})},
      {"truncated", withKeys(Bytes(key_->publicDer.begin(), key_->publicDer.end() - 4),
                             Bytes(key_->privateDer.begin(), key_->privateDer.begin() + 100))},
      {"swapped", withKeys(key_->privateDer, key_->publicDer)},
      {"1024-bit key", withKeys(big.publicDer, big.privateDer)},
  };
  for (auto& r : rows) {
    ASSERT_TRUE(r.cfg) << r.why;
    EXPECT_FALSE(crypt(*r.cfg, shopcipher::Mode::Encrypt, letters(10), u"k")) << r.why;
    EXPECT_FALSE(crypt(*r.cfg, shopcipher::Mode::Decrypt, *cipher, u"k")) << r.why;
  }

  // Blocks at or above the modulus.
  EXPECT_FALSE(dec(repeat(u"F", 128), u"k"));
  EXPECT_FALSE(dec(repeat(u"F", 128), u""));
  KeyPair small;
  // U+FFFF is encoded as EF BF BF, so the block starts with 0xEF and exceeds any modulus with a
  // smaller top byte. The letter 'a' starts it with 0x61, below the top byte of any 512-bit
  // modulus, which is at least 0x80.
  do small = generate(512); while (small.n[0] >= 0xEF);
  auto cfg = config(small, kRotation);
  EXPECT_FALSE(crypt(cfg, shopcipher::Mode::Encrypt, u"\uFFFF", u"k")) << "block above the modulus";
  EXPECT_TRUE(crypt(cfg, shopcipher::Mode::Encrypt, u"a", u"k")) << "block below the modulus";
}

// Decrypted bytes that fail the checks never reach NewStringUTF.
TEST_F(Cipher, DecryptedTextIsChecked) {
  // The tab as eleventh character passes, while 0x7F as tenth fails the printable check. C0 80 is
  // the modified UTF-8 form of U+0000 and is accepted; the four-byte F0 form is standard UTF-8
  // only and is refused.
  struct Row { std::string plain; Text expected; } rows[] = {
      {"abcdefghij\xC3\xA9", u"abcdefghij\u00E9"},
      {"abcdefghij\t", u"abcdefghij\t"},              // beyond the 10-character window
      {"abcdefghij\xC0\x80z", std::u16string(u"abcdefghij\0z", 12)},
      {"abcdefghij\xC3", std::nullopt},
      {"abcdefghij\x80xyz", std::nullopt},
      {"abcdefghij\xFF", std::nullopt},
      {"abcdefghij\xF0\x9F\x98\x80", std::nullopt},
      {"abcdefghij\xE2\x82", std::nullopt},
      {"abc\tdefghij", std::nullopt},
      {"abcdefghi\x7F", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(toHex(Bytes(r.plain.begin(), r.plain.end())));
    // Encrypts outside the library, because malformed byte sequences like these cannot come from a
    // Java string.
    std::string hex = cipherText(*key_, block(r.plain), kRotation);
    EXPECT_EQ(dec(ascii16(hex), u"k"), r.expected);
  }
}

TEST_F(Cipher, WrongKeyGivesNull) {
  KeyPair other = generate(512);
  auto cfg = config(other, kRotation);
  // Pick a ciphertext whose decryption under the other key has a control or
  // non-ASCII byte before any terminator in the first 10 bytes.
  for (int i = 0; i < 16; i++) {
    Text cipher = enc(letters(10 + i), u"k");
    ASSERT_TRUE(cipher);
    std::string hex(cipher->begin(), cipher->end());
    Bytes m = modExp(rotateWordsLeft(fromHex(hex), 16 - kRotation), other.d, other.n);
    // An empty result counts as a rejection as well.
    bool rejected = m.empty();
    // Mirrors the printable-ASCII check: it stops at the first zero byte or after ten bytes, and
    // accepts 0x20 to 0x7E.
    for (size_t j = 0; !rejected && j < 10 && m[j]; j++) rejected = m[j] < 0x20 || m[j] > 0x7E;
    if (!rejected) continue;
    EXPECT_FALSE(crypt(cfg, shopcipher::Mode::Decrypt, *cipher, u"k"));
    // The same ciphertext still opens with the right key, so the null above is due to the key
    // alone.
    EXPECT_EQ(dec(*cipher, u"k"), letters(10 + i) + ascii16(digestOf(u"k")));
    return;
  }
  // Reached only if all 16 candidates happened to decrypt to text that passes the check.
  FAIL() << "no usable ciphertext";
}

// The digest covers the modified UTF-8 bytes, so U+0000 is hashed as C0 80 and each emoji as two
// three-byte surrogates. The 1000-letter case shows that the 128-character data limit of the
// cipher does not apply here.
TEST_F(Cipher, Mencrypt) {
  auto md = [&](const std::u16string& s) {
    return jvm_.value(Java_com_zuno_api_utils_EncryptUtils_mencrypt(jvm_.env(), nullptr, js(s)));
  };
  EXPECT_EQ(md(u"abc"), u"900150983CD24FB0D6963F7D28E17F72");
  EXPECT_FALSE(md(u""));
  for (const std::u16string& s : {std::u16string(u"\u00E9"), std::u16string(1, 0), letters(1000),
                                  repeat(u"\U0001F600", 40)})
    EXPECT_EQ(md(s), ascii16(opensslMd5Hex(toModifiedUtf8(s)))) << toModifiedUtf8(s).size();
}
