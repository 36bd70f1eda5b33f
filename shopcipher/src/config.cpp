/*
 * Turns the text of a setting file into a CipherConfig whose key bytes stay scrambled in memory.
 * deploymentConfig picks the path and caches the outcome, loadConfig reads the file under a size
 * cap, and parseConfig checks the lines and scrambles both keys once the whole text is accepted.
 * unscrambleKey reverses that step into a buffer of the caller.
 */
#include "config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "cipher.h"
#include "hex.h"

#ifndef SHOPCIPHER_DEFAULT_CONFIG
#define SHOPCIPHER_DEFAULT_CONFIG "/system/etc/shopcipher.conf"
#endif

namespace shopcipher {

namespace {

constexpr size_t kMaxFileSize = 16 * 1024;
constexpr size_t kMaxKeyBytes = 2048;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool parseKey(std::string_view hex, std::vector<unsigned char>& blob, size_t& len) {
  if (hex.empty() || hex.size() % 2 || hex.size() / 2 > kMaxKeyBytes) return false;
  for (char c : hex) {
    int v = ascillToValue(c);
    if (v < 0 || v > 15) return false;
  }
  len = hex.size() / 2;
  // The scrambler works on 16-bit words, so an odd key gets one zero byte: 3 key bytes give a
  // 4-byte blob while len stays 3.
  blob.assign(len + (len & 1), 0);
  std::string text(hex);
  hexToUChar(text.c_str(), blob.data(), static_cast<int>(len));
  OPENSSL_cleanse(text.data(), text.size());
  return true;
}

}  // namespace

std::optional<CipherConfig> parseConfig(std::string_view text) {
  CipherConfig cfg;
  bool haveRotation = false, havePublic = false, havePrivate = false;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = trim(text.substr(0, eol));
    // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop forever.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == '#') continue;

    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    // A repeated name fails its flag test and falls through to the final else, so it is refused
    // like an unknown one.
    if (name == "rotation" && !haveRotation) {
      if (value.empty() || value.size() > 2) return std::nullopt;
      unsigned r = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        r = r * 10 + unsigned(c - '0');
      }
      if (r > 15) return std::nullopt;
      cfg.rotation = r;
      haveRotation = true;
    } else if (name == "public_key" && !havePublic) {
      if (!parseKey(value, cfg.publicKey, cfg.publicKeyLen)) return std::nullopt;
      havePublic = true;
    } else if (name == "private_key" && !havePrivate) {
      if (!parseKey(value, cfg.privateKey, cfg.privateKeyLen)) return std::nullopt;
      havePrivate = true;
    } else {
      return std::nullopt;
    }
  }
  if (!haveRotation || !havePublic || !havePrivate) return std::nullopt;

  // Scrambling waits for the end of the text because the rotation line may come after the keys.
  encrypt_data(cfg.publicKey.data(), cfg.publicKey.size() / 2, cfg.rotation);
  encrypt_data(cfg.privateKey.data(), cfg.privateKey.size() / 2, cfg.rotation);
  return cfg;
}

std::optional<CipherConfig> loadConfig(const char* path) {
  if (!path || !*path) return std::nullopt;
  FILE* f = std::fopen(path, "rbe");
  if (!f) return std::nullopt;
  // The extra byte reveals an oversized file: 16384 bytes pass, while a read of 16385 is refused.
  std::string text(kMaxFileSize + 1, '\0');
  size_t n = std::fread(text.data(), 1, text.size(), f);
  bool failed = std::ferror(f);
  std::fclose(f);
  std::optional<CipherConfig> cfg;
  if (!failed && n <= kMaxFileSize) cfg = parseConfig(std::string_view(text.data(), n));
  OPENSSL_cleanse(text.data(), text.size());
  return cfg;
}

const CipherConfig* deploymentConfig() {
  // Initialised once, even with concurrent first callers. A failed load is cached too, so changing
  // the variable later has no effect.
  static const std::optional<CipherConfig> cfg = [] {
    const char* path = std::getenv("SHOPCIPHER_CONFIG");
    return loadConfig(path && *path ? path : SHOPCIPHER_DEFAULT_CONFIG);
  }();
  return cfg ? &*cfg : nullptr;
}

void unscrambleKey(const CipherConfig& cfg, const std::vector<unsigned char>& blob,
                   unsigned char* out) {
  std::memcpy(out, blob.data(), blob.size());
  deencrypt_data(out, blob.size() / 2, cfg.rotation);
}

}  // namespace shopcipher
