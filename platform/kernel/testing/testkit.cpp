/*
 * Gives tests a temporary directory tree that is removed with its object, a way to run a program
 * and capture its exit status and output, and a check for a program interpreter in an ELF file.
 * Paths given to the tree are relative to its root, and events() reads back the lines a program
 * recorded beneath it.
 */
#include "zorvi/testkit.h"

#include <elf.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorvi_test {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TempRoot::TempRoot() {
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvi-root-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

static int remove_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

// FTW_DEPTH visits a directory after its contents, when it can be removed. FTW_PHYS removes links
// themselves instead of following them out of the tree.
TempRoot::~TempRoot() { nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void TempRoot::mkdir(const std::string& rel) const {
  std::string p = path_;
  std::istringstream parts(rel);
  std::string part;
  // "a/b" creates a and then a/b. Directories that already exist make mkdir fail harmlessly, and
  // empty parts from doubled slashes are skipped.
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    p += "/" + part;
    ::mkdir(p.c_str(), 0755);
  }
}

void TempRoot::write(const std::string& rel, const std::string& content) const {
  size_t slash = rel.rfind('/');
  if (slash != std::string::npos) mkdir(rel.substr(0, slash));
  std::ofstream out(path(rel), std::ios::binary | std::ios::trunc);
  out << content;
}

bool TempRoot::exists(const std::string& rel) const {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(path(rel).c_str(), &st) == 0;
}

std::string TempRoot::read(const std::string& rel) const { return read_file(path(rel)); }

std::vector<std::string> TempRoot::events() const {
  std::vector<std::string> lines;
  std::istringstream in(read("record/events"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env) {
  RunResult r;
  char out_name[] = "/tmp/zorvi-out-XXXXXX";
  char err_name[] = "/tmp/zorvi-err-XXXXXX";
  int out = mkstemp(out_name);
  int err = mkstemp(err_name);
  // The open descriptors keep the files alive, so nothing is left behind whatever the child does.
  // Files also let the child write any amount while the parent only waits, where a full pipe would
  // block it.
  unlink(out_name);
  unlink(err_name);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> envs;
    // All strings are built before envp takes pointers into them, since a growing vector would
    // move them.
    for (auto& kv : env) envs.push_back(kv.first + "=" + kv.second);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The child sees only the variables in env, and program is not searched for in PATH.
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  auto slurp = [](int fd) {
    std::string s;
    // Parent and child share the file offset, which stands at the end of the child's output.
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    close(fd);
    return s;
  };
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

bool has_program_interpreter(const std::string& path, std::string* error) {
  std::string elf = read_file(path);
  if (elf.size() < EI_NIDENT || memcmp(elf.data(), ELFMAG, SELFMAG) != 0) {
    if (error) *error = "not an ELF file: " + path;
    return false;
  }
  // The arguments only carry the header types, so one body serves both ELF classes.
  auto scan = [&](auto ehdr, auto phdr) -> bool {
    using Ehdr = decltype(ehdr);
    using Phdr = decltype(phdr);
    if (elf.size() < sizeof(Ehdr)) {
      if (error) *error = "short ELF header";
      return false;
    }
    memcpy(&ehdr, elf.data(), sizeof ehdr);
    for (unsigned i = 0; i < ehdr.e_phnum; ++i) {
      size_t off = size_t(ehdr.e_phoff) + size_t(i) * ehdr.e_phentsize;
      if (off + sizeof(Phdr) > elf.size()) {
        if (error) *error = "program header beyond the file";
        return false;
      }
      memcpy(&phdr, elf.data() + off, sizeof phdr);
      if (phdr.p_type == PT_INTERP) return true;
    }
    return false;
  };
  // A false result with an empty error means there is no interpreter; a non-empty error means the
  // file could not be examined.
  if (error) error->clear();
  if (elf[EI_CLASS] == ELFCLASS64) return scan(Elf64_Ehdr{}, Elf64_Phdr{});
  return scan(Elf32_Ehdr{}, Elf32_Phdr{});
}

}  // namespace zorvi_test
