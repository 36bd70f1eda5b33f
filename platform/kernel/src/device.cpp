// Device build of the kernel layer: the real calls.
#include "zorvi/kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <time.h>
#include <unistd.h>

namespace zkernel {

namespace {
// Negative until klog_init succeeds; klog_write drops each line while it is.
int g_klog_fd = -1;
int g_klog_level = 3;
}  // namespace

FILE* open_file(const char* path, const char* mode) { return fopen(path, mode); }
size_t write_file(const void* data, size_t size, size_t count, FILE* f) { return fwrite(data, size, count, f); }
size_t read_file(void* data, size_t size, size_t count, FILE* f) { return fread(data, size, count, f); }
int flush_file(FILE* f) { return fflush(f); }
// fsync covers only what stdio has already passed to the kernel, so flush_file has to come first.
int sync_file(FILE* f) { return fsync(fileno(f)); }
int close_file(FILE* f) { return fclose(f); }

DIR* open_dir(const char* path) { return opendir(path); }

int open_device(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int device_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int close_device(int fd) { return ::close(fd); }

void sync_filesystems() { ::sync(); }

void sleep_ms(unsigned ms) {
  // 1500 ms becomes 1 s and 500000000 ns, which keeps the nanoseconds below one second as
  // nanosleep requires.
  struct timespec t = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in t, so the loop sleeps only the remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int reboot_system(uint32_t how) { return ::reboot(int(how)); }

void klog_init() {
  // A repeated call keeps the open descriptor, and a call after a failed open tries again.
  if (g_klog_fd < 0) g_klog_fd = ::open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
}

void klog_set_level(int level) { g_klog_level = level; }

void klog_write(int level, const char* fmt, ...) {
  if (level > g_klog_level || g_klog_fd < 0) return;
  char line[512];
  // /dev/kmsg reads the level from this prefix, which must go out in the same write as the text.
  int head = snprintf(line, sizeof line, "<%d>", level);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line + head, sizeof line - size_t(head), fmt, ap);
  va_end(ap);
  ssize_t n = ::write(g_klog_fd, line, strlen(line));
  (void)n;
}

}  // namespace zkernel
