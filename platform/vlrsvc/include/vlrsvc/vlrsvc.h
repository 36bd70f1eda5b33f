/* Stand-in for the GPU services library libvlrsvc and its transfer queue (VLRSRV and TRZ calls). */
#ifndef ZORVI_VLRSVC_VLRSVC_H
#define ZORVI_VLRSVC_VLRSVC_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kept free of system headers: the records are also compiled for the device ABI. */

typedef int VLR_ERROR;

/* Success is zero. The failure codes have gaps, so compare them by name and not by range. */
#define VLR_OK 0
#define VLR_ERROR_OUT_OF_MEMORY 1
#define VLR_ERROR_INVALID_PARAMS 3
#define VLR_ERROR_NOT_FOUND 5
#define VLR_ERROR_TIMEOUT 9
#define VLR_ERROR_BUSY 12
#define VLR_ERROR_RETRY 25
#define VLR_ERROR_INJECTED 60
#define VLR_ERROR_ALREADY_MAPPED 74

/* These types are declared but not defined here, so callers hold pointers and can't allocate or
   copy the objects, while the compiler still tells one kind of handle from another. */
typedef struct VLR_CONNECTION VLR_CONNECTION;
typedef struct VLR_DEVMEM_CONTEXT VLR_DEVMEM_CONTEXT;
typedef struct VLR_DEVMEM_HEAP VLR_DEVMEM_HEAP;
typedef struct VLR_MEMDESC VLR_MEMDESC;
typedef struct VLR_CACHE_BATCH VLR_CACHE_BATCH;
typedef struct VLR_EVENT VLR_EVENT;
typedef struct VLR_SYNC_CONTEXT VLR_SYNC_CONTEXT;
typedef struct VLR_SYNC_PRIM VLR_SYNC_PRIM;
typedef struct VLR_SYNC_OP_COOKIE VLR_SYNC_OP_COOKIE;
typedef struct VLR_APPHINT_STATE VLR_APPHINT_STATE;
typedef struct TRZ_CONTEXT TRZ_CONTEXT;

/* Filled by VLRSRVAcquireDeviceData. */
typedef struct VLR_DEV_DATA {
    VLR_CONNECTION *psConnection;
    /* An untyped handle, so the compiler can't check what is stored here as it does for the typed
       handles. */
    void *hDevCookie;
} VLR_DEV_DATA;

/* Connection and device data. */
VLR_ERROR VLRSRVConnect(VLR_CONNECTION **ppsConnection, uint32_t ui32Privileged);
/* The event calls take the connection as well, so they belong before this. */
VLR_ERROR VLRSRVDisconnect(VLR_CONNECTION *psConnection);
/* Comes between VLRSRVConnect and the memory, cache, sync and transfer setup, which take the
   filled VLR_DEV_DATA. */
VLR_ERROR VLRSRVAcquireDeviceData(VLR_CONNECTION *psConnection, uint32_t ui32Index,
                                  VLR_DEV_DATA *psDevData, uint32_t ui32Type);

/* Device memory. */
VLR_ERROR VLRSRVCreateDeviceMemContext(const VLR_DEV_DATA *psDevData,
                                       VLR_DEVMEM_CONTEXT **ppsContext);
VLR_ERROR VLRSRVDestroyDeviceMemContext(VLR_DEVMEM_CONTEXT *psContext);
/* A lookup with no matching release call. The heap it yields is what VLRSRVMapToDevice needs to
   place memory. */
VLR_ERROR VLRSRVFindHeapByName(VLR_DEVMEM_CONTEXT *psContext, const char *pszName,
                               VLR_DEVMEM_HEAP **ppsHeap);
/* Turns a dma-buf descriptor into a memory descriptor and reports its size. From there
   VLRSRVMapToDevice gives a device address and VLRSRVAcquireCPUMapping a pointer; release those
   mappings before VLRSRVFreeDeviceMem. */
VLR_ERROR VLRSRVDmaBufImportDevMem(const VLR_DEV_DATA *psDevData, int iFd, uint32_t ui32Flags,
                                   VLR_MEMDESC **ppsMemDesc, uint64_t *pui64Size);
/* The same 64-bit ID in every process that imports the memory. */
VLR_ERROR VLRSRVDevmemGetImportUID(VLR_MEMDESC *psMemDesc, uint64_t *pui64UID);
/* VLR_ERROR_ALREADY_MAPPED when mapped already; then VLRSRVAcquireDeviceMapping. */
VLR_ERROR VLRSRVMapToDevice(VLR_MEMDESC *psMemDesc, VLR_DEVMEM_HEAP *psHeap,
                            uint64_t *pui64DevAddr);
