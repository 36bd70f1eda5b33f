// The stream file and the decoder set-up: records fed to the decoder, the
// file's edge cases, and streams or decoders the player cannot use.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "PeekStream.h"
#include "peek_test_support.h"

using namespace android;
using peek_test::Le32;
using peek_test::PlayerTest;
using peek_test::Stream;

namespace {

// Polls for something the playback thread does without telling anyone; a
// guard of ten seconds, not a measure of time.
template <typename Pred>
bool WaitUntil(Pred pred) {
  for (int i = 0; i < 10000; i++) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look, so that a change during the final sleep still counts.
  return pred();
}

// Raw rates from 1 to 999 are multiplied by 1000, so 25 becomes 25000. Results above 30000 and
// rates of zero or less become 30000: 999 would give 999000 and falls back. INT32_MIN is included
// because it cannot be multiplied within 32 bits.
TEST(PeekStream, RateNormalisation) {
  struct Case {
    int32_t raw, rate;
  } cases[] = {{25, 25000},   {999, 30000},  {1, 1000},      {1000, 1000}, {30000, 30000},
               {30001, 30000}, {0, 30000},   {-5, 30000},    {INT32_MIN, 30000},
               {12345, 12345}};
  for (auto& c : cases) EXPECT_EQ(PeekNormaliseRate(c.raw), c.rate) << c.raw;
  // The top byte has its high bit set, which checks that the value is assembled as unsigned.
  const uint8_t bytes[] = {0x30, 0x75, 0x00, 0x80};
  EXPECT_EQ(PeekLe32(bytes), 0x80007530u);
}

// Every test runs once with the source given as a path and once as a descriptor, as both must feed
// the decoder the same records.
class StreamTest : public PlayerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void feed(const std::string& bytes) {
    if (GetParam())
      useStreamDescriptor(bytes);
    else
      useStream(bytes);
  }
};

std::vector<std::string> Prefix(const std::vector<std::string>& v, size_t n) {
  // A list shorter than n is returned whole, so it fails the comparison instead of being read past
  // its end.
  return std::vector<std::string>(v.begin(), v.begin() + std::min(n, v.size()));
}

