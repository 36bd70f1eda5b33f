/* The pixel-format registry, the HAL format number helpers and the per-format
 * geometry, allocation, free and cache-flush operations. */
#define _GNU_SOURCE
#include "gralloc_priv.h"
#include "sysio.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include "ion/ion.h"

/* The alignment must be a power of two, since the mask clears the low bits: ALIGN(17, 16) is 32
   and ALIGN(16, 16) stays 16. Both arguments are evaluated, a twice, so they must have no side
   effects. */
#define ALIGN(v, a) (((v) + (a) - 1) & ~((a) - 1))

/* Chain of static rows in registration order. Neither registration nor the lookups by number take
   a lock, so the rows have to be in place before other threads use them. */
static GrallocBufferFormat *g_psFormatHead;

/* The initialisers are positional: the three row macros and the BLOB row must follow the field
   order of the structure, with the link first and the four operations last. */
#define GENERIC_ROW(fmt, code, name, bpp, usage, flags)                                        \
    { NULL, fmt, code, name, bpp, usage, flags, GenericComputeParams, CompressibleAlloc,      \
      GenericFree, GenericFlushCache }
#define LUMA_ROW(fmt, code, name, bpp)                                                         \
    { NULL, fmt, code, name, bpp, GR_USAGE_ROW_BASIC_MASK, GR_FORMAT_FLAG_NO_COMPRESSION,    \
      LumaComputeParams, CompressibleAlloc, GenericFree, GenericFlushCache }
/* 12 bits per pixel is the average over the planes: 8 for luma and 8 for each of two chroma planes
   holding a quarter as many samples. */
#define YUV_ROW(fmt, code, name, flags)                                                        \
    { NULL, fmt, code, name, 12, GR_USAGE_DEFAULT_MASK, flags, YUV420ComputeParams,          \
      YUV420Alloc, GenericFree, YV12FlushCache }

/* Row order is behaviour: rows are registered in this order, and a format request without a usable
   hint is answered by the last row that covers it. */
static GrallocBufferFormat g_asGenericFormats[] = {
    GENERIC_ROW(HAL_PIXEL_FORMAT_RGBA_8888, 30, "RGBA_8888", 32, GR_USAGE_DEFAULT_MASK, 0),
    GENERIC_ROW(HAL_PIXEL_FORMAT_RGBX_8888, 35, "RGBX_8888", 32, GR_USAGE_DEFAULT_MASK, 0),
    GENERIC_ROW(HAL_PIXEL_FORMAT_BGRA_8888, 84, "BGRA_8888", 32, GR_USAGE_FORMAT_MASK, 0),
    GENERIC_ROW(HAL_PIXEL_FORMAT_BGRX_8888, 85, "BGRX_8888", 32, GR_USAGE_ROW_RENDER_MASK, 0),
    GENERIC_ROW(HAL_PIXEL_FORMAT_sRGB_A_8888, 31, "sRGB_A_8888", 32, GR_USAGE_ROW_BASIC_MASK, 0),
    GENERIC_ROW(HAL_PIXEL_FORMAT_sRGB_X_8888, 36, "sRGB_X_8888", 32, GR_USAGE_ROW_BASIC_MASK, 0),
    GENERIC_ROW(HAL_PIXEL_FORMAT_sBGR_A_8888, 89, "sBGR_A_8888", 32, GR_USAGE_FORMAT_MASK, 0),
    GENERIC_ROW(HAL_PIXEL_FORMAT_sBGR_X_8888, 91, "sBGR_X_8888", 32, GR_USAGE_ROW_RENDER_MASK, 0),
    GENERIC_ROW(HAL_PIXEL_FORMAT_RGB_565, 81, "RGB_565", 16, GR_USAGE_ROW_RENDER_MASK,
                GR_FORMAT_FLAG_NO_COMPRESSION),
    LUMA_ROW(HAL_PIXEL_FORMAT_Y8, 72, "Y8", 8),
    LUMA_ROW(HAL_PIXEL_FORMAT_Y16, 64, "Y16", 16),
    LUMA_ROW(HAL_PIXEL_FORMAT_RAW_SENSOR, 64, "RAW_SENSOR", 16),
    { NULL, HAL_PIXEL_FORMAT_BLOB, 72, "BLOB", 8, GR_USAGE_ROW_BASIC_MASK,
      GR_FORMAT_FLAG_NO_COMPRESSION, BlobComputeParams, CompressibleAlloc, GenericFree,
      GenericFlushCache },
    YUV_ROW(HAL_PIXEL_FORMAT_NV12, 167, "NV12",
            GR_FORMAT_FLAG_YUV | GR_FORMAT_FLAG_CB_FIRST | GR_FORMAT_FLAG_NO_COMPRESSION),
    YUV_ROW(HAL_PIXEL_FORMAT_YV12, 170, "YV12",
            GR_FORMAT_FLAG_YUV | GR_FORMAT_FLAG_NO_COMPRESSION),
};

