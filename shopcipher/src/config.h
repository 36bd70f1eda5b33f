// Deployment setting of the cipher: rotation count of the word scrambler and
// the RSA key pair, read from a setting file outside the library.
//
// File format, one "name = value" per line, '#' starts a comment line:
//   rotation    = <0..15>
//   public_key  = <hex of the DER RSAPublicKey (PKCS#1)>
//   private_key = <hex of the DER RSAPrivateKey (PKCS#1)>
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace shopcipher {

// Key blobs are kept scrambled (padded to whole words); callers unscramble a
// copy for each use.
struct CipherConfig {
  unsigned rotation = 0;
  std::vector<unsigned char> publicKey;
  size_t publicKeyLen = 0;
  std::vector<unsigned char> privateKey;
  size_t privateKeyLen = 0;
};

std::optional<CipherConfig> parseConfig(std::string_view text);
std::optional<CipherConfig> loadConfig(const char* path);

// The setting of this process: the file named by $SHOPCIPHER_CONFIG, else the
// built-in default path; read once at first use. Null when it is missing or
// malformed.
const CipherConfig* deploymentConfig();

// Scrambled blob -> plain key bytes in a buffer of at least blob.size() bytes.
void unscrambleKey(const CipherConfig& cfg, const std::vector<unsigned char>& blob,
                   unsigned char* out);

}  // namespace shopcipher
