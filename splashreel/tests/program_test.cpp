/*
 * Checks the reel's start and end on the platform side: the link to the compositor, the surface,
 * failed set-up steps and the compositor's death. Tests script the host or the GL recorder first,
 * then start the reel and compare the recorded calls and log lines.
 */
#include <signal.h>

#include "fixture.h"
#include "zorvi/android/host.h"
#include "zorvi/zvconfig.h"

namespace splashreel_test {
namespace {

using android::host::setDisplayInfoStatus;

TEST_F(ReelTest, StartsItsThreadOnlyWhenLinkedToTheCompositor) {
  android::host::setLinkToDeathStatus(-32);
  runReel();
  EXPECT_TRUE(logHas("E/SplashReel: linkToComposerDeath failed (Broken pipe) "));
  EXPECT_TRUE(androidCalls("thread run").empty());
  EXPECT_TRUE(androidCalls("composer createSurface").empty());

  // Drops the failing link status and the calls recorded so far, so the exact list below holds the
  // second run's thread alone.
  android::host::reset();
  android::host::setDisplayInfoStatus(-1);  // the thread stops early
  runReel();
  EXPECT_TRUE(logHas("E/SplashReel: onFirstRef no_error"));
  EXPECT_EQ(androidCalls("thread run"), std::vector<std::string>{"thread run SplashReel priority -4"});
}

TEST_F(ReelTest, FullScreenSurfaceOnTopOfEverything) {
  android::host::setDisplay(640, 480);
  setProperty("service.splreel.exit", "1");
  runReel();
  std::vector<std::string> expected = {
      "composer createSurface SplashReel 640x480 format 4 flags 0",
      "composer openGlobalTransaction",
      "surfacecontrol setLayer SplashReel 0x40000000 in transaction",
      "composer closeGlobalTransaction",
  };
  std::vector<std::string> calls = android::host::calls();
  auto at = std::find(calls.begin(), calls.end(), expected[0]);
  ASSERT_NE(at, calls.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 4), expected);
  EXPECT_TRUE(androidHas("assets addDefaultAssets /system/framework/framework-res.apk missing"));
  // RGB 888 without depth, on the compositor's surface.
  EXPECT_EQ(gl.callsStartingWith("eglChooseConfig"),
            std::vector<std::string>{"eglChooseConfig 12324=8 12323=8 12322=8 12325=0"});
  EXPECT_EQ(gl.callsStartingWith("eglCreateWindowSurface"),
            std::vector<std::string>{"eglCreateWindowSurface SplashReel"});
}

TEST_F(ReelTest, SetUpFailuresEndTheThreadBeforeDrawing) {
  struct Case {
    const char* what;
    std::function<void()> script;
  } cases[] = {
      {"display query fails", [] { android::host::setDisplayInfoStatus(-1); }},
      {"compositor refuses the surface", [] { android::host::setCreateSurfaceFails(true); }},
      {"EGL cannot make the surface current", [this] { gl.makeCurrentResult = EGL_FALSE; }},
  };
  // With the sound file in place, the absence of media calls shows that the thread ended first,
  // not that there was nothing to play.
  root.write("system/media/boot.wav", "RIFF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    android::host::reset();
    gl = zorvi_test::GlesRecorder();
    // A value the teardown would not write: a run that reached it would leave 0 instead of 7.
    setProperty("service.splreel.exit", "7");
    // Runs after the recorder is replaced, because one script changes a field of gl that the new
    // recorder would overwrite.
    c.script();
    runReel();
    EXPECT_TRUE(gl.draws.empty());
    EXPECT_EQ(gl.swaps, 0);
    EXPECT_TRUE(androidCalls("media#").empty()) << "no boot sound";
    EXPECT_TRUE(androidCalls("binder stopProcess").empty());
    EXPECT_EQ(property("service.splreel.exit"), "7") << "no teardown";
  }
}

TEST_F(ReelTest, CompositorDeathKillsTheProcess) {
  // The fast style forks without running the test again from its start, so the child writes to the
  // same log file that is read below.
  GTEST_FLAG_SET(death_test_style, "fast");
  root.write("data/local/boot.mp4", "video");
  zvconfig_host_set_board_type(8);  // would never end by itself
  // The child alone starts a reel; in the parent, reel stays null and TearDown has no thread to
  // join. The endless pause keeps the child alive until the signal ends it.
  EXPECT_EXIT(
      {
        startReel();
        android::host::composerDies();
        for (;;) pause();
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(logHas("D/SplashReel: SurfaceFlinger died, exiting..."));
}

}  // namespace
}  // namespace splashreel_test