/* Kept out of the table because it is appended later, by buffer_zorvi_init. Its flags lack
   GR_FORMAT_FLAG_YUV, so ChooseFormat passes over it when a YCbCr format is wanted. */
static GrallocBufferFormat g_sZVNV21Format =
    YUV_ROW(HAL_PIXEL_FORMAT_ZV_NV21, 166, "ZV_NV21", 0);

/* Registry */

GrallocBufferFormat *RegisterBufferFormat(GrallocBufferFormat *format)
{
    /* The old head is the return value, so NULL tells the caller that its row was the first. */
    GrallocBufferFormat *head = g_psFormatHead;
    /* A row without usage bits would match only requests that ask for none, so it gets the default
       set. */
    if (!format->ui32Usage)
        format->ui32Usage = GR_USAGE_DEFAULT_MASK;
    /* Each row may be registered once. A second time would cut off the rows behind it here and
       then link the row to itself, and every walk over the chain would hang. */
    format->psNext = NULL;
    if (!head) {
        g_psFormatHead = format;
    } else {
        GrallocBufferFormat *last = head;
        while (last->psNext)
            last = last->psNext;
        last->psNext = format;
    }
    return head;
}

/* Must run before any other registration. The check uses the first row's return value; if another
   row was there already, the error is logged and the whole table is still appended. */
void buffer_generic_init(void)
{
    if (RegisterBufferFormat(&g_asGenericFormats[0]))
        GR_ERR("Generic buffer formats must be registered first. "
               "Re-order your gralloc constructors.");
    for (size_t i = 1; i < sizeof g_asGenericFormats / sizeof g_asGenericFormats[0]; i++)
        RegisterBufferFormat(&g_asGenericFormats[i]);
}

/* Depends on the generic rows being registered, and does nothing but log when the chain is empty. */
void buffer_zorvi_init(void)
{
    if (!g_psFormatHead) {
        GR_ERR("No buffer formats registered");
        return;
    }
    /* Appended before the loop below, so this row loses the frame buffer bit as well. */
    RegisterBufferFormat(&g_sZVNV21Format);
    /* Only BGRA_8888 may back the frame buffer on this board. */
    for (GrallocBufferFormat *f = g_psFormatHead; f; f = f->psNext)
        if (f->iHalFormat != HAL_PIXEL_FORMAT_BGRA_8888)
            f->ui32Usage &= ~GR_USAGE_HW_FB;
}

const GrallocBufferFormat *gralloc_module_getbufferformats(void)
{
    return g_psFormatHead;
}

const GrallocBufferFormat *gralloc_module_getbufferformat(int format)
{
    /* Compression and layout bits are stripped first, so compressed variants of a format share one
       row. An unregistered number gives NULL. */
    int base = HalFormatBase(format);
    for (const GrallocBufferFormat *f = g_psFormatHead; f; f = f->psNext)
        if (f->iHalFormat == base)
            return f;
    return NULL;
}

static bool Covers(const GrallocBufferFormat *f, uint32_t usage)
{
    /* Every requested bit must be present in the row; a request for no bits is covered by any row. */
    return (f->ui32Usage & usage) == usage;
}

/* The hinted format when a row of it covers the usage, else the last row that
 * does; only rows with all of `requiredFlags` take part. GR_FORMAT_NONE when
 * no row covers it, or when the mutex could not be taken (*locked false). */
