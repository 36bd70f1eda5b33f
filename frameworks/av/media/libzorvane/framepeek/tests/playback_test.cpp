// The playback thread: pictures into the window, pacing, window failures,
// pause and stop.
#include <unistd.h>

#include "framedec/poolglue.h"
#include "peek_test_support.h"

using namespace android;
using framedec_fake::ChromaFor;
using framedec_fake::LumaFor;
using peek_test::PlayerTest;
using peek_test::Stream;
using zorvi_test::RecordingProducer;

namespace {

const std::vector<std::string> kFrames = {"frame-A", "frame-B", "frame-C"};

// The YV12 bytes the player must leave in a buffer for this frame.
std::string Shown(const std::string& frame, int w, int h) {
  return LumaFor(frame, w, h) + ChromaFor(frame, w, h);
}

// Which frame each queued buffer shows, by its first bytes.
std::vector<std::string> ShownFrames(const std::vector<RecordingProducer::Queued>& q) {
  std::vector<std::string> r;
  for (auto& b : q) r.push_back(b.pixels.substr(0, 7));
  return r;
}

TEST_F(PlayerTest, PicturesReachTheWindowInALoop) {
  useStream(Stream(30000, kFrames));
  startPlaying();
  ASSERT_TRUE(producer->waitQueued(5));
  destroyPlayer();

  auto calls = framedec_fake::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "CreateVideoDecoder");
  EXPECT_EQ(calls[1],
            "InitializeVideoDecoder format=277 sub=0 tag=0 rate=30000 duration=33 aspect=1000 "
            "config +32=0x4 +40=0x1 +52=0x20000 +72=0x10 -> 0");
  EXPECT_EQ(calls.back(), "DestroyVideoDecoder pictures out=0");
  EXPECT_TRUE(framedec_fake::CallsStartingWith("ResetVideoDecoder").empty());
  auto fed = framedec_fake::Submitted();
  ASSERT_GE(fed.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(fed.begin(), fed.begin() + 5),
            (std::vector<std::string>{"frame-A", "frame-B", "frame-C", "frame-A", "frame-B"}));

  auto q = producer->queued();
  ASSERT_GE(q.size(), 5u);
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE("buffer " + std::to_string(i));
    EXPECT_EQ(q[i].width, 32);
    EXPECT_EQ(q[i].height, 16);
    EXPECT_EQ(q[i].format, HAL_PIXEL_FORMAT_YV12);
    EXPECT_EQ(q[i].pixels.substr(0, 768), Shown(kFrames[i % 3], 32, 16));
    EXPECT_EQ(q[i].scalingMode, NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW);
    EXPECT_EQ(q[i].transform, 0);
    EXPECT_FALSE(q[i].hadFence);
    EXPECT_FALSE(q[i].wasLocked);
  }
  for (auto& d : producer->dequeues())
    EXPECT_EQ(d, (RecordingProducer::Dequeue{32, 16, HAL_PIXEL_FORMAT_YV12, 0x2130}));
  auto locks = gui_testing::Locks();
  ASSERT_FALSE(locks.empty());
  EXPECT_EQ(locks[0].usage, GRALLOC_USAGE_SW_WRITE_OFTEN);
  EXPECT_EQ(locks[0].right, 32);
  EXPECT_EQ(locks[0].bottom, 16);
  EXPECT_EQ(producer->outstanding(), 0);
  EXPECT_EQ(PoolGlueBlocksInUse(), 0u);
}

TEST_F(PlayerTest, BufferGeometryIsAlignedAndTheCopyIsThePicture) {
  framedec_fake::SetPictureSize(30, 13);
  useStream(Stream(30000, kFrames));
  startPlaying();
  ASSERT_TRUE(producer->waitQueued(2));
  destroyPlayer();
  EXPECT_EQ(producer->dequeues()[0], (RecordingProducer::Dequeue{32, 16, HAL_PIXEL_FORMAT_YV12, 0x2130}));
  auto q = producer->queued();
  // 30 x 13 luma bytes, then 195 bytes of chroma; the rest of the buffer untouched.
  std::string expected = Shown("frame-B", 30, 13);
  EXPECT_EQ(q[1].pixels.substr(0, expected.size()), expected);
  EXPECT_EQ(q[1].pixels.substr(expected.size()), std::string(q[1].pixels.size() - expected.size(), '\0'));
  auto locks = gui_testing::Locks();
  EXPECT_EQ(locks[0].right, 30);
  EXPECT_EQ(locks[0].bottom, 13);
}

