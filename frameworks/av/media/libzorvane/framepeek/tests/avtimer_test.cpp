/*
 * Runs an AvTimer on a fake clock and compares its media time and status with tables of expected
 * values. Each table row moves the clock, applies an optional operation and then reads the timer.
 * One timer lives through a whole table, so a row builds on the state left by the rows above it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AvTimer.h"
#include "peek_test_support.h"

using android::AvTimer;

namespace {

struct Step {
  int64_t advanceUs;  // clock movement before the operation
  std::function<void(AvTimer&)> op;
  int64_t time;       // GetTime afterwards
  int status;
};

void RunSteps(const std::vector<Step>& steps, int64_t startUs = 1000000) {
  peek_test::FakeSystem clock;
  // The fake clock does not begin at zero, so the difference is applied, and it may be negative: a
  // start of 999995 moves the clock back by 5.
  clock.advance(startUs - clock.nowUs());
  AvTimer timer(&clock);
  for (size_t i = 0; i < steps.size(); i++) {
    // The clock moves before the operation, so the operation acts at the new time. A null op only
    // lets time pass.
    clock.advance(steps[i].advanceUs);
    if (steps[i].op) steps[i].op(timer);
    EXPECT_EQ(timer.GetTime(), steps[i].time) << "step " << i;
    EXPECT_EQ(timer.GetStatus(), steps[i].status) << "step " << i;
  }
}

auto SetTime(int64_t t) { return [t](AvTimer& a) { a.SetTime(t); }; }
auto SetSpeed(int s) { return [s](AvTimer& a) { a.SetSpeed(s); }; }
void Start(AvTimer& a) { a.Start(); }
void Stop(AvTimer& a) { a.Stop(); }
void Pause(AvTimer& a) { a.Pause(); }

TEST(AvTimer, ConstructionState) {
  peek_test::FakeSystem clock;
  AvTimer timer(&clock);
  EXPECT_EQ(timer.GetTime(), -1);
  EXPECT_EQ(timer.GetStatus(), AvTimer::kStopped);
  EXPECT_EQ(timer.GetSpeed(), 1000);
}

TEST(AvTimer, MediaTimeFollowsTheClockOnlyWhileRunning) {
  RunSteps({
      {0, SetTime(5000), 5000, AvTimer::kStopped},
      {700, nullptr, 5000, AvTimer::kStopped},
      {0, Start, 5000, AvTimer::kRunning},
      {2000, nullptr, 7000, AvTimer::kRunning},
      {0, SetSpeed(2000), 7000, AvTimer::kRunning},
      {1000, nullptr, 9000, AvTimer::kRunning},
      {0, Pause, 9000, AvTimer::kPaused},
      {5000, Pause, 9000, AvTimer::kPaused},
      {5000, SetSpeed(1000), 9000, AvTimer::kPaused},
      {5000, Stop, 9000, AvTimer::kStopped},
      {5000, Start, 9000, AvTimer::kRunning},
      {1000, Stop, 10000, AvTimer::kStopped},
      {1000, SetTime(-3), -3, AvTimer::kStopped},
  });
}

// At speed 333, 10 microseconds give 3.33, cut to 3; after 1000010 microseconds the media time is
// 333003. Speed -1000 then runs it backwards, 3 microseconds taking it to 333000.
TEST(AvTimer, SpeedsTruncateAndSecondsCarry) {
  // Starts just before a whole second so the microseconds wrap.
  RunSteps({
         {0, SetTime(0), 0, AvTimer::kStopped},
         {0, SetSpeed(333), 0, AvTimer::kStopped},
         {0, Start, 0, AvTimer::kRunning},
         {10, nullptr, 3, AvTimer::kRunning},
         {1000000, nullptr, 333003, AvTimer::kRunning},
         {0, SetSpeed(-1000), 333003, AvTimer::kRunning},
         {3, nullptr, 333000, AvTimer::kRunning},
     },
     999995);
}

// After the jump to 100000 only the next 33333 microseconds count, giving 133333; the 400000
// already elapsed must not be added again.
TEST(AvTimer, SetTimeWhileRunningRebases) {
  RunSteps({
      {0, SetTime(0), 0, AvTimer::kStopped},
      {0, Start, 0, AvTimer::kRunning},
      {400000, SetTime(100000), 100000, AvTimer::kRunning},
      {33333, nullptr, 133333, AvTimer::kRunning},
  });
}

}  // namespace