static int ChooseFormat(const GrallocModule *module, int usage, bool ycbcr,
                        uint32_t requiredFlags, const char *caller, bool *locked)
{
    GrallocPrivateData *p = GrallocPriv(module);
    /* Usage bits outside the format mask do not influence the choice. */
    uint32_t m = (uint32_t)usage & GR_USAGE_FORMAT_MASK;
    int answer = GR_FORMAT_NONE;
    *locked = GrallocLock(p, caller) == 0;
    if (!*locked)
        return GR_FORMAT_NONE;
    /* A hint of 0 means none: the first loop is then skipped and the fallback search decides. */
    uint32_t h = ycbcr ? p->ui32HintYCbCrFormat : p->ui32HintImplementationFormat;
    for (const GrallocBufferFormat *f = g_psFormatHead; h && f; f = f->psNext)
        if ((f->ui32Flags & requiredFlags) == requiredFlags && f->iHalFormat == (int)h &&
            Covers(f, m)) {
            answer = (int)h;
            break;
        }
    /* There is no break on purpose of the result: a later match replaces an earlier one, so rows
       appended by board code take precedence over generic ones. */
    if (answer == GR_FORMAT_NONE)
        for (const GrallocBufferFormat *f = g_psFormatHead; f; f = f->psNext)
            if ((f->ui32Flags & requiredFlags) == requiredFlags && Covers(f, m))
                answer = f->iHalFormat;
    GrallocUnlock(p, caller);
    return answer;
}

int gralloc_module_getimplementationformat(const GrallocModule *module, int usage)
{
    bool locked;
    int answer = ChooseFormat(module, usage, false, 0, __func__, &locked);
    /* The default applies only when the search really ran. After a failed lock the caller receives
       GR_FORMAT_NONE. */
    if (answer == GR_FORMAT_NONE && locked) {
        GR_ERR("entered fallback path unexpectedly");
        answer = HAL_PIXEL_FORMAT_BGRX_8888;
    }
    return answer;
}

int gralloc_module_getycbcrformat(const GrallocModule *module, int usage)
{
    bool locked;
    int answer = ChooseFormat(module, usage, true, GR_FORMAT_FLAG_YUV, __func__, &locked);
    /* YV12 is the default here because the answer has to be a YCbCr format; a failed lock again
       passes GR_FORMAT_NONE through. */
    if (answer == GR_FORMAT_NONE && locked) {
        GR_ERR("entered fallback path unexpectedly");
        answer = HAL_PIXEL_FORMAT_YV12;
    }
    return answer;
}

/* HAL format numbers 0x100..0x1FF carry a compression mode (bits 4-6) and a
 * memory layout (bit 7). */

static bool IsExtended(int format)
{
    return format >= 0x100 && format <= 0x1FF;
}

/* Undoes what the setters below add. RGB_565 and BGRA_8888 exist as plain numbers too, so they
   also drop the 0x100. Other extended numbers keep it: with a low digit that is neither of the
   two, 0x19A becomes 0x10A. */
int HalFormatBase(int format)
{
    if (!IsExtended(format))
        return format;
    int low = format & 0xF;
    if (low == HAL_PIXEL_FORMAT_RGB_565 || low == HAL_PIXEL_FORMAT_BGRA_8888)
        return low;
    return format & ~0xF0;
}

int HalFormatCompressionMode(int format)
{
    /* For 0x1A5 the low seven bits are 0x25, which gives mode 2. The remaining bit 7 is the
       layout, here 1. Plain numbers report 0 for both. */
    return IsExtended(format) ? (format & 0x7F) >> 4 : 0;
}

int HalFormatMemLayout(int format)
{
    return IsExtended(format) ? (format & 0xFF) >> 7 : 0;
}

/* Returns the number unchanged when the mode is out of range or the format cannot carry one.
   Setting mode 0 clears only bits 4 to 6: 0x125 becomes 0x105, not the plain number, and
   HalFormatBase does the rest. */
int HalFormatSetCompressionMode(int format, int mode)
{
    if (mode < 0 || mode >= 8)
        return format;
    /* Only these two plain formats are moved into the extended range; the others have no
       compressed variant to move to. */
    if (mode != 0 && (format == HAL_PIXEL_FORMAT_RGB_565 || format == HAL_PIXEL_FORMAT_BGRA_8888))
        format |= 0x100;
    /* The old mode is cleared before the new one is put in; otherwise changing 2 to 1 would
       combine into 3. */
    if (IsExtended(format))
        format = (format & ~0x70) | (mode << 4);
    return format;
}

int HalFormatSetMemLayout(int format, int layout)
{
    /* A layout is accepted only on a number that already has a compression mode, so the mode has
       to be set first: 0x115 with layout 1 becomes 0x195. */
    if (layout < 0 || layout >= 2 || !IsExtended(format) || !HalFormatCompressionMode(format))
        return format;
    return (format & ~0x80) | (layout << 7);
}

int HalFormatGPUCompression(int format)
{
    int mode = HalFormatCompressionMode(format);
    return mode >= 1 && mode <= 7 ? mode : 0;
}

