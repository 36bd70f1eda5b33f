/*
 * Keeps media time as a stored value plus the clock time since a start mark, scaled by the speed.
 * SetSpeed, Stop and Pause add the elapsed part to the stored value and move the mark, so time
 * already passed keeps its old speed. The methods that read the clock hold mLock, while GetSpeed
 * and GetStatus read atomics without it.
 */
#include "AvTimer.h"

namespace android {

AvTimer::AvTimer(PeekSystem* system)
    : mSystem(system), mSpeed(1000), mMediaTime(-1), mStatus(kStopped), mStartTime(),
      mCurrentTime() {}

AvTimer::~AvTimer() {}

int64_t AvTimer::elapsedLocked() {
  int64_t now = mSystem->nowUs();
  mCurrentTime.tv_sec = now / 1000000;
  mCurrentTime.tv_usec = now % 1000000;
  return (int64_t(mCurrentTime.tv_sec) - mStartTime.tv_sec) * 1000000 +
         (int64_t(mCurrentTime.tv_usec) - mStartTime.tv_usec);
}

// The start time becomes the current time just read.
void AvTimer::restartLocked() { mStartTime = mCurrentTime; }

int AvTimer::SetTime(int64_t us) {
  Mutex::Autolock l(mLock);
  elapsedLocked();
  mMediaTime = us;
  restartLocked();
  return 0;
}

// Time passes for the media only while the timer runs.
int AvTimer::SetSpeed(int speed) {
  Mutex::Autolock l(mLock);
  int64_t elapsed = elapsedLocked();
  // At speed 500, 2,000,000 us since the mark add 1,000,000 us.
  if (mStatus == kRunning) mMediaTime += elapsed * mSpeed / 1000;
  restartLocked();
  mSpeed = speed;
  return 0;
}

int AvTimer::Start() {
  Mutex::Autolock l(mLock);
  mStatus = kRunning;
  // The mark moves to now, so time spent stopped or paused is not counted.
  elapsedLocked();
  restartLocked();
  return 0;
}

int AvTimer::Stop() {
  Mutex::Autolock l(mLock);
  int64_t elapsed = elapsedLocked();
  if (mStatus == kRunning) mMediaTime += elapsed * mSpeed / 1000;
  restartLocked();
  mStatus = kStopped;
  return 0;
}

int AvTimer::Pause() {
  Mutex::Autolock l(mLock);
  if (mStatus != kRunning) return 0;
  mMediaTime += elapsedLocked() * mSpeed / 1000;
  restartLocked();
  mStatus = kPaused;
  return 0;
}

int AvTimer::GetSpeed() { return mSpeed; }

int64_t AvTimer::GetTime() {
  Mutex::Autolock l(mLock);
  int64_t elapsed = elapsedLocked();
  if (mStatus != kRunning) return mMediaTime;
  return mMediaTime + elapsed * mSpeed / 1000;
}

int AvTimer::GetStatus() { return mStatus; }

}  // namespace android
