// The player's media timer: media time advancing with the clock at a speed
// (1000 = real time) while running.
#pragma once

#include <stdint.h>
#include <sys/time.h>

#include <atomic>

#include "PeekSystem.h"
#include "mediaservice/utils.h"

namespace android {

class __attribute__((visibility("default"))) AvTimer {
 public:
  enum { kStopped = 0, kRunning = 1, kPaused = 2 };

  explicit AvTimer(PeekSystem* system = PeekSystem::standard());
  virtual ~AvTimer();
  virtual int SetTime(int64_t us);
  virtual int SetSpeed(int speed);
  virtual int Start();
  virtual int Stop();
  virtual int Pause();
  virtual int GetSpeed();
  virtual int64_t GetTime();
  virtual int GetStatus();

 private:
  // Reads the clock into the current time; microseconds since the start time.
  int64_t elapsedLocked();
  void restartLocked();

  PeekSystem* mSystem;
  std::atomic<int> mSpeed;  // read without the lock by GetSpeed
  int64_t mMediaTime;
  std::atomic<int> mStatus;  // and by GetStatus
  struct timeval mStartTime;
  struct timeval mCurrentTime;
  Mutex mLock;
};

}  // namespace android
