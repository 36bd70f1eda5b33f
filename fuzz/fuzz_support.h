// What the fuzz targets share: a private folder for inputs that the code under
// test reads from a file.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace zorvi_fuzz {

// A folder of this process, made once and kept for the run.
inline const std::string& scratch() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/zorvi-fuzz-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

// Writes the input to REL under the scratch folder; its full path.
inline std::string writeInput(const std::string& rel, const uint8_t* data, size_t size) {
  std::string path = scratch() + "/" + rel;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  return path;
}

}  // namespace zorvi_fuzz
