/*
 * Runs the decoder's C calls on the host and checks results, ring space, picture lifetime and the
 * call log. The fixture gives a test a fresh, initialised decoder and, once it is destroyed,
 * expects no block or decoder left. feed() plays the client's write side (request, copy, submit)
 * and show() its read side (take, check, return), with DecodeVideoStream turning one into the
 * other. The set-up test stands outside the fixture because it needs creation and initialisation
 * to fail first.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "framedec/fake.h"
#include "framedec/framedec.h"
#include "framedec/poolglue.h"

namespace {

class HostDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    framedec_fake::Reset();
    d = CreateVideoDecoder();
    ASSERT_NE(d, nullptr);
    FdStreamInfo info{};
    FdConfig config{};
    // Word 13 (the "+52" of the log: 13 * 4 bytes) sets the ring size. 64 bytes make wrapping and
    // a full ring easy to reach.
    config.auWord[13] = 64;
    ASSERT_EQ(InitializeVideoDecoder(d, &info, &config), 0);
  }
  void TearDown() override {
    DestroyVideoDecoder(d);
    // Counted after the destroy, so whatever it leaves behind fails the test that leaked it.
    EXPECT_EQ(PoolGlueBlocksInUse(), 0u);
    EXPECT_EQ(framedec_fake::LiveDecoders(), 0);
  }

  // Writes one frame the way a client must: into the space handed out.
  int feed(const std::string& frame) {
    char *p0, *p1;
    int s0, s1;
    // -100 and -101 are this helper's own codes: request refused, or too little space handed out.
    if (RequestVideoStreamBuffer(d, int(frame.size()), &p0, &s0, &p1, &s1, 0) != 0) return -100;
    if (s0 + s1 < int(frame.size())) return -101;
    // With 14+50 bytes handed out, a 25-byte frame puts 14 at p0 and the other 11 at p1.
    size_t first = std::min(frame.size(), size_t(s0));
    memcpy(p0, frame.data(), first);
    if (first < frame.size()) memcpy(p1, frame.data() + first, frame.size() - first);
    FdStreamData data{};
    // Only the start and the total length are passed, even when the bytes wrap.
    data.pData = p0;
    data.iLength = int(frame.size());
    data.i64Pts = data.i64Second = -1;
    data.bFirstPart = data.bLastPart = 1;
    return SubmitVideoStreamData(d, &data, 0);
  }

  // Takes the next ready picture and sums it up as its first six luma bytes and its size, e.g.
  // "frame0/32x16"; "none" when nothing is ready.
  std::string show() {
    FdPicture* p = RequestPicture(d, 0);
    if (!p) return "none";
    std::string r = std::string(p->pLuma, 6) + "/" + std::to_string(p->iWidth) + "x" +
                    std::to_string(p->iHeight);
    // Chroma repeats the frame inverted, from the same start as luma.
    for (int i = 0; i < p->iWidth * p->iHeight / 2; i++)
      if (char(~p->pLuma[i]) != p->pChroma[i]) return "chroma differs at " + std::to_string(i);
    EXPECT_EQ(ReturnPicture(d, p), 0);
    return r;
  }

  FdDecoder* d = nullptr;
};

TEST_F(HostDecoder, FramesBecomePicturesAcrossTheRingEnd) {
  // 64-byte ring: the third 25-byte frame wraps to the start.
  for (const char* f : {"aaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbb", "ccccccccccccccccccccccccc"}) {
    ASSERT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_NEEDS_DATA);
    ASSERT_EQ(feed(f), 0);
    ASSERT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_FRAME_DONE);
    ASSERT_EQ(ValidPictureNum(d, 0), 1);
    EXPECT_EQ(show(), std::string(6, f[0]) + "/32x16");
  }
  EXPECT_EQ(framedec_fake::Submitted().size(), 3u);
  // The third frame starts at offset 50. Both earlier frames are decoded, so all 64 bytes are
  // free: 14 up to the end and 50 from the start.
  EXPECT_EQ(framedec_fake::CallsStartingWith("RequestVideoStreamBuffer").back(),
            "RequestVideoStreamBuffer 25 -> 0 (14+50)");
}

TEST_F(HostDecoder, SpaceLimitsAndPictureLimit) {
  char *p0, *p1;
  int s0, s1;
  // What is free is handed out even when it is less than asked for.
  EXPECT_EQ(RequestVideoStreamBuffer(d, 100, &p0, &s0, &p1, &s1, 0), 0);
  EXPECT_EQ(s0 + s1, 64);
  // Data that does not start at the write position is refused.
  FdStreamData bad{};
  bad.pData = p0 + 1;
  bad.iLength = 1;
  EXPECT_EQ(SubmitVideoStreamData(d, &bad, 0), -1);

  for (int i = 0; i < 5; i++) ASSERT_EQ(feed("frame" + std::to_string(i)), 0);
  for (int i = 0; i < 4; i++) ASSERT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_FRAME_DONE);
  // Four pictures are ready and none has been returned, so the fifth frame stays in the stream
  // until show() gives one back.
  EXPECT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_NO_PICTURE_BUFFER);
  EXPECT_EQ(show(), "frame0/32x16");
  EXPECT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_FRAME_DONE);
  EXPECT_EQ(ValidPictureNum(d, 0), 4);
  // Reset drops the ready pictures and the stream.
  ResetVideoDecoder(d);
  EXPECT_EQ(ValidPictureNum(d, 0), 0);
  EXPECT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_NEEDS_DATA);
  EXPECT_EQ(RequestVideoStreamBuffer(d, 1, &p0, &s0, &p1, &s1, 0), 0);
  // One piece of 64 means the write position is back at the start as well.
  EXPECT_EQ(s0, 64);
}

TEST_F(HostDecoder, PictureSizeEmptyFramesAndScripts) {
  ASSERT_EQ(feed("@48x20:x"), 0);
  ASSERT_EQ(feed(""), 0);
  ASSERT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_FRAME_DONE);
  ASSERT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_FRAME_DONE);
  // The empty frame counts as decoded but yields no picture: two frames done, one picture.
  EXPECT_EQ(ValidPictureNum(d, 0), 1);
  // Looking at the next picture does not take it; show() below still gets it.
  FdPicture* next = NextPictureInfo(d, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->iWidth, 48);
  EXPECT_EQ(show(), "@48x20/48x20");
  EXPECT_EQ(NextPictureInfo(d, 0), nullptr);

  // Scripted results are used up one per call; the third decode gets the fake's own answer again.
  framedec_fake::ScriptDecodeResults({-3, 4});
  framedec_fake::ScriptRequestBufferResults({-7});
  EXPECT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), -3);
  EXPECT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), 4);
  EXPECT_EQ(DecodeVideoStream(d, 0, 0, 0, 0), FD_DECODE_NEEDS_DATA);
  char *p0, *p1;
  int s0, s1;
  EXPECT_EQ(RequestVideoStreamBuffer(d, 1, &p0, &s0, &p1, &s1, 0), -7);
  EXPECT_EQ(p0, nullptr);
  FdPicture stranger{};
  EXPECT_EQ(ReturnPicture(d, &stranger), -1);
}

TEST(HostDecoderSetUp, InjectedFailuresAndTheLog) {
  framedec_fake::Reset();
  framedec_fake::SetCreateFails(true);
  EXPECT_EQ(CreateVideoDecoder(), nullptr);
  framedec_fake::SetCreateFails(false);
  FdDecoder* d = CreateVideoDecoder();
  FdStreamInfo info{};
  info.iCodecFormat = 277;
  info.iFrameRate = 25000;
  FdConfig config{};
  config.auWord[13] = 0x20000;
  framedec_fake::SetInitializeResult(-5);
  EXPECT_EQ(InitializeVideoDecoder(d, &info, &config), -5);
  framedec_fake::SetInitializeResult(0);
  // The failed attempt above does not count as the one initialisation, so this one succeeds.
  EXPECT_EQ(InitializeVideoDecoder(d, &info, &config), 0);
  // A decoder is initialised once.
  EXPECT_EQ(InitializeVideoDecoder(d, &info, &config), -1);
  DestroyVideoDecoder(d);
  EXPECT_EQ(framedec_fake::Calls(),
            (std::vector<std::string>{
                "CreateVideoDecoder -> null",
                "CreateVideoDecoder",
                "InitializeVideoDecoder format=277 sub=0 tag=0 rate=25000 duration=0 aspect=0 config +52=0x20000 -> -5",
                "InitializeVideoDecoder format=277 sub=0 tag=0 rate=25000 duration=0 aspect=0 config +52=0x20000 -> 0",
                "InitializeVideoDecoder format=277 sub=0 tag=0 rate=25000 duration=0 aspect=0 config +52=0x20000 -> -1",
                "DestroyVideoDecoder pictures out=0",
            }));
  EXPECT_EQ(PoolGlueBlocksInUse(), 0u);
}

}  // namespace
