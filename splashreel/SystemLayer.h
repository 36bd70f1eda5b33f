// What the boot animation asks of the system directly: the monotonic clock,
// sleeping, and the files at its fixed paths.
//
// A host build resolves fixed paths beneath $ZORVI_ROOT (refusing all of them
// when it is unset or "/"); only a device build opens the paths themselves.
#pragma once

#include <stdint.h>

#include <string>

#include "zorvi/android/utils.h"

namespace android {

class Clock {
 public:
  virtual ~Clock();
  virtual nsecs_t now() = 0;  // monotonic
  // Sleeps until the absolute monotonic time; 0, or the error (EINTR) that
  // cut the sleep short.
  virtual int sleepUntil(nsecs_t deadline) = 0;
  virtual void sleepUs(uint64_t us) = 0;

  static Clock& system();
};

// The path to open for a fixed path of the device; "" when there is none.
std::string fixedPath(const char* path);

}  // namespace android
