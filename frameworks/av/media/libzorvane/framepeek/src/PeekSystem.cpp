#include "PeekSystem.h"

#include <errno.h>
#include <time.h>

namespace android {

PeekSystem::~PeekSystem() {}

int64_t PeekSystem::nowUs() {
  // A steady clock: setting the wall clock must not stall or hurry the pictures.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void PeekSystem::sleepUs(int64_t us) {
  if (us <= 0) return;
  struct timespec ts = {time_t(us / 1000000), long(us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int PeekSystem::startThread(pthread_t* thread, void* (*body)(void*), void* arg) {
  return pthread_create(thread, nullptr, body, arg);
}

PeekSystem* PeekSystem::standard() {
  static PeekSystem* system = new PeekSystem;
  return system;
}

}  // namespace android
