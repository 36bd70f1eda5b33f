/* Test hooks of the libzsk stand-in: what the code generator asked of it. */
#ifndef ZSK_ZSKTESTING_H
#define ZSK_ZSKTESTING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Word i of a filled block reads ZSK_IMAGE_PATTERN + i (resp. ZSK_SAMPLER_PATTERN + i),
 * so a test can see which words the writer overwrote afterwards. */
#define ZSK_IMAGE_PATTERN 0x1A6E0000u
#define ZSK_SAMPLER_PATTERN 0x5A3F0000u

typedef struct ZskCallCounts {
    uint32_t uDescQueries;
    uint32_t uImageInits;
    uint32_t uSamplerInits;
} ZskCallCounts;

ZskCallCounts ZskGetCallCounts(void);
void ZskResetCallCounts(void);
/* Whether the opcode is one the stand-in knows (no fatal report). */
int ZskIsKnownOpcode(uint32_t eOpcode);

#ifdef __cplusplus
}
#endif

#endif
