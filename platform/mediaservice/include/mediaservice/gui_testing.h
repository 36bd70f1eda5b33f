// Test hooks of the host graphics buffers: what the mapper was asked to do and
// the lock failures a test can inject. Kept apart from the interface.
#pragma once

#include <vector>

#include "mediaservice/gui.h"

namespace android {
namespace gui_testing {

struct LockCall {
  uint32_t buffer;  // native_handle_t::id
  int usage;
  int left, top, right, bottom;
};

void Reset();
// The next count locks fail with error.
void FailLocks(int count, status_t error);
std::vector<LockCall> Locks();
int Unlocks();
bool IsLocked(buffer_handle_t handle);
// Graphics buffers alive in the process.
int LiveBuffers();

}  // namespace gui_testing
}  // namespace android
