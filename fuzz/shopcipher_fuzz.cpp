// shopcipher's setting file and its hexadecimal helpers: the first byte picks
// which, the rest is the text.
#include <string.h>

#include <string>
#include <vector>

#include "config.h"
#include "hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    shopcipher::parseConfig(text);
    return 0;
  }
  // As the callers use them: NUL-terminated text, outputs sized from it.
  const char* s = text.c_str();
  size_t n = strlen(s);
  std::vector<char> out(2 * n + 1);
  std::vector<unsigned char> bytes(n / 2 + 1);
  shopcipher::hexToStr(s, out.data());
  shopcipher::strToHex(s, out.data());
  shopcipher::hexToUChar(s, bytes.data(), int(n / 2));
  shopcipher::ucharToHex(bytes.data(), out.data(), int(n / 2));
  shopcipher::ucharToStr(reinterpret_cast<const unsigned char*>(s), out.data(), int(n));
  return 0;
}
