/*
 * Builds RSA keys with OpenSSL and models the library's encryption so that tests have an
 * independent answer. generate yields both DER forms and the raw numbers; configText turns the DER
 * into setting text, which config passes through the library's own parser. cipherText chains
 * modExp, rotateWordsLeft and toHex, then raises the case. Failed key generation, encoding and
 * setting parsing throw, so a test stops there.
 */
#include "test_keys.h"

#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace testkeys {

namespace {

// The selection decides whether the public part or the whole pair is written. OpenSSL allocates
// the buffer, which is copied before it is freed.
Bytes encode(EVP_PKEY* pkey, int selection) {
  OSSL_ENCODER_CTX* ctx =
      OSSL_ENCODER_CTX_new_for_pkey(pkey, selection, "DER", "type-specific", nullptr);
  unsigned char* data = nullptr;
  size_t len = 0;
  if (!ctx || !OSSL_ENCODER_to_data(ctx, &data, &len)) throw std::runtime_error("DER encoding");
  Bytes out(data, data + len);
  OPENSSL_free(data);
  OSSL_ENCODER_CTX_free(ctx);
  return out;
}

Bytes bnParam(EVP_PKEY* pkey, const char* name) {
  BIGNUM* bn = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey, name, &bn)) throw std::runtime_error(name);
  // Leading zero bytes are not kept, so the size follows the value and not the key length.
  Bytes out(BN_num_bytes(bn));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

// The caller owns the result and must free it.
BIGNUM* bn(const Bytes& b) { return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr); }

}  // namespace

KeyPair generate(int bits) {
  EVP_PKEY* pkey = EVP_RSA_gen(bits);
  if (!pkey) throw std::runtime_error("RSA key generation");
  KeyPair k;
  k.publicDer = encode(pkey, EVP_PKEY_PUBLIC_KEY);
  k.privateDer = encode(pkey, EVP_PKEY_KEYPAIR);
  k.n = bnParam(pkey, OSSL_PKEY_PARAM_RSA_N);
  k.e = bnParam(pkey, OSSL_PKEY_PARAM_RSA_E);
  k.d = bnParam(pkey, OSSL_PKEY_PARAM_RSA_D);
  EVP_PKEY_free(pkey);
  return k;
}

std::string toHex(const Bytes& b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// A trailing odd digit is dropped: "41424" gives 0x41 0x42. Text that is not hex makes stoi throw.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string configText(const KeyPair& k, unsigned rotation) {
  return "rotation = " + std::to_string(rotation) + "\npublic_key = " + toHex(k.publicDer) +
         "\nprivate_key = " + toHex(k.privateDer) + "\n";
}

shopcipher::CipherConfig config(const KeyPair& k, unsigned rotation) {
  auto cfg = shopcipher::parseConfig(configText(k, rotation));
  if (!cfg) throw std::runtime_error("setting rejected");
  return *cfg;
}

Bytes rotateWordsLeft(Bytes b, unsigned rotation) {
  rotation &= 15;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    unsigned w = b[i] | b[i + 1] << 8;
    // With bytes 01 80 the word is 0x8001; rotating by 1 gives 0x0003, stored as 03 00. For
    // rotation 0 the right shift by 16 yields zero because the word is held in a wider type.
    w = ((w << rotation) | (w >> (16 - rotation))) & 0xFFFF;
    b[i] = w & 0xFF;
    b[i + 1] = w >> 8;
  }
  return b;
}

Bytes modExp(const Bytes& block, const Bytes& exponent, const Bytes& n) {
  BIGNUM *m = bn(block), *x = bn(exponent), *mod = bn(n), *r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  Bytes out;
  // RSA is defined only for a block below the modulus; otherwise the result stays empty.
  if (BN_cmp(m, mod) < 0) {
    BN_mod_exp(r, m, x, mod, ctx);
    out.resize(64);
    // Padding keeps leading zeros, so the result has 64 bytes even for a small number.
    BN_bn2binpad(r, out.data(), 64);
  }
  BN_CTX_free(ctx);
  BN_free(m);
  BN_free(x);
  BN_free(mod);
  BN_free(r);
  return out;
}

std::string cipherText(const KeyPair& k, const Bytes& block, unsigned rotation) {
  std::string hex = toHex(rotateWordsLeft(modExp(block, k.e, k.n), rotation));
  for (char& c : hex) c = static_cast<char>(toupper(c));
  return hex;
}

std::string opensslMd5Hex(const std::string& bytes, int from, int to) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  // The range counts bytes, two digits each: 4 to 12 gives 16 digits.
  for (int i = from; i < to; i++) {
    s += digits[md[i] >> 4];
    s += digits[md[i] & 15];
  }
  return s;
}

}  // namespace testkeys
