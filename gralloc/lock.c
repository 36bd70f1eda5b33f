/* CPU lock and unlock: a software operation on the buffer's sync primitives
 * orders the CPU access against GPU work, and the wait for the GPU happens
 * with the module mutex released. */
#include "gralloc_priv.h"

#include <stddef.h>
#include <string.h>

/* A waiting thread gives up after this many timed-out waits. */
#define FLUSH_MAX_FAILED_WAITS 50

/* Works only for a priv that is the sPriv member embedded in a GrallocModule: the member's offset
   is subtracted from its address. A copy of the private data held elsewhere would give a wild
   pointer. */
static GrallocModule *ModuleOf(GrallocPrivateData *priv)
{
    return (GrallocModule *)((char *)priv - offsetof(GrallocModule, sPriv));
}

/* The origin is tested against the buffer first, so width - l and height - t cannot go negative.
   With width 100, l=90 and w=20 fails because 20 > 10, while l=100 and w=0 passes as an empty
   rectangle at the edge. */
bool validate_lock_rectangle(const GrallocBufferHandle *handle, int l, int t, int w, int h)
{
    int width = handle->iWidth, height = handle->iHeight;
    /* Differences, not sums: l + w could wrap past the width. */
    if (l < 0 || t < 0 || w < 0 || h < 0 || l > width || t > height || w > width - l ||
        h > height - t) {
        /* The right and bottom edges are added in 64 bits and then narrowed, because the rejected
           values may be large enough to overflow an int addition. */
        GR_ERR("Invalid lock rectangle (%d,%d->%d,%d) for buffer dimensions (%dx%d)", l, t,
               (int)(uint32_t)((int64_t)l + w), (int)(uint32_t)((int64_t)t + h), width, height);
        return false;
    }
    return true;
}

/* The word goes only into the trace text. The cookie must have been created for the same
   primitives as ops, in the same order, as MapperAddSyncs does with the entry's three. */
