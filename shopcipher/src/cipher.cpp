/*
 * Encrypts and decrypts short Java strings with unpadded RSA on one block and computes MD5 hex
 * digests. On the way out, crypt appends a digest of the key string to the data, and encrypt
 * applies RSA, rotates the 16-bit words of the result and writes them as hex. The way back undoes
 * these steps in reverse order and cuts the digest off again. Both directions share rsaBlock,
 * which restores the scrambled RSA key for a single call and wipes it after parsing. Failures
 * surface to Java as a null string.
 */
#include "cipher.h"

#include <cstdint>
#include <cstring>
#include <string.h>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "hex.h"
#include "md5.h"

namespace shopcipher {

namespace {

// Bits pushed out at the top come back at the bottom: 0x8001 rotated by 1 becomes 0x0003. The cast
// drops what the shift moved above bit 15.
uint16_t rotl16(uint16_t w, unsigned r) {
  r &= 15;
  return r ? static_cast<uint16_t>(w << r | w >> (16 - r)) : w;
}

// The count is in 16-bit words, so twice as many bytes are touched. Words are in host byte order,
// and memcpy allows any alignment.
void rotateWords(unsigned char* words, size_t count, unsigned left) {
  for (size_t i = 0; i < count; i++) {
    uint16_t w;
    std::memcpy(&w, words + 2 * i, 2);
    w = rotl16(w, left);
    std::memcpy(words + 2 * i, &w, 2);
  }
}

void md5Of(const char* text, unsigned char digest[16]) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
  MD5Final(digest, &ctx);
}

enum class KeyUse { Public, Private };

// One raw RSA operation on a 64-byte block with a fresh copy of the key.
bool rsaBlock(const CipherConfig& cfg, KeyUse use, const unsigned char* in, unsigned char* out) {
  const std::vector<unsigned char>& blob = use == KeyUse::Public ? cfg.publicKey : cfg.privateKey;
  size_t len = use == KeyUse::Public ? cfg.publicKeyLen : cfg.privateKeyLen;
  // A stated length beyond the stored bytes would let the parser read past the buffer.
  if (blob.empty() || len > blob.size()) return false;

  std::vector<unsigned char> plainKey(blob.size());
  unscrambleKey(cfg, blob, plainKey.data());
  // The parser advances this pointer, so the wipe below starts from the vector itself.
  const unsigned char* p = plainKey.data();

  // Leave the caller's OpenSSL error queue as it was.
  ERR_set_mark();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  RSA* key = use == KeyUse::Public ? d2i_RSAPublicKey(nullptr, &p, static_cast<long>(len))
                                   : d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(len));
  // Wiped before the result is looked at, so a key that fails to parse is cleared too.
  OPENSSL_cleanse(plainKey.data(), plainKey.size());
  // Stays -1 when no key was parsed, which makes the final comparison fail.
  int n = -1;
  if (key) {
    // Without padding the input must be as long as the modulus and smaller in value, otherwise
    // OpenSSL reports an error.
    n = use == KeyUse::Public
            ? RSA_public_encrypt(kBlockSize, in, out, key, RSA_NO_PADDING)
            : RSA_private_decrypt(kBlockSize, in, out, key, RSA_NO_PADDING);
  }
  if (key) RSA_free(key);
#pragma GCC diagnostic pop
  ERR_pop_to_mark();
  return n == static_cast<int>(kBlockSize);
}

}  // namespace

void encrypt_data(unsigned char* words, size_t count, unsigned rotation) {
  rotateWords(words, count, rotation & 15);
}

// Turns left by the rest of a full circle: a rotation of 5 is undone by 11. The outer mask maps 16
// back to 0 for a rotation of 0.
void deencrypt_data(unsigned char* words, size_t count, unsigned rotation) {
  rotateWords(words, count, (16 - (rotation & 15)) & 15);
}

