/*
 * Returns the board type from a process-wide override if that is not negative, otherwise from the
 * environment.
 */
#include "zorvi/zvconfig.h"

#include <stdlib.h>

#include <atomic>

namespace {
std::atomic<int> forced{-1};
}

extern "C" int getBusinessPlatform(void) {
  int f = forced.load();
  if (f >= 0) return f;
  const char* v = getenv("ZORVI_BOARD_TYPE");
  // An empty variable counts as unset; text without a leading number gives 0.
  return v && *v ? atoi(v) : 1;
}

extern "C" void zvconfig_host_set_board_type(int type) { forced = type; }
