// One frame drawn by Mesa, read back.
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

TEST_F(ReelTest, MesaDrawsTheFrameCentredOnBlack) {
  if (!eglAvailable()) GTEST_SKIP() << "no headless EGL display here";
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

}  // namespace
}  // namespace splashreel_test