int TakeSWOp(VLR_SYNC_OP *ops, uint32_t count, VLR_SYNC_OP_COOKIE *cookie, const char *word)
{
    VLR_ERROR e = VLRSRVSyncPrimOpTake(cookie, count, ops);
    if (e != VLR_OK) {
        GR_ERR("VLRSRVSyncPrimOpTake failed (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    VLRTraceSyncPrimOpCookieEventPrivate(cookie, "grllc", "took sw %s op", word);
    return 0;
}

/* Called with the module mutex held and returns with it held on every path, also after an error.
   In between, other threads may change any entry, so the caller must look again at whatever it
   read before. The operation stays taken on failure; completing it is left to the caller. */
int FlushSyncOps(GrallocPrivateData *priv, VLR_SYNC_OP_COOKIE *cookie)
{
    int failedWaits = 0, result;
    GrallocUnlock(priv, __func__);
    for (;;) {
        bool ready = false;
        VLR_ERROR e = VLRSRVSyncPrimOpReady(cookie, &ready);
        if (e != VLR_OK) {
            GR_ERR("VLRSRVSyncPrimOpReady failed (%s)", VLRSRVGetErrorString(e));
            result = -EFAULT;
            break;
        }
        VLRTraceSyncPrimOpCookieEventPrivate(cookie, "grllc", "flush sw op");
        if (ready) {
            result = 0;
            break;
        }
        /* Tested after the readiness check and before the next wait, so the operation is polled
           once more after the 50th failed wait before giving up. Wake-ups that succeed are not
           counted, so this does not limit the total time. */
        if (failedWaits >= FLUSH_MAX_FAILED_WAITS) {
            GR_ERR("Timed out waiting for ops to complete");
            VLRSRVClientEvent(0, &priv->sDevData, ModuleOf(priv));
            result = -EFAULT;
            break;
        }
        if (VLRSRVEventObjectWait(priv->sDevData.psConnection, priv->psEventObject) != VLR_OK)
            failedWaits++;
    }
    GrallocLock(priv, __func__);
    return result;
}

/* Ends an operation begun by TakeSWOp. It is used by the last unlock and also by the paths that
   fail after the operation was taken, so that work ordered behind it is not held up. */
int CompleteSWOp(VLR_SYNC_OP_COOKIE *cookie)
{
    VLR_ERROR e = VLRSRVSyncPrimOpComplete(cookie);
    if (e != VLR_OK) {
        GR_ERR("VLRSRVSyncPrimOpComplete failed (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    VLRTraceSyncPrimOpCookieEventPrivate(cookie, "grllc", "completed sw op");
    return 0;
}

/* Only four zeros mean "no rectangle". An empty rectangle such as 5,0,0,0 is not zero and still
   takes a sync operation. */
static bool RectIsZero(const GrallocLockRect *r)
{
    return !r->iLeft && !r->iTop && !r->iWidth && !r->iHeight;
}

/* A lock on a buffer locked already: only the same read usage nests. */
static int CheckNested(const MapperEntry *e, uint32_t usage)
{
    if (usage & GR_USAGE_WRITE) {
        GR_LOG("%s: Buffer cannot be locked for any write operation when it is already locked",
               "__lock");
        return -EINVAL;
    }
    /* The whole usage word must match, not just the read bits: the entry stores one usage for all
       levels, and every unlock uses it to decide whether a CPU mapping is given back. */
    if (usage != e->ui32LockUsage) {
        GR_LOG("%s: Mismatching lock usage bits 0xP..MFHWR=0x%.8x vs requested usage bits "
               "0xP..MFHWR=0x%.8x",
               "__lock", e->ui32LockUsage, usage);
        return -EINVAL;
    }
    return 0;
}

/* Takes the software operation of a first lock and waits for the GPU. The
 * entry is pinned while the mutex is released, so it cannot be freed under
 * the wait; what changed meanwhile is checked again afterwards. */
static int TakeAndWait(GrallocPrivateData *priv, MapperEntry *e, uint32_t usage,
                       VLR_SYNC_OP_COOKIE **cookieOut)
{
    bool write = (usage & GR_USAGE_WRITE) != 0;
    bool read = (usage & GR_USAGE_READ) != 0;
    /* All operations check both server primitives; the usage decides which are updated. A read
       updates primitive 1, a write primitive 0, a read/write both. The third is the client's own
       counter: with an update count of 4, this operation sets it to 5 on completion. The deferred
       free is queued with that count as the value to reach, so it also waits for CPU access. */
    VLR_SYNC_OP ops[3] = {
        { write ? VLR_SYNC_OP_FLAG_CHECK | VLR_SYNC_OP_FLAG_UPDATE : VLR_SYNC_OP_FLAG_CHECK,
          e->apsSyncPrims[0], 0, 0 },
        { !write || read ? VLR_SYNC_OP_FLAG_CHECK | VLR_SYNC_OP_FLAG_UPDATE : VLR_SYNC_OP_FLAG_CHECK,
          e->apsSyncPrims[1], 0, 0 },
        { VLR_SYNC_OP_FLAG_UPDATE, e->apsSyncPrims[2], 0, e->ui32ClientUpdateCount + 1 },
    };
    /* Reads and writes have separate cookies. UnlockEntry picks the cookie with the same write
       test on the stored usage, so the two choices must stay in step. */
    VLR_SYNC_OP_COOKIE *cookie = e->apsOpCookies[write ? 0 : 1];
    const char *word = !write ? "read" : read ? "read/write" : "write";

    int result = TakeSWOp(ops, 3, cookie, word);
    if (result)
        return result;
    /* Raised only once the value was really given to the primitive. */
    e->ui32ClientUpdateCount = ops[2].ui32UpdateValue;

    /* DeferFreeCallback asks to be retried while this is nonzero, even if the last reference goes
       during the wait. It is a count because several threads can wait on one entry. */
    e->ui32PinCount++;
    result = FlushSyncOps(priv, cookie);
    e->ui32PinCount--;
    if (result) {
        CompleteSWOp(cookie);
        return -EFAULT;
    }
    /* The pin kept only the memory of the entry alive, not its registration. The mutex is held
       again here, so the entry is still valid to read although it is no longer pinned. */
    if (!e->ui32RegisterCount) {
        GR_LOG("%s: Buffer ID=%llu was unregistered while waiting for the GPU", "__lock",
               (unsigned long long)e->ui64ID);
        CompleteSWOp(cookie);
        return -EINVAL;
    }
    if (e->ui32LockCount && (result = CheckNested(e, usage))) {
        CompleteSWOp(cookie);
        return result;
    }
    *cookieOut = cookie;
    return 0;
}

/* Mutex held. A null rectangle takes no sync operation. */
static int __lock(GrallocPrivateData *priv, const GrallocBufferHandle *handle, uint32_t usage,
                  const GrallocLockRect *rect, MapperEntry **entryOut)
{
    uint64_t id = GrallocHandleID(handle);
    MapperEntry *e = MapperFindRegistered(priv, id);
    if (!e) {
        GR_ERR("Cannot lock buffer ID=%llu before register (%p)", (unsigned long long)id,
               (const void *)handle);
        return -EINVAL;
    }
    /* Sampled before the wait in TakeAndWait, which releases the mutex. By the time the usage is
       stored below, another thread may already hold a lock. */
    bool first = e->ui32LockCount == 0;
    VLR_SYNC_OP_COOKIE *taken = NULL;
    int result;
    if (!first) {
        if ((result = CheckNested(e, usage)))
            return result;
    } else {
        if (MapperSanityCheck(priv))
            return -EFAULT;
        if (rect && (result = TakeAndWait(priv, e, usage, &taken)))
            return result;
    }
    /* Mappings are acquired once per lock level, and UnlockEntry releases them once per level.
       MapperGetCPUAddresses undoes its own partial work on failure, so only the sync operation is
       left to end here. */
    if ((usage & GR_USAGE_SW_OFTEN) && MapperGetCPUAddresses(e)) {
        if (taken)
            CompleteSWOp(taken);
        return -EFAULT;
    }
    /* The rectangle of the taken operation is kept for the unlock that
     * completes it, also when a lock without one came in during the wait. */
    if (taken) {
        e->sLockRect = *rect;
        e->ui32LockUsage = usage;
    } else if (first) {
        /* A zero rectangle records that no operation was taken; UnlockEntry then skips the
           completion. */
        memset(&e->sLockRect, 0, sizeof e->sLockRect);
        e->ui32LockUsage = usage;
    }
    e->ui32LockCount++;
    *entryOut = e;
    return 0;
}

/* One level of lock given back; the last one flushes CPU writes (when asked)
 * and completes the operation. A failed flush still completes it. */
static int UnlockEntry(GrallocPrivateData *priv, const GrallocBufferHandle *handle,
                       MapperEntry *e, bool flush)
{
    e->ui32LockCount--;
    GrallocLockRect rect = e->sLockRect;
    uint32_t lockUsage = e->ui32LockUsage;
    int flushResult = 0, result = 0;

    /* The flush runs while the CPU mappings are still held and before the operation completes,
       because completion lets waiting GPU work go on and that work must see the CPU's writes. */
    if (flush && e->ui32LockCount == 0 && (handle->ui32Usage & GR_USAGE_FLUSHED) &&
        !(handle->ui32Usage & GR_USAGE_HW_FB) && (lockUsage & GR_USAGE_SW_WRITE)) {
        const GrallocBufferFormat *f = gralloc_module_getbufferformat(handle->iFormat);
        if (f && f->pfnFlushCache)
            flushResult = f->pfnFlushCache(handle, priv->psCacheBatch, e->apsMemDesc, &rect);
    }
    if (lockUsage & GR_USAGE_SW_OFTEN)
        MapperReleaseCPUAddresses(e);
    if (e->ui32LockCount == 0 && !RectIsZero(&rect))
        result = CompleteSWOp(e->apsOpCookies[(lockUsage & GR_USAGE_WRITE) ? 0 : 1]);
    /* Both steps have run by now; when both fail, the flush error is the one reported. */
    return flushResult ? flushResult : result;
}

static int CheckLockArgs(const GrallocModuleBase *module, BufferHandle handle, int l, int t,
                         int w, int h, const char *caller)
{
    int result = GrallocCheckEntry(module, true, caller);
    if (result)
        return result;
    if (!gralloc_validate_handle(handle))
        return -EINVAL;
    /* The rectangle comes last because its limits are read from the handle, which must be
       validated first. */
    if (!validate_lock_rectangle((const GrallocBufferHandle *)handle, l, t, w, h))
        return -EINVAL;
    return 0;
}

int gralloc_module_lock(const GrallocModuleBase *module, BufferHandle handle, int usage, int l,
                        int t, int w, int h, void **vaddr)
{
    int result = CheckLockArgs(module, handle, l, t, w, h, __func__);
    if (result)
        return result;
    if (!vaddr && ((uint32_t)usage & GR_USAGE_SW_OFTEN)) {
        GR_ERR("Invalid parameter (for software map)");
        return -EINVAL;
    }
    GrallocPrivateData *p = GrallocPriv(module);
    if ((result = GrallocLock(p, __func__)))
        return result;
    GrallocLockRect rect = { l, t, w, h };
    MapperEntry *e = NULL;
    result = __lock(p, (const GrallocBufferHandle *)handle, (uint32_t)usage,
                    RectIsZero(&rect) ? NULL : &rect, &e);
    if (result == 0 && vaddr) {
        /* Without software usage only slot 0 is written. With it, slots whose memory is absent
           keep what the caller had there, apart from slot 0, so the array needs room for three
           pointers when the buffer has three memories. */
        vaddr[0] = NULL;
        if ((uint32_t)usage & GR_USAGE_SW_OFTEN)
            for (int i = 0; i < 3; i++)
                if (e->apsMemDesc[i])
                    vaddr[i] = e->apvCPUAddr[i];
    }
    GrallocUnlock(p, __func__);
    return result;
}

int gralloc_module_unlock(const GrallocModuleBase *module, BufferHandle handle)
{
    GrallocPrivateData *p;
    int result = GrallocEnterWithHandle(module, handle, __func__, &p);
    if (result)
        return result;
    const GrallocBufferHandle *h = (const GrallocBufferHandle *)handle;
    MapperEntry *e = MapperFindRegistered(p, GrallocHandleID(h));
    if (!e) {
        GR_ERR("Cannot unlock unmapped buffer");
        result = -EINVAL;
    } else if (!e->ui32LockCount) {
        GR_ERR("Buffer is already unlocked (%llu)", (unsigned long long)e->ui64ID);
        result = -EINVAL;
    } else {
        result = UnlockEntry(p, h, e, true);
    }
    GrallocUnlock(p, __func__);
    return result;
}

typedef struct Plane {
    int w, h, stride, vstride, offset;
} Plane;

/* The format's function adjusts the values in place, so they start as the size of the whole
   buffer. A nonzero return means the format has no such plane, which is how the caller tells two
   planes from three. */
static int ComputePlane(const GrallocBufferFormat *f, const GrallocBufferHandle *h, int plane,
                        Plane *out)
{
    out->w = out->stride = h->iWidth;
    out->h = out->vstride = h->iHeight;
    out->offset = 0;
    return f->pfnComputeParams(plane, &out->w, &out->h, &out->stride, &out->vstride, &out->offset);
}

int gralloc_module_lock_ycbcr(const GrallocModuleBase *module, BufferHandle handle, int usage,
                              int l, int t, int w, int h, YCbCrLayout *ycbcr)
{
    int result = CheckLockArgs(module, handle, l, t, w, h, __func__);
    if (result)
        return result;
    if (!ycbcr || !((uint32_t)usage & GR_USAGE_SW_OFTEN)) {
        GR_ERR("Invalid parameter (for software map)");
        return -EINVAL;
    }
    const GrallocBufferHandle *hnd = (const GrallocBufferHandle *)handle;
    const GrallocBufferFormat *f = gralloc_module_getbufferformat(hnd->iFormat);
    Plane planes[3];
    /* Probed before the mutex and the lock are taken, so an unsupported format has nothing to
       undo. */
    if (!f || ComputePlane(f, hnd, 0, &planes[0]) || ComputePlane(f, hnd, 1, &planes[1])) {
        GR_ERR("Unsupported YUV pixel format (0x%x) for lock_ycbcr() function", hnd->iFormat);
        return -EINVAL;
    }
    int count = ComputePlane(f, hnd, 2, &planes[2]) == 0 ? 3 : 2;

    GrallocPrivateData *p = GrallocPriv(module);
    if ((result = GrallocLock(p, __func__)))
        return result;
    GrallocLockRect rect = { l, t, w, h };
    MapperEntry *e = NULL;
    result = __lock(p, hnd, (uint32_t)usage, RectIsZero(&rect) ? NULL : &rect, &e);
    if (result) {
        GrallocUnlock(p, __func__);
        return result;
    }

    YCbCrLayout out = { 0 };
    bool cbFirst = (f->ui32Flags & GR_FORMAT_FLAG_CB_FIRST) != 0;
    char *y = e->apvCPUAddr[0];
    out.y = y;
    out.ystride = (size_t)planes[0].stride;
    if ((result = ComputePlane(f, hnd, 1, &planes[1]))) {
        GR_ERR("pfnComputeParams for plane 1 failed");
        goto undo;
    }
    /* A plane either has its own memory or lies in the first one at a byte offset from the luma
       start. */
    void *plane1 = e->apsMemDesc[1] ? e->apvCPUAddr[1] : y + planes[1].offset;
    if (cbFirst)
        out.cb = plane1;
    else
        out.cr = plane1;
    if (count == 3) {
        if ((result = ComputePlane(f, hnd, 2, &planes[2]))) {
            GR_ERR("pfnComputeParams for plane 2 failed");
            goto undo;
        }
        void *plane2 = e->apsMemDesc[2] ? e->apvCPUAddr[2] : y + planes[2].offset;
        if (cbFirst)
            out.cr = plane2;
        else
            out.cb = plane2;
        out.chroma_step = 1;
        out.cstride = (size_t)planes[2].stride;
    } else {
        /* Two planes mean interleaved chroma: samples of one component are two bytes apart and the
           other component starts one byte later. A plane 1 stride of 320 becomes 640 bytes per
           row, as each position holds both components. */
        out.chroma_step = 2;
        if (cbFirst)
            out.cr = (char *)out.cb + 1;
        else
            out.cb = (char *)out.cr + 1;
        out.cstride = (size_t)planes[1].stride * 2;
    }
    *ycbcr = out;
    GrallocUnlock(p, __func__);
    return 0;

undo:
    /* Nothing was written through the lock: give it back without a flush. */
    UnlockEntry(p, hnd, e, false);
    GrallocUnlock(p, __func__);
    return result;
}
