// Writes a setting file with a fresh 512-bit key pair: keygen PATH [ROTATION]
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "test_keys.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [ROTATION]\n", argv[0]);
    return 2;
  }
  unsigned rotation = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 5;
  std::ofstream out(argv[1]);
  out << testkeys::configText(testkeys::generate(512), rotation);
  return out.good() ? 0 : 1;
}
