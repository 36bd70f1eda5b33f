// Test controls of the host GPU services: reset, the call log, injected
// failures, hints, scripted waits and the records of what ran.
#include "vlrsvc_state.h"

using namespace vlr_state;

namespace vlr_stub {

void reset()
{
    State &s = st();
    Guard g(s.lock);
    // Works on a copy of the set because free_prim() erases from the original. Prims go before the
    // sync contexts, since freeing a client prim lowers the count in its context.
    for (void *p : std::set<void *>(s.prims))
        free_prim(s, static_cast<VLR_SYNC_PRIM *>(p));
    for (void *m : std::set<void *>(s.memdescs))
        free_mem(s, static_cast<VLR_MEMDESC *>(m));
    // These objects hold no mapping or descriptor of their own, so a plain delete is enough. The
    // sets keep dangling pointers until they are cleared below, all under the one lock.
    for (void *p : s.cookies) delete static_cast<VLR_SYNC_OP_COOKIE *>(p);
    for (void *p : s.batches) delete static_cast<VLR_CACHE_BATCH *>(p);
    for (void *p : s.events) delete static_cast<VLR_EVENT *>(p);
    for (void *p : s.sync_contexts) delete static_cast<VLR_SYNC_CONTEXT *>(p);
    for (void *p : s.hint_states) delete static_cast<VLR_APPHINT_STATE *>(p);
    for (void *p : s.transfer_contexts) delete static_cast<TRZ_CONTEXT *>(p);
    for (void *p : s.contexts) delete static_cast<VLR_DEVMEM_CONTEXT *>(p);
    for (void *p : s.connections) delete static_cast<VLR_CONNECTION *>(p);
    for (auto *set : {&s.connections, &s.contexts, &s.memdescs, &s.batches, &s.events,
                      &s.sync_contexts, &s.prims, &s.cookies, &s.hint_states,
                      &s.transfer_contexts})
        set->clear();
    // The counters for ids, connection cookies and device addresses are left running, so objects
    // made after a reset get new numbers. The count of waiting threads is also left alone, because
    // each blocked thread lowers it itself.
    s.calls.clear();
    s.failures.clear();
    s.hints.clear();
    s.log.clear();
    s.misuse.clear();
    s.wait_mode = WaitMode::Timeout;
    s.wait_script.clear();
    s.wake_ups.clear();
    s.waits = 0;
    s.ready_script.clear();
    s.taken.clear();
    s.deferred.clear();
    s.executed.clear();
    s.transfers.clear();
    s.client_events.clear();
}

std::vector<std::string> calls()
{
    State &s = st();
    Guard g(s.lock);
    return s.calls;
}

void clear_calls()
{
    State &s = st();
    Guard g(s.lock);
    s.calls.clear();
}

size_t count_calls(const std::string &entry)
{
    State &s = st();
    Guard g(s.lock);
    // Compares whole entries, detail included: "VLRSRVConnect" does not count calls logged as
    // "VLRSRVConnect privileged".
    return std::count(s.calls.begin(), s.calls.end(), entry);
}

void fail(const std::string &function, VLR_ERROR error, int skip, int times)
{
    State &s = st();
    Guard g(s.lock);
    // Entries are tried in the order they were added, so an earlier one that fails without limit
    // hides later ones for the same function.
    s.failures.push_back({function, error, skip, times});
}

void set_hint(const std::string &name, uint32_t value)
{
    State &s = st();
    Guard g(s.lock);
    s.hints[name] = value;
}

void clear_hint(const std::string &name)
{
    State &s = st();
    Guard g(s.lock);
    s.hints.erase(name);
}

std::vector<LogLine> log_lines()
{
    State &s = st();
    Guard g(s.lock);
    return s.log;
}

bool logged(const std::string &fragment)
{
    State &s = st();
    Guard g(s.lock);
    for (auto &l : s.log)
        if (l.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

void clear_log()
{
    State &s = st();
    Guard g(s.lock);
    s.log.clear();
}

void set_wait_mode(WaitMode mode)
{
    State &s = st();
    Guard g(s.lock);
    s.wait_mode = mode;
}

void script_waits(const std::vector<VLR_ERROR> &results)
{
    State &s = st();
    Guard g(s.lock);
    // Appends to what is left of an earlier script instead of replacing it.
    s.wait_script.insert(s.wait_script.end(), results.begin(), results.end());
}

void release_waiters(int n, VLR_ERROR result)
{
    State &s = st();
    Guard g(s.lock);
    // Entries beyond the number of blocked threads stay banked and let later blocking waits return
    // at once. With one waiter and n 3, two remain. Scripted waits and the other modes do not use
    // them up.
    for (int i = 0; i < n; i++)
        s.wake_ups.push_back(result);
    s.cv.notify_all();
}

void await_waiters(int n)
{
    State &s = st();
    Guard g(s.lock);
    // Returns at once if enough threads are already blocked; otherwise it sleeps until
    // VLRSRVEventObjectWait signals a new waiter.
    s.cv.wait(g, [&] { return s.waiting >= n; });
}

int waits()
{
    State &s = st();
    Guard g(s.lock);
    return s.waits;
}

void script_ready(const std::vector<bool> &answers)
{
    State &s = st();
    Guard g(s.lock);
    s.ready_script.insert(s.ready_script.end(), answers.begin(), answers.end());
}

// The caller holds the lock. Unblocking adds one VLR_OK for each thread waiting at that moment, so
// nothing is banked when nobody waits. The flag is seen by all processes that map the page, but
// only waiters of this process are woken.
static void set_blocked(State &s, SharedSync *sh, bool blocked)
{
    sh->blocked = blocked;
    if (!blocked) {
        for (int i = 0; i < s.waiting; i++)
            s.wake_ups.push_back(VLR_OK);
        s.cv.notify_all();
    }
}

void block_sync(VLR_SYNC_PRIM *prim, bool blocked)
{
    State &s = st();
    Guard g(s.lock);
    // The set is checked before the prim is read, so a stale pointer is ignored. Unlike the
    // service calls, this leaves no misuse entry.
    if (s.prims.count(prim) && prim->server)
        set_blocked(s, prim->shared, blocked);
}

void block_sync_fd(int fd, bool blocked)
{
    // A short-lived mapping is enough: the flag lives in the shared page and stays set for the
    // prims that map it after this view is gone.
    void *page = mmap(nullptr, sizeof(SharedSync), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED)
        return;
    State &s = st();
    {
        Guard g(s.lock);
        if (static_cast<SharedSync *>(page)->magic == kSharedMagic)
            set_blocked(s, static_cast<SharedSync *>(page), blocked);
    }
    munmap(page, sizeof(SharedSync));
}

uint32_t client_sync_value(VLR_SYNC_PRIM *prim)
{
    State &s = st();
    Guard g(s.lock);
    // Answers 0 for a server prim or an unknown pointer too, so 0 alone does not prove that the
    // prim is alive.
    return s.prims.count(prim) && !prim->server ? prim->value : 0;
}

SyncStatus server_sync_status(VLR_SYNC_PRIM *prim)
{
    State &s = st();
    Guard g(s.lock);
    if (!s.prims.count(prim) || !prim->server)
        return SyncStatus{0, 0, 0, 0};
    const SharedSync *sh = prim->shared;
    return SyncStatus{sh->id, sh->fw_addr, sh->current_op, sh->next_op};
}

std::string sync_name(VLR_SYNC_PRIM *prim)
{
    State &s = st();
    Guard g(s.lock);
    return s.prims.count(prim) ? prim->name : std::string();
}

std::vector<TakenOps> taken_ops()
{
    State &s = st();
    Guard g(s.lock);
    // The record is a history: entries stay after their cookie is destroyed, so the cookie pointer
    // serves for comparing and not for reading through.
    return s.taken;
}

size_t deferred_pending()
{
    State &s = st();
    Guard g(s.lock);
    return s.deferred.size();
}

size_t run_deferred()
{
    State &s = st();
    std::vector<Deferred> batch;
    {
        Guard g(s.lock);
        // Takes the whole list so that the callbacks run without the lock; they may make service
        // calls, which take it themselves. Frees queued by a callback land in the emptied list and
        // wait for the next run.
        batch.swap(s.deferred);
    }
    size_t finished = 0;
    std::vector<Deferred> again;
    for (auto &d : batch) {
        // Any answer other than VLR_ERROR_RETRY counts as finished, other errors included.
        if (d.cb(d.data) == VLR_ERROR_RETRY)
            again.push_back(d);
        else
            finished++;
    }
    Guard g(s.lock);
    // Retries go back in front of entries queued meanwhile. With A, B and C pending, B asking for
    // a retry and A queueing D, the list ends as B, D and the answer is 2.
    s.deferred.insert(s.deferred.begin(), again.begin(), again.end());
    return finished;
}

std::vector<std::vector<CacheRange>> cache_batches()
{
    State &s = st();
    Guard g(s.lock);
    return s.executed;
}

MemInfo mem_info(VLR_MEMDESC *mem)
{
    State &s = st();
    Guard g(s.lock);
    // An unknown or freed descriptor gives all zeros; a live one has a size above zero, as empty
    // files cannot be imported.
    if (!s.memdescs.count(mem))
        return MemInfo{0, 0, 0, 0};
    return MemInfo{mem->size, mem->flags, mem->device_maps, mem->cpu_maps};
}

size_t live_memdescs()
{
    State &s = st();
    Guard g(s.lock);
    return s.memdescs.size();
}

std::vector<TRZ_TRANSFER> transfers()
{
    State &s = st();
    Guard g(s.lock);
    return s.transfers;
}

std::vector<uint32_t> client_events()
{
    State &s = st();
    Guard g(s.lock);
    return s.client_events;
}

// Only reads the state, so it can be called again with the same result. The string is empty only
// if no tracked object is alive, no deferred free is pending and no misuse was recorded.
std::string leak_report()
{
    State &s = st();
    Guard g(s.lock);
    std::string r;
    auto count = [&r](const std::set<void *> &set, const char *what) {
        if (!set.empty())
            r += std::to_string(set.size()) + " " + what + " still alive\n";
    };
    count(s.connections, "connection(s)");
    count(s.contexts, "device memory context(s)");
    count(s.memdescs, "memory descriptor(s)");
    count(s.batches, "cache batch(es)");
    count(s.events, "event object(s)");
    count(s.sync_contexts, "sync context(s)");
    count(s.prims, "sync prim(s)");
    count(s.cookies, "op cookie(s)");
    count(s.hint_states, "app hint state(s)");
    count(s.transfer_contexts, "transfer context(s)");
    // A descriptor that is still mapped appears twice, once in the count above and once here with
    // its open mappings.
    for (void *m : s.memdescs) {
        auto *md = static_cast<VLR_MEMDESC *>(m);
        if (md->device_maps || md->cpu_maps)
            r += "memory descriptor with " + std::to_string(md->device_maps) +
                 " device and " + std::to_string(md->cpu_maps) + " CPU mapping(s)\n";
    }
    if (!s.deferred.empty())
        r += std::to_string(s.deferred.size()) + " deferred free(s) pending\n";
    // Misuse entries follow in the order they happened, including those from calls that answered
    // VLR_OK.
    for (auto &m : s.misuse)
        r += m + "\n";
    return r;
}

}  // namespace vlr_stub
