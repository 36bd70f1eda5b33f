// Host build of the kernel layer: nothing here reaches the machine's own
// devices, /proc or reboot(2). Fixed paths resolve beneath ZORVI_ROOT and may
// not leave it; actions are appended to <root>/record/events.
#include "host_internal.h"
#include "zorvi/kernel.h"
#include "zorvi/kernel_host.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zkernel {
namespace {

struct Fault {
  std::string op;
  unsigned nth;  // 0: every call
};

// One instance serves the whole process. Both device maps are keyed by the real descriptor that
// open_device returned, and their entries are added and removed together.
struct State {
  bool loaded = false;
  // Not cleared by reset(), so the refusal message is printed once per process.
  bool warned = false;
  std::string root;
  std::vector<Fault> faults;
  std::map<std::string, unsigned> calls;
  std::map<int, std::unique_ptr<host::FakeDevice>> devices;
  std::map<int, std::string> device_paths;
  int klog_level = 3;
};

// reset() must use this accessor: state() calls reset() while nothing is loaded, so going through
// state() there would recurse without end.
State& raw_state() {
  static State s;
  return s;
}

State& state() {
  State& s = raw_state();
  if (!s.loaded) host::reset();
  return s;
}

// Returns an empty string on failure, with errno left by realpath.
std::string canonical(const std::string& p) {
  char buf[PATH_MAX];
  if (!realpath(p.c_str(), buf)) return std::string();
  return buf;
}

bool refused() {
  State& s = state();
  if (!s.root.empty()) return false;
  if (!s.warned) {
    fprintf(stderr, "zorvi-kernel: ZORVI_ROOT is not a usable directory; refusing every kernel call\n");
    s.warned = true;
  }
  errno = EPERM;
  return true;
}

// The separator check keeps siblings out: with the root /tmp/a, /tmp/a/x is accepted but /tmp/ab
// is not.
bool within_root(const std::string& real) {
  const std::string& r = state().root;
  return real == r ||
         (real.size() > r.size() && real.compare(0, r.size(), r) == 0 && real[r.size()] == '/');
}

// Maps a fixed absolute path beneath the root. The parent is resolved and
// must stay beneath it; the last component is then opened with O_NOFOLLOW.
bool resolve(const char* fixed, std::string& out) {
  if (refused()) return false;
  if (!fixed || fixed[0] != '/') {
    errno = EINVAL;
    return false;
  }
  // With the root /tmp/r, "/dev/x" becomes /tmp/r/dev/x, which is split into the parent /tmp/r/dev
  // and the base x. Only the parent goes through realpath, so a file that does not exist yet can
  // still be created.
  std::string joined = state().root + fixed;
  while (joined.back() == '/') joined.pop_back();
  size_t slash = joined.rfind('/');
  std::string base = joined.substr(slash + 1);
  std::string parent = canonical(joined.substr(0, slash));
  if (parent.empty()) return false;  // errno from realpath
  // The parent is compared after its links are resolved, so a linked directory that leads out of
  // the root is caught. The base is never resolved, which is why "." and ".." are turned away by
  // name.
  if (!within_root(parent) || base == ".." || base == "." || joined.size() <= state().root.size()) {
    errno = EACCES;
    return false;
  }
  out = parent + "/" + base;
  return true;
}

int open_flags(const char* mode) {
  int flags;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
  }
  // Only the access bits change: "w+" still creates and truncates, and "r+" still needs an
  // existing file.
  if (strchr(mode, '+')) flags = (flags & ~O_ACCMODE) | O_RDWR;
  return flags;
}