/* Takes no heap, unlike VLRSRVMapToDevice, because the memory already has its place. */
VLR_ERROR VLRSRVAcquireDeviceMapping(VLR_MEMDESC *psMemDesc, uint64_t *pui64DevAddr);
/* The one release call for device addresses, whether they came from VLRSRVMapToDevice or
   VLRSRVAcquireDeviceMapping. */
VLR_ERROR VLRSRVReleaseDeviceMapping(VLR_MEMDESC *psMemDesc);
VLR_ERROR VLRSRVAcquireCPUMapping(VLR_MEMDESC *psMemDesc, void **ppvCpuAddr);
VLR_ERROR VLRSRVReleaseCPUMapping(VLR_MEMDESC *psMemDesc);
VLR_ERROR VLRSRVFreeDeviceMem(VLR_MEMDESC *psMemDesc);

/* Answers 0 when done, VLR_ERROR_RETRY to be called again later. */
typedef int (*VLR_DEFERRED_FREE_CB)(void *pvData);
/* The arrays run in parallel: apsSyncPrims[i] goes with aui32Values[i]. As the callback may be
   called again later, pvData must stay valid until it has answered 0, not just until this call
   returns. */
VLR_ERROR VLRSRVDeferredFreeDeviceMem(VLR_MEMDESC *psMemDesc, VLR_SYNC_PRIM **apsSyncPrims,
                                      const uint32_t *aui32Values, uint32_t ui32Count,
                                      VLR_DEFERRED_FREE_CB pfnCallback, void *pvData);

/* Cache maintenance. */
#define VLR_CACHE_OP_FLUSH 1
/* A batch goes through create, start, one add per memory range, exec and finally destroy. */
VLR_ERROR VLRSRVCacheBatchOpCreate(const VLR_DEV_DATA *psDevData, VLR_CACHE_BATCH **ppsBatch);
VLR_ERROR VLRSRVCacheBatchOpDestroy(VLR_CACHE_BATCH *psBatch);
VLR_ERROR VLRSRVCacheBatchOpStart(VLR_CACHE_BATCH *psBatch);
VLR_ERROR VLRSRVCacheBatchOpAdd(VLR_CACHE_BATCH *psBatch, VLR_MEMDESC *psMemDesc,
                                uint64_t ui64Offset, uint64_t ui64Length, uint32_t ui32Op);
VLR_ERROR VLRSRVCacheBatchOpExec(VLR_CACHE_BATCH *psBatch);

/* Events. */
VLR_ERROR VLRSRVAcquireGlobalEventObject(VLR_CONNECTION *psConnection, VLR_EVENT **ppsEvent);
/* Needs the connection as well as the event, so it comes before VLRSRVDisconnect. */
VLR_ERROR VLRSRVReleaseGlobalEventObject(VLR_CONNECTION *psConnection, VLR_EVENT *psEvent);
/* Fails with VLR_ERROR_TIMEOUT when nothing signals the object in time. */
VLR_ERROR VLRSRVEventObjectWait(VLR_CONNECTION *psConnection, VLR_EVENT *psEvent);
VLR_ERROR VLRSRVClientEvent(uint32_t ui32Event, const VLR_DEV_DATA *psDevData, void *pvPrivate);

/* Sync primitives. */
#define VLR_SYNC_OP_FLAG_CHECK 1u
/* The flags are bits, so one operation can both check and update: 1 | 2 = 3. */
#define VLR_SYNC_OP_FLAG_UPDATE 2u

/* One step on one primitive; the flags say which of the two values counts. With 32-bit pointers it
   takes 16 bytes, which the offsets in TRZ_TRANSFER rely on. */
typedef struct VLR_SYNC_OP {
    uint32_t ui32Flags;
    VLR_SYNC_PRIM *psSyncPrim;
    uint32_t ui32CheckValue;
    uint32_t ui32UpdateValue;
} VLR_SYNC_OP;

#define VLR_SYNC_PRIM_NAME_MAX 31

VLR_ERROR VLRSRVSyncPrimContextCreate(const VLR_DEV_DATA *psDevData,
                                      VLR_SYNC_CONTEXT **ppsContext);
VLR_ERROR VLRSRVSyncPrimContextDestroy(VLR_SYNC_CONTEXT *psContext);
/* Client primitives come from a sync context, server ones straight from the device data, and the
   two kinds have separate free calls. */
