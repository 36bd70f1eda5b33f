// Linked into the test binaries of threaded components: a test that has not
// finished within its deadline (ZORVI_TEST_DEADLINE seconds, 30 by default)
// ends the binary with a failure naming it, so a regression that leaves a
// thread waiting fails in seconds instead of hanging, also when the binary is
// run as one process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

char g_name[512];

void OnAlarm(int) {
  static const char head[] = "\nFAILED: test did not finish within its deadline: ";
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, g_name, strlen(g_name));
  (void)!write(2, "\n", 1);
  _exit(1);
}

unsigned Seconds() {
  const char* s = getenv("ZORVI_TEST_DEADLINE");
  long v = s ? strtol(s, nullptr, 10) : 0;
  return v > 0 ? unsigned(v) : 30u;
}

class Deadline : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    snprintf(g_name, sizeof g_name, "%s.%s", info.test_suite_name(), info.name());
    signal(SIGALRM, OnAlarm);
    alarm(Seconds());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }
};

const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Deadline);
  return true;
}();

}  // namespace
