/*
 * Sends messages through both log calls and compares the whole file at the end, so a missing,
 * extra or badly ended line fails the test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "zorvi/log.h"
#include "zorvi/testkit.h"

TEST(PlatformLog, LinesPerMessage) {
  zorvi_test::TempRoot dir;
  std::string file = dir.path("log");
  unsetenv("ZORVI_LOG_FILE");
  // No file is named yet, so this message must not appear below.
  __android_log_print(ANDROID_LOG_ERROR, "kbremap", "dropped");
  setenv("ZORVI_LOG_FILE", file.c_str(), 1);
  __android_log_print(ANDROID_LOG_DEBUG, "kbremap", "the max mapping_table support by driver: %d\n", 4);
  __android_log_write(ANDROID_LOG_INFO, "t", "no newline");
  __android_log_print(ANDROID_LOG_WARN, "t", "%s", "");
  // A null tag becomes empty and both newlines shrink to one.
  __android_log_write(ANDROID_LOG_FATAL, nullptr, "f\n\n");
  unsetenv("ZORVI_LOG_FILE");
  EXPECT_EQ(dir.read("log"),
            "D/kbremap: the max mapping_table support by driver: 4\n"
            "I/t: no newline\n"
            "W/t: \n"
            "F/: f\n");
}
