// Stands for libpoolglue, the memory adapter through which libframedec gets
// its stream and picture memory.
//
// Host build: plain heap blocks with a count of what is still held, so a test
// can see that the decoder gave everything back.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* PoolGlueAlloc(size_t size);  // zero-filled; null on failure
void PoolGlueFree(void* block);
size_t PoolGlueBlocksInUse(void);

#ifdef __cplusplus
}
#endif
