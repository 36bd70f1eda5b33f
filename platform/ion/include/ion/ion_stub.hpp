// Test hooks of the ion allocator stand-in.
#ifndef ZORVI_ION_STUB_HPP
#define ZORVI_ION_STUB_HPP

#include <string>
#include <vector>

namespace ion_stub {

struct AllocAttempt {
    unsigned heap_mask;
    unsigned len;
    bool ok;
};

// Forgets everything but the devices still open.
void reset();
// Forgets the logs and the failures only.
void clear();
// Allocations from any heap in heap_mask fail with err, `times` times (-1: always).
void fail_heap(unsigned heap_mask, int err, int times = -1);
// The next `times` calls of `request` (an ION_IOC_ number) fail with err.
void fail_request(unsigned long request, int err, int times = 1);
// The next ion_stub_open fails with err.
void fail_open(int err);

std::vector<AllocAttempt> alloc_attempts();
std::vector<int> sync_log();  // descriptors passed to SYNC, in order
int device_opens();
int live_handles();           // allocated and not yet freed
std::string leak_report();    // empty when nothing is left

}  // namespace ion_stub

#endif
