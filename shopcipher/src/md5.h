// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

namespace shopcipher {

struct MD5_CTX {
  uint32_t state[4];    // A, B, C, D
  uint32_t count[2];    // number of bits, modulo 2^64, low word first
  unsigned char buffer[64];
};

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const unsigned char* input, size_t len);
void MD5Final(unsigned char digest[16], MD5_CTX* ctx);

void MD5Transform(uint32_t state[4], const unsigned char block[64]);
void MD5Encode(unsigned char* out, const uint32_t* in, size_t len);
void MD5Decode(uint32_t* out, const unsigned char* in, size_t len);

}  // namespace shopcipher
