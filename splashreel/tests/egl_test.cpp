// Frames drawn by Mesa, read back and from the frame dump.
#include <dirent.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "egl_support.h"
#include "fixture.h"
#include "zorvi/android/host.h"

namespace splashreel_test {
namespace {

struct Pixel {
  GLubyte r, g, b, a;
};

Pixel readPixel(int x, int y) {
  Pixel p{};
  ::glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
  return p;
}

std::vector<int> rgb(uint32_t rgba) { return {int(rgba >> 24), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff)}; }

// A w x h RGBA image whose pixel (x, y), top row first, is colour(x, y) as 0xRRGGBBAA.
std::string pngOf(int w, int h, const std::function<uint32_t(int, int)>& colour) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = colour(x, y);
      px.insert(px.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, &out[0], &size, 0, px.data(), 0, nullptr)) return "";
  out.resize(size);
  return out;
}

struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // top row first
  std::vector<int> at(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
  }
};

Frame readPng(const std::string& path) {
  Frame f;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return f;
  image.format = PNG_FORMAT_RGBA;
  f.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, f.rgba.data(), 0, nullptr)) return Frame();
  f.w = int(image.width);
  f.h = int(image.height);
  return f;
}

class MesaTest : public ReelTest {
 protected:
  void SetUp() override {
    ReelTest::SetUp();
    // Mesa is installed with the project: a missing headless display is a failure.
    ASSERT_TRUE(eglAvailable()) << "Mesa gives no headless EGL display with RGB 888 here";
  }
  void TearDown() override {
    unsetenv("ZORVI_GLES_DUMP");
    ReelTest::TearDown();
  }
  // Runs the program's object with the frame dump on; the dumped frames in order.
  std::vector<Frame> runDumped() {
    std::string dir = root.path("frames");
    root.mkdir("frames");
    setenv("ZORVI_GLES_DUMP", dir.c_str(), 1);
    reel = new android::SplashReel(clock, zgles::platform());
    reel->join();
    reel.clear();
    unsetenv("ZORVI_GLES_DUMP");
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Frame> frames;
    for (size_t i = 0; i < names.size(); ++i) {
      char want[32];
      snprintf(want, sizeof want, "frame-%05zu.png", i);
      EXPECT_EQ(names[i], want);
      frames.push_back(readPng(dir + "/" + names[i]));
    }
    return frames;
  }
};

const uint32_t kRed = 0xff0000ff, kGreen = 0x00ff00ff, kBlue = 0x0000ffff, kWhite = 0xffffffff;

TEST_F(MesaTest, DrawsTheFrameCentredOnBlack) {
  android::host::setDisplay(64, 32);
  // 12 x 10 is no power of two: the frame goes into a corner of a 16 x 16 texture.
  writeArchive("system/media/splashreel.zip",
               {{"desc.txt", "12 10 10\np 0 0 a\n"},
                {"a/1.png", png(0x20c040ff, 12, 10, zorvi_test::PngKind::RGB)}});
  setProperty("service.splreel.exit", "1");
  Pixel inside{}, corner{}, edge{};
  clock.at(FakeClock::kStart + 1, [&] {
    inside = readPixel(32, 16);
    corner = readPixel(1, 1);
    edge = readPixel(25, 16);  // just left of the frame at x = 26
  });
  reel = new android::SplashReel(clock, zgles::platform());
  reel->join();
  reel.clear();
  EXPECT_EQ(std::vector<int>({inside.r, inside.g, inside.b}), std::vector<int>({0x20, 0xc0, 0x40}));
  EXPECT_EQ(std::vector<int>({corner.r, corner.g, corner.b}), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(std::vector<int>({edge.r, edge.g, edge.b}), std::vector<int>({0, 0, 0}));
}

TEST_F(MesaTest, DumpsEachFrameOfATwoPartAnimationTopRowFirst) {
  android::host::setDisplay(16, 16);
  // Part 0: red above blue; part 1: green left of white. Both play to their end once.
  writeArchive("system/media/splashreel.zip",
               {{"desc.txt", "16 16 10\nc 1 0 part0\nc 1 0 part1\n"},
                {"part0/00.png", pngOf(16, 16, [](int, int y) { return y < 8 ? kRed : kBlue; })},
                {"part1/00.png", pngOf(16, 16, [](int x, int) { return x < 8 ? kGreen : kWhite; })}});
  std::vector<Frame> frames = runDumped();
  ASSERT_EQ(frames.size(), 3u);  // the black clear, then one frame a part
  for (const Frame& f : frames) {
    EXPECT_EQ(f.w, 16);
    EXPECT_EQ(f.h, 16);
  }
  EXPECT_EQ(frames[0].at(8, 8), rgb(0x000000ff));
  EXPECT_EQ(frames[1].at(8, 1), rgb(kRed)) << "the image's top row is the screen's top row";
  EXPECT_EQ(frames[1].at(8, 14), rgb(kBlue));
  EXPECT_EQ(frames[2].at(1, 8), rgb(kGreen));
  EXPECT_EQ(frames[2].at(14, 8), rgb(kWhite));
}

TEST_F(MesaTest, PartLargerThanTheScreenIsCroppedAroundItsCentre) {
  android::host::setDisplay(16, 16);
  // 32 x 32 quadrants on a 16 x 16 screen: the middle 16 x 16 shows a corner of each.
  writeArchive("system/media/splashreel.zip",
               {{"desc.txt", "32 32 10\nc 1 0 a\n"},
                {"a/00.png", pngOf(32, 32, [](int x, int y) {
                   return y < 16 ? (x < 16 ? kRed : kGreen) : (x < 16 ? kBlue : kWhite);
                 })}});
  std::vector<Frame> frames = runDumped();
  ASSERT_EQ(frames.size(), 2u);
  const Frame& f = frames[1];
  EXPECT_EQ(f.at(0, 0), rgb(kRed));
  EXPECT_EQ(f.at(15, 0), rgb(kGreen));
  EXPECT_EQ(f.at(0, 15), rgb(kBlue));
  EXPECT_EQ(f.at(15, 15), rgb(kWhite));
}

TEST_F(MesaTest, LogoShineShowsThroughTheMask) {
  android::host::setDisplay(32, 16);
  // An opaque mask with a transparent hole in its middle, over a shine of one colour.
  writeArchive("system/framework/framework-res.apk",
               {{"assets/images/android-logo-mask.png",
                 pngOf(8, 4, [](int x, int) { return x >= 2 && x < 6 ? 0x00000000u : 0x808080ffu; }), true},
                {"assets/images/android-logo-shine.png", png(0x20c040ff, 16, 4), true}});
  int swaps = 0;
  clock.onSleepUs(83333, 2, [&] { setProperty("service.splreel.exit", "1"); });
  (void)swaps;
  std::vector<Frame> frames = runDumped();
  ASSERT_GE(frames.size(), 2u);
  const Frame& f = frames[1];
  // The logo sits at x 12..19, y 6..9 (top row first).
  EXPECT_EQ(f.at(15, 7), rgb(0x20c040ff)) << "the shine through the hole";
  EXPECT_EQ(f.at(12, 7), rgb(0x808080ff)) << "the mask's opaque part";
  EXPECT_EQ(f.at(1, 1), rgb(0x000000ff)) << "outside the logo";
  EXPECT_EQ(f.at(25, 7), rgb(0x000000ff)) << "the shine is scissored to the logo";
}

}  // namespace
}  // namespace splashreel_test
