// Hexadecimal and text copy helpers (uppercase output, NUL-terminated text).
#pragma once

namespace shopcipher {

char valueToHexCh(int v);
int ascillToValue(char c);
int ucharToHex(const unsigned char* bytes, char* out, int n);
int hexToUChar(const char* text, unsigned char* out, int n);
int strToHex(const char* text, char* out);
int hexToStr(const char* text, char* out);
int strToUChar(const char* text, unsigned char* out);
int ucharToStr(const unsigned char* bytes, char* out, int n);

}  // namespace shopcipher
