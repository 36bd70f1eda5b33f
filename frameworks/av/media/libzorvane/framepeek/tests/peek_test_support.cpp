/*
 * Gives the player tests a controlled clock, stream bytes, an event recorder and a fixture that
 * checks for leaks. A sleep on the playback thread advances the fake clock, is recorded, runs the
 * test's hook and wakes waiting test code. SetUp counts open descriptors before it creates the
 * player, and TearDown compares with that count after destroying it.
 */
#include "peek_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace peek_test {

void FakeSystem::sleepUs(int64_t us) {
  std::function<void(int64_t, size_t)> hook;
  size_t n;
  {
    std::lock_guard<std::mutex> g(mLock);
    mSleeps.push_back(us);
    n = mSleeps.size();
    if (us > 0) mNow += us;
    hook = mOnSleep;
  }
  mChanged.notify_all();
  // Runs on a copy and without mLock: a hook may call sleeps() or onSleep(), which take the same
  // non-recursive mutex and would deadlock.
  if (hook) hook(us, n);
  {
    std::lock_guard<std::mutex> g(mLock);
    mSleepsDone++;
  }
  mChanged.notify_all();
  usleep(100);
}

int FakeSystem::startThread(pthread_t* thread, void* (*body)(void*), void* arg) {
  if (int e = mStartError.load()) return e;
  size_t before;
  {
    std::lock_guard<std::mutex> g(mLock);
    // Sampled before the thread exists, so a first sleep that ends before the wait below begins
    // still counts.
    before = mSleepsDone;
  }
  int e = PeekSystem::startThread(thread, body, arg);
  if (e == 0 && mHoldStart) {
    std::unique_lock<std::mutex> g(mLock);
    mChanged.wait_for(g, std::chrono::seconds(10), [&] { return mSleepsDone > before; });
  }
  return e;
}

void FakeSystem::onSleep(std::function<void(int64_t, size_t)> fn) {
  std::lock_guard<std::mutex> g(mLock);
  mOnSleep = std::move(fn);
}

std::vector<int64_t> FakeSystem::sleeps() {
  std::lock_guard<std::mutex> g(mLock);
  return mSleeps;
}

size_t FakeSystem::sleepCount() {
  std::lock_guard<std::mutex> g(mLock);
  return mSleeps.size();
}

bool FakeSystem::waitSleeps(int64_t us, size_t count, size_t after) {
  std::unique_lock<std::mutex> g(mLock);
  return mChanged.wait_for(g, std::chrono::seconds(10), [&] {
    size_t n = 0;
    // Skipping the first `after` entries keeps earlier sleeps of the same length from satisfying
    // the wait.
    for (size_t i = after; i < mSleeps.size(); i++)
      if (mSleeps[i] == us) n++;
    return n >= count;
  });
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  // Lowest byte first: 30000 is 0x7530 and becomes 30 75 00 00.
  for (int i = 0; i < 4; i++) s[i] = char(v >> (8 * i));
  return s;
}

std::string Stream(int32_t rate, const std::vector<std::string>& frames, const std::string& tail) {
  std::string s = "PEEK" + Le32(uint32_t(rate));
  for (auto& f : frames) s += Le32(uint32_t(f.size())) + f;
  return s + tail;
}

void Listener::notify(void* cookie, int msg, int ext1, int ext2, const android::Parcel*) {
  auto* l = static_cast<Listener*>(cookie);
  std::lock_guard<std::mutex> g(l->mLock);
  l->mEvents.push_back(Event{msg, ext1, ext2});
}

std::vector<Event> Listener::events() {
  std::lock_guard<std::mutex> g(mLock);
  return mEvents;
}

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (struct dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  // With three descriptors open before the call, the listing shows four and the result is 3.
  return n - 1;  // the directory's own descriptor
}

void PlayerTest::SetUp() {
  framedec_fake::Reset();
  android::gui_testing::Reset();
  // Before any thread runs: the log reads this setting on every call.
  setenv("ZORVI_LOG_FILE", root.path("log").c_str(), 1);
  descriptorsBefore = OpenDescriptors();
  producer = new zorvi_test::RecordingProducer;
  peek = new android::PeekPlayer;
  peek->setSystem(&system);
  player = peek;
  player->setNotifyCallback(&listener, Listener::notify);
}

void PlayerTest::TearDown() {
  // Comes before the checks because a running playback thread may still own a decoder and an open
  // source. It does no harm when the test has already destroyed the player.
  destroyPlayer();
  EXPECT_EQ(framedec_fake::LiveDecoders(), 0);
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "a descriptor was left open";
}

void PlayerTest::useStream(const std::string& bytes) {
  root.write("thumb.peek", bytes);
  ASSERT_EQ(player->setDataSource(root.path("thumb.peek").c_str(), nullptr), android::OK);
}

void PlayerTest::useStreamDescriptor(const std::string& bytes) {
  root.write("thumb.peek", bytes);
  int fd = open(root.path("thumb.peek").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(player->setDataSource(fd, 0, int64_t(bytes.size())), android::OK);
  close(fd);
}

void PlayerTest::startPlaying() {
  ASSERT_EQ(player->setVideoSurfaceTexture(producer), android::OK);
  ASSERT_EQ(player->prepare(), android::OK);
  ASSERT_EQ(player->start(), android::OK);
}

void PlayerTest::destroyPlayer() {
  // Both pointers refer to one object, so clearing just one would keep the player and its thread
  // alive.
  player.clear();
  peek.clear();
}

std::vector<std::string> PlayerTest::logLines() {
  std::vector<std::string> lines;
  if (!root.exists("log")) return lines;
  std::istringstream in(root.read("log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace peek_test