VLR_ERROR VLRSRVSyncPrimAlloc(VLR_SYNC_CONTEXT *psContext, VLR_SYNC_PRIM **ppsSyncPrim,
                              const char *pszName);
VLR_ERROR VLRSRVSyncPrimSet(VLR_SYNC_PRIM *psSyncPrim, uint32_t ui32Value);
VLR_ERROR VLRSRVSyncPrimFree(VLR_SYNC_PRIM *psSyncPrim);
/* The current value of a client primitive (for trace lines). */
VLR_ERROR VLRSRVSyncPrimGetValue(VLR_SYNC_PRIM *psSyncPrim, uint32_t *pui32Value);
VLR_ERROR VLRSRVSyncPrimServerAlloc(const VLR_DEV_DATA *psDevData, VLR_SYNC_PRIM **ppsSyncPrim,
                                    const char *pszName);
/* Frees a server primitive, allocated here or imported. */
VLR_ERROR VLRSRVSyncPrimServerFree(VLR_SYNC_PRIM *psSyncPrim);
/* The four arrays run in parallel with apsSyncPrims and need room for ui32Count entries each. */
VLR_ERROR VLRSRVSyncPrimServerGetStatus(uint32_t ui32Count, VLR_SYNC_PRIM **apsSyncPrims,
                                        uint32_t *aui32IDs, uint32_t *aui32FWAddrs,
                                        uint32_t *aui32CurrentOps, uint32_t *aui32NextOps);
/* A new descriptor that another process can import. */
VLR_ERROR VLRSRVSyncPrimSecureExport(VLR_SYNC_PRIM *psSyncPrim, int *piFd);
VLR_ERROR VLRSRVSyncPrimSecureImport(VLR_CONNECTION *psConnection, int iFd,
                                     VLR_SYNC_PRIM **ppsSyncPrim);
/* Tells which free call fits a primitive of unknown origin: VLRSRVSyncPrimServerFree when true,
   VLRSRVSyncPrimFree when false. */
bool VLRSRVSyncPrimIsServerSync(VLR_SYNC_PRIM *psSyncPrim);
/* 32 bits wide, unlike the 64-bit device addresses of the mapping calls, so the two can't be
   exchanged. */
VLR_ERROR VLRSRVSyncPrimGetFirmwareAddr(VLR_SYNC_PRIM *psSyncPrim, uint32_t *pui32FWAddr);

/* A cookie is created over a set of primitives, then goes through take, ready and complete, and is
   destroyed at the end. */
VLR_ERROR VLRSRVSyncPrimOpCreate(uint32_t ui32Count, VLR_SYNC_PRIM **apsSyncPrims,
                                 VLR_SYNC_OP_COOKIE **ppsCookie);
VLR_ERROR VLRSRVSyncPrimOpDestroy(VLR_SYNC_OP_COOKIE *psCookie);
VLR_ERROR VLRSRVSyncPrimOpTake(VLR_SYNC_OP_COOKIE *psCookie, uint32_t ui32Count,
                               const VLR_SYNC_OP *asOps);
/* The return value covers the query itself and *pbReady holds the answer, so check the error
   before reading the flag. */
VLR_ERROR VLRSRVSyncPrimOpReady(VLR_SYNC_OP_COOKIE *psCookie, bool *pbReady);
VLR_ERROR VLRSRVSyncPrimOpComplete(VLR_SYNC_OP_COOKIE *psCookie);
/* The operations last taken on the cookie; *ppasOps is malloc'd, the caller frees it. */
VLR_ERROR VLRSRVSyncPrimOpResolve(VLR_SYNC_OP_COOKIE *psCookie, uint32_t *pui32Count,
                                  VLR_SYNC_OP **ppasOps);

/* Application hints. */
#define VLR_APPHINT_TYPE_UINT32 3
VLR_ERROR VLRSRVCreateAppHintState(uint32_t ui32Module, const void *pvReserved,
                                   VLR_APPHINT_STATE **ppsState);
/* True when the hint is set; otherwise *pvDefault is copied into pvOut. */
bool VLRSRVGetAppHint(VLR_APPHINT_STATE *psState, const char *pszName, uint32_t ui32Type,
                      const void *pvDefault, void *pvOut);
void VLRSRVFreeAppHintState(uint32_t ui32Module, VLR_APPHINT_STATE *psState);

