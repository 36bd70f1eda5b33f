/* The unwinder over the C library's backtrace and dladdr. */
#define _GNU_SOURCE
#include "unwind/backtrace.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Bounds the raw stack walk. Skipped frames use up entries too, so ignore_depth and the frames
   returned share these 128. */
#define MAX_RAW 128

/* Atomic, so a test can switch it while other threads unwind. */
static atomic_int g_failing;

void unwind_stub_set_failing(int failing)
{
    atomic_store(&g_failing, failing);
}

int unwind_backtrace(backtrace_frame_t *frames, size_t ignore_depth, size_t max_depth)
{
    /* A null array is an error, -1, whereas the test hook gives an empty result, 0. */
    if (!frames)
        return -1;
    if (atomic_load(&g_failing))
        return 0;
    void *raw[MAX_RAW];
    int n = backtrace(raw, MAX_RAW);
    /* raw[0] is this function, so ignore_depth 0 starts at raw[1], its caller. With n = 10 and
       ignore_depth 2, at most seven frames are stored, raw[3] to raw[9]. */
    size_t skip = ignore_depth + 1; /* this function's own frame */
    size_t count = 0;
    for (size_t i = skip; i < (size_t)n && count < max_depth; i++)
        frames[count++].absolute_pc = (uintptr_t)raw[i];
    return (int)count;
}

void get_backtrace_symbols(const backtrace_frame_t *frames, size_t count,
                           backtrace_symbol_t *symbols)
{
    for (size_t i = 0; i < count; i++) {
        backtrace_symbol_t *s = &symbols[i];
        /* Zeroed first, so an address that dladdr can't place has null names, which the formatting
           and freeing functions below accept. */
        memset(s, 0, sizeof *s);
        Dl_info info;
        if (!dladdr((void *)frames[i].absolute_pc, &info))
            continue;
        /* Relative to the load base: 0x7f001234 in a library loaded at 0x7f000000 gives 0x1234. */
        s->relative_pc = frames[i].absolute_pc - (uintptr_t)info.dli_fbase;
        if (info.dli_fname)
            s->map_name = strdup(info.dli_fname);
        if (info.dli_sname) {
            s->symbol_name = strdup(info.dli_sname);
            s->symbol_offset = frames[i].absolute_pc - (uintptr_t)info.dli_saddr;
        }
    }
}

void free_backtrace_symbols(backtrace_symbol_t *symbols, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        free(symbols[i].map_name);
        free(symbols[i].symbol_name);
        /* Cleared so that freeing the same array again does nothing. */
        symbols[i].map_name = symbols[i].symbol_name = NULL;
    }
}

void format_backtrace_line(unsigned frame_number, const backtrace_frame_t *frame,
                           const backtrace_symbol_t *symbol, char *buffer, size_t size)
{
    const char *map = symbol->map_name ? symbol->map_name : "<unknown>";
    /* Without a symbol the line ends after the map name. With one it reads like "#03  pc 00001234
       libx.so (foo+16)", cut to fit size. */
    if (symbol->symbol_name)
        snprintf(buffer, size, "#%02u  pc %08lx  %s (%s+%lu)", frame_number,
                 (unsigned long)symbol->relative_pc, map, symbol->symbol_name,
                 (unsigned long)symbol->symbol_offset);
    else
        snprintf(buffer, size, "#%02u  pc %08lx  %s", frame_number,
                 (unsigned long)symbol->relative_pc, map);
    (void)frame;
}
