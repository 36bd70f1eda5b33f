// Shared state of the host stand-ins: what host.h scripts and what they log.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "zorvi/android/binder.h"
#include "zorvi/android/host.h"
#include "zorvi/android/media.h"

namespace android::host {

struct State {
  std::recursive_mutex lock;
  std::vector<std::string> calls;

  uint32_t displayW = 1280, displayH = 720;
  status_t displayInfoStatus = OK;
  status_t linkStatus = OK;
  bool createSurfaceFails = false;
  std::vector<sp<IBinder::DeathRecipient>> recipients;

  int mediaPublishedAfter = 0;
  int mediaChecks = 0;

  std::vector<MediaPlayer*> players;
  int nextPlayer = 1;
  std::map<std::pair<int, uint32_t>, int> volumes;
  status_t volumeStatus = OK;

  bool processStopped = false;
};

State& state();

}  // namespace android::host
