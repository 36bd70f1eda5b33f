/* Stand-in for the Linux ion allocator "/dev/ion": its ioctl records and a host device over memfd. */
#ifndef ZORVI_ION_ION_H
#define ZORVI_ION_ION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 32-bit device's ioctl numbers, written as they are (not derived: the
 * size field would differ on a 64-bit host). */
#define ION_IOC_ALLOC 0xC0144900u
#define ION_IOC_FREE 0xC0044901u
#define ION_IOC_SHARE 0xC0084904u
#define ION_IOC_SYNC 0xC0084907u

typedef struct IonAllocData {
    uint32_t len;
    uint32_t align;
    uint32_t heap_mask;
    uint32_t flags;
    int32_t handle; /* out */
} IonAllocData;

typedef struct IonFdData {
    int32_t handle;
    int32_t fd; /* out for SHARE, in for SYNC */
} IonFdData;

typedef struct IonHandleData {
    int32_t handle;
} IonHandleData;

/* Host device: a descriptor that only ion_stub_ioctl understands. Never the real node. */
int ion_stub_open(int flags);
/* ioctl(2) semantics: 0, or -1 with errno set. */
int ion_stub_ioctl(int fd, unsigned long request, void *arg);

#ifdef __cplusplus
}
#endif

#endif
