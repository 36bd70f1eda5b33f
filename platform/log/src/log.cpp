/*
 * Turns each message into one line and appends it to the file that ZORVI_LOG_FILE names at the
 * time of the call; the print call expands its format and passes the text to the write call.
 */
#include "zorvi/log.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  const char* file = getenv("ZORVI_LOG_FILE");
  if (!file || !*file) return 0;
  // Indexed by priority, so ANDROID_LOG_ERROR, which is 6, gives 'E'.
  static const char kLetters[] = "??VDIWEF";
  char letter = prio >= 0 && prio < 8 ? kLetters[prio] : '?';
  std::string line = std::string(1, letter) + "/" + (tag ? tag : "") + ": " + (text ? text : "");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  line += '\n';
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // One write per line keeps lines whole when several processes log.
  ssize_t n = write(fd, line.data(), line.size());
  close(fd);
  return n == ssize_t(line.size()) ? int(n) : -1;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to 1023 characters.
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return __android_log_write(prio, tag, text);
}
