/* Copies between registered buffers on the GPU's transfer queue, ordered by
 * the buffers' sync primitives. */
#include "gralloc_priv.h"

#include <string.h>

/* Builds one transfer descriptor per copy and hands it to the transfer queue while the module
   mutex is held. The two blit entry points enter the module, call blit_internal and unlock; one
   takes its source from a handle, the other from an ID with explicit dimensions. blit_internal
   looks both buffers up in the mapper, fills the two surfaces, raises both client update counts
   and queues the copy. If queuing fails, the raised counts are signalled by hand; a synchronous
   copy ends in WaitForBlit. */
#define ALIGN(v, a) (((v) + (a) - 1) & ~((a) - 1))

#define TRZ_TRANSFER_TYPE 4
#define TRZ_TRANSFER_VERSION 0x01020300u
#define TRZ_SURFACE_PLANAR 0x100u

/* A transform without a case here, a negative one included, yields code 0 rather than an error. */
static uint32_t RotationCode(int transform)
{
    switch (transform) {
    case 3: /* rotate 180 */
        return 0x20000;
    case 4: /* rotate 90 */
        return 0x10000;
    case 7: /* rotate 270 */
        return 0x30000;
    default:
        return 0;
    }
}

/* The HAL transform of a stamp orientation. */
static int OrientationTransform(int orientation)
{
    static const int transforms[] = { 0, 4, 3, 7, 1 };
    return orientation >= 0 && orientation < 5 ? transforms[orientation] : 0;
}

/* C's remainder keeps the sign of the dividend: the answer can be negative. */
int GrallocStampTransform(int srcOrientation, int destOrientation)
{
    if (srcOrientation == destOrientation)
        return 0;
    /* Orientations 0 to 2 give (3 - 0 + 4) % 4 = 3, while 3 to 0 give (0 - 7 + 4) % 4 = -3. */
    return (OrientationTransform(destOrientation) - OrientationTransform(srcOrientation) + 4) % 4;
}

