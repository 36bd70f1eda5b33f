/*
 * Hands out zero-filled heap blocks and keeps an atomic count of live ones; failed allocations and
 * null frees leave it unchanged.
 */
#include "framedec/poolglue.h"

#include <stdlib.h>

#include <atomic>

namespace {
std::atomic<size_t> gBlocks{0};
}

extern "C" void* PoolGlueAlloc(size_t size) {
  void* block = calloc(1, size ? size : 1);
  if (block) gBlocks++;
  return block;
}

extern "C" void PoolGlueFree(void* block) {
  if (!block) return;
  gBlocks--;
  free(block);
}

extern "C" size_t PoolGlueBlocksInUse(void) { return gBlocks.load(); }
