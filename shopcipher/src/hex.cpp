/*
 * Converts between bytes, hexadecimal digits and NUL-terminated text in buffers the caller
 * provides. The two single-digit functions carry the mapping and the buffer functions loop over
 * them. Buffer functions return 0 on success and a negative code otherwise, with -1 for a null
 * pointer.
 */
#include "hex.h"

#include <cstring>

namespace shopcipher {

char valueToHexCh(int v) {
  if (v >= 0 && v <= 9) return static_cast<char>('0' + v);
  if (v >= 10 && v <= 15) return static_cast<char>('A' + v - 10);
  return 0;
}

int ascillToValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The whole alphabet is mapped, not just hex digits: 'a' gives 97 - 87 = 10 but 'g' gives 16, so
  // callers that want hex must also refuse values above 15.
  if (c >= 'a' && c <= 'z') return c - 87;
  if (c >= 'A' && c <= 'Z') return c - 55;
  return -1;
}

int ucharToHex(const unsigned char* bytes, char* out, int n) {
  if (!bytes || !out) return -1;
  for (int i = 0; i < n; i++) {
    out[2 * i] = valueToHexCh(bytes[i] >> 4);
    out[2 * i + 1] = valueToHexCh(bytes[i] & 0x0F);
  }
  // With n at or below zero only the terminator is written; otherwise out needs 2 * n + 1 bytes.
  out[n > 0 ? 2 * n : 0] = '\0';
  return 0;
}

int hexToUChar(const char* text, unsigned char* out, int n) {
  if (!text || !out) return -1;
  for (int i = 0; i < n; i++)
    out[i] = static_cast<unsigned char>(ascillToValue(text[2 * i]) * 16 +
                                        ascillToValue(text[2 * i + 1]));
  return 0;
}

int strToHex(const char* text, char* out) {
  if (!text || !out) return -1;
  if (!*text) return -2;
  return ucharToHex(reinterpret_cast<const unsigned char*>(text), out,
                    static_cast<int>(std::strlen(text)));
}

int hexToStr(const char* text, char* out) {
  if (!text || !out) return -1;
  size_t len = std::strlen(text);
  if (len % 2) return -2;
  size_t i = 0;
  for (; i < len; i += 2) {
    int hi = ascillToValue(text[i]), lo = ascillToValue(text[i + 1]);
    if (hi < 0 || hi > 15 || lo < 0 || lo > 15) {
      // The pairs decoded before the bad digit stay in out as terminated text.
      out[i / 2] = '\0';
      return -3;
    }
    out[i / 2] = static_cast<char>(hi * 16 + lo);
  }
  out[i / 2] = '\0';
  return 0;
}

int strToUChar(const char* text, unsigned char* out) {
  if (!text || !out) return -1;
  if (!*text) return -2;
  std::memcpy(out, text, std::strlen(text) + 1);
  return 0;
}

int ucharToStr(const unsigned char* bytes, char* out, int n) {
  if (!bytes || !out) return -1;
  int i = 0;
  for (; i < n && bytes[i]; i++) out[i] = static_cast<char>(bytes[i]);
  out[i] = '\0';
  return 0;
}

}  // namespace shopcipher
