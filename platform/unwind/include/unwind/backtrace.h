/* Stand-in for the platform's stack unwinder (unwind_backtrace, symbols, line formatting). */
#ifndef ZORVI_UNWIND_BACKTRACE_H
#define ZORVI_UNWIND_BACKTRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct backtrace_frame_t {
    uintptr_t absolute_pc;
} backtrace_frame_t;

typedef struct backtrace_symbol_t {
    uintptr_t relative_pc;  /* pc relative to the start of its map */
    char *map_name;         /* owned; null when unknown */
    char *symbol_name;      /* owned; null when unknown */
    uintptr_t symbol_offset;
} backtrace_symbol_t;

/* Frames of the calling thread, skipping ignore_depth frames above the caller.
 * Answers the number of frames stored, or -1. */
int unwind_backtrace(backtrace_frame_t *frames, size_t ignore_depth, size_t max_depth);
void get_backtrace_symbols(const backtrace_frame_t *frames, size_t count,
                           backtrace_symbol_t *symbols);
void free_backtrace_symbols(backtrace_symbol_t *symbols, size_t count);
void format_backtrace_line(unsigned frame_number, const backtrace_frame_t *frame,
                           const backtrace_symbol_t *symbol, char *buffer, size_t size);

/* Test hook: while set, unwind_backtrace finds no frame. */
void unwind_stub_set_failing(int failing);

#ifdef __cplusplus
}
#endif

#endif
