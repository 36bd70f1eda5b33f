// Host ion device: ALLOC makes a memfd, SHARE dups it, FREE drops the handle's
// reference; the shared descriptors keep the memory, as dma-bufs do.
#include "ion/ion.h"
#include "ion/ion_stub.hpp"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct HeapFailure {
    unsigned mask;
    int err;
    // Above zero it counts down with each failure, at zero the rule is spent, and below zero it
    // never runs out.
    int times;
};

struct RequestFailure {
    unsigned long request;
    int err;
    int times;
};

// Everything the device remembers, shared by the ioctl side and the test hooks; each of them takes
// the lock before it touches a field.
struct State {
    std::mutex lock;
    // The inode is kept because the process may close a device and get the same descriptor number
    // back for another file.
    std::map<int, ino_t> devices;                 // device fd -> inode
    // The device is part of the key, so a handle made through one open device is not found through
    // another.
    std::map<std::pair<ino_t, int>, int> handles;  // (device, handle) -> memfd
    // FREE leaves the inode here, since a shared descriptor may outlive its handle and must still
    // pass SYNC.
    std::set<ino_t> buffers;                      // inodes of every buffer made
    // reset() does not rewind this, so a handle number from before a reset does not come to name a
    // newer buffer.
    int next_handle = 1;
    int opens = 0;
    int open_failure = 0;
    std::vector<HeapFailure> heap_failures;
    std::vector<RequestFailure> request_failures;
    std::vector<ion_stub::AllocAttempt> attempts;
    std::vector<int> syncs;
};

State &state()
{
    static State *s = new State;  // outlives every static destructor
    return *s;
}

ino_t inode_of(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

bool is_device(State &s, int fd)
{
    auto it = s.devices.find(fd);
    return it != s.devices.end() && inode_of(fd) == it->second;
}

int fail(int err)
{
    errno = err;
    return -1;
}

// Answers the error of the first matching rule with failures left, or 0. Spent rules stay in the
// list and are skipped: with times 2, two calls fail and the third goes through.
int injected(State &s, unsigned long request)
{
    for (auto &f : s.request_failures)
        if (f.request == request && f.times != 0) {
            if (f.times > 0)
                f.times--;
            return f.err;
        }
    return 0;
}

int do_alloc(State &s, ino_t dev, IonAllocData *d)
{
    // Refused before the failure rules, so a malformed request neither uses up a rule nor appears
    // in the attempts.
    if (d->len == 0 || d->heap_mask == 0)
        return fail(EINVAL);
    // One common bit is enough: a rule for mask 2 also fails a request for mask 3, even though bit
    // 0 names another heap.
    for (auto &f : s.heap_failures)
        if ((f.mask & d->heap_mask) && f.times != 0) {
            if (f.times > 0)
                f.times--;
            s.attempts.push_back({d->heap_mask, d->len, false});
            return fail(f.err);
        }
    int fd = memfd_create("ion-buffer", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, d->len) != 0) {
        // close() may overwrite errno, so the cause is saved first.
        int e = errno;
        close(fd);
        return fail(e);
    }
    s.attempts.push_back({d->heap_mask, d->len, true});
    s.buffers.insert(inode_of(fd));
    d->handle = s.next_handle++;
    s.handles[{dev, d->handle}] = fd;
    return 0;
}

}  // namespace

extern "C" int ion_stub_open(int flags)
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.open_failure) {
        int e = s.open_failure;
        s.open_failure = 0;
        return fail(e);
    }
    if ((flags & O_ACCMODE) != O_RDWR && (flags & O_ACCMODE) != O_RDONLY)
        return fail(EINVAL);
    int fd = memfd_create("ion-device", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd < 0)
        return -1;
    // Assignment, not insert: a stale entry left by a closed device with the same number must be
    // replaced.
    s.devices[fd] = inode_of(fd);
    s.opens++;
    return fd;
}

extern "C" int ion_stub_ioctl(int fd, unsigned long request, void *arg)
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (!is_device(s, fd))
        return fail(ENOTTY);
    if (!arg)
        return fail(EFAULT);
    // Checked after the descriptor and the argument, so a call that is refused for those does not
    // consume an injected failure.
    if (int e = injected(s, request))
        return fail(e);
    ino_t dev = s.devices[fd];
    switch (request) {
    case ION_IOC_ALLOC:
        return do_alloc(s, dev, static_cast<IonAllocData *>(arg));
    case ION_IOC_SHARE: {
        auto *d = static_cast<IonFdData *>(arg);
        auto it = s.handles.find({dev, d->handle});
        if (it == s.handles.end())
            return fail(EINVAL);
        // The duplicate refers to the same memory but is the caller's to close; it stays usable
        // after FREE closes the handle's own descriptor.
        int shared = fcntl(it->second, F_DUPFD_CLOEXEC, 0);
        if (shared < 0)
            return -1;
        d->fd = shared;
        return 0;
    }
    case ION_IOC_FREE: {
        auto *d = static_cast<IonHandleData *>(arg);
        auto it = s.handles.find({dev, d->handle});
        if (it == s.handles.end())
            return fail(EINVAL);
        close(it->second);
        s.handles.erase(it);
        return 0;
    }
    case ION_IOC_SYNC: {
        auto *d = static_cast<IonFdData *>(arg);
        // Logged before the check, so a rejected descriptor shows up in sync_log() too; a call
        // that failed by injection does not.
        s.syncs.push_back(d->fd);
        // F_GETFD catches a number that is not open, the inode lookup an open file that is not one
        // of our buffers.
        if (fcntl(d->fd, F_GETFD) < 0 || !s.buffers.count(inode_of(d->fd)))
            return fail(EINVAL);
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

namespace ion_stub {

void reset()
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto &h : s.handles)
        close(h.second);
    s.handles.clear();
    // A device the process still holds open (a cache of the module) stays known.
    for (auto it = s.devices.begin(); it != s.devices.end();)
        it = inode_of(it->first) == it->second ? std::next(it) : s.devices.erase(it);
    // Descriptors shared before the reset keep their memory, but SYNC on them now fails with
    // EINVAL.
    s.buffers.clear();
    s.opens = 0;
    s.open_failure = 0;
    s.heap_failures.clear();
    s.request_failures.clear();
    s.attempts.clear();
    s.syncs.clear();
}

// Leaves devices, handles, buffers and the open count alone, so a test can start a new phase while
// its buffers stay in use.
void clear()
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.open_failure = 0;
    s.heap_failures.clear();
    s.request_failures.clear();
    s.attempts.clear();
    s.syncs.clear();
}

void fail_heap(unsigned heap_mask, int err, int times)
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.heap_failures.push_back({heap_mask, err, times});
}

void fail_request(unsigned long request, int err, int times)
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.request_failures.push_back({request, err, times});
}

void fail_open(int err)
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.open_failure = err;
}

std::vector<AllocAttempt> alloc_attempts()
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.attempts;
}

std::vector<int> sync_log()
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.syncs;
}

int device_opens()
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.opens;
}

int live_handles()
{
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return static_cast<int>(s.handles.size());
}

std::string leak_report()
{
    // live_handles() takes the lock itself; holding it here as well would lock a non-recursive
    // mutex twice.
    int n = live_handles();
    return n ? std::to_string(n) + " ion handle(s) not freed\n" : std::string();
}

}  // namespace ion_stub
