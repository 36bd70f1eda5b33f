/*
 * Checks the logo animation, a mask image over a moving shine, from the recorded GL calls. Tests
 * pack the images into the framework archive, install an onSwap hook that ends the loop by
 * property or by a failed swap, and then call runReel(). Swap 1 just clears the screen and a frame
 * takes three draws, so an exit at swap n leaves (n - 1) * 3 draws.
 */
#include "fixture.h"
#include "zorvi/android/host.h"

using zorvi_test::PngKind;

namespace splashreel_test {
namespace {

class LogoTest : public ReelTest {
 protected:
  void SetUp() override {
    ReelTest::SetUp();
    android::host::setDisplay(100, 50);
  }
  void writeAssets(const std::string& mask, const std::string& shine) {
    writeArchive("system/framework/framework-res.apk",
                 {{"assets/images/android-logo-mask.png", mask, true},
                  {"assets/images/android-logo-shine.png", shine, true}});
  }
};

TEST_F(LogoTest, ShineSlidesBehindTheMask) {
  writeAssets(png(0x80000000, 8, 4, PngKind::Gray), png(0x112233ff, 40, 4));
  // Swap 1 clears; swaps 2.. show the loop's frames.
  gl.onSwap = [this](int swap) {
    // Swap 6 ends the fifth frame, because swap 1 belongs to the clear.
    if (swap == 6) setProperty("service.splreel.exit", "1");
    return true;
  };
  runReel();

  // Mask: 8-bit alpha; shine: RGBA; both nearest-filtered with a flipped crop.
  EXPECT_EQ(gl.callsStartingWith("glTexImage2D"),
            (std::vector<std::string>{"glTexImage2D 1 0 6406 8 4 6406 5121 1",
                                      "glTexImage2D 2 0 6408 40 4 6408 5121 1"}));
  EXPECT_EQ(gl.callsStartingWith("glTexParameteriv crop"),
            (std::vector<std::string>{"glTexParameteriv crop 0 4 8 -4",
                                      "glTexParameteriv crop 0 4 40 -4"}));
  EXPECT_EQ(gl.callsStartingWith("glTexParameterx 3553 10241").size(), 2u);
  EXPECT_EQ(gl.callsStartingWith("glTexParameterx 3553 10241 9728").size(), 2u);

  // xc = (100 - 8) / 2, yc = (50 - 4) / 2; the scissor is the mask's rectangle.
  EXPECT_EQ(gl.callsStartingWith("glScissor"), std::vector<std::string>{"glScissor 46 23 8 4"});
  EXPECT_EQ(gl.callsStartingWith("glBlendFunc"), std::vector<std::string>{"glBlendFunc 770 771"});

  // Frames are 83.333 ms apart; the shine moves 4 pixels per 16.667 ms.
  const int offsets[] = {40, 20, 0, 20, 0};
  ASSERT_EQ(gl.draws.size(), 3u * 5);
  for (int f = 0; f < 5; ++f) {
    const auto* d = &gl.draws[size_t(3 * f)];
    // The shine is drawn twice side by side. At offset 40 the first copy covers x 6 to 46 and ends
    // where the mask starts, so the second copy at 46 has to fill the mask.
    EXPECT_EQ(d[0].x, 46 - offsets[f]) << "frame " << f;
    EXPECT_EQ(d[1].x, 46 - offsets[f] + 40) << "frame " << f;
    EXPECT_EQ(d[0].texture, 2u);
    EXPECT_FALSE(d[0].blend);
    EXPECT_FALSE(d[1].blend);
    EXPECT_EQ(d[2].texture, 1u);
    EXPECT_TRUE(d[2].blend);
    EXPECT_EQ(std::vector<int>({d[2].x, d[2].y, d[2].w, d[2].h}), std::vector<int>({46, 23, 8, 4}));
  }
  EXPECT_EQ(clock.sleeps.size(), 5u);
  EXPECT_EQ(clock.sleeps[0], "us 83333");

  EXPECT_EQ(gl.callsStartingWith("glDeleteTextures"),
            (std::vector<std::string>{"glDeleteTextures 1", "glDeleteTextures 2"}));
  EXPECT_EQ(property("service.splreel.exit"), "0");
  EXPECT_TRUE(androidHas("binder stopProcess"));
}

TEST_F(LogoTest, FailedSwapEndsIt) {
  writeAssets(png(0x80000000, 8, 4, PngKind::Gray), png(0x112233ff, 40, 4));
  // Swap 2 succeeds and swap 3 fails, which leaves two drawn frames, or six draws. No exit
  // property is set here, so the failed swap alone ends the loop.
  gl.onSwap = [](int swap) { return swap < 3; };
  runReel();
  EXPECT_EQ(gl.swaps, 3);
  EXPECT_EQ(gl.draws.size(), 6u);
  EXPECT_EQ(property("service.splreel.exit"), "0");
}

TEST_F(LogoTest, AssetUploadByConfiguration) {
  struct Case {
    PngKind kind;
    const char* upload;  // nullptr: none
  } cases[] = {
      {PngKind::Gray, "glTexImage2D 1 0 6406 8 4 6406 5121 1"},
      {PngKind::RGBA, "glTexImage2D 1 0 6408 8 4 6408 5121 1"},
      {PngKind::RGB, "glTexImage2D 1 0 6408 8 4 6408 5121 1"},
      {PngKind::Palette, nullptr},
  };
  for (const Case& c : cases) {
    // A new recorder drops the calls, counts and hook of the last case, so onSwap has to be set
    // again after it.
    gl = zorvi_test::GlesRecorder();
    // The shine is no image, so just the mask in texture 1 can show up among the uploads.
    writeAssets(png(0x406080ff, 8, 4, c.kind), "not an image");
    gl.onSwap = [this](int swap) {
      if (swap == 2) setProperty("service.splreel.exit", "1");
      return true;
    };
    setProperty("service.splreel.exit", "0");
    runReel();
    std::vector<std::string> uploads = gl.callsStartingWith("glTexImage2D");
    EXPECT_EQ(uploads, c.upload ? std::vector<std::string>{c.upload} : std::vector<std::string>{})
        << int(c.kind);
    EXPECT_EQ(gl.callsStartingWith("glGenTextures").size(), 2u)
        << "a texture is made even when nothing can be uploaded";
  }
}

TEST_F(LogoTest, RunsWithoutItsAssets) {
  gl.onSwap = [this](int swap) {
    if (swap == 3) setProperty("service.splreel.exit", "1");
    return true;
  };
  runReel();
  EXPECT_TRUE(androidHas("assets open images/android-logo-mask.png missing"));
  EXPECT_TRUE(gl.callsStartingWith("glGenTextures").empty());
  EXPECT_EQ(gl.draws.size(), 6u);
  // Without a mask its size counts as 0, so the centre is (100 - 0) / 2 = 50, and a shine of no
  // width adds no offset.
  for (const auto& d : gl.draws) EXPECT_EQ(d.x, 50);
}

}  // namespace
}  // namespace splashreel_test
