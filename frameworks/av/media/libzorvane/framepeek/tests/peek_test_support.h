// Test support for the thumbnail player: a system without wall time, stream
// files, the player's listener and the platform log.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "PeekPlayer.h"
#include "framedec/fake.h"
#include "mediaservice/gui_testing.h"
#include "mediaservice/recording_producer.h"
#include "zorvi/testkit.h"

namespace peek_test {

// Time moves only when the player sleeps (or the test says so). Each sleep
// yields the processor briefly so the test thread gets to run.
class FakeSystem : public android::PeekSystem {
 public:
  int64_t nowUs() override { return mNow.load(); }
  void sleepUs(int64_t us) override;
  int startThread(pthread_t* thread, void* (*body)(void*), void* arg) override;

  void advance(int64_t us) { mNow += us; }
  void failThreadStart(int error) { mStartError = error; }
  // startThread returns only once the new thread's first sleep (and its
  // hook) is over: the thread runs ahead of the player's start.
  void returnFromStartAfterFirstSleep() { mHoldStart = true; }
  // Called on the sleeping thread after the n-th sleep (from 1) was recorded.
  void onSleep(std::function<void(int64_t us, size_t n)> fn);
  std::vector<int64_t> sleeps();
  // Waits until at least count sleeps of us were recorded after the first
  // `after` sleeps; false after ten seconds (a guard, not a measure).
  bool waitSleeps(int64_t us, size_t count, size_t after = 0);
  size_t sleepCount();

 private:
  std::atomic<int64_t> mNow{1000000};
  std::atomic<int> mStartError{0};
  std::atomic<bool> mHoldStart{false};
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<int64_t> mSleeps;
  size_t mSleepsDone = 0;  // sleeps whose hook has returned
  std::function<void(int64_t, size_t)> mOnSleep;
};

// A stream file's bytes: header, rate, then records. Extra bytes go at the end.
std::string Stream(int32_t rate, const std::vector<std::string>& frames,
                   const std::string& tail = "");
std::string Le32(uint32_t v);

struct Event {
  int msg, ext1, ext2;
  bool operator==(const Event& o) const { return msg == o.msg && ext1 == o.ext1 && ext2 == o.ext2; }
};

class Listener {
 public:
  static void notify(void* cookie, int msg, int ext1, int ext2, const android::Parcel*);
  std::vector<Event> events();

 private:
  std::mutex mLock;
  std::vector<Event> mEvents;
};

int OpenDescriptors();

// A player as the media player service makes one: listener set, a temp
// stream file as source, a producer as video surface, a fake system.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the stream to a temp file and gives its path to the player.
  void useStream(const std::string& bytes);
  // Same through a descriptor; the test's own descriptor is closed again.
  void useStreamDescriptor(const std::string& bytes);
  void startPlaying();
  // Destroys the player, which ends and joins its thread.
  void destroyPlayer();
  std::vector<std::string> logLines();

  zorvi_test::TempRoot root;
  FakeSystem system;
  Listener listener;
  android::sp<zorvi_test::RecordingProducer> producer;
  android::sp<android::PeekPlayer> peek;
  android::sp<android::MediaPlayerBase> player;  // the service's view of it
  int descriptorsBefore = 0;
};

}  // namespace peek_test
