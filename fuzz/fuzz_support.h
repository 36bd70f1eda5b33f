// What the fuzz targets share: a private folder for inputs that the code under
// test reads from a file.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zorvi_fuzz {

// A folder of this process, made once, kept for the run and removed at a
// normal exit (every replay and every fuzzing run would otherwise leave one).
inline const std::string& scratch() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvi-fuzz-XXXXXX";
    if (!mkdtemp(&tmpl[0])) abort();
    return tmpl;
  }();
  static const bool cleaned = [] {
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  (void)cleaned;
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
