/* Stand-in for libkernc: the bits of the host's option word ui32ZSKFlags. */
#ifndef KERNC_ZSKFLAGS_H
#define KERNC_ZSKFLAGS_H

#define ZSK_FLAG_ALL_IDS (1u << 0)
#define ZSK_FLAG_INT_COORDS (1u << 1)
#define ZSK_FLAG_EXTRA_INSTANCES (1u << 2)

/* LLVM 14's TargetOptions have no room for the word, so it travels in the
 * feature string under these names. */
#define ZSK_FEATURE_ALL_IDS "all-ids"
#define ZSK_FEATURE_INT_COORDS "int-coords"
#define ZSK_FEATURE_EXTRA_INSTANCES "extra-instances"

#endif