const char *HalCompressionModeName(int mode)
{
    /* Indexed by mode, so the order must match the tile table in GrallocCompressionTile. */
    static const char *const names[] = {
        "HAL_FB_COMPRESSION_NONE",
        "HAL_FB_COMPRESSION_DIRECT_8x8",
        "HAL_FB_COMPRESSION_DIRECT_16x4",
        "HAL_FB_COMPRESSION_DIRECT_32x2",
        "HAL_FB_COMPRESSION_INDIRECT_8x8",
        "HAL_FB_COMPRESSION_INDIRECT_16x4",
        "HAL_FB_COMPRESSION_INDIRECT_4TILE_8x8",
        "HAL_FB_COMPRESSION_INDIRECT_4TILE_16x4",
    };
    return mode >= 0 && mode < 8 ? names[mode] : NULL;
}

const char *HalMemLayoutName(int layout)
{
    return layout == 0 ? "HAL_FB_MEMLAYOUT_STRIDED"
           : layout == 1 ? "HAL_FB_MEMLAYOUT_TWIDDLED"
                         : NULL;
}

void GrallocCompressionTile(int mode, int *tileWidth, int *tileHeight)
{
    /* Modes 1 to 7 each cover 64 pixels per tile, and every side is a power of two as ALIGN
       requires. An invalid mode falls back to 1 by 1, which leaves sizes unaligned. */
    static const int tiles[8][2] = { { 1, 1 }, { 8, 8 }, { 16, 4 }, { 32, 2 },
                                     { 8, 8 }, { 16, 4 }, { 8, 8 }, { 16, 4 } };
    if (mode < 0 || mode >= 8)
        mode = 0;
    *tileWidth = tiles[mode][0];
    *tileHeight = tiles[mode][1];
}

/* Only modes 1 and 2 can qualify; for the rest the allocator drops to an uncompressed buffer. Up
   to 32 bits per pixel, the minimum width and height together amount to 256 bytes: 8 by 8 pixels
   at 32 bits in mode 1, or 16 by 4 in mode 2. */
bool GrallocCompressionQualifies(uint32_t bpp, int mode, int width, int height)
{
    int minWidth;
    if (mode == 1) {
        if (height < 8)
            return false;
        minWidth = bpp <= 8 ? 32 : bpp <= 16 ? 16 : bpp <= 32 ? 8 : bpp <= 64 ? 4 : 2;
    } else if (mode == 2) {
        if (height < 4)
            return false;
        minWidth = bpp <= 8 ? 64 : bpp <= 16 ? 32 : 16;
    } else {
        return false;
    }
    return width >= minWidth;
}

/* Stride and vstride must already be tile multiples, because the divisions discard a partial tile.
   Modes other than 1 and 2 give 0, meaning no size is known. */
uint64_t GrallocCompressedSize(uint32_t bpp, int mode, uint32_t stride, uint32_t vstride)
{
    uint64_t k = bpp <= 8 ? 1 : bpp <= 16 ? 2 : bpp <= 32 ? 4 : bpp <= 64 ? 8 : 16;
    uint64_t tiles;
    if (mode == 1)
        tiles = (uint64_t)(stride / 8) * (vstride / 8);
    else if (mode == 2)
        tiles = (uint64_t)(stride / 16) * (vstride / 4);
    else
        return 0;
    /* n counts 256-byte units, as a tile is 64 pixels of k bytes. A 64 by 64 buffer at 32 bits in
       mode 1 has 64 tiles, so n is 64 and the result is (128 + 2) * 128 = 16640: 16384 bytes of
       pixels plus 128 for every 32 units begun. */
    uint64_t n = k * tiles / 4;
    /* Less than one unit is charged as one: (2 + 1) * 128. */
    if (n == 0)
        return 384;
    return (2 * n + (n + 31) / 32) * 128;
}

/* The value steers GenericAlloc: 1 tries heap mask 4 and gives up on failure, 2 tries mask 4 and
   then mask 1, and 3 goes straight to mask 1. GR_USAGE_NO_RETRY wins when both bits are set. */
int GrallocHeapSelector(uint32_t usage)
{
    if (usage & GR_USAGE_NO_RETRY)
        return 1;
    if (usage & GR_USAGE_SW_OFTEN)
        return 3;
    return 2;
}

/* Plane geometry. Callers preset stride to the width and vstride to the height. */

int GenericComputeParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset)
{
    if (offset)
        *offset = 0;
    /* Applies only when both sides are below 64: 50 by 40 becomes 64 by 64, while 32 by 100 is
       left alone. Otherwise the preset stride stands. */
    if (*w < 64 && *h < 64)
        *w = *h = *stride = *vstride = 64;
    return plane == 0 ? 0 : -EINVAL;
}

/* The stride is taken from the width after rounding: 33 becomes 34 and the stride 48. vstride
   keeps its preset, and the size calculations here use the height instead. */
int LumaComputeParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset)
{
    if (plane != 0)
        return -EINVAL;
    *w = ALIGN(*w, 2);
    *h = ALIGN(*h, 2);
    *stride = ALIGN(*w, 16);
    if (offset)
        *offset = 0;
    return 0;
}

/* A blob is one row of bytes, so any height but 1 is refused and the stride is the exact width,
   replacing any padding the caller preset. */
int BlobComputeParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset)
{
    if (plane != 0 || *h != 1)
        return -EINVAL;
    *stride = *w;
    if (offset)
        *offset = 0;
    return 0;
}

int YUV420ComputeParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset)
{
    if (plane < 0 || plane > 2)
        return -EINVAL;
    /* 64-bit arithmetic lets a width near INT_MAX be rounded up without overflow, so the range
       test below sees the true value. */
    int64_t width = ALIGN((int64_t)*w, 2), height = ALIGN((int64_t)*h, 2);
    int64_t pitch = ALIGN(width, 16);
    int64_t at = plane == 0   ? 0
                 : plane == 1 ? height * pitch
                              : height * pitch + (height / 2) * (pitch / 2);
    /* Offsets of large planes do not fit the int the callers take. */
    if (pitch > INT_MAX || height > INT_MAX || at > INT_MAX)
        return -EINVAL;
    *w = (int)width;
    *h = (int)height;
    *stride = (int)pitch;
    if (offset)
        *offset = (int)at;
    /* Chroma planes have half the luma size each way. Width and height are even and the pitch a
       multiple of 16 by now, so those three halves are exact. */
    if (plane > 0) {
        *w /= 2;
        *h /= 2;
        *stride /= 2;
        *vstride /= 2;
    }
    return 0;
}

/* Allocation through ion, imported into the GPU services. */

int GenericAlloc(int ionFd, const VLR_DEV_DATA *devData, uint64_t size, uint32_t devMemFlags,
                 VLR_MEMDESC **memDesc, int *fd, int heapSelector, int *contiguous)
{
    /* The memory passes through four steps: allocate a handle, share it as a descriptor, drop the
       handle, import the descriptor. Each failure releases what the earlier steps obtained, and
       *fd is written only after all have succeeded. */
    uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
    /* A size close to the 64-bit limit would wrap to a tiny length here, which is why the next
       test also compares length with size. */
    uint64_t length = ALIGN(size, page);
    *contiguous = 1;
    /* The ion record holds 32 bits; a larger request must not wrap into a small buffer. */
    if (length > UINT32_MAX || length < size) {
        GR_ERR("Allocating memory via ion failed (err=%d %s) (ui32IONFlags: %x)", -ENOMEM,
               strerror(ENOMEM), heapSelector);
        return -ENOMEM;
    }
    IonAllocData alloc = { (uint32_t)length, (uint32_t)page, heapSelector == 3 ? 1u : 4u, 0, 0 };
    int result = GrSysIoctl(ionFd, ION_IOC_ALLOC, &alloc);
    /* Only an even selector permits the second attempt; mask 1 then marks the buffer as not
       contiguous. */
    if (result < 0 && !(heapSelector & 1)) {
        alloc.heap_mask = 1;
        result = GrSysIoctl(ionFd, ION_IOC_ALLOC, &alloc);
    }
    if (result < 0) {
        /* errno is copied first because the logging call may change it. */
        int err = errno;
        GR_ERR("Allocating memory via ion failed (err=%d %s) (ui32IONFlags: %x)", -err,
               strerror(err), heapSelector);
        return -ENOMEM;
    }
    if (alloc.heap_mask == 1)
        *contiguous = 0;

    IonFdData share = { alloc.handle, -1 };
    IonHandleData handle = { alloc.handle };
    if (GrSysIoctl(ionFd, ION_IOC_SHARE, &share) < 0) {
        int err = errno;
        GR_ERR("Sharing ion handle failed (err=%d %s)", -err, strerror(err));
        /* Without a descriptor nobody else holds the memory, so the handle has to be freed here. */
        GrSysIoctl(ionFd, ION_IOC_FREE, &handle);
        return -ENOMEM;
    }
    /* The shared descriptor keeps the memory. */
    if (GrSysIoctl(ionFd, ION_IOC_FREE, &handle) < 0) {
        int err = errno;
        GR_ERR("Freeing ion handle failed (err=%d %s)", -err, strerror(err));
        close(share.fd);
        return -ENOMEM;
    }
    uint64_t imported = 0;
    if (VLRSRVDmaBufImportDevMem(devData, share.fd, devMemFlags, memDesc, &imported) != VLR_OK) {
        GR_ERR("Importing ion handle into VLR services failed");
        /* The handle is already gone, so closing the descriptor gives up this function's last hold
           on the memory. */
        close(share.fd);
        return -ENOMEM;
    }
    *fd = share.fd;
    return 0;
}

