// The real program, run with a temporary root.
#include <stdlib.h>

#include <sstream>

#include "egl_support.h"
#include "fixture.h"

namespace splashreel_test {
namespace {

// Runs the program as a child process, out of reach of the test's fake clock, GL recorder and host
// call list. Input goes in and results come back through files under the temporary root: the
// properties, the log and the record of platform calls.
class BinaryTest : public ReelTest {
 protected:
  zorvi_test::RunResult runProgram() {
    // A program that never ends fails the test instead of hanging it.
    std::vector<std::pair<std::string, std::string>> env = {
        {"ZORVI_ROOT", root.path()},
        {"ZORVI_PROPERTY_FILE", root.path("properties")},
        {"ZORVI_LOG_FILE", root.path("log")},
        {"ZORVI_ANDROID_RECORD", root.path("record")}};
    // A sanitizer build's settings reach the program too.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = getenv(name)) env.emplace_back(name, value);
    // SIGKILL after 30 seconds cannot be caught or ignored, and timeout then reports a status
    // other than 0, which the tests check for.
    return zorvi_test::run("/usr/bin/timeout", {"-s", "KILL", "30", SPLASHREEL_BINARY}, env);
  }
  std::vector<std::string> record() const {
    std::vector<std::string> lines;
    // A program that stops before it records anything may leave no file, which counts as an empty
    // record.
    std::istringstream in(root.exists("record") ? root.read("record") : "");
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  bool recorded(const std::string& line) const {
    for (const auto& l : record())
      if (l == line) return true;
    return false;
  }
};

TEST_F(BinaryTest, DisabledByProperty) {
  setProperty("debug.sf.nosplashreel", "1");
  zorvi_test::RunResult r = runProgram();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(logHas("I/SplashReel: boot animation disabled"));
  EXPECT_TRUE(record().empty()) << "no compositor client, no surface";
}

TEST_F(BinaryTest, PlaysTheBootVideoUntilTheExitProperty) {
  root.write("data/local/boot.mp4", "video");
  writeSettings({{"volume_music_speaker", "32"}});
  // No callback can reach into the other process, so the exit request is in place before the start
  // and the program ends by itself.
  setProperty("service.splreel.exit", "1");
  zorvi_test::RunResult r = runProgram();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(logHas("D/: ##index = 32,volume = 1.000000"));
  for (const char* line :
       {"binder startThreadPool", "composer createSurface SplashReel 1280x720 format 4 flags 0",
        "media#1 setDataSource /data/local/boot.mp4", "media#1 setVolume 1 1", "media#1 stop",
        "binder stopProcess", "binder joinThreadPool returns"})
    EXPECT_TRUE(recorded(line)) << line;
  EXPECT_EQ(property("service.splreel.exit"), "1");
}

TEST_F(BinaryTest, PlaysTheArchiveWithMesa) {
  // Fails the test, rather than skipping it, when the machine has no fitting EGL display, and
  // stops before the program is run in vain.
  ASSERT_TRUE(eglAvailable()) << "Mesa gives no headless EGL display with RGB 888 here";
  writeArchive("system/media/splashreel.zip",
               {{"desc.txt", "16 16 50\np 0 0 a\n"}, {"a/1.png", png(0xff0000ff, 16, 16)}});
  setProperty("service.splreel.exit", "1");
  zorvi_test::RunResult r = runProgram();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(recorded("binder stopProcess"));
  EXPECT_TRUE(recorded("surfacecontrol released SplashReel"));
  // The archive path leaves the property at 0 when it ends, whereas the video path above leaves it
  // at 1.
  EXPECT_EQ(property("service.splreel.exit"), "0");
}

}  // namespace
}  // namespace splashreel_test
