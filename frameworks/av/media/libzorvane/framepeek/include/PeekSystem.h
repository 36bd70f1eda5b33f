// What the thumbnail player takes from the system: a steady clock, sleeps and
// its playback thread. Tests plug in their own to run without wall time.
#pragma once

#include <pthread.h>
#include <stdint.h>

namespace android {

class __attribute__((visibility("default"))) PeekSystem {
 public:
  virtual ~PeekSystem();
  // Microseconds of a clock that never steps back.
  virtual int64_t nowUs();
  virtual void sleepUs(int64_t us);
  // pthread_create with default attributes: 0 or an error number. The
  // player joins the thread with pthread_join.
  virtual int startThread(pthread_t* thread, void* (*body)(void*), void* arg);

  static PeekSystem* standard();
};

}  // namespace android