/* Runs before any step that can fail, so callers find empty planes on an error. A NULL memDesc is
   what makes GenericFree skip a plane. */
static void ClearOutputs(VLR_MEMDESC *memDescs[3], uint64_t sizes[3], int fds[3],
                         uintptr_t privWords[3])
{
    for (int i = 0; i < 3; i++) {
        memDescs[i] = NULL;
        sizes[i] = 0;
        fds[i] = -1;
        privWords[i] = 0;
    }
}

/* Allocations may start on several threads at once; pthread_once lets one read the hint and makes
   the others wait for it. */
static pthread_once_t g_sDisableFBKXOnce = PTHREAD_ONCE_INIT;
static int g_iDisableFBKX = -1;

static void ReadDisableFBKX(void)
{
    g_iDisableFBKX = (int)GrallocGetAppHint("DisableFBKX", 0);
}

static bool CompressionDisabled(void)
{
    pthread_once(&g_sDisableFBKXOnce, ReadDisableFBKX);
    return g_iDisableFBKX != 0;
}

/* Geometry comes from the format's own operation, then compression is settled, then memory is
   obtained. w, h, stride, vstride, usage and halFormat are updated in place and may already have
   changed when an error is returned. */
int CompressibleAlloc(const GrallocBufferFormat *format, int ionFd, const VLR_DEV_DATA *devData,
                      int *w, int *h, int *stride, int *vstride, uint32_t *usage, int *halFormat,
                      uint32_t devMemFlags, VLR_MEMDESC *memDescs[3], uint64_t sizes[3],
                      int fds[3], uintptr_t privWords[3])
{
    uint64_t size = 0;
    bool compressed = false;
    int contiguous;

    ClearOutputs(memDescs, sizes, fds, privWords);
    int result = format->pfnComputeParams(0, w, h, stride, vstride, NULL);
    if (result)
        return result;

    if (format->ui32Flags & GR_FORMAT_FLAG_NO_COMPRESSION) {
        *halFormat = HalFormatSetCompressionMode(*halFormat, 0);
    } else {
        int mode = HalFormatCompressionMode(*halFormat);
        if (mode != 0) {
            /* A request that cannot be compressed is not an error. The mode is taken out of
               *halFormat instead, so the number describes the memory really allocated; this also
               happens to modes 3 to 7. */
            compressed = !CompressionDisabled() &&
                         GrallocCompressionQualifies(format->ui32BPP, mode, *w, *h);
            if (!compressed) {
                *halFormat = HalFormatSetCompressionMode(*halFormat, 0);
            } else {
                int tw, th;
                GrallocCompressionTile(mode, &tw, &th);
                *stride = ALIGN(*w, tw);
                *vstride = ALIGN(*h, th);
                size = GrallocCompressedSize(format->ui32BPP, mode, (uint32_t)*stride,
                                             (uint32_t)*vstride);
                if (!size)
                    return -EFAULT;
            }
        }
    }
    /* The factors are widened to 64 bits before multiplying. A Y8 buffer of 33 by 33 was rounded
       to 34 rows at stride 48, giving 1632 bytes. */
    if (!compressed)
        size = (uint64_t)*h * (uint64_t)*stride * format->ui32BPP / 8;

    result = GenericAlloc(ionFd, devData, size, devMemFlags, &memDescs[0], &fds[0],
                          GrallocHeapSelector(*usage), &contiguous);
    if (result)
        return result;
    /* The caller learns through the usage word that the heap behind mask 1 was used. */
    if (!contiguous)
        *usage |= GR_USAGE_NOT_CONTIGUOUS;
    /* Records the computed size, not the page-rounded length that ion was asked for. */
    sizes[0] = size;
    return 0;
}