TEST_F(PlayerTest, FrameTimeFollowsTheStreamRate) {
  struct Case {
    int32_t rate;
    int64_t frameUs;
    const char* decoderRate;
  } cases[] = {
      {25, 40000, "rate=25000 duration=40 "},
      {25000, 40000, "rate=25000 duration=40 "},
      {0, 33333, "rate=30000 duration=33 "},
      {50000, 33333, "rate=30000 duration=33 "},
      {500, 33333, "rate=30000 duration=33 "},
      {-5, 33333, "rate=30000 duration=33 "},
      {1000, 1000000, "rate=1000 duration=1000 "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate));
    SetUp();
    useStream(Stream(c.rate, {"f1", "f2", "f3", "f4", "f5", "f6"}));
    size_t mark = system.sleepCount();
    startPlaying();
    ASSERT_TRUE(producer->waitQueued(4));
    destroyPlayer();
    // The first picture is due at once, each further one a frame time later.
    auto sleeps = system.sleeps();
    ASSERT_GE(sleeps.size(), mark + 3);
    EXPECT_EQ(std::vector<int64_t>(sleeps.begin() + mark, sleeps.begin() + mark + 3),
              std::vector<int64_t>(3, c.frameUs));
    EXPECT_NE(framedec_fake::Calls()[1].find(c.decoderRate), std::string::npos)
        << framedec_fake::Calls()[1];
    TearDown();
  }
}

TEST_F(PlayerTest, LatePictureRebasesTheTimer) {
  std::vector<std::string> frames;
  for (int i = 0; i < 20; i++) frames.push_back("late" + std::to_string(i));
  useStream(Stream(30000, frames));
  std::vector<int64_t> sleepsAtFive;
  producer->onQueued([&](size_t n) {
    if (n == 3) system.advance(500000);  // half a second passes after the third picture
    if (n == 5) sleepsAtFive = system.sleeps();
  });
  startPlaying();
  ASSERT_TRUE(producer->waitQueued(5));
  destroyPlayer();
  // Pictures 2 and 3 waited; 4 was late, showed at once and re-based the
  // timer, so 5 waited its frame time again instead of counting as late too.
  EXPECT_EQ(sleepsAtFive, (std::vector<int64_t>{33333, 33333, 33333}));
}

TEST_F(PlayerTest, WindowFailuresAreRetried) {
  useStream(Stream(30000, kFrames));
  producer->failDequeues(2, -19);
  producer->failFences(1);
  gui_testing::FailLocks(1, NO_MEMORY);
  // Taken on the playback thread: the destructor may yet cancel a picture
  // held for its time, which is not a failure being retried.
  std::vector<RecordingProducer::Cancelled> cancels;
  producer->onQueued([&](size_t n) {
    if (n == 3) cancels = producer->cancels();
  });
  startPlaying();
  ASSERT_TRUE(producer->waitQueued(3));
  destroyPlayer();

  // No picture was lost or repeated on the way.
  auto shown = ShownFrames(producer->queued());
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
            (std::vector<std::string>{"frame-A", "frame-B", "frame-C"}));
  ASSERT_EQ(cancels.size(), 2u);
  EXPECT_TRUE(cancels[0].hadFence);   // the fence failure hands the fence back
  EXPECT_FALSE(cancels[1].hadFence);  // the lock failure
  auto log = logLines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "D/: <peekplayer:549>: Surface::dequeueBuffer returned error -19");
  EXPECT_EQ(log[1], "D/: <peekplayer:549>: Surface::dequeueBuffer returned error -19");
  EXPECT_EQ(log[2], "D/: <peekplayer:568>: fence->wait returned error -32");
  auto sleeps = system.sleeps();
  ASSERT_GE(sleeps.size(), 4u);
  EXPECT_EQ(std::vector<int64_t>(sleeps.begin(), sleeps.begin() + 4),
            (std::vector<int64_t>{5000, 5000, 5000, 5000}));
}

TEST_F(PlayerTest, PauseHoldsThePicturesAndStartResumes) {
  useStream(Stream(30000, kFrames));
  producer->onQueued([&](size_t n) {
    if (n == 2) player->pause();
  });
  startPlaying();
  ASSERT_TRUE(producer->waitQueued(2));
  size_t mark = system.sleepCount();
  ASSERT_TRUE(system.waitSleeps(10000, 3, mark));
  EXPECT_EQ(producer->queued().size(), 2u);
  EXPECT_EQ(player->start(), OK);
  EXPECT_TRUE(player->isPlaying());
  ASSERT_TRUE(producer->waitQueued(4));
  EXPECT_EQ(ShownFrames(producer->queued())[2], "frame-C");
}

