// Test hooks of the GPU services stand-in: call log, failures, scripts, leak report.
#ifndef ZORVI_VLRSVC_STUB_HPP
#define ZORVI_VLRSVC_STUB_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "vlrsvc/vlrsvc.h"

namespace vlr_stub {

// Frees every live object and forgets logs, failures, hints and scripts.
void reset();

// Every call, in order: the function name, a blank and a detail for some
// (the hint or heap name, the sync prim name).
std::vector<std::string> calls();
void clear_calls();
size_t count_calls(const std::string &entry);

// The `skip`+1-th and following calls of `function` fail with `error`,
// `times` times (-1: always).
void fail(const std::string &function, VLR_ERROR error = VLR_ERROR_INJECTED,
          int skip = 0, int times = 1);

// Application hints of hint module 15.
void set_hint(const std::string &name, uint32_t value);
void clear_hint(const std::string &name);

struct LogLine {
    uint32_t level;
    std::string text;
};
std::vector<LogLine> log_lines();
bool logged(const std::string &fragment);  // some line contains fragment
void clear_log();

// Event-object waits. Scripted results are used first, then the mode.
enum class WaitMode { Timeout, Succeed, Block };
void set_wait_mode(WaitMode mode);
void script_waits(const std::vector<VLR_ERROR> &results);
// Wakes up to n blocked waiters (or banks the wake-ups) with `result`.
void release_waiters(int n, VLR_ERROR result = VLR_OK);
// Blocks until at least n threads wait in VLRSRVEventObjectWait.
void await_waiters(int n);
int waits();  // waits so far

// Readiness of operation cookies: scripted answers first, then "ready unless a
// primitive of the cookie is blocked".
void script_ready(const std::vector<bool> &answers);
// Marks GPU work as pending on a server primitive (shared across processes for
// imported primitives); unblocking releases blocked waiters.
void block_sync(VLR_SYNC_PRIM *prim, bool blocked);
void block_sync_fd(int exported_fd, bool blocked);
uint32_t client_sync_value(VLR_SYNC_PRIM *prim);
struct SyncStatus {
    uint32_t id, fw_addr, current_op, next_op;
};
SyncStatus server_sync_status(VLR_SYNC_PRIM *prim);
std::string sync_name(VLR_SYNC_PRIM *prim);
// Operations taken on a cookie, newest last, with the cookie.
struct TakenOps {
    VLR_SYNC_OP_COOKIE *cookie;
    std::vector<VLR_SYNC_OP> ops;
};
std::vector<TakenOps> taken_ops();

// Deferred frees waiting for the test to run them.
size_t deferred_pending();
// Calls every pending callback once (outside the stand-in's lock); those that
// answer VLR_ERROR_RETRY stay pending. Answers how many finished.
size_t run_deferred();

// Cache operations executed, per executed batch.
struct CacheRange {
    VLR_MEMDESC *mem;
    uint64_t offset, length;
    uint32_t op;
};
std::vector<std::vector<CacheRange>> cache_batches();

struct MemInfo {
    uint64_t size;
    uint32_t flags;
    int device_maps, cpu_maps;
};
MemInfo mem_info(VLR_MEMDESC *mem);
size_t live_memdescs();

std::vector<TRZ_TRANSFER> transfers();
std::vector<uint32_t> client_events();

// What is still alive or was misused; empty when clean.
std::string leak_report();

}  // namespace vlr_stub

#endif
