/*
 * Plays small zip archives through the whole animation against a recording GL, a fake clock and a
 * temporary file root, then checks what was drawn, uploaded, slept and logged. Images of a single
 * colour identify the frames, so a list of drawn pixels is also the playing order. Exit requests
 * are raised from the swap callback, which ties them to an exact draw. Tests with several cases
 * replace the recorder and reset shared state before each run.
 */
#include <unistd.h>

#include <algorithm>

#include "fixture.h"
#include "zorvi/android/host.h"
#include "zorvi/zvconfig.h"

using zorvi_test::ZipItem;

namespace splashreel_test {
namespace {

const uint32_t RED = 0xff0000ff, GREEN = 0x00ff00ff, BLUE = 0x0000ffff, WHITE = 0xffffffff;
const char* const kSystemZip = "system/media/splashreel.zip";

class ArchiveTest : public ReelTest {
 protected:
  void SetUp() override {
    ReelTest::SetUp();
    // A 4 x 4 animation is centred on this screen at (8 - 4) / 2 = 2 in both directions.
    android::host::setDisplay(8, 8);
  }
  // The property is set from the swap that shows draw n (swap 1 clears).
  void exitAtDraw(int n) {
    // The callback outlives this call, so it takes n by value. It lives in the recorder and has to
    // be set again after gl is replaced.
    gl.onSwap = [this, n](int swap) {
      if (swap == n + 1) setProperty("service.splreel.exit", "1");
      return true;
    };
  }
};

TEST_F(ArchiveTest, PartsPlayInOrderAndUploadFramesOncePerPart) {
  // The entry for a/2.png comes before a/1.png, so RED before GREEN shows that frames are sorted
  // by name. Part a plays twice and part b once, which gives five draws.
  writeArchive(kSystemZip, {{"desc.txt", "4 4 10\np 2 0 a\np 1 3 b\n"},
                            {"a/2.png", png(GREEN)},
                            {"a/1.png", png(RED)},
                            {"b/x.png", png(BLUE)}});
  runReel();

  EXPECT_EQ(drawnPixels(), (std::vector<uint32_t>{RED, GREEN, RED, GREEN, BLUE}));
  for (const auto& d : gl.draws) {
    EXPECT_EQ(std::vector<int>({d.x, d.y, d.w, d.h}), std::vector<int>({2, 2, 4, 4}));
    EXPECT_FALSE(d.blend);
  }
  // Only the two frames of the repeated part get textures of their own, which are reused in the
  // second round and deleted afterwards.
  EXPECT_EQ(gl.callsStartingWith("glGenTextures").size(), 2u);
  EXPECT_EQ(gl.callsStartingWith("glTexImage2D"),
            (std::vector<std::string>{"glTexImage2D 1 0 6408 4 4 6408 5121 1",
                                      "glTexImage2D 2 0 6408 4 4 6408 5121 1",
                                      "glTexImage2D 0 0 6408 4 4 6408 5121 1"}))
      << "the count-1 part uploads into the bound texture 0";
  EXPECT_EQ(gl.callsStartingWith("glDeleteTextures"),
            (std::vector<std::string>{"glDeleteTextures 1", "glDeleteTextures 2"}));
  // The crop starts at row 4 and has height -4, which flips the image: its rows are stored from
  // the top, while GL counts from the bottom.
  EXPECT_EQ(gl.textures[0].crop, (std::vector<GLint>{0, 4, 4, -4}));

  // Each frame clears the four rectangles around the animation, with a scissor.
  ASSERT_EQ(gl.clears.size(), 1u + 5 * 4);
  EXPECT_FALSE(gl.clears[0].scissor);
  for (size_t i = 1; i < gl.clears.size(); ++i) EXPECT_TRUE(gl.clears[i].scissor);

  // 10 fps: a deadline every 100 ms, then the part's pause of 3 frames.
  EXPECT_EQ(clock.sleeps, (std::vector<std::string>{
                              "until 100000000", "until 200000000", "until 300000000",
                              "until 400000000", "until 500000000", "us 300000"}));

  EXPECT_EQ(property("service.splreel.exit"), "0");
  for (const char* c : {"eglMakeCurrent none", "eglDestroyContext", "eglDestroySurface",
                        "eglTerminate"})
    EXPECT_EQ(gl.callsStartingWith(c).size(), 1u) << c;
  EXPECT_TRUE(androidHas("surfacecontrol released SplashReel"));
  EXPECT_TRUE(androidHas("binder stopProcess"));
}

TEST_F(ArchiveTest, FramePacingUsesAbsoluteDeadlines) {
  writeArchive(kSystemZip, {{"desc.txt", "4 4 10\np 1 -5 a\n"},
                            {"a/1.png", png(RED)},
                            {"a/2.png", png(GREEN)},
                            {"a/3.png", png(BLUE)}});
  // Drawing takes 150 ms for the first frame and 30 ms for the second.
  gl.onSwap = [this](int swap) {
    if (swap == 2) clock.advance(clock.t + 150000000);
    if (swap == 3) clock.advance(clock.t + 30000000);
    return true;
  };
  // Cuts the first recorded sleep short. The same deadline then appears twice, because the retry
  // does not compute a new one.
  clock.interruptNext = 1;
  runReel();

  EXPECT_EQ(drawnPixels(), (std::vector<uint32_t>{RED, GREEN, BLUE}));
  // No sleep after the late frame; an interrupted sleep is resumed; a
  // negative pause sleeps not at all.
  EXPECT_EQ(clock.sleeps, (std::vector<std::string>{"until 250000000 EINTR", "until 250000000",
                                                    "until 350000000"}));
}

// Type p stops after the current draw, while type c finishes its repetition. With two frames and
// an exit at draw 3, the first of round two, p ends on RED and c still shows GREEN. A part that
// has not started by then is not played.
TEST_F(ArchiveTest, ExitRules) {
  struct Case {
    const char* what;
    std::string desc;
    int framesA;
    int exitAt;
    bool board8;  // board type 8 until draw 6
    std::vector<uint32_t> drawn;
  } cases[] = {
      {"a part of type c plays all its frames", "c 1 0 a\n", 3, 1, false, {RED, GREEN, BLUE}},
      {"type p, count 0: stops at once", "p 0 0 a\n", 2, 3, false, {RED, GREEN, RED}},
      {"type c, count 0: ends its repetition", "c 0 0 a\n", 2, 3, false, {RED, GREEN, RED, GREEN}},
      {"type p with a count: stops at once", "p 3 0 a\n", 2, 1, false, {RED}},
      {"a later part does not start", "c 1 0 a\np 0 0 b\n", 2, 1, false, {RED, GREEN}},
      {"board 8 ignores the property", "p 0 0 a\n", 2, 1, true,
       {RED, GREEN, RED, GREEN, RED, GREEN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new recorder drops the draws and the callback of the case before.
    gl = zorvi_test::GlesRecorder();
    setProperty("service.splreel.exit", "0");
    // Three colours, so framesA may be at most 3.
    uint32_t colours[] = {RED, GREEN, BLUE};
    // Directory b is in the archive for each case, but WHITE is never expected: the one desc that
    // names b gets its exit request during part a.
    std::vector<ZipItem> items{{"desc.txt", "4 4 10\n" + c.desc}, {"b/1.png", png(WHITE)}};
    for (int i = 0; i < c.framesA; ++i)
      items.push_back({"a/" + std::to_string(i) + ".png", png(colours[i])});
    writeArchive(kSystemZip, items);
    zvconfig_host_set_board_type(c.board8 ? 8 : 1);
    gl.onSwap = [this, c](int swap) {
      if (swap == c.exitAt + 1) setProperty("service.splreel.exit", "1");
      // The property has been set since draw 1 but is ignored on board 8. Swap 7 shows draw 6, and
      // changing the board there lets the next check see the request, hence six draws.
      if (c.board8 && swap == 7) zvconfig_host_set_board_type(1);
      return true;
    };
    runReel();
    EXPECT_EQ(drawnPixels(), c.drawn);
    EXPECT_EQ(property("service.splreel.exit"), "0");
  }
}

TEST_F(ArchiveTest, OnlyStoredEntriesOfThePartsOwnDirectoryAreFrames) {
  // Only a/1.png qualifies. The others are the directory entry itself, a compressed image, a file
  // in a subdirectory, one in another directory, a name that merely begins with the letter a, and
  // a name of over 300 characters.
  writeArchive(kSystemZip, {{"desc.txt", "4 4 10\np 1 0 a\n"},
                            {"a/", ""},
                            {"a/1.png", png(RED)},
                            {"a/2.png", png(GREEN), true},
                            {"a/sub/3.png", png(BLUE)},
                            {"b/4.png", png(WHITE)},
                            {"a4.png", png(WHITE)},
                            {"a/" + std::string(300, 'n') + ".png", png(WHITE)}});
  runReel();
  EXPECT_EQ(drawnPixels(), (std::vector<uint32_t>{RED}));
}

// A 4 x 4 image is uploaded in one call. A 3 x 5 image needs a 4 x 8 texture, each side rounded up
// to a power of two, so the texture is allocated without data and the image copied into its
// corner; the crop keeps the image's own size. Data that cannot be decoded uploads nothing, yet
// the frame is still drawn.
TEST_F(ArchiveTest, FrameTextureUploads) {
  struct Case {
    std::string image;
    std::vector<std::string> uploads;
    std::vector<GLint> crop;
  } cases[] = {
      {png(RED, 4, 4), {"glTexImage2D 0 0 6408 4 4 6408 5121 1"}, {0, 4, 4, -4}},
      {png(RED, 3, 5, zorvi_test::PngKind::RGB),
       {"glTexImage2D 0 0 6408 4 8 6408 5121 0", "glTexSubImage2D 0 0 0 0 3 5 6408 5121"},
       {0, 5, 3, -5}},
      {"not an image", {}, {}},
  };
  for (const Case& c : cases) {
    gl = zorvi_test::GlesRecorder();
    writeArchive(kSystemZip, {{"desc.txt", "4 4 10\np 1 0 a\n"}, {"a/1.png", c.image}});
    runReel();
    std::vector<std::string> uploads = gl.callsStartingWith("glTexImage2D");
    // Appended after the glTexImage2D calls, so the order between the two kinds of call is not
    // checked.
    for (auto& s : gl.callsStartingWith("glTexSubImage2D")) uploads.push_back(s);
    EXPECT_EQ(uploads, c.uploads);
    EXPECT_EQ(gl.textures[0].crop, c.crop);
    EXPECT_EQ(gl.draws.size(), 1u);
  }
}

// The encrypted archive is considered for the decrypt values "trigger_restart_min_framework" and
// "1", but not for an empty value or "0". After it come the user archive and the system one. A
// file that is absent or not a zip passes the choice on to the next, and with none left the logo
// plays.
TEST_F(ArchiveTest, ArchiveChoice) {
  const char* enc = "system/media/splashreel-encrypted.zip";
  const char* user = "data/local/splashreel.zip";
  const char* sys = kSystemZip;
  struct Case {
    const char* decrypt;
    std::vector<std::pair<const char*, uint32_t>> archives;  // colour 0: not a zip
    uint32_t shown;                                          // 0: the logo animation
  } cases[] = {
      {"trigger_restart_min_framework", {{enc, RED}, {user, GREEN}, {sys, BLUE}}, RED},
      {"1", {{enc, RED}, {user, GREEN}}, RED},
      {"", {{enc, RED}, {user, GREEN}, {sys, BLUE}}, GREEN},
      {"0", {{enc, RED}, {sys, BLUE}}, BLUE},
      {"trigger_restart_min_framework", {{user, GREEN}, {sys, BLUE}}, GREEN},
      {"", {{user, 0}, {sys, BLUE}}, BLUE},
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("vold.decrypt=") + c.decrypt);
    gl = zorvi_test::GlesRecorder();
    android::host::reset();
    android::host::setDisplay(8, 8);
    setProperty("vold.decrypt", c.decrypt);
    setProperty("service.splreel.exit", "0");
    for (auto& a : c.archives) {
      if (a.second)
        writeArchive(a.first, {{"desc.txt", "4 4 10\nc 1 0 a\n"}, {"a/1.png", png(a.second)}});
      else
        root.write(a.first, "not a zip archive");
    }
    // Needed for the case without archives, since the logo animation goes on until exit is
    // requested.
    exitAtDraw(1);
    runReel();
    ASSERT_FALSE(gl.draws.empty());
    if (c.shown) {
      EXPECT_EQ(drawnPixels(), (std::vector<uint32_t>{c.shown}));
    } else {
      // The failed attempt to open the logo mask shows that the logo animation was chosen.
      EXPECT_TRUE(androidHas("assets open images/android-logo-mask.png missing"));
    }
    // An archive left behind would be found by a later case that expects it to be absent.
    for (auto& a : c.archives) unlink(root.path(a.first).c_str());
  }
}

// A desc without a header leaves the rate at 0 and so gets the same message as an explicit 0. The
// smallest int is included because subtracting it from a surface width would overflow. A
// compressed desc.txt is accepted, unlike a compressed frame.
TEST_F(ArchiveTest, UnusableDescEndsTheAnimation) {
  struct Case {
    const char* what;
    std::vector<ZipItem> items;
    const char* log;  // nullptr: it plays
  } cases[] = {
      {"no desc.txt", {{"a/1.png", png(RED)}}, "E/SplashReel: descMap is null"},
      {"no header", {{"desc.txt", "p 1 0 a\n"}, {"a/1.png", png(RED)}},
       "E/SplashReel: desc.txt gives no frame rate"},
      {"zero frames per second", {{"desc.txt", "4 4 0\np 1 0 a\n"}, {"a/1.png", png(RED)}},
       "E/SplashReel: desc.txt gives no frame rate"},
      {"zero width", {{"desc.txt", "0 4 10\np 1 0 a\n"}, {"a/1.png", png(RED)}},
       "E/SplashReel: desc.txt gives no frame size"},
      {"negative height", {{"desc.txt", "4 -4 10\np 1 0 a\n"}, {"a/1.png", png(RED)}},
       "E/SplashReel: desc.txt gives no frame size"},
      {"smallest int width", {{"desc.txt", "-2147483648 4 10\np 1 0 a\n"}, {"a/1.png", png(RED)}},
       "E/SplashReel: desc.txt gives no frame size"},
      {"compressed desc.txt", {{"desc.txt", "4 4 10\np 1 0 a\n", true}, {"a/1.png", png(RED)}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl = zorvi_test::GlesRecorder();
    android::host::reset();
    // Emptied so that a message from an earlier case cannot satisfy logHas.
    root.write("log", "");
    writeArchive(kSystemZip, c.items);
    runReel();
    if (c.log) {
      EXPECT_TRUE(logHas(c.log));
      EXPECT_TRUE(gl.draws.empty());
    } else {
      EXPECT_EQ(drawnPixels(), (std::vector<uint32_t>{RED}));
    }
    // The teardown has to happen even when nothing could be played.
    EXPECT_TRUE(androidHas("binder stopProcess"));
    EXPECT_EQ(property("service.splreel.exit"), "0");
  }
}

TEST_F(ArchiveTest, CompressedFramesAreSkippedAndSaidOnce) {
  writeArchive(kSystemZip, {{"desc.txt", "4 4 10\np 1 0 part0\n"},
                            {"part0/00.png", png(BLUE), true},
                            {"part0/01.png", png(BLUE), true},
                            {"part0/02.png", png(RED)}});
  runReel();
  EXPECT_EQ(drawnPixels(), (std::vector<uint32_t>{RED}));
  std::vector<std::string> lines = logLines();
  // Counted rather than searched for, because a second copy of the message would be an error too.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "E/SplashReel: part0/00.png: compressed entries are not played; store "
                       "frames uncompressed"),
            1);
  for (const std::string& l : lines) EXPECT_EQ(l.find("part0/01.png"), std::string::npos) << l;
}

TEST_F(ArchiveTest, PartWithoutFramesStillHonoursExit) {
  // With count 0 and no frames there is no draw at which to notice an exit, so the request must
  // also be seen outside the frame loop, or the part would never end. The property is set before
  // the run for the same reason.
  writeArchive(kSystemZip, {{"desc.txt", "4 4 10\np 0 0 missing\n"}});
  setProperty("service.splreel.exit", "1");
  runReel();
  EXPECT_TRUE(gl.draws.empty());
  EXPECT_EQ(property("service.splreel.exit"), "0");
}

}  // namespace
}  // namespace splashreel_test
