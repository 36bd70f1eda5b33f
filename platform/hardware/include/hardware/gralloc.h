/* Stand-in for the platform's graphics-buffer module records: native handle, gralloc module, alloc device, YCbCr layout. */
#ifndef ZORVI_HARDWARE_GRALLOC_H
#define ZORVI_HARDWARE_GRALLOC_H

#include <stddef.h>
#include <stdint.h>

#include "hardware/hardware.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NativeHandle {
    int version; /* size of this header in bytes */
    int numFds;
    int numInts;
    int data[];  /* numFds descriptors, then numInts words */
} NativeHandle;

typedef const NativeHandle *BufferHandle;

#define NATIVE_HANDLE_VERSION 12

NativeHandle *native_handle_create(int numFds, int numInts);
/* Closes the handle's descriptors; 0 or the negated errno of the first failure. */
int native_handle_close(const NativeHandle *handle);
/* Frees the handle; -22 when its version is wrong. */
int native_handle_delete(NativeHandle *handle);

typedef struct YCbCrLayout {
    void *y;
    void *cb;
    void *cr;
    size_t ystride;
    size_t cstride;
    size_t chroma_step;
} YCbCrLayout;

typedef struct GrallocModuleBase GrallocModuleBase;

struct GrallocModuleBase {
    HwModule common;
    int (*registerBuffer)(const GrallocModuleBase *module, BufferHandle handle);
    int (*unregisterBuffer)(const GrallocModuleBase *module, BufferHandle handle);
    int (*lock)(const GrallocModuleBase *module, BufferHandle handle, int usage,
                int l, int t, int w, int h, void **vaddr);
    int (*unlock)(const GrallocModuleBase *module, BufferHandle handle);
    int (*perform)(const GrallocModuleBase *module, int operation, ...);
    int (*lock_ycbcr)(const GrallocModuleBase *module, BufferHandle handle, int usage,
                      int l, int t, int w, int h, YCbCrLayout *ycbcr);
    void *reserved_proc[6];
};

#define GRALLOC_HARDWARE_GPU0 "gpu0"
#define GRALLOC_HARDWARE_FB0 "fb0"

typedef struct AllocDevice AllocDevice;

struct AllocDevice {
    HwDevice common;
    int (*alloc)(AllocDevice *dev, int w, int h, int format, int usage,
                 BufferHandle *handle, int *stride);
    int (*free)(AllocDevice *dev, BufferHandle handle);
    void (*dump)(AllocDevice *dev, char *buffer, int length);
    void *reserved_proc[7];
};

#ifdef __cplusplus
}
#endif

#endif