static int GrallocInitTQContext(GrallocPrivateData *p)
{
    if (p->psTransferContext)
        return 0;
    TRZ_CREATE_INFO info = { p->psDevMemContext, 0 };
    VLR_ERROR e = TRZCreateTransferContext(&p->sDevData, &info, &p->psTransferContext);
    if (e != VLR_OK) {
        /* The context is cached in the private data; leaving NULL after a failure lets the next
           copy try again. */
        p->psTransferContext = NULL;
        GR_ERR("Failed to create TRZ Transfer Context (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    return 0;
}

/* Leaves the rectangle zero for SetRect to fill. It fails only for a planar format whose plane
   offsets would not fit in 32 bits. */
static int FillSurface(TRZ_SURFACE *s, const MapperEntry *e, const GrallocBufferFormat *f,
                       int format, int width, int height)
{
    memset(s, 0, sizeof *s);
    int mode = HalFormatCompressionMode(format), tw, th;
    GrallocCompressionTile(mode, &tw, &th);
    s->psMemDesc = e->apsMemDesc[0];
    s->psMemDescPlane1 = e->apsMemDesc[1];
    s->psMemDescPlane2 = e->apsMemDesc[2];
    s->ui32Width = (uint32_t)width;
    s->ui32Height = (uint32_t)height;
    /* The mask in ALIGN needs a power of two: a width of 100 with tiles 8 wide gives 107 & ~7 =
       104. */
    s->ui32Stride = (uint32_t)ALIGN(width, tw);
    s->ui32Format = f->ui32GPUFormat;
    s->ui32Compression = (uint32_t)mode;

    /* Multiplied in 64 bits so that the range test sees the true product. A 64x32 YV12 image has a
       luma of 2048, so plane 1 starts at 2048 and plane 2 at 2560. */
    uint64_t luma = (uint64_t)width * (uint64_t)height;
    if (format == HAL_PIXEL_FORMAT_YV12 || format == HAL_PIXEL_FORMAT_NV12) {
        if (luma * 5 / 4 > UINT32_MAX)
            return -EINVAL;
        s->ui32Flags = TRZ_SURFACE_PLANAR;
        /* The plane offsets are derived from width * height, so the stride has to be the plain
           width, not the tile-aligned one set above. */
        s->ui32Stride = (uint32_t)width;
    }
    if (format == HAL_PIXEL_FORMAT_YV12) {
        s->ui32Format = 170;
        /* Without a second descriptor all the planes lie in the first and are told apart by
           offset; otherwise the offsets stay 0 from the memset. */
        if (!e->apsMemDesc[1]) {
            s->psMemDescPlane1 = s->psMemDescPlane2 = e->apsMemDesc[0];
            s->ui32Plane1Offset = (uint32_t)luma;
            s->ui32Plane2Offset = (uint32_t)(luma * 5 / 4);
        }
    } else if (format == HAL_PIXEL_FORMAT_NV12) {
        s->ui32Format = 167;
        if (!e->apsMemDesc[1]) {
            s->psMemDescPlane1 = e->apsMemDesc[0];
            s->ui32Plane1Offset = (uint32_t)luma;
        }
    }
    s->ui32Word60 = 0;
    return 0;
}

static void SetRect(TRZ_SURFACE *s, int left, int top, int right, int bottom)
{
    s->i32Left = left;
    s->i32Top = top;
    s->i32Right = right;
    s->i32Bottom = bottom;
}

/* Waits for the copy into the destination: a software operation behind it. */
static int WaitForBlit(GrallocPrivateData *p, MapperEntry *dest)
{
    VLR_SYNC_PRIM *prims[2] = { dest->apsSyncPrims[0], dest->apsSyncPrims[2] };
    VLR_SYNC_OP_COOKIE *cookie = NULL;
    VLR_ERROR e = VLRSRVSyncPrimOpCreate(2, prims, &cookie);
    if (e != VLR_OK) {
        GR_LOG("%s: Failed to create sync prim op cookie (%s)", "blit_internal",
               VLRSRVGetErrorString(e));
        return -EINVAL;
    }
    VLR_SYNC_OP ops[2] = {
        { VLR_SYNC_OP_FLAG_CHECK | VLR_SYNC_OP_FLAG_UPDATE, prims[0], 0, 0 },
        { VLR_SYNC_OP_FLAG_UPDATE, prims[1], 0, dest->ui32ClientUpdateCount + 1 },
    };
    int result = TakeSWOp(ops, 2, cookie, "blit");
    if (result == 0) {
        /* The count moves only once the operation has been taken, so a failed TakeSWOp leaves no
           raised value that nobody would signal. */
        dest->ui32ClientUpdateCount = ops[1].ui32UpdateValue;
        /* Pinned: the destination cannot be freed while the mutex is released. */
        dest->ui32PinCount++;
        int flushed = FlushSyncOps(p, cookie);
        dest->ui32PinCount--;
        /* The bitwise OR evaluates both sides, so the operation is completed even after a failed
           flush, and either failure makes the result nonzero. */
        result = flushed | CompleteSWOp(cookie);
    }
    VLRSRVSyncPrimOpDestroy(cookie);
    return result;
}

/* Mutex held. */
static int blit_internal(GrallocPrivateData *p, uint64_t srcID, int srcFormat, int srcWidth,
                         int srcHeight, BufferHandle dest, int a, int b, int c, int d,
                         int transform, int async)
{
    if (!gralloc_validate_handle(dest))
        return -EINVAL;
    const GrallocBufferHandle *dh = (const GrallocBufferHandle *)dest;
    MapperEntry *de = MapperFindRegistered(p, GrallocHandleID(dh));
    if (!de) {
        GR_ERR("Cannot find destination buffer");
        return -EINVAL;
    }
    MapperEntry *se = MapperFindRegistered(p, srcID);
    if (!se) {
        GR_ERR("Cannot find source buffer");
        return -EINVAL;
    }
    const GrallocBufferFormat *sf = gralloc_module_getbufferformat(srcFormat);
    const GrallocBufferFormat *df = gralloc_module_getbufferformat(dh->iFormat);
    if (!sf || !df) {
        GR_ERR("Invalid color format (%d)", sf ? dh->iFormat : srcFormat);
        return -EINVAL;
    }
    /* In the stamp path these come straight from the caller, not from a handle, so they are
       bounded before any surface arithmetic. */
    if (srcWidth <= 0 || srcHeight <= 0 || srcWidth > GR_MAX_DIMENSION ||
        srcHeight > GR_MAX_DIMENSION) {
        GR_ERR("Invalid source dimensions (%dx%d)", srcWidth, srcHeight);
        return -EINVAL;
    }

    TRZ_TRANSFER t;
    memset(&t, 0, sizeof t);
    t.ui32Type = TRZ_TRANSFER_TYPE;
    t.ui32Version = TRZ_TRANSFER_VERSION;
    t.ui32Rotation = RotationCode(transform);
    t.ui32NumSources = 1;
    /* The checks that can reject the copy all come before the update counts are raised, so these
       early returns have nothing to signal. */
    if (FillSurface(&t.asSources[0], se, sf, srcFormat, srcWidth, srcHeight) ||
        FillSurface(&t.sDest, de, df, dh->iFormat, dh->iWidth, dh->iHeight)) {
        GR_ERR("Buffer too large for the transfer queue");
        return -EINVAL;
    }
    SetRect(&t.asSources[0], 0, 0, srcWidth, srcHeight);
    /* The arguments a and b are the right and bottom edges, c and d the left and top. */
    SetRect(&t.sDest, c, d, a, b);

    /* Both values are computed before either count is stored, so copying a buffer onto itself
       raises its count by one, not two. */
    uint32_t srcNext = se->ui32ClientUpdateCount + 1, destNext = de->ui32ClientUpdateCount + 1;
    t.ui32NumSyncOps = 5;
    /* Primitive 0 is the write one. The source is checked against it alone, while the destination
       is also checked against primitive 1 and updates its own primitive 0. The last two operations
       bring primitive 2 of each side to its new client count. */
    t.asSyncOps[0] = (VLR_SYNC_OP){ VLR_SYNC_OP_FLAG_CHECK, se->apsSyncPrims[0], 0, 0 };
    t.asSyncOps[1] = (VLR_SYNC_OP){ VLR_SYNC_OP_FLAG_CHECK | VLR_SYNC_OP_FLAG_UPDATE,
                                    de->apsSyncPrims[0], 0, 0 };
    t.asSyncOps[2] = (VLR_SYNC_OP){ VLR_SYNC_OP_FLAG_CHECK, de->apsSyncPrims[1], 0, 0 };
    t.asSyncOps[3] = (VLR_SYNC_OP){ VLR_SYNC_OP_FLAG_UPDATE, se->apsSyncPrims[2], 0, srcNext };
    t.asSyncOps[4] = (VLR_SYNC_OP){ VLR_SYNC_OP_FLAG_UPDATE, de->apsSyncPrims[2], 0, destNext };
    se->ui32ClientUpdateCount = srcNext;
    de->ui32ClientUpdateCount = destNext;

    int result = GrallocInitTQContext(p);
    if (result == 0) {
        VLR_ERROR e = TRZQueueTransfer(p->psTransferContext, &t);
        if (e != VLR_OK) {
            GR_ERR("Transfer queue function failed (%s)", VLRSRVGetErrorString(e));
            result = -EINVAL;
        }
    }
    if (result) {
        GR_ERR("Transfer queue function failed");
        /* Nothing will signal what this copy raised: signal it here, on both
         * sides, so that no lock or free waits for a copy that never ran. */
        VLRSRVSyncPrimSet(se->apsSyncPrims[2], srcNext);
        VLRSRVSyncPrimSet(de->apsSyncPrims[2], destNext);
        return -EINVAL;
    }
    /* For an asynchronous caller, 0 means that the copy is queued, not that it has finished. */
    if (async)
        return 0;
    return WaitForBlit(p, de);
}

int gralloc_module_blit_handle_to_handle(const GrallocModule *module, BufferHandle src,
                                         BufferHandle dest, int a, int b, int c, int d,
                                         int transform, int async)
{
    GrallocPrivateData *p;
    /* A zero result means that the mutex is held, so the path below must reach GrallocUnlock. */
    int result = GrallocEnterWithHandle(module, src, __func__, &p);
    if (result)
        return result;
    const GrallocBufferHandle *sh = (const GrallocBufferHandle *)src;
    result = blit_internal(p, GrallocHandleID(sh), sh->iFormat, sh->iWidth, sh->iHeight, dest, a,
                           b, c, d, transform, async);
    GrallocUnlock(p, __func__);
    return result;
}

int gralloc_module_blit_from_stamp(const GrallocModule *module, uint64_t stampID, int width,
                                   int height, int format, int srcOrientation,
                                   BufferHandle dest, int destOrientation)
{
    GrallocPrivateData *p;
    int result = GrallocEnter(module, true, __func__, &p);
    if (result)
        return result;
    if (srcOrientation == 4 || destOrientation == 4) {
        GR_ERR("Unimplemented (flipped blit)");
    } else {
        result = blit_internal(p, stampID, format, width, height, dest, width, height, 0, 0,
                               GrallocStampTransform(srcOrientation, destOrientation), 1);
    }
    GrallocUnlock(p, __func__);
    return result;
}
