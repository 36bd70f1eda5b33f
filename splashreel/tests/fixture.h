// Shared set-up of the boot animation tests: a temporary root with property
// store and log, a clock that only moves when the program sleeps, and a
// recording EGL/GLES layer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SplashReel.h"
#include "zorvi/android_testing.h"
#include "zorvi/gles_recorder.h"
#include "zorvi/testkit.h"

namespace splashreel_test {

class FakeClock : public android::Clock {
 public:
  static constexpr android::nsecs_t kStart = 1000000000LL;

  android::nsecs_t t = kStart;
  // "until <ns>", "until <ns> EINTR", "us <n>", times relative to kStart.
  std::vector<std::string> sleeps;
  int interruptNext = 0;  // sleepUntil calls that return EINTR first

  android::nsecs_t now() override { return t; }
  int sleepUntil(android::nsecs_t deadline) override;
  void sleepUs(uint64_t us) override;
  // Runs fn on the sleeping thread once the clock has passed `when`.
  void at(android::nsecs_t when, std::function<void()> fn);
  // Runs fn at the n-th sleepUs of the given length (1-based).
  void onSleepUs(uint64_t us, int n, std::function<void()> fn);
  void advance(android::nsecs_t to);

 private:
  std::vector<std::pair<android::nsecs_t, std::function<void()>>> events_;
  struct UsEvent {
    uint64_t us;
    int n;
    std::function<void()> fn;
  };
  std::vector<UsEvent> usEvents_;
  std::map<uint64_t, int> usCounts_;
};

class ReelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program's object to the end of its thread.
  void runReel();
  // Creates it and returns at once (the thread may still run).
  android::sp<android::SplashReel> startReel();

  void setProperty(const std::string& key, const std::string& value);
  std::string property(const std::string& key);
  std::vector<std::string> logLines() const;
  bool logHas(const std::string& line) const;
  std::vector<std::string> androidCalls(const std::string& prefix = "") const;
  bool androidHas(const std::string& line) const;
  // Colours of the frames drawn, in order.
  std::vector<uint32_t> drawnPixels() const;

  void writeSettings(const std::vector<std::pair<std::string, const char*>>& rows);
  void writeArchive(const std::string& rel, const std::vector<zorvi_test::ZipItem>& items) {
    root.write(rel, zorvi_test::makeZip(items));
  }

  zorvi_test::TempRoot root;
  FakeClock clock;
  zorvi_test::GlesRecorder gl;
  android::sp<android::SplashReel> reel;  // set while a run is going
};

std::string png(uint32_t rgba, int w = 4, int h = 4,
                zorvi_test::PngKind kind = zorvi_test::PngKind::RGBA);

}  // namespace splashreel_test
