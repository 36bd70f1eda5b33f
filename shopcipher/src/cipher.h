// Internal operations of libshopcipher.
#pragma once

#include <cstddef>

#include <jni.h>

#include "config.h"

namespace shopcipher {

constexpr size_t kBufSize = 256;
constexpr size_t kBlockSize = 64;    // one RSA block of a 512-bit key
constexpr size_t kDigestLen = 16;
constexpr jsize kMaxDataChars = 128;
constexpr jsize kMaxKeyChars = 32;

// Rotate each 16-bit word (memory order) left / right by `rotation` bits.
void encrypt_data(unsigned char* words, size_t count, unsigned rotation);
void deencrypt_data(unsigned char* words, size_t count, unsigned rotation);

// Printable ASCII in the first (up to) 10 characters.
bool checkStrValid(const char* text);
// Whole text is well-formed modified UTF-8 (what NewStringUTF accepts).
bool isModifiedUtf8(const char* text);

void md5ShortEncrypt(const char* text, char* out);   // 16 chars + NUL
void md5LongEncrypt(const char* text, char* out);    // 32 chars + NUL

// Each returns false on any RSA failure; out is then untouched.
bool encrypt(const CipherConfig& cfg, const unsigned char* plain, char* out);
bool decrypt(const CipherConfig& cfg, const char* hex, unsigned char* out);

enum class Mode { Encrypt, Decrypt };
jstring crypt(JNIEnv* env, jstring data, jstring key, Mode mode, const CipherConfig* cfg);
jstring mencrypt(JNIEnv* env, jstring text);

}  // namespace shopcipher