TEST_P(StreamTest, RecordsReachTheDecoder) {
  const std::string A = "frame-A", B = "frame-B", C = "frame-C";
  const std::string big(100, 'x');
  // A zero-length record is submitted but yields no picture, so shown is shorter than fed there. A
  // cut-off tail just ends the pass, and playback loops. A record that cannot fit resets the
  // decoder and restarts from the first record, so the C after the 100-byte record is never
  // reached. In the last case three 25-byte frames total 75 bytes, so the third must cross the end
  // of the 64-byte ring.
  struct Case {
    const char* name;
    int ringBytes;  // 0: the configured size
    std::string stream;
    std::vector<std::string> fed;    // first records submitted
    std::vector<std::string> shown;  // first pictures queued, by their first bytes
    bool resets;
  } cases[] = {
      {"loop", 0, Stream(30000, {A, B, C}), {A, B, C, A}, {A, B, C, A}, false},
      {"zero-length record", 0, Stream(30000, {A, "", B}), {A, "", B, A}, {A, B, A}, false},
      {"length cut short at the end", 0, Stream(30000, {A, B}, std::string("\x05\x00", 2)), {A, B, A}, {A, B, A},
       false},
      {"frame cut short at the end", 0, Stream(30000, {A, B}, Le32(50) + "12345"), {A, B, A},
       {A, B, A}, false},
      {"record larger than the ring", 64, Stream(30000, {A, big, C}), {A, A, A}, {A, A, A}, true},
      {"length beyond any buffer", 0, Stream(30000, {A}, Le32(0xfffffff0) + "zz"), {A, A, A},
       {A, A, A}, true},
      {"record across the ring's end", 64,
       Stream(30000, {std::string(25, 'a'), std::string(25, 'b'), std::string(25, 'c')}),
       {std::string(25, 'a'), std::string(25, 'b'), std::string(25, 'c')},
       {"aaaaaaa", "bbbbbbb", "ccccccc"}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Set after SetUp has reset the fake and before startPlaying lets the thread create its
    // decoder.
    framedec_fake::SetStreamBufferSize(c.ringBytes);
    feed(c.stream);
    startPlaying();
    ASSERT_TRUE(producer->waitQueued(c.shown.size()));
    // Joins the playback thread, so the recorded calls and pictures no longer grow while they are
    // compared.
    destroyPlayer();
    // Playback loops until it is destroyed, so the total varies and only the beginning is fixed.
    EXPECT_EQ(Prefix(framedec_fake::Submitted(), c.fed.size()), c.fed);
    std::vector<std::string> shown;
    for (auto& q : producer->queued()) shown.push_back(q.pixels.substr(0, 7));
    EXPECT_EQ(Prefix(shown, c.shown.size()), c.shown);
    EXPECT_EQ(!framedec_fake::CallsStartingWith("ResetVideoDecoder").empty(), c.resets);
    // A length such as 0xfffffff0 is -16 when read as a signed number; no request may reach the
    // decoder with a negative size.
    for (auto& r : framedec_fake::CallsStartingWith("RequestVideoStreamBuffer"))
      EXPECT_EQ(r.find("RequestVideoStreamBuffer -"), std::string::npos) << r;
    TearDown();
  }
}

TEST_P(StreamTest, StreamWithoutAPlayableRecordWaitsForStop) {
  struct Case {
    const char* name;
    int ringBytes;
    std::string stream;
  } cases[] = {
      {"no records", 0, Stream(30000, {})},
      {"only a record larger than the ring", 64, Stream(30000, {std::string(100, 'x')})},
      {"only a record cut short", 0, Stream(30000, {}, Le32(20) + "abc")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    framedec_fake::SetStreamBufferSize(c.ringBytes);
    feed(c.stream);
    startPlaying();
    // The thread comes back to the stop flag between attempts, and rests.
    ASSERT_TRUE(system.waitSleeps(10000, 3));
    // A stream with nothing to show does not end the thread, so it takes a stop to have the
    // decoder destroyed.
    EXPECT_EQ(player->stop(), OK);
    EXPECT_TRUE(framedec_fake::WaitForCalls("DestroyVideoDecoder", 1));
    // At most one rewind and one retry between rests.
    size_t rests = 0;
    for (int64_t us : system.sleeps()) rests += us == 10000;
    EXPECT_LE(framedec_fake::CallsStartingWith("DecodeVideoStream").size(), 3 * (rests + 1));
    EXPECT_TRUE(framedec_fake::Submitted().empty());
    EXPECT_TRUE(producer->queued().empty());
    TearDown();
  }
}

// The fourth picture is frame-A of the second pass. The count restarts with the loop, so one frame
// at one second each gives position 1; a running count would give 4.
TEST_P(StreamTest, LoopRestartsTheFrameCountAtTheSameRate) {
  // One frame a second: the position is the frame count.
  feed(Stream(1, {"frame-A", "frame-B", "frame-C"}));
  producer->onQueued([&](size_t n) {
    if (n == 4) player->pause();
  });
  startPlaying();
  ASSERT_TRUE(producer->waitQueued(4));
  // Waits for the thread to rest in pause, so the position is read after the fourth frame has been
  // counted.
  ASSERT_TRUE(system.waitSleeps(10000, 1));
  int position = -1;
  EXPECT_EQ(player->getCurrentPosition(&position), OK);
  EXPECT_EQ(position, 1);
}

TEST_P(StreamTest, StreamOrDecoderThatCannotBeUsed) {
  const std::string good = Stream(30000, {"frame-A"});
  struct Case {
    const char* name;
    std::string stream;  // empty: no source given
    bool createFails;
    int initializeResult;
    // The lists show the order of set-up: the header is read first, so a bad or absent source
    // leaves no decoder calls. Only then is a decoder created, and one that refuses to initialize
    // is still destroyed.
    std::vector<std::string> calls;
    std::string log;
  } cases[] = {
      {"rate cut short", "PEEK\x01\x02", false, 0, {}, ""},
      {"header cut short", "PE", false, 0, {}, ""},
      {"no source", "", false, 0, {}, ""},
      {"no decoder", good, true, 0, {"CreateVideoDecoder -> null"}, ""},
      {"decoder refuses the stream", good, false, -1,
       {"CreateVideoDecoder",
        "InitializeVideoDecoder format=277 sub=0 tag=0 rate=30000 duration=33 aspect=1000 "
        "config +32=0x4 +40=0x1 +52=0x20000 +72=0x10 -> -1",
        "DestroyVideoDecoder pictures out=0"},
       "E/: <peekplayer:414>: \33[40;31minitialize video decoder fail.\33[0m"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    framedec_fake::SetCreateFails(c.createFails);
    framedec_fake::SetInitializeResult(c.initializeResult);
    if (!c.stream.empty()) feed(c.stream);
    // start() succeeds in all these cases, because the failure is found later on the playback
    // thread.
    startPlaying();
    // The thread ends by itself and gives the source back.
    EXPECT_TRUE(WaitUntil([&] {
      return framedec_fake::Calls() == c.calls && peek_test::OpenDescriptors() == descriptorsBefore;
    }));
    // Repeats the comparison from the wait so that a timeout prints both lists.
    EXPECT_EQ(framedec_fake::Calls(), c.calls);
    auto log = logLines();
    EXPECT_EQ(log.empty() ? "" : log[0], c.log);
    EXPECT_TRUE(producer->dequeues().empty());
    TearDown();
  }
  // A missing file is the same failure.
  SetUp();
  // The path is accepted although no such file exists; the file is not opened until playback.
  ASSERT_EQ(player->setDataSource(root.path("missing.peek").c_str(), nullptr), OK);
  startPlaying();
  // Joining the thread first makes the empty call list final and not just early.
  destroyPlayer();
  EXPECT_TRUE(framedec_fake::Calls().empty());
}

// The suffix names the source, as in Source/StreamTest.RecordsReachTheDecoder/Path, so a failure
// tells which way of opening was used.
INSTANTIATE_TEST_SUITE_P(Source, StreamTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Descriptor" : "Path";
                         });

}  // namespace
