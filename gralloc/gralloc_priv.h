/* Internal interface of gralloc.zorvi: entry points, helpers and conventions. */
#ifndef GRALLOC_PRIV_H
#define GRALLOC_PRIV_H

#include <errno.h>
#include <stdbool.h>
#include <stdint.h>

#include "gralloc_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* HAL pixel formats. */
#define HAL_PIXEL_FORMAT_RGBA_8888 0x1
#define HAL_PIXEL_FORMAT_RGBX_8888 0x2
#define HAL_PIXEL_FORMAT_RGB_565 0x4
#define HAL_PIXEL_FORMAT_BGRA_8888 0x5
#define HAL_PIXEL_FORMAT_sRGB_A_8888 0xC
#define HAL_PIXEL_FORMAT_sRGB_X_8888 0xD
#define HAL_PIXEL_FORMAT_ZV_NV21 0x11
#define HAL_PIXEL_FORMAT_RAW_SENSOR 0x20
#define HAL_PIXEL_FORMAT_BLOB 0x21
#define HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED 0x22
#define HAL_PIXEL_FORMAT_YCbCr_420_888 0x23
#define HAL_PIXEL_FORMAT_BGRX_8888 0x101
#define HAL_PIXEL_FORMAT_sBGR_A_8888 0x102
#define HAL_PIXEL_FORMAT_sBGR_X_8888 0x103
#define HAL_PIXEL_FORMAT_NV12 0x106
#define HAL_PIXEL_FORMAT_Y8 0x20203859
#define HAL_PIXEL_FORMAT_Y16 0x20363159
#define HAL_PIXEL_FORMAT_YV12 0x32315659

/* Answer of the format choosers when nothing qualifies. */
#define GR_FORMAT_NONE 255

/* Usage bits. */
#define GR_USAGE_SW_OFTEN 0x33u          /* CPU read or write often */
#define GR_USAGE_SW_WRITE 0x30u
#define GR_USAGE_HW_TEXTURE 0x100u
#define GR_USAGE_HW_RENDER 0x200u
#define GR_USAGE_HW_2D 0x400u
#define GR_USAGE_HW_COMPOSER 0x800u
#define GR_USAGE_HW_FB 0x1000u
#define GR_USAGE_HW_VIDEO_ENCODER 0x10000u
#define GR_USAGE_HW_CAMERA_WRITE 0x20000u
#define GR_USAGE_HW_CAMERA_READ 0x40000u
/* What format rows allow: video and camera, 2D and composer, then texture,
 * GPU render and frame buffer on top. */
#define GR_USAGE_ROW_BASIC_MASK                                                        \
    (GR_USAGE_HW_VIDEO_ENCODER | GR_USAGE_HW_CAMERA_WRITE | GR_USAGE_HW_CAMERA_READ |  \
     GR_USAGE_HW_2D | GR_USAGE_HW_COMPOSER)
#define GR_USAGE_ROW_RENDER_MASK                                                       \
    (GR_USAGE_ROW_BASIC_MASK | GR_USAGE_HW_TEXTURE | GR_USAGE_HW_RENDER)
#define GR_USAGE_NO_RETRY (GR_USAGE_HW_FB | GR_USAGE_HW_2D | GR_USAGE_HW_VIDEO_ENCODER)
/* The bits format rows describe. */
#define GR_USAGE_FORMAT_MASK (GR_USAGE_ROW_RENDER_MASK | GR_USAGE_HW_FB)
#define GR_USAGE_DEFAULT_MASK (GR_USAGE_ROW_BASIC_MASK | GR_USAGE_HW_TEXTURE)
#define GR_USAGE_UNSUPPORTED 0x7FF880CCu
#define GR_USAGE_NOT_CONTIGUOUS 0x80000000u
#define GR_USAGE_WRITE 0x20230u         /* GPU render, camera write, CPU write */
#define GR_USAGE_READ 0x40103u          /* CPU read, texture, camera read */
#define GR_USAGE_MAPPED 0x61333u        /* buffers mapped while registered */
#define GR_USAGE_FLUSHED 0x1300u        /* read by the GPU after CPU writes */

/* Largest width or height of a buffer: keeps every alignment inside an int and
 * every size product inside 64 bits. */
#define GR_MAX_DIMENSION 0x10000000

/* Hint module of the services' application hints. */
#define GR_APPHINT_MODULE 15

/* Answer of the services' deferred-free callback: call again later. */
#define GR_DEFER_RETRY 25

/* Results: 0 or a negative errno. */
#define GR_ERROR_NOT_INITIALISED (-ENOTTY) /* -25 */

