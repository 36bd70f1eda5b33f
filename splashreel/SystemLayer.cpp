/*
 * Implements the clock on CLOCK_MONOTONIC, so that times from now() and deadlines given to
 * sleepUntil share one base, and turns the device's fixed paths into the paths to open.
 */
#include "SystemLayer.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace android {

Clock::~Clock() = default;

namespace {

class SystemClock : public Clock {
 public:
  nsecs_t now() override {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return nsecs_t(t.tv_sec) * 1000000000LL + t.tv_nsec;
  }
  int sleepUntil(nsecs_t deadline) override {
    struct timespec t;
    t.tv_sec = time_t(deadline / 1000000000LL);
    t.tv_nsec = long(deadline % 1000000000LL);
    // clock_nanosleep returns its error directly instead of setting errno.
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  }
  void sleepUs(uint64_t us) override {
    struct timespec t;
    t.tv_sec = time_t(us / 1000000);
    t.tv_nsec = long(us % 1000000) * 1000;
    // An interrupted nanosleep writes the remaining time back into t, so the loop sleeps only for
    // what is left.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& Clock::system() {
  // Never deleted, so the reference stays valid during static destruction.
  static SystemClock* clock = new SystemClock;
  return *clock;
}

std::string fixedPath(const char* path) {
#ifdef ZORVI_DEVICE_BUILD
  return path;
#else
  const char* root = getenv("ZORVI_ROOT");
  if (!root || !*root || strcmp(root, "/") == 0) {
    static bool warned = false;
    if (!warned) {
      fprintf(stderr, "splashreel: ZORVI_ROOT is not set; no file at a fixed path is opened\n");
      warned = true;
    }
    return "";
  }
  return std::string(root) + path;
#endif
}

}  // namespace android
