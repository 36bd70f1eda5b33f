/* Records of gralloc.zorvi shared with the platform loader and the GPU driver.
 * Kept free of system headers (but for the mutex) so that the layouts can be
 * checked for the device ABI. */
#ifndef GRALLOC_RECORDS_H
#define GRALLOC_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "hardware/gralloc.h"
#include "vlrsvc/vlrsvc.h"

#ifndef GR_MUTEX_T
#include <pthread.h>
#define GR_MUTEX_T pthread_mutex_t
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GrallocBufferFormat GrallocBufferFormat;
typedef struct GrallocModule GrallocModule;
struct MapperEntry;
struct GrallocBufferParams;
struct GrallocBufferParamsMulti;

/* The private buffer handle: a native handle with twelve data words. */
typedef struct GrallocBufferHandle {
    int version;                 /* native handle header */
    int numFds;
    int numInts;
    int iWriteSyncFd;            /* data[0]: exported server sync prim "WRIT" */
    int iReadSyncFd;             /* data[1]: exported server sync prim "R-SW" */
    int aiFd[3];                 /* data[2..4]: dma-bufs of the sub-allocations, -1 absent */
    uint32_t aui32ID[2];         /* data[5..6]: buffer ID, low word first */
    uint32_t ui32Usage;          /* data[7] */
    int iWidth;                  /* data[8] */
    int iHeight;                 /* data[9] */
    int iFormat;                 /* data[10]: with compression mode and layout bits */
    uint32_t ui32BPP;            /* data[11] */
} GrallocBufferHandle;

#define GRALLOC_HANDLE_INTS 12

typedef struct GrallocLockRect {
    int iLeft;
    int iTop;
    int iWidth;
    int iHeight;
} GrallocLockRect;

/* Buffer parameters the GPU driver asks for (private operation 5). The words
 * the module does not fill are the driver's. */
typedef struct GrallocBufferParams {
    uint32_t aui32Driver[4];               /* +0: left untouched */
    uint32_t ui32MemLayout;                /* +16: 0 strided, 1 twiddled */
    uint32_t ui32Compression;              /* +20: 0..7 */
    VLR_SYNC_PRIM *psWriteSync;            /* +24: server sync prim 0 */
    uint32_t aui32Zero28[4];               /* +28..+43: set to 0 */
    uint32_t ui32Driver44;
    uint32_t ui32Zero48;                   /* +48: set to 0 */
    uint64_t ui64DevAddr;                  /* +56: sub-allocation 0 */
    VLR_MEMDESC *psMemDesc;                /* +64 */
    uint64_t ui64Size;                     /* +72 */
} GrallocBufferParams;

typedef struct GrallocBufferParamsMulti {
    uint32_t aui32Driver[4];
    uint32_t ui32MemLayout;
    uint32_t ui32Compression;
    VLR_SYNC_PRIM *psWriteSync;
    uint32_t aui32Zero28[4];
    uint32_t aui32Driver44[5];
    uint64_t aui64DevAddr[3];              /* +64 */
    VLR_MEMDESC *apsMemDesc[3];            /* +88 */
    uint64_t aui64Size[3];                 /* +104 */
} GrallocBufferParamsMulti;

typedef int (*GrallocComputeParamsFn)(int plane, int *width, int *height, int *stride,
                                      int *vstride, int *offset);
typedef int (*GrallocAllocFn)(const GrallocBufferFormat *format, int ionFd,
                              const VLR_DEV_DATA *devData, int *width, int *height,
                              int *stride, int *vstride, uint32_t *usage, int *halFormat,
                              uint32_t devMemFlags, VLR_MEMDESC *memDescs[3],
                              uint64_t sizes[3], int fds[3], uintptr_t privWords[3]);
typedef int (*GrallocFreeFn)(const GrallocBufferFormat *format, int ionFd,
                             VLR_MEMDESC *memDescs[3], int fds[3], uintptr_t privWords[3]);
typedef int (*GrallocFlushCacheFn)(const GrallocBufferHandle *handle, VLR_CACHE_BATCH *batch,
                                   VLR_MEMDESC *const memDescs[3], const GrallocLockRect *rect);

struct GrallocBufferFormat {
    GrallocBufferFormat *psNext;
    int iHalFormat;
    uint32_t ui32GPUFormat;
    const char *pszName;
    uint32_t ui32BPP;
    uint32_t ui32Usage;
    uint32_t ui32Flags;
    GrallocComputeParamsFn pfnComputeParams;
    GrallocAllocFn pfnAlloc;
    GrallocFreeFn pfnFree;
    GrallocFlushCacheFn pfnFlushCache; /* null: no flush */
};

#define GR_FORMAT_FLAG_YUV 0x1u
#define GR_FORMAT_FLAG_CB_FIRST 0x2u
#define GR_FORMAT_FLAG_DEVMEM_BIT31 0x4u
#define GR_FORMAT_FLAG_NO_COMPRESSION 0x20u

/* The module's per-process state; the GPU driver addresses it by offset. */
typedef struct GrallocPrivateData {
    GR_MUTEX_T sMutex;                     /* recursive; guards all below and the registry */
    VLR_DEVMEM_CONTEXT *psDevMemContext;
    VLR_EVENT *psEventObject;
    VLR_DEV_DATA sDevData;                 /* connection, device cookie */
    VLR_DEVMEM_HEAP *psGeneralHeap;
    VLR_CACHE_BATCH *psCacheBatch;
    struct MapperEntry *psMapHead;
    TRZ_CONTEXT *psTransferContext;        /* created on the first blit */
    VLR_SYNC_CONTEXT *psSyncContext;
    int iIonFd;
    uint32_t ui32HintImplementationFormat;
    uint32_t ui32HintYCbCrFormat;
} GrallocPrivateData;

struct GrallocModule {
    GrallocModuleBase base;
    /* Private operations of the GPU driver, in this order. */
    const GrallocBufferFormat *(*pfnGetBufferFormats)(void);
    int (*pfnBlitHandleToHandle)(const GrallocModule *module, BufferHandle src,
                                 BufferHandle dest, int a, int b, int c, int d,
                                 int transform, int async);
    int (*pfnBlitFromStamp)(const GrallocModule *module, uint64_t stampID, int width,
                            int height, int format, int srcOrientation, BufferHandle dest,
                            int destOrientation);
    const GrallocBufferFormat *(*pfnGetBufferFormat)(int format);
    int (*pfnGetBufferParams)(const GrallocModule *module, uint64_t id,
                              struct GrallocBufferParamsMulti *multi,
                              struct GrallocBufferParams *single);
    int (*pfnGetBufferCPUAddress)(const GrallocModule *module, uint64_t id, void **address);
    void (*pfnStackTrace)(const char *text);
    void (*pfnLogSyncs)(const GrallocModule *module);
    int (*pfnDumpOps0)(const GrallocModule *module, uint64_t id);
    int (*pfnGetImplementationFormat)(const GrallocModule *module, int usage);
    int (*pfnIncRef)(const GrallocModule *module, BufferHandle handle);
    int (*pfnDecRef)(const GrallocModule *module, BufferHandle handle);
    GrallocPrivateData sPriv;
};

#ifdef __cplusplus
}
#endif

#endif
