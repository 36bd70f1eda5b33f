// The player object as the media player service drives it.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "peek_test_support.h"

using namespace android;
using peek_test::Event;
using peek_test::PlayerTest;
using peek_test::Stream;

namespace {

// Atomic because any thread in the process may call strdup while a test changes the flag.
std::atomic<bool> gStrdupFails{false};

}  // namespace

// Stands in for the C library's strdup in this process so a copy can fail.
extern "C" char* strdup(const char* s) noexcept {
  // Fails the way the C library does, with a null result and errno set, so the caller's own error
  // path is exercised.
  if (gStrdupFails) {
    errno = ENOMEM;
    return nullptr;
  }
  size_t n = strlen(s) + 1;
  // The copy comes from malloc, so callers can release it with free as usual.
  char* p = static_cast<char*>(malloc(n));
  if (p) memcpy(p, s, n);
  return p;
}

namespace {

TEST_F(PlayerTest, OperationsWithFixedResults) {
  Parcel request, reply;
  // The calls run while the table is being built, from top to bottom. getDuration replaces 77 with
  // 5000 before command 7 receives the same variable, which is how the later check shows that
  // command 7 did not write to it.
  int out = 77;
  struct Case {
    const char* name;
    status_t result;
    status_t expected;
  } cases[] = {
      {"initCheck", player->initCheck(), OK},
      {"setUID", player->setUID(1013), OK},
      {"setParameter", player->setParameter(1, request), OK},
      {"setVideoSurface", player->setVideoSurface(nullptr), OK},
      {"setLooping", player->setLooping(1), OK},
      {"setScreen", player->setScreen(1), OK},
      {"setDataSource(stream)", player->setDataSource(sp<IStreamSource>()), ERROR_UNSUPPORTED},
      {"getParameter", player->getParameter(1, &reply), ERROR_UNSUPPORTED},
      {"invoke", player->invoke(request, &reply), INVALID_OPERATION},
      {"getDuration", player->getDuration(&out), OK},
      {"generalInterface(7)", player->generalInterface(7, 1, 2, 3, &out), OK},
  };
  for (auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_EQ(out, 5000);  // getDuration; command 7 left it alone
  EXPECT_EQ(player->generalInterface(3, 1, 2, 3, &out), OK);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(player->playerType(), 10);
  EXPECT_EQ(reply.dataSize(), 0u);
  EXPECT_EQ(ERROR_UNSUPPORTED, -1010);
  EXPECT_EQ(INVALID_OPERATION, -38);
}

TEST_F(PlayerTest, MetadataSaysPauseIsAvailable) {
  Parcel records;
  EXPECT_EQ(player->getMetadata(media::Metadata::Filter{}, &records), OK);
  // Writing leaves the parcel's position at the end; without the rewind the loop would read
  // nothing.
  records.setDataPosition(0);
  std::vector<int32_t> words;
  int32_t v;
  while (records.readInt32(&v) == OK) words.push_back(v);
  // The sizes are in bytes and include themselves: 24 covers all six words, 16 the last four.
  EXPECT_EQ(words, (std::vector<int32_t>{24, media::Metadata::kMetaMarker, 16, 1,
                                         media::Metadata::BOOLEAN_VAL, 1}));
}

TEST_F(PlayerTest, StatesAndNotifications) {
  EXPECT_EQ(peek->getMeidaPlayerState(), 0);
  EXPECT_EQ(player->prepare(), OK);
  EXPECT_EQ(peek->getMeidaPlayerState(), 1);
  EXPECT_EQ(player->prepareAsync(), OK);
  // The seek is refused, yet its completion event is still sent, as the list below shows.
  EXPECT_EQ(player->seekTo(1200), ERROR_UNSUPPORTED);
  EXPECT_EQ(player->pause(), OK);
  EXPECT_EQ(peek->getMeidaPlayerState(), 5);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->stop(), OK);  // no thread yet: nothing to end
  EXPECT_EQ(peek->getMeidaPlayerState(), 0);
  EXPECT_EQ(player->reset(), OK);
  // prepare() adds no event; the one MEDIA_PREPARED comes from prepareAsync(). stop() and reset()
  // each report completion, even though nothing was played.
  EXPECT_EQ(listener.events(), (std::vector<Event>{{MEDIA_PREPARED, 0, 0},
                                                   {MEDIA_SEEK_COMPLETE, 0, 0},
                                                   {MEDIA_PLAYBACK_COMPLETE, 0, 0},
                                                   {MEDIA_PLAYBACK_COMPLETE, 0, 0}}));
  // Without a listener the events go nowhere.
  player->setNotifyCallback(nullptr, nullptr);
  EXPECT_EQ(player->seekTo(0), ERROR_UNSUPPORTED);
  EXPECT_EQ(listener.events().size(), 4u);
}

TEST_F(PlayerTest, DataSources) {
  EXPECT_EQ(player->setDataSource(-1, 0, 0), ERROR_UNSUPPORTED);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  EXPECT_EQ(player->setDataSource(fds[0], 100, 200), OK);
  // The player holds a duplicate; a second source replaces the first.
  EXPECT_EQ(player->setDataSource(fds[0], 0, 0), OK);
  close(fds[0]);
  // Two sources were set and the test's own ends are closed, so exactly one duplicate may remain.
  // A count of two would mean that the replaced source was left open.
  EXPECT_EQ(peek_test::OpenDescriptors(), descriptorsBefore + 1);

  EXPECT_EQ(player->setDataSource("/nowhere/a.peek", nullptr), OK);
  // Switched on for a single call, since the replacement strdup serves the whole process.
  gStrdupFails = true;
  EXPECT_EQ(player->setDataSource("/nowhere/b.peek", nullptr), NO_MEMORY);
  gStrdupFails = false;
  EXPECT_EQ(NO_MEMORY, -12);
  destroyPlayer();  // closes the descriptor; TearDown counts
}

TEST_F(PlayerTest, ThreadThatCannotStart) {
  useStream(Stream(30000, {"frame-A"}));
  ASSERT_EQ(player->setVideoSurfaceTexture(producer), OK);
  ASSERT_EQ(player->prepare(), OK);
  // The fake returns this error without creating a thread.
  system.failThreadStart(EAGAIN);
  EXPECT_EQ(player->start(), UNKNOWN_ERROR);
  // start() does not pass EAGAIN on; it reports the general error, whose value is the lowest
  // 32-bit integer.
  EXPECT_EQ(UNKNOWN_ERROR, int32_t(0x80000000));
  EXPECT_EQ(peek->getMeidaPlayerState(), 0);
  EXPECT_FALSE(player->isPlaying());
  // Nothing was left behind: the next start makes the thread.
  system.failThreadStart(0);
  EXPECT_EQ(player->start(), OK);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_TRUE(producer->waitQueued(1));
}

TEST_F(PlayerTest, PositionCountsFramesAtTheStreamRate) {
  struct Case {
    int32_t rate;
    int frames;
    int position;
  } cases[] = {{30000, 90, 2}, {25, 90, 3}, {0, 90, 2}, {1000, 7, 7}};
  for (auto& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate));
    // Each case gets a new player and producer, replacing those the fixture made before the test
    // body. The fake system stays the same, so its clock and its list of sleeps carry over from
    // case to case.
    SetUp();
    std::vector<std::string> frames;
    for (int i = 0; i < 100; i++) frames.push_back("f" + std::to_string(i));
    useStream(Stream(c.rate, frames));
    int position = -1;
    EXPECT_EQ(player->getCurrentPosition(&position), OK);
    EXPECT_EQ(position, 0);
    // Pausing on the playback thread stops it right after this frame.
    producer->onQueued([&](size_t n) {
      if (int(n) == c.frames) player->pause();
    });
    startPlaying();
    ASSERT_TRUE(producer->waitQueued(size_t(c.frames)));
    // The mark leaves out rests recorded by earlier cases. A rest after it shows that the thread
    // has finished the frame and is holding in pause, so the position no longer changes.
    size_t mark = system.sleepCount();
    ASSERT_TRUE(system.waitSleeps(10000, 1, mark));
    EXPECT_EQ(player->getCurrentPosition(&position), OK);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(player->stop(), OK);
    // Stopping sets the position back to zero.
    EXPECT_EQ(player->getCurrentPosition(&position), OK);
    EXPECT_EQ(position, 0);
    TearDown();
  }
}

}  // namespace