TEST_F(PlayerTest, StopEndsTheThreadWithoutJoiningIt) {
  useStream(Stream(30000, kFrames));
  // Stop while the second picture waits for its time: it goes back unshown.
  // The stop comes before start has returned, as from a second binder thread.
  system.onSleep([&](int64_t us, size_t) {
    if (us == 33333) player->stop();
  });
  system.returnFromStartAfterFirstSleep();
  startPlaying();
  ASSERT_TRUE(framedec_fake::WaitForCalls("DestroyVideoDecoder", 1));
  EXPECT_EQ(peek->getMeidaPlayerState(), 0);
  EXPECT_EQ(producer->queued().size(), 1u);
  EXPECT_EQ(producer->cancels().size(), 1u);
  EXPECT_EQ(producer->outstanding(), 0);
  EXPECT_EQ(listener.events(), (std::vector<peek_test::Event>{{MEDIA_PLAYBACK_COMPLETE, 0, 0}}));
  // Start after the end joins the ended thread and plays again.
  system.onSleep(nullptr);
  EXPECT_EQ(player->start(), OK);
  EXPECT_TRUE(player->isPlaying());
  ASSERT_TRUE(producer->waitQueued(3));
  EXPECT_EQ(framedec_fake::CallsStartingWith("CreateVideoDecoder").size(), 2u);
  destroyPlayer();
}

TEST_F(PlayerTest, StartRightAfterStopPlaysAgain) {
  useStream(Stream(30000, kFrames));
  startPlaying();
  ASSERT_TRUE(producer->waitQueued(2));
  EXPECT_EQ(player->stop(), OK);
  // The old thread may not have seen its stop flag yet: start must not
  // hand the new state to a thread about to end.
  EXPECT_EQ(player->start(), OK);
  size_t before = producer->queued().size();
  ASSERT_TRUE(producer->waitQueued(before + 3));
  EXPECT_TRUE(player->isPlaying());
  destroyPlayer();
  EXPECT_EQ(framedec_fake::CallsStartingWith("DestroyVideoDecoder").size(), 2u);
}

TEST_F(PlayerTest, PausedPlayerStopsAtOnce) {
  useStream(Stream(30000, kFrames));
  ASSERT_EQ(player->setVideoSurfaceTexture(producer), OK);
  ASSERT_EQ(player->start(), OK);
  ASSERT_EQ(player->pause(), OK);
  ASSERT_TRUE(system.waitSleeps(10000, 2));
  EXPECT_EQ(player->stop(), OK);
  EXPECT_TRUE(framedec_fake::WaitForCalls("DestroyVideoDecoder", 1));
}

TEST_F(PlayerTest, WindowSetDuringPlaybackIsSetUpToo) {
  useStream(Stream(30000, kFrames));
  // No window (a null producer clears it): the thread waits for one.
  ASSERT_EQ(player->setVideoSurfaceTexture(nullptr), OK);
  ASSERT_EQ(player->start(), OK);
  ASSERT_TRUE(system.waitSleeps(5000, 2));
  EXPECT_EQ(producer->dequeues().size(), 0u);
  ASSERT_EQ(player->setVideoSurfaceTexture(producer), OK);
  ASSERT_TRUE(producer->waitQueued(2));

  sp<RecordingProducer> second = new RecordingProducer;
  ASSERT_EQ(player->setVideoSurfaceTexture(second), OK);
  ASSERT_TRUE(second->waitQueued(2));
  destroyPlayer();
  for (auto& d : second->dequeues())
    EXPECT_EQ(d, (RecordingProducer::Dequeue{32, 16, HAL_PIXEL_FORMAT_YV12, 0x2130}));
  auto q = second->queued();
  std::string frame = q[0].pixels.substr(0, 7);
  EXPECT_EQ(q[0].pixels, Shown(frame, 32, 16)) << frame;
  EXPECT_EQ(producer->outstanding(), 0);
}

TEST_F(PlayerTest, LargerPictureIsCutToTheBuffer) {
  // The buffers are set up for 32 x 16; the second picture is 64 x 32.
  useStream(Stream(30000, {"@32x16:first", "@64x32:second"}));
  startPlaying();
  ASSERT_TRUE(producer->waitQueued(2));
  destroyPlayer();
  auto q = producer->queued();
  EXPECT_TRUE(q[1].guardIntact);
  EXPECT_EQ(q[1].pixels, LumaFor("@64x32:second", 64, 32).substr(0, 768));
  auto locks = gui_testing::Locks();
  EXPECT_EQ(locks[1].right, 32);
  EXPECT_EQ(locks[1].bottom, 16);
}

}  // namespace