/* Diagnostics. */
const char *VLRSRVGetErrorString(VLR_ERROR eError);
/* The attribute lets the compiler check the arguments from the fifth on against the format string
   in the fourth. */
void VLRSRVDebugPrintf(uint32_t ui32Level, const char *pszFile, uint32_t ui32Line,
                       const char *pszFormat, ...) __attribute__((format(printf, 4, 5)));

/* Transfer queue. */
typedef struct TRZ_CREATE_INFO {
    VLR_DEVMEM_CONTEXT *psDevMemContext;
    uint32_t ui32Flags;
} TRZ_CREATE_INFO;

/* One image with up to three planes. The offsets given hold for 32-bit pointers, where the record
   is 80 + 4 = 84 bytes. With 64-bit pointers the fields from psMemDesc on move, so reach them by
   name. */
typedef struct TRZ_SURFACE {
    uint32_t ui32Flags;             /* +0 */
    VLR_MEMDESC *psMemDesc;         /* +4 */
    uint32_t ui32Reserved8;         /* +8 */
    VLR_MEMDESC *psMemDescPlane1;   /* +12 */
    VLR_MEMDESC *psMemDescPlane2;   /* +16 */
    uint32_t ui32Reserved20;        /* +20 */
    uint32_t ui32Plane1Offset;      /* +24 */
    uint32_t ui32Plane2Offset;      /* +28 */
    uint32_t ui32Reserved32;        /* +32 */
    uint32_t ui32Width;             /* +36 */
    uint32_t ui32Height;            /* +40 */
    /* Counted in pixels, so a row of 256 bytes at 4 bytes per pixel is given as 64. */
    uint32_t ui32Stride;            /* +44, in pixels */
    uint32_t ui32Format;            /* +48, GPU format code */
    uint32_t aui32Reserved52[2];    /* +52 */
    uint32_t ui32Word60;            /* +60 */
    /* Four signed words, at +64, +68, +72 and +76. */
    int32_t i32Left, i32Top, i32Right, i32Bottom; /* +64 */
    uint32_t ui32Compression;       /* +80 */
} TRZ_SURFACE;

/* These two limits fix the array sizes in TRZ_TRANSFER. One more source would move sDest and all
   that follows by 84 bytes. */
#define TRZ_MAX_SOURCES 3
#define TRZ_MAX_SYNC_OPS 5

/* A fixed layout in which the reserved words hold the named fields at their offsets, so keep their
   sizes when editing. The offsets again assume 32-bit pointers. */
typedef struct TRZ_TRANSFER {
    uint32_t ui32Type;              /* +0 */
    uint32_t ui32Reserved4;
    uint32_t ui32Version;           /* +8 */
    uint32_t ui32Reserved12;
    uint32_t ui32Rotation;          /* +16 */
    uint32_t aui32Reserved20[19];
    /* How many entries of asSources are used. The array keeps its full size regardless, ending at
       100 + 3 * 84 = 352. */
    uint32_t ui32NumSources;        /* +96 */
    TRZ_SURFACE asSources[TRZ_MAX_SOURCES]; /* +100 */
    uint32_t aui32Reserved352[3];
    /* The three reserved words before it lead from 352 to 364, and its own 84 bytes end at 448. */
    TRZ_SURFACE sDest;              /* +364 */
    uint32_t ui32NumSyncOps;        /* +448 */
    /* Has the element type that VLRSRVSyncPrimOpResolve returns, so resolved operations can be
       copied in, up to TRZ_MAX_SYNC_OPS of them. It ends at 452 + 5 * 16 = 532. */
    VLR_SYNC_OP asSyncOps[TRZ_MAX_SYNC_OPS]; /* +452 */
    /* Fills the record up to 532 + 143 * 4 = 1104 bytes. A field added here must take its words
       from this array to keep the size. */
    uint32_t aui32Reserved532[143];
} TRZ_TRANSFER;

VLR_ERROR TRZCreateTransferContext(const VLR_DEV_DATA *psDevData,
                                   const TRZ_CREATE_INFO *psInfo, TRZ_CONTEXT **ppsContext);
VLR_ERROR TRZQueueTransfer(TRZ_CONTEXT *psContext, const TRZ_TRANSFER *psTransfer);
/* Ends the context made by TRZCreateTransferContext. That context was given a device memory
   context in its create info, so destroy this one first. */
VLR_ERROR TRZDestroyTransferContext(TRZ_CONTEXT *psContext);

#ifdef __cplusplus
}
#endif

#endif