// Only plain files and directories beneath the root are ever opened.
int open_beneath(const char* fixed, int flags, bool directory) {
  std::string real;
  if (!resolve(fixed, real)) return -1;
  int fd = ::open(real.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | (directory ? O_DIRECTORY : 0), 0644);
  if (fd < 0) return -1;
  struct stat st;
  // open(2) accepts a directory for reading, so the type is checked on the open descriptor.
  bool ok = fstat(fd, &st) == 0 && (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
  if (!ok) {
    int e = (!directory && S_ISDIR(st.st_mode)) ? EISDIR : EPERM;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  return text;
}

}  // namespace

namespace host {

// Descriptors are closed before the maps forget them. The root is emptied before the environment
// is read, so an unusable ZORVI_ROOT leaves the layer refusing calls rather than using the
// previous root.
void reset() {
  State& s = raw_state();
  for (auto& d : s.devices) ::close(d.first);
  s.devices.clear();
  s.device_paths.clear();
  s.calls.clear();
  s.faults.clear();
  s.klog_level = 3;
  s.root.clear();
  s.loaded = true;
  const char* r = getenv("ZORVI_ROOT");
  if (r && r[0] == '/') {
    std::string real = canonical(r);
    struct stat st;
    // The comparison uses the resolved path, so a link to "/" is refused as well.
    if (!real.empty() && real != "/" && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      s.root = real;
  }
  if (const char* f = getenv("ZORVI_KERNEL_FAULTS")) {
    std::string list = f;
    size_t pos = 0;
    while (pos < list.size()) {
      size_t end = list.find(',', pos);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(pos, end - pos);
      size_t hash = item.find('#');
      // "write#2,fsync" gives {write, 2} and {fsync, 0}: the second write fails, and each fsync
      // does.
      if (hash == std::string::npos)
        s.faults.push_back({item, 0});
      else
        s.faults.push_back({item.substr(0, hash), unsigned(strtoul(item.c_str() + hash + 1, nullptr, 10))});
      pos = end + 1;
    }
  }
}

std::string root() { return state().root; }

std::string record_path(const char* name) {
  if (state().root.empty()) return std::string();
  return state().root + "/record/" + name;
}

static void append(const char* name, const void* data, size_t size) {
  std::string path = record_path(name);
  if (path.empty()) return;
  // Runs on each append and normally fails because the directory exists, which changes errno.
  // Callers that report an errno must set or save it around recording.
  mkdir((state().root + "/record").c_str(), 0755);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  ssize_t n = ::write(fd, data, size);
  (void)n;
  ::close(fd);
}

void record(const std::string& line) {
  std::string l = line + "\n";
  append("events", l.data(), l.size());
}

void record_bytes(const char* name, const void* data, size_t size) { append(name, data, size); }

bool fault(const char* op) {
  State& s = state();
  // Counted even when no fault names the op, so op#n means the n-th call since the last reset.
  // Each op has its own count.
  unsigned n = ++s.calls[op];
  for (const Fault& f : s.faults) {
    if (f.op == op && (f.nth == 0 || f.nth == n)) {
      errno = EIO;
      return true;
    }
  }
  return false;
}

}  // namespace host

FILE* open_file(const char* path, const char* mode) {
  // Recorded before the checks, so failed opens appear in the events too.
  host::record(std::string("open ") + (path ? path : "(null)") + " " + (mode ? mode : "(null)"));
  if (!mode || open_flags(mode) < 0) {
    errno = EINVAL;
    return nullptr;
  }
  // A refused open returns before fault() and does not use up a count for open#n.
  if (refused() || host::fault("open")) return nullptr;
  int fd = open_beneath(path, open_flags(mode), false);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  // fdopen takes over the descriptor only when it succeeds.
  if (!f) ::close(fd);
  return f;
}

size_t write_file(const void* data, size_t size, size_t count, FILE* f) {
  if (host::fault("write")) return 0;
  return fwrite(data, size, count, f);
}

size_t read_file(void* data, size_t size, size_t count, FILE* f) {
  if (host::fault("read")) return 0;
  size_t n = fread(data, size, count, f);
  // Tested only after at least one item was read, so corrupt#n counts successful reads and the
  // first byte is valid. Flipping all its bits turns 0x41 into 0xBE.
  if (n > 0 && size > 0 && host::fault("corrupt")) static_cast<unsigned char*>(data)[0] ^= 0xff;
  return n;
}

int flush_file(FILE* f) {
  if (host::fault("flush")) return EOF;
  return fflush(f);
}

int sync_file(FILE* f) {
  host::record("fsync");
  if (host::fault("fsync")) return -1;
  return fsync(fileno(f));
}

int close_file(FILE* f) {
  // The stream is still closed, so an injected failure leaks no descriptor. errno is set again
  // because fclose may change it.
  if (host::fault("close")) {
    fclose(f);
    errno = EIO;
    return EOF;
  }
  return fclose(f);
}

DIR* open_dir(const char* path) {
  host::record(std::string("opendir ") + (path ? path : "(null)"));
  int fd = open_beneath(path, O_RDONLY, true);
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  if (!d) ::close(fd);
  return d;
}

int open_device(const char* path, int flags) {
  host::record(std::string("open_device ") + (path ? path : "(null)"));
  // The node is a plain file holding the script, so it is opened read-only whatever flags the
  // caller gave.
  int fd = open_beneath(path, O_RDONLY, false);
  if (fd < 0) return -1;
  State& s = state();
  s.devices[fd].reset(host::make_fake_device(path, read_all(fd)));
  s.device_paths[fd] = path;
  return fd;
}

int device_ioctl(int fd, unsigned long request, void* arg) {
  State& s = state();
  auto it = s.devices.find(fd);
  if (it == s.devices.end()) {
    errno = EBADF;
    return -1;
  }
  int rc = it->second->ioctl(request, arg);
  // Recording changes errno, so the value from the fake is kept for the caller.
  int e = errno;
  char line[64];
  snprintf(line, sizeof line, " 0x%08lx -> %d", request, rc);
  host::record("ioctl " + s.device_paths[fd] + line);
  errno = e;
  return rc;
}

int close_device(int fd) {
  State& s = state();
  // Descriptors that did not come from open_device are left open and reported as EBADF.
  if (s.devices.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  s.device_paths.erase(fd);
  host::record("close_device");
  return ::close(fd);
}

void sync_filesystems() { host::record("sync"); }

void sleep_ms(unsigned ms) { host::record("sleep " + std::to_string(ms)); }

int reboot_system(uint32_t how) {
  if (refused()) return -1;
  // fault() sets EIO; it is replaced by EPERM, the error reboot(2) gives an unprivileged caller.
  if (host::fault("reboot")) {
    errno = EPERM;
    return -1;
  }
  char line[32];
  snprintf(line, sizeof line, "reboot 0x%08x", how);
  // Unlike a successful reboot on a device this returns, so code after the call does run here.
  host::record(line);
  return 0;
}

void klog_init() { host::record("klog_init"); }

void klog_set_level(int level) {
  state().klog_level = level;
  host::record("klog_level " + std::to_string(level));
}

void klog_write(int level, const char* fmt, ...) {
  if (level > state().klog_level) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // Trailing newlines are dropped because record() adds its own, and events are read back one per
  // line.
  std::string line = "kmsg <" + std::to_string(level) + ">" + text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  host::record(line);
}

}  // namespace zkernel
