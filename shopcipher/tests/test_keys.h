// Key pairs made at test time with OpenSSL, the setting text that configures
// the library with them, and an RSA model on OpenSSL's big numbers that is
// independent of the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/bn.h>

#include "config.h"

namespace testkeys {

using Bytes = std::vector<unsigned char>;

struct KeyPair {
  Bytes publicDer;   // PKCS#1 RSAPublicKey
  Bytes privateDer;  // PKCS#1 RSAPrivateKey
  Bytes n, e, d;     // big-endian
};

KeyPair generate(int bits = 512);
std::string toHex(const Bytes& b);
std::string configText(const KeyPair& k, unsigned rotation);
shopcipher::CipherConfig config(const KeyPair& k, unsigned rotation);

// Rotation of 16-bit little-endian words, as the device lays them out.
Bytes rotateWordsLeft(Bytes b, unsigned rotation);
Bytes fromHex(const std::string& hex);

// block^exponent mod n as a 64-byte big-endian number; empty when block >= n.
Bytes modExp(const Bytes& block, const Bytes& exponent, const Bytes& n);

// The ciphertext text the protocol gives for a 64-byte block.
std::string cipherText(const KeyPair& k, const Bytes& block, unsigned rotation);

// Uppercase hex of MD5 digest bytes [from, to) computed by OpenSSL.
std::string opensslMd5Hex(const std::string& bytes, int from = 0, int to = 16);

}  // namespace testkeys