/* All planes share one allocation in slot 0. For 100 by 51 the stride is 112 and the size 12 * 52
   * 112 / 8 = 8736; YUV420ComputeParams puts the chroma planes at 5824 and 7280, the last ending
   exactly at 8736. w and h are not rounded for the caller. */
int YUV420Alloc(const GrallocBufferFormat *format, int ionFd, const VLR_DEV_DATA *devData,
                int *w, int *h, int *stride, int *vstride, uint32_t *usage, int *halFormat,
                uint32_t devMemFlags, VLR_MEMDESC *memDescs[3], uint64_t sizes[3], int fds[3],
                uintptr_t privWords[3])
{
    int contiguous;

    ClearOutputs(memDescs, sizes, fds, privWords);
    if (format->ui32Flags & GR_FORMAT_FLAG_NO_COMPRESSION)
        *halFormat = HalFormatSetCompressionMode(*halFormat, 0);
    *stride = ALIGN(*w, 16);
    /* Sized for the planes' offsets, which round an odd height up. */
    uint64_t size = (uint64_t)format->ui32BPP * (uint64_t)ALIGN(*h, 2) * (uint64_t)*stride / 8;
    /* GR_USAGE_SW_OFTEN has no say here: mask 4 is tried first, and mask 1 follows unless
       GR_USAGE_NO_RETRY is set. */
    int result = GenericAlloc(ionFd, devData, size, devMemFlags, &memDescs[0], &fds[0],
                              (*usage & GR_USAGE_NO_RETRY) ? 1 : 2, &contiguous);
    if (result) {
        GenericFree(format, ionFd, memDescs, fds, privWords);
        return result;
    }
    if (!contiguous)
        *usage |= GR_USAGE_NOT_CONTIGUOUS;
    sizes[0] = size;
    return 0;
}

/* A failed close is logged but the result is still 0. The arrays keep their values, so a second
   call would close the same descriptor numbers again. */
int GenericFree(const GrallocBufferFormat *format, int ionFd, VLR_MEMDESC *memDescs[3],
                int fds[3], uintptr_t privWords[3])
{
    for (int i = 0; i < 3; i++)
        if (memDescs[i] && close(fds[i]) != 0)
            GR_ERR("Error closing buffer handle fd %d (%d)", fds[i], errno);
    return 0;
}

/* Recomputes from the handle what CompressibleAlloc and YUV420Alloc worked out, so a change to
   their stride or size rules has to be repeated here. */
int GrallocBufferLayout(const GrallocBufferHandle *handle, int *stride, uint64_t *size)
{
    const GrallocBufferFormat *f = gralloc_module_getbufferformat(handle->iFormat);
    /* The upper bounds keep the int rounding below from overflowing. */
    if (!f || handle->iWidth <= 0 || handle->iHeight <= 0 || handle->iWidth > GR_MAX_DIMENSION ||
        handle->iHeight > GR_MAX_DIMENSION)
        return -EINVAL;
    int w = handle->iWidth, h = handle->iHeight;
    /* The allocation function tells which size rule applies, as YUV420Alloc does not go through
       pfnComputeParams. */
    if (f->pfnAlloc == YUV420Alloc) {
        *stride = ALIGN(w, 16);
        *size = (uint64_t)f->ui32BPP * (uint64_t)ALIGN(h, 2) * (uint64_t)*stride / 8;
        return 0;
    }
    /* The preset survives only for formats whose operation leaves the stride alone: a width of 100
       gives 128 there, while luma and blob rows overwrite it. */
    int s = ALIGN(w, 32), vs = h;
    if (f->pfnComputeParams(0, &w, &h, &s, &vs, NULL))
        return -EINVAL;
    /* The qualification test is not repeated: CompressibleAlloc removes the mode from buffers it
       did not compress, so a mode still present means compressed memory. */
    int mode = HalFormatCompressionMode(handle->iFormat);
    if (mode && !(f->ui32Flags & GR_FORMAT_FLAG_NO_COMPRESSION)) {
        int tw, th;
        GrallocCompressionTile(mode, &tw, &th);
        s = ALIGN(w, tw);
        vs = ALIGN(h, th);
        *size = GrallocCompressedSize(f->ui32BPP, mode, (uint32_t)s, (uint32_t)vs);
    } else {
        *size = (uint64_t)h * (uint64_t)s * f->ui32BPP / 8;
    }
    *stride = s;
    return 0;
}

/* Cache flushes after CPU writes. */