/* Every message goes to the services' debug print at level 2. */
#define GR_LOG(...) VLRSRVDebugPrintf(2, "", 0, __VA_ARGS__)
/* Messages that start with the reporting function's name. */
#define GR_ERR(fmt, ...) GR_LOG("%s: " fmt, __func__, ##__VA_ARGS__)

#define GR_GUARD()                                                                             \
    do {                                                                                       \
        if (!GrallocIsInitialised()) {                                                         \
            GR_ERR("Graphics HAL not initialized");                                            \
            return GR_ERROR_NOT_INITIALISED;                                                   \
        }                                                                                      \
    } while (0)

/* One per known buffer in this process, keyed by the buffer ID. */
typedef struct MapperEntry {
    uint64_t ui64ID;
    VLR_SYNC_PRIM *apsSyncPrims[3];        /* write, CPU read (server); client */
    VLR_SYNC_OP_COOKIE *apsOpCookies[3];   /* write, CPU read, none */
    uint32_t ui32ClientUpdateCount;        /* last value given to sync prim 2 */
    VLR_MEMDESC *apsMemDesc[3];
    uint64_t aui64Size[3];
    uintptr_t auiPrivate[3];
    int bAllocatedHere;
    uint32_t ui32RegisterCount;
    uint32_t ui32RefCount;
    uint32_t ui32LockCount;
    uint32_t ui32LockUsage;
    GrallocLockRect sLockRect;
    int iFormat;
    uint64_t aui64DevAddr[3];
    void *apvCPUAddr[3];
    uint32_t ui32Usage;
    uint32_t ui32Word;                     /* always 0 */
    /* Held by a thread that waits for the GPU with the mutex released: the
     * deferred free does not finish while it is set. */
    uint32_t ui32PinCount;
    /* Handed to the deferred free, whose callback has not finished yet. */
    int bFreePending;
    struct MapperEntry *psNext;
    struct MapperEntry *psHashNext; /* the next entry of its ID bucket, newest first */
} MapperEntry;

/* hal.c */
extern HwModuleMethods g_sGrallocModuleMethods;
/* A copy of the module record's initial contents (for driving the module directly). */
extern const GrallocModule g_sGrallocModuleTemplate;

bool GrallocIsInitialised(void);
GrallocPrivateData *GrallocPriv(const void *module);
/* Lock and unlock the private-data mutex; `caller` names the messages. */
int GrallocLock(GrallocPrivateData *priv, const char *caller);
void GrallocUnlock(GrallocPrivateData *priv, const char *caller);
/* The opening of an entry point: set-up done and the arguments there (`arg`
 * is the pointer the report shows; `argsOk` the checks on the others). */
int GrallocCheckEntry(const void *arg, bool argsOk, const char *caller);
/* Those checks on the module, then the mutex taken. */
int GrallocEnter(const void *module, bool argsOk, const char *caller, GrallocPrivateData **priv);
/* The same with a handle that must pass gralloc_validate_handle first. */
int GrallocEnterWithHandle(const void *module, BufferHandle handle, const char *caller,
                           GrallocPrivateData **priv);
uint32_t GrallocGetAppHint(const char *name, uint32_t defaultValue);

int OpenVLRServices(GrallocModule *module);
void CloseVLRServices(GrallocModule *module);
int hal_open(const HwModule *module, const char *id, HwDevice **device);
int gralloc_setup(const HwModule *module, HwDevice **device);
int gralloc_device_close(HwDevice *device);
void gralloc_module_stacktrace(const char *text);
const char *GetCmdName(void);
bool IsPrivilegedProcess(void);

/* formats.c */
GrallocBufferFormat *RegisterBufferFormat(GrallocBufferFormat *format);
void buffer_generic_init(void);
void buffer_zorvi_init(void);
const GrallocBufferFormat *gralloc_module_getbufferformats(void);
const GrallocBufferFormat *gralloc_module_getbufferformat(int format);
int gralloc_module_getimplementationformat(const GrallocModule *module, int usage);
int gralloc_module_getycbcrformat(const GrallocModule *module, int usage);

int HalFormatBase(int format);
int HalFormatCompressionMode(int format);
int HalFormatMemLayout(int format);
int HalFormatSetCompressionMode(int format, int mode);
int HalFormatSetMemLayout(int format, int layout);
int HalFormatGPUCompression(int format);
const char *HalCompressionModeName(int mode);
const char *HalMemLayoutName(int layout);
/* Tile of a compression mode (1 x 1 for none). */
void GrallocCompressionTile(int mode, int *tileWidth, int *tileHeight);
bool GrallocCompressionQualifies(uint32_t bpp, int mode, int width, int height);
/* 0 for a mode without a size rule. */
uint64_t GrallocCompressedSize(uint32_t bpp, int mode, uint32_t stride, uint32_t vstride);
int GrallocHeapSelector(uint32_t usage);

int GenericComputeParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset);
int LumaComputeParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset);
int BlobComputeParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset);
int YUV420ComputeParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset);

int GenericAlloc(int ionFd, const VLR_DEV_DATA *devData, uint64_t size, uint32_t devMemFlags,
                 VLR_MEMDESC **memDesc, int *fd, int heapSelector, int *contiguous);
int CompressibleAlloc(const GrallocBufferFormat *format, int ionFd, const VLR_DEV_DATA *devData,
                      int *w, int *h, int *stride, int *vstride, uint32_t *usage, int *halFormat,
                      uint32_t devMemFlags, VLR_MEMDESC *memDescs[3], uint64_t sizes[3],
                      int fds[3], uintptr_t privWords[3]);
int YUV420Alloc(const GrallocBufferFormat *format, int ionFd, const VLR_DEV_DATA *devData,
                int *w, int *h, int *stride, int *vstride, uint32_t *usage, int *halFormat,
                uint32_t devMemFlags, VLR_MEMDESC *memDescs[3], uint64_t sizes[3], int fds[3],
                uintptr_t privWords[3]);
int GenericFree(const GrallocBufferFormat *format, int ionFd, VLR_MEMDESC *memDescs[3],
                int fds[3], uintptr_t privWords[3]);
/* Stride (pixels) and byte size of the memory the handle's allocation made. */
int GrallocBufferLayout(const GrallocBufferHandle *handle, int *stride, uint64_t *size);
int GenericFlushCache(const GrallocBufferHandle *handle, VLR_CACHE_BATCH *batch,
                      VLR_MEMDESC *const memDescs[3], const GrallocLockRect *rect);
int YV12FlushCache(const GrallocBufferHandle *handle, VLR_CACHE_BATCH *batch,
                   VLR_MEMDESC *const memDescs[3], const GrallocLockRect *rect);

/* mapper.c: the buffer registry; every call with the module mutex held. */
uint64_t GrallocHandleID(const GrallocBufferHandle *handle);
/* Checks a handle before use (it may come from another process). */
bool gralloc_validate_handle(BufferHandle handle);
bool GrallocUsageMapped(uint32_t usage);
MapperEntry *MapperFindRegistered(GrallocPrivateData *priv, uint64_t id);
MapperEntry *MapperFindReferenced(GrallocPrivateData *priv, uint64_t id);
int InsertBlankEntry(GrallocPrivateData *priv, const GrallocBufferHandle *handle, uint32_t word,
                     MapperEntry **entry);
int MapperAddSyncs(GrallocPrivateData *priv, MapperEntry *entry);
int MapperImportAndAdd(GrallocPrivateData *priv, const GrallocBufferHandle *handle,
                       uint32_t word, MapperEntry **entry);
int MapperAdd(GrallocPrivateData *priv, const GrallocBufferHandle *handle,
              VLR_MEMDESC *const memDescs[3], const uintptr_t privWords[3],
              VLR_SYNC_PRIM *const serverSyncs[2], MapperEntry **entry);
void MapperUnlink(GrallocPrivateData *priv, MapperEntry *entry);
/* An entry's register count became nonzero: the sanity check looks at it again. */
void MapperNoteRegistered(GrallocPrivateData *priv, const MapperEntry *entry);
/* Drops the registry's lookup index of a private data going away. */
void MapperReleaseIndex(GrallocPrivateData *priv);
/* Destroys the cookies, frees the sync prims and the record. */
void MapperFreeEntry(MapperEntry *entry);
void MapperFreeMemDescs(MapperEntry *entry);
int MapperGetDeviceAddresses(GrallocPrivateData *priv, MapperEntry *entry);
void MapperReleaseDeviceAddresses(MapperEntry *entry);
int MapperGetCPUAddresses(MapperEntry *entry);
void MapperReleaseCPUAddresses(MapperEntry *entry);
/* Both mappings of a registered buffer; a failed CPU mapping releases the device ones. */
int MapperMapBuffer(GrallocPrivateData *priv, MapperEntry *entry);
int MapperSanityCheck(GrallocPrivateData *priv);
/* Raises the reference count; a buffer whose free is pending gets its CPU mappings back. */
int MapperEntryAddRef(MapperEntry *entry);
int MapperMemDescRegDecRef(GrallocModule *module, MapperEntry *entry,
                           const GrallocBufferHandle *handle);
int MapperMemDescDecRef(GrallocModule *module, MapperEntry *entry,
                        const GrallocBufferHandle *handle);
int DeferFreeCallback(void *record);

/* lock.c */
bool validate_lock_rectangle(const GrallocBufferHandle *handle, int l, int t, int w, int h);
int TakeSWOp(VLR_SYNC_OP *ops, uint32_t count, VLR_SYNC_OP_COOKIE *cookie, const char *word);
int FlushSyncOps(GrallocPrivateData *priv, VLR_SYNC_OP_COOKIE *cookie);
int CompleteSWOp(VLR_SYNC_OP_COOKIE *cookie);

