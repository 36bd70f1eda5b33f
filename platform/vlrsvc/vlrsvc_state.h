// The state behind the host GPU services, shared by the services and their
// test controls.
#ifndef ZORVI_VLRSVC_STATE_H
#define ZORVI_VLRSVC_STATE_H

#include "vlrsvc/vlrsvc.h"
#include "vlrsvc/vlrsvc_stub.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps the bookkeeping of the host GPU services: the structs behind their handles and one State
// record that ties them together. Handles point at what they belong to, so a transfer context
// leads to a memory context and on to a connection, and a primitive leads to its sync context.
// State adds sets of untyped pointers per handle kind, queues of results and logs of calls. It is
// reached through st() and guarded by its mutex. Guard is a unique_lock because the condition
// variable beside that mutex can wait on no other lock type.
struct VLR_CONNECTION {
    uint32_t privileged;
    int cookie;
};
struct VLR_DEVMEM_CONTEXT {
    VLR_CONNECTION *conn;
};
struct VLR_DEVMEM_HEAP {
    char name[16];
};
struct VLR_MEMDESC {
    int fd;
    uint64_t size;
    uint64_t uid;
    uint32_t flags;
    int device_maps;
    uint64_t dev_addr;
    int cpu_maps;
    void *cpu;
};
struct VLR_CACHE_BATCH {
    bool started;
    std::vector<vlr_stub::CacheRange> ranges;
};
struct VLR_EVENT {
    VLR_CONNECTION *conn;
};
struct VLR_SYNC_CONTEXT {
    int live_prims;
};

namespace vlr_state {

constexpr uint32_t kSharedMagic = 0x53594e43;  // "SYNC"

// The page behind a server primitive.
struct SharedSync {
    // Six 32-bit words without padding, 24 bytes in all. The record lives in a page mapped through
    // a descriptor, so field order is a layout shared by its mappings.
    uint32_t magic;
    uint32_t id;
    uint32_t fw_addr;
    uint32_t current_op;
    uint32_t next_op;
    uint32_t blocked;
};

}  // namespace vlr_state

struct VLR_SYNC_PRIM {
    bool server;
    int fd;               // owner's descriptor of the shared page; -1 when imported
    vlr_state::SharedSync *shared;  // server primitives
    uint32_t value;       // client primitives
    uint32_t fw_addr;     // client primitives
    VLR_SYNC_CONTEXT *ctx;
    std::string name;
};
struct VLR_SYNC_OP_COOKIE {
    std::vector<VLR_SYNC_PRIM *> prims;
    bool taken;
    std::vector<VLR_SYNC_OP> ops;
};
struct VLR_APPHINT_STATE {
    uint32_t module;
};
struct TRZ_CONTEXT {
    VLR_DEVMEM_CONTEXT *mem_ctx;
};

namespace vlr_state {

// error, skip and times have no default values; give every field when creating an entry.
struct Failure {
    std::string fn;
    VLR_ERROR error;
    int skip;
    int times;
};

struct Deferred {
    VLR_MEMDESC *mem;
    VLR_DEFERRED_FREE_CB cb;
    void *data;
};

// The mutex makes this type impossible to copy, so pass it by reference.
struct State {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> calls;
    std::vector<Failure> failures;
    std::map<std::string, uint32_t> hints;
    std::vector<vlr_stub::LogLine> log;

    std::set<void *> connections, contexts, memdescs, batches, events, sync_contexts, prims,
        cookies, hint_states, transfer_contexts;
    std::vector<std::string> misuse;

    vlr_stub::WaitMode wait_mode = vlr_stub::WaitMode::Timeout;
    std::deque<VLR_ERROR> wait_script;
    std::deque<VLR_ERROR> wake_ups;
    int waiting = 0;
    int waits = 0;
    std::deque<bool> ready_script;

    std::vector<vlr_stub::TakenOps> taken;
    std::vector<Deferred> deferred;
    std::vector<std::vector<vlr_stub::CacheRange>> executed;
    std::vector<TRZ_TRANSFER> transfers;
    std::vector<uint32_t> client_events;
    uint32_t next_sync_id = 1;
    // Starts at 2^32, so an address taken from here does not fit in 32 bits.
    uint64_t next_dev_addr = 0x100000000ull;
    int next_cookie = 1;
};

State &st();

using Guard = std::unique_lock<std::mutex>;

void free_prim(State &s, VLR_SYNC_PRIM *p);
void free_mem(State &s, VLR_MEMDESC *m);

}  // namespace vlr_state

#endif
