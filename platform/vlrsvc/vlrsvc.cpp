// Host GPU services: device memory is the imported memfd, CPU mappings are
// mmap, server sync primitives live in a shared page so that another process
// importing them sees the same state. Every object is tracked so that misuse
// and leaks show up in the report.
#include "vlrsvc_state.h"

using namespace vlr_state;

namespace {

// Logs the call and answers an injected failure, or VLR_OK.
VLR_ERROR enter(State &s, const char *fn, const std::string &detail = std::string())
{
    // The call is logged before the failures are searched, so a call that fails by injection still
    // shows up in calls().
    s.calls.push_back(detail.empty() ? std::string(fn) : std::string(fn) + " " + detail);
    for (auto &f : s.failures) {
        // Failures match on the bare function name, without the detail. A used-up entry (times 0)
        // stays in the list and is passed over.
        if (f.fn != fn || f.times == 0)
            continue;
        // A skipped entry lets the search go on, so a later entry for the same function may still
        // fire on this call. With skip 1 and times 1, the first call passes (skip drops to 0), the
        // second fails (times drops to 0) and the third passes again.
        if (f.skip > 0) {
            f.skip--;
            continue;
        }
        // A negative count is not lowered, so such an entry keeps failing until reset() clears the
        // list.
        if (f.times > 0)
            f.times--;
        return f.error;
    }
    return VLR_OK;
}

// Looks the pointer up by address and does not read through it, so a freed or foreign pointer can
// be tested too. Null and unknown pointers both leave a misuse entry, which leak_report() prints
// later.
bool live(State &s, const std::set<void *> &set, const void *p, const char *fn)
{
    if (p && set.count(const_cast<void *>(p)))
        return true;
    s.misuse.push_back(std::string(fn) + ": stale or invalid object");
    return false;
}

// Null device data answers false without a misuse entry; a connection that is no longer tracked
// does leave one.
bool live_dev(State &s, const VLR_DEV_DATA *d, const char *fn)
{
    return d && live(s, s.connections, d->psConnection, fn);
}

// Records a new object and hands it out.
template <class T>
VLR_ERROR track(std::set<void *> &set, T *obj, T **out)
{
    set.insert(obj);
    *out = obj;
    return VLR_OK;
}

// Forgets and frees an object already found live.
template <class T>
VLR_ERROR untrack(std::set<void *> &set, T *obj)
{
    set.erase(obj);
    // The set holds untyped pointers, so the delete has to go through T to run the right
    // destructor.
    delete obj;
    return VLR_OK;
}

// Each call uses up one scripted answer, whatever the real state is. Once the script is empty,
// client prims do not hold a cookie back, while a server prim does as long as the flag in its
// shared page is set, even if another process set it.
bool cookie_ready(State &s, VLR_SYNC_OP_COOKIE *c)
{
    if (!s.ready_script.empty()) {
        bool r = s.ready_script.front();
        s.ready_script.pop_front();
        return r;
    }
    for (auto *p : c->prims)
        if (p->server && p->shared->blocked)
            return false;
    return true;
}

// GPU work behind a transfer runs at once unless a primitive is blocked.
void apply_ops(const VLR_SYNC_OP *ops, uint32_t n, bool complete)
{
    // Called once with complete=false when operations are taken and once with complete=true when
    // they finish. A server prim going from 0/0 has next_op 1 and current_op 0 after the first
    // call and 1/1 after the second, so the difference is the work still outstanding. Operations
    // without the update flag change nothing.
    for (uint32_t i = 0; i < n; i++) {
        VLR_SYNC_PRIM *p = ops[i].psSyncPrim;
        if (!(ops[i].ui32Flags & VLR_SYNC_OP_FLAG_UPDATE) || !p)
            continue;
        if (p->server) {
            if (complete)
                p->shared->current_op++;
            else
                p->shared->next_op++;
        } else if (complete) {
            // A client prim has no counters: its value stays as it was while the operation is
            // pending and jumps to the update value on completion.
            p->value = ops[i].ui32UpdateValue;
        }
    }
}

// Formats into a stack buffer first and goes to the heap only for long texts. A formatting error
// gives an empty string.
std::string vformat(const char *fmt, va_list ap)
{
    char small[512];
    va_list copy;
    // vsnprintf uses up the list it is given, so the first try works on a copy and leaves ap
    // intact for the second.
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n leaves out the terminator, so 511 characters still fit into 512 bytes, while 512 were cut
    // short and need the second pass.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, n);
    // The extra character makes room for the terminator that vsnprintf writes; the resize below
    // drops it again.
    std::string big(n + 1, '\0');
    vsnprintf(&big[0], big.size(), fmt, ap);
    big.resize(n);
    return big;
}

}  // namespace

