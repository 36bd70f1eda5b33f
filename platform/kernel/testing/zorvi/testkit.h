// Test support for the device utilities: a temporary root for the host kernel
// layer, a runner for the real binaries, and an ELF check.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorvi_test {

// A fresh directory that stands for "/", removed with everything in it.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  std::string path(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes a file beneath the root, creating its directories.
  void write(const std::string& rel, const std::string& content) const;
  void mkdir(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  std::string read(const std::string& rel) const;
  // Lines of record/events, the host kernel layer's log of actions.
  std::vector<std::string> events() const;

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs a program with exactly the given environment.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env);

// True when the ELF file has a PT_INTERP header (it is dynamically linked).
// Fails the calling test when the file is not a readable ELF file.
bool has_program_interpreter(const std::string& path, std::string* error);

std::string read_file(const std::string& path);

}  // namespace zorvi_test