// Looks at no more than the first ten characters, which must be printable ASCII; an empty string
// passes.
bool checkStrValid(const char* text) {
  if (!text) return false;
  for (int i = 0; i < 10 && text[i]; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Accepts the form JNI uses, where characters above U+FFFF are two three-byte surrogates, so lead
// bytes from 0xF0 up are refused. The terminator is no continuation byte, so a truncated sequence
// fails before anything behind it is read.
bool isModifiedUtf8(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (*p) {
    unsigned char c = *p;
    if (c < 0x80) {
      p++;
    } else if (c >= 0xC0 && c <= 0xDF) {
      if (!cont(p[1])) return false;
      // Shortest form only, except the two-byte encoding of U+0000.
      if (c < 0xC2 && !(c == 0xC0 && p[1] == 0x80)) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(p[1]) || !cont(p[2])) return false;
      // A second byte below 0xA0 would encode a value under U+0800, which has a shorter form.
      if (c == 0xE0 && p[1] < 0xA0) return false;
      p += 3;
    } else {
      return false;
    }
  }
  return true;
}

// Writes bytes 4 to 11 of the digest, 16 hex digits. Null or empty text leaves the output
// untouched, so callers zero it beforehand.
void md5ShortEncrypt(const char* text, char* out) {
  if (!text || !*text) return;
  unsigned char digest[16];
  md5Of(text, digest);
  ucharToHex(digest + 4, out, 8);
}

void md5LongEncrypt(const char* text, char* out) {
  if (!text || !*text) return;
  unsigned char digest[16];
  md5Of(text, digest);
  ucharToHex(digest, out, 16);
}

// Reads a full block from the input, so shorter text must sit in a zero-filled buffer. The output
// takes two hex digits for each byte.
bool encrypt(const CipherConfig& cfg, const unsigned char* plain, char* out) {
  unsigned char cipher[kBlockSize];
  if (!rsaBlock(cfg, KeyUse::Public, plain, cipher)) return false;
  encrypt_data(cipher, kBlockSize / 2, cfg.rotation);
  ucharToHex(cipher, out, kBlockSize);
  return true;
}

bool decrypt(const CipherConfig& cfg, const char* hex, unsigned char* out) {
  unsigned char cipher[kBufSize] = {};
  // The cap keeps the decoded bytes inside the buffer; short input leaves zeros at its end.
  size_t len = strnlen(hex, kBufSize - 1);
  hexToUChar(hex, cipher, static_cast<int>(len / 2));
  // Four hex digits make one word: 128 digits are 64 bytes, or 32 words.
  deencrypt_data(cipher, len / 4, cfg.rotation);
  return rsaBlock(cfg, KeyUse::Private, cipher, out);
}

jstring crypt(JNIEnv* env, jstring data, jstring key, Mode mode, const CipherConfig* cfg) {
  if (!data || !key || !cfg) return nullptr;

  // Lengths in characters as the protocol has them, and in bytes against the
  // buffers: the data must leave room for the digest and the terminator.
  jsize dataChars = env->GetStringLength(data);
  if (dataChars < 1 || dataChars > kMaxDataChars) return nullptr;
  // One character can take up to three bytes, so the character limit alone does not protect the
  // buffer.
  jsize dataBytes = env->GetStringUTFLength(data);
  if (dataBytes < 0 || static_cast<size_t>(dataBytes) + kDigestLen + 1 > kBufSize) return nullptr;
  jsize keyChars = env->GetStringLength(key);
  if (keyChars < 0 || keyChars > kMaxKeyChars) return nullptr;
  jsize keyBytes = env->GetStringUTFLength(key);
  if (keyBytes < 0 || static_cast<size_t>(keyBytes) + 1 > kBufSize) return nullptr;

  char dataBuf[kBufSize] = {}, keyBuf[kBufSize] = {}, outBuf[kBufSize] = {};
  char digest[kDigestLen + 1] = {};
  env->GetStringUTFRegion(data, 0, dataChars, dataBuf);
  env->GetStringUTFRegion(key, 0, keyChars, keyBuf);
  dataBuf[dataBytes] = keyBuf[keyBytes] = '\0';

  jstring result = nullptr;
  // A pending Java exception skips the cipher work but still passes through the wiping below.
  bool ok = !env->ExceptionCheck();
  if (ok) {
    md5ShortEncrypt(keyBuf, digest);
    size_t digestLen = std::strlen(digest);
    if (mode == Mode::Encrypt) {
      // Overwrites the terminator; the zeros behind it pad the block. An empty key yields an empty
      // digest and appends nothing.
      std::memcpy(dataBuf + std::strlen(dataBuf), digest, digestLen);
      ok = encrypt(*cfg, reinterpret_cast<const unsigned char*>(dataBuf), outBuf);
    } else {
      ok = decrypt(*cfg, dataBuf, reinterpret_cast<unsigned char*>(outBuf));
      // The digest is looked for at byte 32 only, behind 32 bytes of data. If it is not there, the
      // text stays whole.
      if (ok && std::memcmp(outBuf + 32, digest, digestLen) == 0) outBuf[32] = '\0';
    }
  }
  // NewStringUTF requires modified UTF-8, and decrypted bytes can be anything.
  if (ok && checkStrValid(outBuf) && isModifiedUtf8(outBuf)) result = env->NewStringUTF(outBuf);

  // Runs on success and failure alike; unlike a plain memset, this call is not optimised away.
  OPENSSL_cleanse(dataBuf, sizeof dataBuf);
  OPENSSL_cleanse(keyBuf, sizeof keyBuf);
  OPENSSL_cleanse(outBuf, sizeof outBuf);
  return result;
}

jstring mencrypt(JNIEnv* env, jstring text) {
  if (!text) return nullptr;
  const char* s = env->GetStringUTFChars(text, nullptr);
  if (!s) return nullptr;
  char out[2 * 16 + 1] = {};
  // Noted now, because the characters may not be read after the release.
  bool empty = !*s;
  md5LongEncrypt(s, out);
  env->ReleaseStringUTFChars(text, s);
  if (empty || !checkStrValid(out)) return nullptr;
  return env->NewStringUTF(out);
}

}  // namespace shopcipher