int GenericFlushCache(const GrallocBufferHandle *handle, VLR_CACHE_BATCH *batch,
                      VLR_MEMDESC *const memDescs[3], const GrallocLockRect *rect)
{
    int64_t bpp = handle->ui32BPP;
    int stride;
    uint64_t size;
    /* Rows lie at the buffer's real stride and end with its memory. */
    if (GrallocBufferLayout(handle, &stride, &size)) {
        /* An unknown layout falls back to a 32-pixel stride with no known end, which disables the
           clamp below. */
        stride = ALIGN(handle->iWidth, 32);
        size = UINT64_MAX;
    }
    int64_t pitch = bpp * stride / 8;
    /* At 32 bits and stride 128 the pitch is 512. A rectangle at left 10, top 2, 20 wide and 3
       high begins at 1064, its first row ends at 1144, and last is 2560. */
    int64_t begin = pitch * rect->iTop + bpp * rect->iLeft / 8;
    int64_t end = pitch * rect->iTop + bpp * ((int64_t)rect->iLeft + rect->iWidth) / 8;
    int64_t last = pitch * ((int64_t)rect->iTop + rect->iHeight);
    if (size < (uint64_t)INT64_MAX && last > (int64_t)size)
        last = (int64_t)size;
    VLR_ERROR e;

    /* A batch is started, filled and then executed; ranges that were only added are not flushed
       until the final call. */
    e = VLRSRVCacheBatchOpStart(batch);
    if (e != VLR_OK) {
        GR_ERR("VLRSRVCacheBatchOpStart failed (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    /* This holds only when the rectangle is as wide as the stride, padding included; then the rows
       touch and one operation replaces one per row. */
    if (end - begin == pitch) {
        /* Whole rows: one range. */
        if (last > begin)
            e = VLRSRVCacheBatchOpAdd(batch, memDescs[0], (uint64_t)begin,
                                      (uint64_t)(last - begin), VLR_CACHE_OP_FLUSH);
    } else if (end > begin) {
        /* Both ends advance by the pitch. In the example above the ends 1144, 1656 and 2168 are
           within 2560 and the next, 2680, stops the loop after three rows. A row reaching past the
           clamped end is not added. */
        for (; end <= last && e == VLR_OK; begin += pitch, end += pitch)
            e = VLRSRVCacheBatchOpAdd(batch, memDescs[0], (uint64_t)begin,
                                      (uint64_t)(end - begin), VLR_CACHE_OP_FLUSH);
    }
    if (e != VLR_OK) {
        GR_ERR("VLRSRVCacheBatchOpAdd failed (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    e = VLRSRVCacheBatchOpExec(batch);
    if (e != VLR_OK) {
        GR_ERR("VLRSRVCacheBatchOpExec failed (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    return 0;
}

/* Guards the shared descriptor, which is opened on first use and kept open for later flushes. */
static pthread_mutex_t g_sYV12IonLock = PTHREAD_MUTEX_INITIALIZER;
static int g_iYV12IonFd = -1;

static int YV12IonFd(void)
{
    pthread_mutex_lock(&g_sYV12IonLock);
    /* A failed open leaves the value negative, so the next flush tries again. */
    if (g_iYV12IonFd < 0)
        g_iYV12IonFd = GrSysOpen("/dev/ion", O_RDWR);
    int fd = g_iYV12IonFd;
    pthread_mutex_unlock(&g_sYV12IonLock);
    return fd;
}

/* The signature matches GenericFlushCache so both fit the format rows, but the batch, the memDescs
   and the rectangle are not used: whole buffers are synced through ion, whatever part was written. */
int YV12FlushCache(const GrallocBufferHandle *handle, VLR_CACHE_BATCH *batch,
                   VLR_MEMDESC *const memDescs[3], const GrallocLockRect *rect)
{
    int ionFd = YV12IonFd();
    if (ionFd < 0) {
        GR_ERR("Failed to open /dev/ion (permissions?)");
        return -EFAULT;
    }
    /* Descriptors are taken in order up to the first negative one, so a gap would hide the planes
       after it. */
    for (int i = 0; i < 3 && handle->aiFd[i] >= 0; i++) {
        IonFdData sync = { 0, handle->aiFd[i] };
        if (GrSysIoctl(ionFd, ION_IOC_SYNC, &sync) < 0) {
            /* The saved errno becomes the result, unlike the fixed -EFAULT above, and the
               remaining planes are left unsynced. */
            int err = errno;
            GR_ERR("IOC_SYNC failed for ion buffer");
            return -err;
        }
    }
    return 0;
}