/* blit.c */
/* The HAL transform of a stamp blit between two orientations (neither 4). */
int GrallocStampTransform(int srcOrientation, int destOrientation);

/* dump.c */
/* Writes the server-sync table; answers the characters written, or size when cut. */
int MapperDumpServerSyncPrims(GrallocPrivateData *priv, char *buffer, int size);
/* The table, line by line, to the debug print. */
void MapperLogServerSyncPrims(GrallocPrivateData *priv);
void VLRTraceSyncPrimOpCookieEventPrivate(VLR_SYNC_OP_COOKIE *cookie, const char *module,
                                          const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* buffer.c, lock.c, blit.c, dump.c: the entry points of the module record and the device. */
int gralloc_register_buffer(const GrallocModuleBase *module, BufferHandle handle);
int gralloc_unregister_buffer(const GrallocModuleBase *module, BufferHandle handle);
int gralloc_module_lock(const GrallocModuleBase *module, BufferHandle handle, int usage, int l,
                        int t, int w, int h, void **vaddr);
int gralloc_module_unlock(const GrallocModuleBase *module, BufferHandle handle);
int gralloc_module_lock_ycbcr(const GrallocModuleBase *module, BufferHandle handle, int usage,
                              int l, int t, int w, int h, YCbCrLayout *ycbcr);
int gralloc_module_blit_handle_to_handle(const GrallocModule *module, BufferHandle src,
                                         BufferHandle dest, int a, int b, int c, int d,
                                         int transform, int async);
int gralloc_module_blit_from_stamp(const GrallocModule *module, uint64_t stampID, int width,
                                   int height, int format, int srcOrientation,
                                   BufferHandle dest, int destOrientation);
int gralloc_module_get_buffer_params(const GrallocModule *module, uint64_t id,
                                     struct GrallocBufferParamsMulti *multi,
                                     struct GrallocBufferParams *single);
int gralloc_module_get_buffer_cpu_address(const GrallocModule *module, uint64_t id,
                                          void **address);
void LogSyncs(const GrallocModule *module);
int gralloc_module_dumpops0(const GrallocModule *module, uint64_t id);
int gralloc_module_incref(const GrallocModule *module, BufferHandle handle);
int gralloc_module_decref(const GrallocModule *module, BufferHandle handle);
int gralloc_device_alloc(AllocDevice *device, int w, int h, int format, int usage,
                         BufferHandle *handle, int *stride);
int gralloc_device_free(AllocDevice *device, BufferHandle handle);
void gralloc_device_dump(AllocDevice *device, char *buffer, int length);

#define GRALLOC_MODULE_INITIALIZER                                                              \
    {                                                                                          \
        .base =                                                                                \
            {                                                                                  \
                .common =                                                                      \
                    {                                                                          \
                        .tag = HW_MODULE_TAG,                                                  \
                        .module_api_version = 2,                                               \
                        .hal_api_version = 0,                                                  \
                        .id = "gralloc",                                                       \
                        .name = "KVL Ostrel Graphics HAL",                                     \
                        .author = "Korvalis Technologies",                                     \
                        .methods = &g_sGrallocModuleMethods,                                   \
                    },                                                                         \
                .registerBuffer = gralloc_register_buffer,                                     \
                .unregisterBuffer = gralloc_unregister_buffer,                                 \
                .lock = gralloc_module_lock,                                                   \
                .unlock = gralloc_module_unlock,                                               \
                .lock_ycbcr = gralloc_module_lock_ycbcr,                                       \
            },                                                                                 \
        .pfnGetBufferFormats = gralloc_module_getbufferformats,                                \
        .pfnBlitHandleToHandle = gralloc_module_blit_handle_to_handle,                         \
        .pfnBlitFromStamp = gralloc_module_blit_from_stamp,                                    \
        .pfnGetBufferFormat = gralloc_module_getbufferformat,                                  \
        .pfnGetBufferParams = gralloc_module_get_buffer_params,                                \
        .pfnGetBufferCPUAddress = gralloc_module_get_buffer_cpu_address,                       \
        .pfnStackTrace = gralloc_module_stacktrace,                                            \
        .pfnLogSyncs = LogSyncs,                                                               \
        .pfnDumpOps0 = gralloc_module_dumpops0,                                                \
        .pfnGetImplementationFormat = gralloc_module_getimplementationformat,                  \
        .pfnIncRef = gralloc_module_incref,                                                    \
        .pfnDecRef = gralloc_module_decref,                                                    \
    }

#ifdef __cplusplus
}
#endif

#endif