namespace vlr_state {

State &st()
{
    static State *s = new State;  // outlives every static destructor
    return *s;
}

// Shared by the free calls and reset(). The caller holds the lock and has checked that the prim is
// tracked.
void free_prim(State &s, VLR_SYNC_PRIM *p)
{
    // Unmapping ends only this process's view; an importer keeps the page through its own mapping.
    // Imported prims carry fd -1 and have nothing to close.
    if (p->server) {
        munmap(p->shared, sizeof(SharedSync));
        if (p->fd >= 0)
            close(p->fd);
    } else if (p->ctx && s.sync_contexts.count(p->ctx)) {
        p->ctx->live_prims--;
    }
    untrack(s.prims, p);
}

// Also drops a CPU mapping that was never released. The descriptor closed here is the duplicate
// made at import, not the one the caller passed in.
void free_mem(State &s, VLR_MEMDESC *m)
{
    if (m->cpu)
        munmap(m->cpu, m->size);
    close(m->fd);
    untrack(s.memdescs, m);
}

}  // namespace vlr_state

// Opens a service call: takes the lock for the rest of the function, logs the call and returns
// early on an injected failure. It is not wrapped in a block because the body goes on using s and
// g. The test relies on VLR_OK being zero, and the return fits only functions that answer
// VLR_ERROR. As it comes before the parameter checks, an injected failure wins over bad arguments.
#define ENTER(...)                                                                               \
    State &s = st();                                                                             \
    Guard g(s.lock);                                                                             \
    if (VLR_ERROR injected_ = enter(s, __func__, ##__VA_ARGS__))                                 \
    return injected_

extern "C" {

VLR_ERROR VLRSRVConnect(VLR_CONNECTION **pp, uint32_t privileged)
{
    // An empty detail is left out of the log, so the entry is "VLRSRVConnect privileged" or plain
    // "VLRSRVConnect".
    ENTER(privileged ? "privileged" : "");
    if (!pp)
        return VLR_ERROR_INVALID_PARAMS;
    auto *c = new VLR_CONNECTION{privileged, s.next_cookie++};
    return track(s.connections, c, pp);
}

VLR_ERROR VLRSRVDisconnect(VLR_CONNECTION *c)
{
    ENTER();
    if (!live(s, s.connections, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    return untrack(s.connections, c);
}

VLR_ERROR VLRSRVAcquireDeviceData(VLR_CONNECTION *c, uint32_t, VLR_DEV_DATA *d, uint32_t)
{
    ENTER();
    if (!d || !live(s, s.connections, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    d->psConnection = c;
    // The cookie handle points into the connection object, so the device data must not be used
    // after the connection is gone.
    d->hDevCookie = &c->cookie;
    return VLR_OK;
}

VLR_ERROR VLRSRVCreateDeviceMemContext(const VLR_DEV_DATA *d, VLR_DEVMEM_CONTEXT **pp)
{
    ENTER();
    if (!pp || !live_dev(s, d, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    auto *c = new VLR_DEVMEM_CONTEXT{d->psConnection};
    return track(s.contexts, c, pp);
}

VLR_ERROR VLRSRVDestroyDeviceMemContext(VLR_DEVMEM_CONTEXT *c)
{
    ENTER();
    if (!live(s, s.contexts, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    return untrack(s.contexts, c);
}

VLR_ERROR VLRSRVFindHeapByName(VLR_DEVMEM_CONTEXT *c, const char *name, VLR_DEVMEM_HEAP **pp)
{
    ENTER(name ? name : "");
    // One static heap serves all contexts. It is not tracked, so it needs no release and survives
    // reset().
    static VLR_DEVMEM_HEAP general = {"General"};
    if (!pp || !name || !live(s, s.contexts, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    if (strcmp(name, general.name) != 0)
        return VLR_ERROR_NOT_FOUND;
    *pp = &general;
    return VLR_OK;
}

VLR_ERROR VLRSRVDmaBufImportDevMem(const VLR_DEV_DATA *d, int fd, uint32_t flags,
                                   VLR_MEMDESC **pp, uint64_t *size)
{
    ENTER();
    if (!pp || !size || !live_dev(s, d, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    struct stat sb;
    // Empty files are refused here; a mapping of length zero would fail later anyway.
    if (fd < 0 || fstat(fd, &sb) != 0 || sb.st_size <= 0)
        return VLR_ERROR_INVALID_PARAMS;
    // The descriptor gets its own duplicate, so the caller may close fd right after the import.
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return VLR_ERROR_OUT_OF_MEMORY;
    // The inode number becomes the import UID. Importing the same file twice gives two descriptors
    // with equal UIDs, which is how a caller can tell that they share memory.
    auto *m = new VLR_MEMDESC{own, static_cast<uint64_t>(sb.st_size),
                              static_cast<uint64_t>(sb.st_ino), flags, 0, 0, 0, nullptr};
    *size = m->size;
    return track(s.memdescs, m, pp);
}

VLR_ERROR VLRSRVDevmemGetImportUID(VLR_MEMDESC *m, uint64_t *uid)
{
    ENTER();
    if (!uid || !live(s, s.memdescs, m, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    *uid = m->uid;
    return VLR_OK;
}

VLR_ERROR VLRSRVMapToDevice(VLR_MEMDESC *m, VLR_DEVMEM_HEAP *heap, uint64_t *addr)
{
    ENTER();
    if (!addr || !heap || !live(s, s.memdescs, m, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // Only the first mapping goes through here; further references are taken with
    // VLRSRVAcquireDeviceMapping.
    if (m->device_maps > 0)
        return VLR_ERROR_ALREADY_MAPPED;
    // The address is chosen once and kept after the last release, so mapping the same descriptor
    // again gives the same address.
    if (!m->dev_addr) {
        m->dev_addr = s.next_dev_addr;
        // Sizes are rounded up to 64 KiB steps so that ranges do not overlap: 0x1001 bytes take up
        // 0x10000, and 0x10001 bytes take up 0x20000. Addresses are not handed out again after a
        // free.
        s.next_dev_addr += (m->size + 0xFFFF) & ~0xFFFFull;
    }
    m->device_maps = 1;
    *addr = m->dev_addr;
    return VLR_OK;
}

VLR_ERROR VLRSRVAcquireDeviceMapping(VLR_MEMDESC *m, uint64_t *addr)
{
    ENTER();
    // There must already be a mapping to share; a descriptor that was never mapped, or is fully
    // released, is refused.
    if (!addr || !live(s, s.memdescs, m, __func__) || m->device_maps == 0)
        return VLR_ERROR_INVALID_PARAMS;
    m->device_maps++;
    *addr = m->dev_addr;
    return VLR_OK;
}

VLR_ERROR VLRSRVReleaseDeviceMapping(VLR_MEMDESC *m)
{
    ENTER();
    if (!live(s, s.memdescs, m, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // Keeps the count from going below zero and puts the unbalanced release into the report.
    if (m->device_maps == 0) {
        s.misuse.push_back("VLRSRVReleaseDeviceMapping: not mapped");
        return VLR_ERROR_INVALID_PARAMS;
    }
    m->device_maps--;
    return VLR_OK;
}

VLR_ERROR VLRSRVAcquireCPUMapping(VLR_MEMDESC *m, void **addr)
{
    ENTER();
    if (!addr || !live(s, s.memdescs, m, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // The first user creates the mapping and later ones share the same address. MAP_SHARED makes
    // writes land in the imported file, where its other users see them. If mmap fails, the count
    // stays at zero and a later call can try again.
    if (m->cpu_maps == 0) {
        void *p = mmap(nullptr, m->size, PROT_READ | PROT_WRITE, MAP_SHARED, m->fd, 0);
        if (p == MAP_FAILED)
            return VLR_ERROR_OUT_OF_MEMORY;
        m->cpu = p;
    }
    m->cpu_maps++;
    *addr = m->cpu;
    return VLR_OK;
}

VLR_ERROR VLRSRVReleaseCPUMapping(VLR_MEMDESC *m)
{
    ENTER();
    if (!live(s, s.memdescs, m, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    if (m->cpu_maps == 0) {
        s.misuse.push_back("VLRSRVReleaseCPUMapping: not mapped");
        return VLR_ERROR_INVALID_PARAMS;
    }
    // Only the last release unmaps, so pointers from earlier acquires stay usable until then.
    if (--m->cpu_maps == 0) {
        munmap(m->cpu, m->size);
        m->cpu = nullptr;
    }
    return VLR_OK;
}

VLR_ERROR VLRSRVFreeDeviceMem(VLR_MEMDESC *m)
{
    ENTER();
    if (!live(s, s.memdescs, m, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // Freeing while mapped is reported but still carried out, so the call answers VLR_OK and the
    // mistake appears only in leak_report().
    if (m->device_maps || m->cpu_maps)
        s.misuse.push_back("VLRSRVFreeDeviceMem: memory freed while mapped");
    // run_deferred() empties this list before it calls back, so a callback that frees its own
    // memory is not reported here.
    for (auto &d : s.deferred)
        if (d.mem == m)
            s.misuse.push_back("VLRSRVFreeDeviceMem: memory freed with a deferred free pending");
    free_mem(s, m);
    return VLR_OK;
}

VLR_ERROR VLRSRVDeferredFreeDeviceMem(VLR_MEMDESC *m, VLR_SYNC_PRIM **prims,
                                      const uint32_t *values, uint32_t count,
                                      VLR_DEFERRED_FREE_CB cb, void *data)
{
    ENTER();
    // The arrays may be null only when count is 0.
    if (!cb || !live(s, s.memdescs, m, __func__) || (count && (!prims || !values)))
        return VLR_ERROR_INVALID_PARAMS;
    for (uint32_t i = 0; i < count; i++)
        if (!live(s, s.prims, prims[i], __func__))
            return VLR_ERROR_INVALID_PARAMS;
    // Nothing is freed yet. The entry waits until the test calls run_deferred(), whatever values
    // the prims have reached.
    s.deferred.push_back({m, cb, data});
    return VLR_OK;
}

VLR_ERROR VLRSRVCacheBatchOpCreate(const VLR_DEV_DATA *d, VLR_CACHE_BATCH **pp)
{
    ENTER();
    if (!pp || !live_dev(s, d, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    auto *b = new VLR_CACHE_BATCH{false, {}};
    return track(s.batches, b, pp);
}

VLR_ERROR VLRSRVCacheBatchOpDestroy(VLR_CACHE_BATCH *b)
{
    ENTER();
    if (!live(s, s.batches, b, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    return untrack(s.batches, b);
}

VLR_ERROR VLRSRVCacheBatchOpStart(VLR_CACHE_BATCH *b)
{
    ENTER();
    if (!live(s, s.batches, b, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // Starting again throws away ranges that were added but not executed.
    b->started = true;
    b->ranges.clear();
    return VLR_OK;
}

VLR_ERROR VLRSRVCacheBatchOpAdd(VLR_CACHE_BATCH *b, VLR_MEMDESC *m, uint64_t offset,
                                uint64_t length, uint32_t op)
{
    ENTER();
    if (!live(s, s.batches, b, __func__) || !b->started || !live(s, s.memdescs, m, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // Written as a subtraction because offset + length could wrap around. For 4096 bytes, offset
    // 4000 with length 100 is refused (only 96 are left), while offset 4096 with length 0 passes.
    if (offset > m->size || length > m->size - offset) {
        s.misuse.push_back("VLRSRVCacheBatchOpAdd: range outside the memory");
        return VLR_ERROR_INVALID_PARAMS;
    }
    b->ranges.push_back({m, offset, length, op});
    return VLR_OK;
}

VLR_ERROR VLRSRVCacheBatchOpExec(VLR_CACHE_BATCH *b)
{
    ENTER();
    if (!live(s, s.batches, b, __func__) || !b->started)
        return VLR_ERROR_INVALID_PARAMS;
    // The ranges are copied into the record, an empty batch included. The batch is closed
    // afterwards and takes no more ranges until the next start.
    s.executed.push_back(b->ranges);
    b->ranges.clear();
    b->started = false;
    return VLR_OK;
}

VLR_ERROR VLRSRVAcquireGlobalEventObject(VLR_CONNECTION *c, VLR_EVENT **pp)
{
    ENTER();
    if (!pp || !live(s, s.connections, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // Each acquire makes an object of its own, so each one needs its own release to keep the leak
    // report empty.
    auto *e = new VLR_EVENT{c};
    return track(s.events, e, pp);
}

VLR_ERROR VLRSRVReleaseGlobalEventObject(VLR_CONNECTION *c, VLR_EVENT *e)
{
    ENTER();
    if (!live(s, s.connections, c, __func__) || !live(s, s.events, e, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    return untrack(s.events, e);
}

VLR_ERROR VLRSRVEventObjectWait(VLR_CONNECTION *c, VLR_EVENT *e)
{
    ENTER();
    if (!live(s, s.connections, c, __func__) || !live(s, s.events, e, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // Counted before the result is chosen, so scripted and timed-out waits are included. Calls
    // that fail by injection or on a bad handle are not.
    s.waits++;
    if (!s.wait_script.empty()) {
        VLR_ERROR r = s.wait_script.front();
        s.wait_script.pop_front();
        return r;
    }
    switch (s.wait_mode) {
    case vlr_stub::WaitMode::Timeout:
        return VLR_ERROR_TIMEOUT;
    case vlr_stub::WaitMode::Succeed:
        return VLR_OK;
    case vlr_stub::WaitMode::Block:
        break;
    }
    // await_waiters() sleeps on the same condition variable, so raising the count has to be
    // followed by a notify.
    s.waiting++;
    s.cv.notify_all();
    // The wait gives up the lock, which lets other threads make service calls and release this
    // one. Banked wake-ups end it at once, and the predicate guards against spurious wakes and
    // against another waiter having taken the entry.
    s.cv.wait(g, [&] { return !s.wake_ups.empty(); });
    s.waiting--;
    // Each waiter takes exactly one entry, and the entry decides what the wait answers.
    VLR_ERROR r = s.wake_ups.front();
    s.wake_ups.pop_front();
    return r;
}

VLR_ERROR VLRSRVClientEvent(uint32_t event, const VLR_DEV_DATA *d, void *)
{
    ENTER();
    if (!live_dev(s, d, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    s.client_events.push_back(event);
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimContextCreate(const VLR_DEV_DATA *d, VLR_SYNC_CONTEXT **pp)
{
    ENTER();
    if (!pp || !live_dev(s, d, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    auto *c = new VLR_SYNC_CONTEXT{0};
    return track(s.sync_contexts, c, pp);
}

VLR_ERROR VLRSRVSyncPrimContextDestroy(VLR_SYNC_CONTEXT *c)
{
    ENTER();
    if (!live(s, s.sync_contexts, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    if (c->live_prims)
        s.misuse.push_back("VLRSRVSyncPrimContextDestroy: client sync prims still allocated");
    // Prims that outlive their context are detached; otherwise free_prim() would be left with a
    // pointer to a deleted context.
    for (auto *p : s.prims)
        if (static_cast<VLR_SYNC_PRIM *>(p)->ctx == c)
            static_cast<VLR_SYNC_PRIM *>(p)->ctx = nullptr;
    return untrack(s.sync_contexts, c);
}

VLR_ERROR VLRSRVSyncPrimAlloc(VLR_SYNC_CONTEXT *c, VLR_SYNC_PRIM **pp, const char *name)
{
    ENTER(name ? name : "");
    if (!pp || !name || !live(s, s.sync_contexts, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // Client and server prims draw from one id counter but use different address bases: id 3 gives
    // 0x4018 for a client prim and 0x8018 for a server prim.
    auto *p = new VLR_SYNC_PRIM{false, -1, nullptr, 0, 0x4000u + 8 * s.next_sync_id++, c, name};
    c->live_prims++;
    return track(s.prims, p, pp);
}

VLR_ERROR VLRSRVSyncPrimSet(VLR_SYNC_PRIM *p, uint32_t value)
{
    ENTER();
    // Server prims are refused here because their state is moved only by operations; the refusal
    // leaves no misuse entry.
    if (!live(s, s.prims, p, __func__) || p->server)
        return VLR_ERROR_INVALID_PARAMS;
    p->value = value;
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimFree(VLR_SYNC_PRIM *p)
{
    ENTER();
    if (!live(s, s.prims, p, __func__) || p->server)
        return VLR_ERROR_INVALID_PARAMS;
    free_prim(s, p);
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimGetValue(VLR_SYNC_PRIM *p, uint32_t *value)
{
    ENTER();
    if (!value || !live(s, s.prims, p, __func__) || p->server)
        return VLR_ERROR_INVALID_PARAMS;
    *value = p->value;
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimServerAlloc(const VLR_DEV_DATA *d, VLR_SYNC_PRIM **pp, const char *name)
{
    ENTER(name ? name : "");
    if (!pp || !name || !live_dev(s, d, __func__) || strlen(name) > VLR_SYNC_PRIM_NAME_MAX)
        return VLR_ERROR_INVALID_PARAMS;
    int fd = memfd_create("vlr-server-sync", MFD_CLOEXEC);
    if (fd < 0)
        return VLR_ERROR_OUT_OF_MEMORY;
    void *page = MAP_FAILED;
    // The file must have its size before the page is touched. If ftruncate fails, page keeps
    // MAP_FAILED and the check below handles both failures.
    if (ftruncate(fd, sizeof(SharedSync)) == 0)
        page = mmap(nullptr, sizeof(SharedSync), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        close(fd);
        return VLR_ERROR_OUT_OF_MEMORY;
    }
    auto *sh = static_cast<SharedSync *>(page);
    uint32_t id = s.next_sync_id++;
    *sh = SharedSync{kSharedMagic, id, 0x8000u + 8 * id, 0, 0, 0};
    // The prim keeps the descriptor open so that VLRSRVSyncPrimSecureExport can duplicate it
    // later.
    auto *p = new VLR_SYNC_PRIM{true, fd, sh, 0, 0, nullptr, name};
    return track(s.prims, p, pp);
}

VLR_ERROR VLRSRVSyncPrimServerFree(VLR_SYNC_PRIM *p)
{
    ENTER();
    if (!live(s, s.prims, p, __func__) || !p->server)
        return VLR_ERROR_INVALID_PARAMS;
    free_prim(s, p);
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimServerGetStatus(uint32_t n, VLR_SYNC_PRIM **prims, uint32_t *ids,
                                        uint32_t *fw, uint32_t *cur, uint32_t *next)
{
    ENTER();
    if (n && (!prims || !ids || !fw || !cur || !next))
        return VLR_ERROR_INVALID_PARAMS;
    // All prims are checked before anything is written, so a bad one leaves the output arrays
    // untouched. With n 0 the arrays may be null.
    for (uint32_t i = 0; i < n; i++)
        if (!live(s, s.prims, prims[i], __func__) || !prims[i]->server)
            return VLR_ERROR_INVALID_PARAMS;
    for (uint32_t i = 0; i < n; i++) {
        const SharedSync *sh = prims[i]->shared;
        ids[i] = sh->id;
        fw[i] = sh->fw_addr;
        cur[i] = sh->current_op;
        next[i] = sh->next_op;
    }
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimSecureExport(VLR_SYNC_PRIM *p, int *fd)
{
    ENTER();
    // An imported prim has no descriptor (fd -1) and cannot be exported again.
    if (!fd || !live(s, s.prims, p, __func__) || !p->server || p->fd < 0)
        return VLR_ERROR_INVALID_PARAMS;
    // The caller owns the duplicate and has to close it; the prim's own descriptor is unaffected.
    int out = fcntl(p->fd, F_DUPFD_CLOEXEC, 0);
    if (out < 0)
        return VLR_ERROR_OUT_OF_MEMORY;
    *fd = out;
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimSecureImport(VLR_CONNECTION *c, int fd, VLR_SYNC_PRIM **pp)
{
    ENTER();
    if (!pp || !live(s, s.connections, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    struct stat sb;
    // The exact size is checked first, so that reading the magic below cannot run past the end of
    // the file.
    if (fd < 0 || fstat(fd, &sb) != 0 || sb.st_size != sizeof(SharedSync))
        return VLR_ERROR_INVALID_PARAMS;
    void *page = mmap(nullptr, sizeof(SharedSync), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED)
        return VLR_ERROR_INVALID_PARAMS;
    auto *sh = static_cast<SharedSync *>(page);
    if (sh->magic != kSharedMagic) {
        munmap(page, sizeof(SharedSync));
        return VLR_ERROR_INVALID_PARAMS;
    }
    // The mapping stays valid without the descriptor, so fd is not kept and remains the caller's
    // to close. Its counters and blocked flag are the exporter's own, since both map the same
    // page.
    auto *p = new VLR_SYNC_PRIM{true, -1, sh, 0, 0, nullptr, "imported"};
    return track(s.prims, p, pp);
}

bool VLRSRVSyncPrimIsServerSync(VLR_SYNC_PRIM *p)
{
    // Does not use ENTER, because an error code returned as bool would read as true. Injected
    // failures therefore have no effect here.
    State &s = st();
    Guard g(s.lock);
    s.calls.push_back(__func__);
    return live(s, s.prims, p, __func__) && p->server;
}

VLR_ERROR VLRSRVSyncPrimGetFirmwareAddr(VLR_SYNC_PRIM *p, uint32_t *addr)
{
    ENTER();
    if (!addr || !live(s, s.prims, p, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    *addr = p->server ? p->shared->fw_addr : p->fw_addr;
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimOpCreate(uint32_t n, VLR_SYNC_PRIM **prims, VLR_SYNC_OP_COOKIE **pp)
{
    ENTER();
    if (!pp || !n || !prims)
        return VLR_ERROR_INVALID_PARAMS;
    for (uint32_t i = 0; i < n; i++)
        if (!live(s, s.prims, prims[i], __func__))
            return VLR_ERROR_INVALID_PARAMS;
    // The cookie copies the list of prims but does not own them.
    auto *c = new VLR_SYNC_OP_COOKIE{std::vector<VLR_SYNC_PRIM *>(prims, prims + n), false, {}};
    return track(s.cookies, c, pp);
}

VLR_ERROR VLRSRVSyncPrimOpDestroy(VLR_SYNC_OP_COOKIE *c)
{
    ENTER();
    if (!live(s, s.cookies, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    // An operation left open is reported, but the cookie is destroyed all the same.
    if (c->taken)
        s.misuse.push_back("VLRSRVSyncPrimOpDestroy: operation taken and never completed");
    return untrack(s.cookies, c);
}

VLR_ERROR VLRSRVSyncPrimOpTake(VLR_SYNC_OP_COOKIE *c, uint32_t n, const VLR_SYNC_OP *ops)
{
    ENTER();
    if (!live(s, s.cookies, c, __func__) || !ops || !n)
        return VLR_ERROR_INVALID_PARAMS;
    // One cookie carries one set of operations at a time; VLRSRVSyncPrimOpComplete frees it for
    // the next.
    if (c->taken)
        return VLR_ERROR_BUSY;
    // Each operation must name a prim the cookie was created with. All are checked before any
    // counter moves, so a refused take changes nothing.
    for (uint32_t i = 0; i < n; i++)
        if (std::find(c->prims.begin(), c->prims.end(), ops[i].psSyncPrim) == c->prims.end() ||
            !live(s, s.prims, ops[i].psSyncPrim, __func__))
            return VLR_ERROR_INVALID_PARAMS;
    c->ops.assign(ops, ops + n);
    c->taken = true;
    apply_ops(ops, n, false);
    s.taken.push_back({c, c->ops});
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimOpReady(VLR_SYNC_OP_COOKIE *c, bool *ready)
{
    ENTER();
    if (!ready || !live(s, s.cookies, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    *ready = cookie_ready(s, c);
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimOpComplete(VLR_SYNC_OP_COOKIE *c)
{
    ENTER();
    if (!live(s, s.cookies, c, __func__) || !c->taken)
        return VLR_ERROR_INVALID_PARAMS;
    // A prim may have been freed since the take. The check comes before the update, so nothing is
    // applied in part and the cookie stays taken.
    for (auto &op : c->ops)
        if (!s.prims.count(op.psSyncPrim))
            return VLR_ERROR_INVALID_PARAMS;
    apply_ops(c->ops.data(), static_cast<uint32_t>(c->ops.size()), true);
    // The operations themselves are kept, so resolving the cookie after completion still gives the
    // last set.
    c->taken = false;
    return VLR_OK;
}

VLR_ERROR VLRSRVSyncPrimOpResolve(VLR_SYNC_OP_COOKIE *c, uint32_t *count, VLR_SYNC_OP **pops)
{
    ENTER();
    if (!count || !pops || !live(s, s.cookies, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    size_t n = c->ops.size();
    // The array is handed over to the caller and comes from malloc, so it is released with free.
    // At least one element is requested because malloc(0) may answer null, which would look like
    // running out of memory.
    auto *out = static_cast<VLR_SYNC_OP *>(malloc(sizeof(VLR_SYNC_OP) * (n ? n : 1)));
    if (!out)
        return VLR_ERROR_OUT_OF_MEMORY;
    std::copy(c->ops.begin(), c->ops.end(), out);
    *count = static_cast<uint32_t>(n);
    *pops = out;
    return VLR_OK;
}

VLR_ERROR VLRSRVCreateAppHintState(uint32_t module, const void *, VLR_APPHINT_STATE **pp)
{
    ENTER();
    if (!pp)
        return VLR_ERROR_INVALID_PARAMS;
    auto *h = new VLR_APPHINT_STATE{module};
    return track(s.hint_states, h, pp);
}

bool VLRSRVGetAppHint(VLR_APPHINT_STATE *h, const char *name, uint32_t type, const void *def,
                      void *out)
{
    // Returns bool, so the lock and the log entry are written out instead of using ENTER.
    State &s = st();
    Guard g(s.lock);
    bool failed = enter(s, __func__, name ? name : "") != VLR_OK;  // reads as "not set"
    if (!name || !def || !out || !live(s, s.hint_states, h, __func__))
        return false;
    if (failed) {
        memcpy(out, def, sizeof(uint32_t));
        return false;
    }
    if (type != VLR_APPHINT_TYPE_UINT32 || h->module != 15) {
        s.misuse.push_back("VLRSRVGetAppHint: unexpected hint type or module");
        return false;
    }
    auto it = s.hints.find(name);
    // An unset hint copies the default to out and answers false, so out is filled in either way
    // and the result only tells where the value came from.
    uint32_t v = it != s.hints.end() ? it->second : *static_cast<const uint32_t *>(def);
    memcpy(out, &v, sizeof v);
    return it != s.hints.end();
}

void VLRSRVFreeAppHintState(uint32_t, VLR_APPHINT_STATE *h)
{
    State &s = st();
    Guard g(s.lock);
    s.calls.push_back(__func__);
    if (!live(s, s.hint_states, h, __func__))
        return;
    untrack(s.hint_states, h);
}

const char *VLRSRVGetErrorString(VLR_ERROR e)
{
    switch (e) {
    case VLR_OK: return "VLR_OK";
    case VLR_ERROR_OUT_OF_MEMORY: return "VLR_ERROR_OUT_OF_MEMORY";
    case VLR_ERROR_INVALID_PARAMS: return "VLR_ERROR_INVALID_PARAMS";
    case VLR_ERROR_NOT_FOUND: return "VLR_ERROR_NOT_FOUND";
    case VLR_ERROR_TIMEOUT: return "VLR_ERROR_TIMEOUT";
    case VLR_ERROR_BUSY: return "VLR_ERROR_BUSY";
    case VLR_ERROR_RETRY: return "VLR_ERROR_RETRY";
    case VLR_ERROR_INJECTED: return "VLR_ERROR_INJECTED";
    case VLR_ERROR_ALREADY_MAPPED: return "VLR_ERROR_ALREADY_MAPPED";
    default: return "VLR_ERROR_UNKNOWN";
    }
}

void VLRSRVDebugPrintf(uint32_t level, const char *, uint32_t, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = fmt ? vformat(fmt, ap) : std::string();
    va_end(ap);
    // The text is formatted and echoed before the lock is taken, which keeps output out of the
    // locked section. The echo must also come before the move below empties the string.
    if (getenv("ZORVI_VLR_ECHO"))
        fprintf(stderr, "[vlr %u] %s\n", level, text.c_str());
    State &s = st();
    Guard g(s.lock);
    s.log.push_back({level, std::move(text)});
}

VLR_ERROR TRZCreateTransferContext(const VLR_DEV_DATA *d, const TRZ_CREATE_INFO *info,
                                   TRZ_CONTEXT **pp)
{
    ENTER();
    if (!pp || !info || !live_dev(s, d, __func__) ||
        !live(s, s.contexts, info->psDevMemContext, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    auto *c = new TRZ_CONTEXT{info->psDevMemContext};
    return track(s.transfer_contexts, c, pp);
}

VLR_ERROR TRZQueueTransfer(TRZ_CONTEXT *c, const TRZ_TRANSFER *t)
{
    ENTER();
    // The count is checked before the loop reads the fixed-size array.
    if (!t || !live(s, s.transfer_contexts, c, __func__) || t->ui32NumSyncOps > TRZ_MAX_SYNC_OPS)
        return VLR_ERROR_INVALID_PARAMS;
    for (uint32_t i = 0; i < t->ui32NumSyncOps; i++)
        if (!live(s, s.prims, t->asSyncOps[i].psSyncPrim, __func__))
            return VLR_ERROR_INVALID_PARAMS;
    s.transfers.push_back(*t);
    // Take and completion follow each other under one lock: a server prim has both counters one
    // higher on return, and a client prim already holds its update value.
    apply_ops(t->asSyncOps, t->ui32NumSyncOps, false);
    apply_ops(t->asSyncOps, t->ui32NumSyncOps, true);
    return VLR_OK;
}

VLR_ERROR TRZDestroyTransferContext(TRZ_CONTEXT *c)
{
    ENTER();
    if (!live(s, s.transfer_contexts, c, __func__))
        return VLR_ERROR_INVALID_PARAMS;
    return untrack(s.transfer_contexts, c);
}

}  // extern "C"

