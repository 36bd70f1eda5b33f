/*
 * Exercises the thread life cycle, the binder calls and the path helpers of String8. The binder
 * tests start with host::reset because the call log and the service settings are shared by the
 * whole process.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "zorvi/android/binder.h"
#include "zorvi/android/host.h"
#include "zorvi/android/utils.h"

using namespace android;

namespace {

// Counts what the Thread base calls and lets a test choose when the loop ends. The flag behind
// destroyed is written by the destructor, so it has to outlive the last reference.
struct Worker : public Thread {
  status_t ready = NO_ERROR;
  int loops = 0, stopAt = 3, firstRefs = 0;
  bool requestAt2 = false;
  std::atomic<bool>* destroyed;
  explicit Worker(std::atomic<bool>* d) : destroyed(d) {}
  ~Worker() override { *destroyed = true; }
  void onFirstRef() override { ++firstRefs; }
  status_t readyToRun() override { return ready; }
  bool threadLoop() override {
    ++loops;
    // The second pass still returns true when stopAt is 3, so a count of 2 proves that the exit
    // request ended the loop.
    if (requestAt2 && loops == 2) requestExit();
    return loops < stopAt;
  }
};

TEST(Thread, RunsLoopUntilFalseOrExitPending) {
  struct Case {
    status_t ready;
    bool requestAt2;
    int loops;
  } cases[] = {{NO_ERROR, false, 3}, {NO_ERROR, true, 2}, {NO_INIT, false, 0}};
  // A failing readyToRun keeps threadLoop from running at all, yet run and join still report
  // NO_ERROR.
  for (const Case& c : cases) {
    std::atomic<bool> destroyed{false};
    sp<Worker> w = new Worker(&destroyed);
    w->ready = c.ready;
    w->requestAt2 = c.requestAt2;
    // The first strong reference has already triggered onFirstRef, before the thread is started.
    EXPECT_EQ(w->firstRefs, 1);
    ASSERT_EQ(w->run("worker", PRIORITY_DISPLAY), NO_ERROR);
    ASSERT_EQ(w->join(), NO_ERROR);
    EXPECT_FALSE(w->isRunning());
    EXPECT_EQ(w->loops, c.loops);
  }
}

TEST(Binder, JoinThreadPoolReturnsOnceTheProcessIsStopped) {
  host::reset();
  IPCThreadState::self()->stopProcess();
  IPCThreadState::self()->joinThreadPool();  // returns at once
  auto calls = host::calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], "binder joinThreadPool returns");
}

TEST(Binder, MediaPlayerServiceCanBePublishedLate) {
  host::reset();
  // Two lookups fail and the third succeeds.
  host::setMediaPlayerPublishedAfter(2);
  sp<IServiceManager> sm = defaultServiceManager();
  EXPECT_FALSE(sm->checkService(String8("media.player")));
  EXPECT_FALSE(sm->checkService(String8("media.player")));
  EXPECT_TRUE(sm->checkService(String8("media.player")));
}

TEST(String8, PathLeafAndDirectory) {
  EXPECT_STREQ(String8("a/b/c.png").getPathLeaf().string(), "c.png");
  EXPECT_STREQ(String8("a/b/c.png").getPathDir().string(), "a/b");
  EXPECT_STREQ(String8("c.png").getPathDir().string(), "");
  EXPECT_STREQ(String8("a/").getPathLeaf().string(), "");
}

}  // namespace
