/* The buffer registry: one entry per known buffer with its sync primitives,
 * memory, mappings and counts, and the deferred free that gives the memory
 * back once the GPU is done with it. Everything here runs with the module
 * mutex held, except the deferred-free callback, which takes it itself. */
#define _GNU_SOURCE
#include "gralloc_priv.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Handed to the services' deferred free; the callback frees it. */
typedef struct DeferFreeRecord {
    GrallocModule *psModule;
    MapperEntry *psEntry;
    int aiFd[3];     /* duplicates of the dma-buf descriptors, -1 absent */
    int aiSyncFd[2]; /* duplicates of the exported sync descriptors */
} DeferFreeRecord;

uint64_t GrallocHandleID(const GrallocBufferHandle *handle)
{
    return (uint64_t)handle->aui32ID[0] | ((uint64_t)handle->aui32ID[1] << 32);
}

bool GrallocUsageMapped(uint32_t usage)
{
    return (usage & GR_USAGE_MAPPED) != 0;
}

bool gralloc_validate_handle(BufferHandle handle)
{
    const GrallocBufferHandle *h = (const GrallocBufferHandle *)handle;
    if (!h) {
        GR_ERR("Invalid handle");
        return false;
    }
    /* The header first: it says how much of the handle may be read. */
    if (h->version != NATIVE_HANDLE_VERSION || h->numFds < 3 || h->numFds > 5 ||
        h->numInts != GRALLOC_HANDLE_INTS - h->numFds) {
        GR_ERR("Invalid handle header (version %d, %d fds, %d ints)", h->version, h->numFds,
               h->numInts);
        return false;
    }
    /* The sync descriptors, then the dma-bufs that are present, then -1s. */
    const int *data = (const int *)&h->iWriteSyncFd;
    for (int i = 0; i < 5; i++)
        if ((data[i] >= 0) != (i < h->numFds)) {
            GR_ERR("Invalid handle descriptors (%d fds)", h->numFds);
            return false;
        }
    if (h->ui32Usage & GR_USAGE_UNSUPPORTED) {
        GR_ERR("Unsupported usage bits (0xP..MFHWR=0x%.8x) set on handle", h->ui32Usage);
        return false;
    }
    if (h->iWidth <= 0 || h->iHeight <= 0 || h->iWidth > GR_MAX_DIMENSION ||
        h->iHeight > GR_MAX_DIMENSION) {
        GR_ERR("Invalid buffer dimensions (%dx%d)", h->iWidth, h->iHeight);
        return false;
    }
    const GrallocBufferFormat *f = gralloc_module_getbufferformat(h->iFormat);
    if (!f) {
        GR_ERR("Invalid color format (%d)", h->iFormat);
        return false;
    }
    if (h->ui32BPP != f->ui32BPP) {
        GR_ERR("Bits per pixel %u do not match format %s", h->ui32BPP, f->pszName);
        return false;
    }
    return true;
}

/* The list stays the registry (its order is the order of dumps and checks);
 * beside it, per private data, an index by ID so that lookups and the
 * sanity check of an unchanged list do not grow with the number of buffers.
 * The private data's layout is fixed, so the index lives in a table here. */
typedef struct MapperIndex {
    const GrallocPrivateData *psPriv; /* NULL: free slot */
    MapperEntry **apsBuckets;
    size_t uBuckets, uCount;
    /* The list head at the last sanity check that found nothing; entries
     * in front of it were added since. NULL: check the whole list. */
    const MapperEntry *psCleanHead;
    bool bClean;
} MapperIndex;

static MapperIndex g_asIndex[16];
static pthread_mutex_t g_sIndexLock = PTHREAD_MUTEX_INITIALIZER;

/* The index of priv, made when `create`; NULL when the table is full (the
 * list is then walked as it is). Callers hold priv's mutex, which guards
 * the slot's contents. */
static MapperIndex *IndexOf(const GrallocPrivateData *priv, bool create)
{
    MapperIndex *found = NULL, *empty = NULL;
    pthread_mutex_lock(&g_sIndexLock);
    for (size_t i = 0; i < sizeof g_asIndex / sizeof g_asIndex[0] && !found; i++) {
        if (g_asIndex[i].psPriv == priv)
            found = &g_asIndex[i];
        else if (!g_asIndex[i].psPriv && !empty)
            empty = &g_asIndex[i];
    }
    if (!found && create && empty && !priv->psMapHead) {
        /* Only an empty registry starts an index: it then sees every entry. */
        memset(empty, 0, sizeof *empty);
        empty->psPriv = priv;
        found = empty;
    }
    pthread_mutex_unlock(&g_sIndexLock);
    return found;
}

static size_t Bucket(const MapperIndex *x, uint64_t id)
{
    return (size_t)((id * 0x9E3779B97F4A7C15ull) >> 32) & (x->uBuckets - 1);
}

/* Rebuilds the buckets at twice the size; newest first within each, as in the list. */
static bool IndexGrow(MapperIndex *x, const GrallocPrivateData *priv)
{
    size_t n = x->uBuckets ? 2 * x->uBuckets : 64;
    MapperEntry **b = calloc(n, sizeof *b);
    if (!b)
        return false;
    free(x->apsBuckets);
    x->apsBuckets = b;
    x->uBuckets = n;
    /* The list is newest first: append at each bucket's tail. */
    for (MapperEntry *e = priv->psMapHead; e; e = e->psNext) {
        MapperEntry **link = &b[Bucket(x, e->ui64ID)];
        while (*link)
            link = &(*link)->psHashNext;
        e->psHashNext = NULL;
        *link = e;
    }
    return true;
}

/* Called with e already at the list's head. */
static void IndexInsert(GrallocPrivateData *priv, MapperEntry *e)
{
    MapperIndex *x = IndexOf(priv, false);
    if (!x)
        return;
    x->uCount++;
    if (2 * x->uCount > x->uBuckets) {
        /* The rebuild takes e too. */
        if (!IndexGrow(x, priv))
            MapperReleaseIndex(priv); /* no memory: lookups walk the list */
        return;
    }
    MapperEntry **head = &x->apsBuckets[Bucket(x, e->ui64ID)];
    e->psHashNext = *head;
    *head = e;
}

static void IndexRemove(GrallocPrivateData *priv, MapperEntry *e)
{
    MapperIndex *x = IndexOf(priv, false);
    if (!x)
        return;
    /* The entry leaves the list: pairs it hid from the check may now be compared. */
    x->bClean = false;
    if (!x->uBuckets)
        return;
    for (MapperEntry **link = &x->apsBuckets[Bucket(x, e->ui64ID)]; *link;
         link = &(*link)->psHashNext)
        if (*link == e) {
            *link = e->psHashNext;
            e->psHashNext = NULL;
            x->uCount--;
            return;
        }
}

void MapperReleaseIndex(GrallocPrivateData *priv)
{
    pthread_mutex_lock(&g_sIndexLock);
    for (size_t i = 0; i < sizeof g_asIndex / sizeof g_asIndex[0]; i++)
        if (g_asIndex[i].psPriv == priv) {
            free(g_asIndex[i].apsBuckets);
            memset(&g_asIndex[i], 0, sizeof g_asIndex[i]);
        }
    pthread_mutex_unlock(&g_sIndexLock);
}

void MapperNoteRegistered(GrallocPrivateData *priv, const MapperEntry *entry)
{
    /* A registered entry takes part in the ID check: pairs with it are compared again. */
    MapperIndex *x = IndexOf(priv, false);
    if (!x || !x->bClean)
        return;
    if (x->psCleanHead == entry) {
        x->psCleanHead = entry->psNext; /* entries in front compare with it anyway */
        return;
    }
    for (const MapperEntry *e = priv->psMapHead; e && e != x->psCleanHead; e = e->psNext)
        if (e == entry)
            return;
    x->bClean = false;
}

/* The first entry in list order with this ID whose register (or reference) count is set. */
static MapperEntry *Find(GrallocPrivateData *priv, uint64_t id, bool registered)
{
    MapperIndex *x = IndexOf(priv, false);
    if (x && x->uBuckets) {
        for (MapperEntry *e = x->apsBuckets[Bucket(x, id)]; e; e = e->psHashNext)
            if (e->ui64ID == id && (registered ? e->ui32RegisterCount : e->ui32RefCount) > 0)
                return e;
        return NULL;
    }
    for (MapperEntry *e = priv->psMapHead; e; e = e->psNext)
        if (e->ui64ID == id && (registered ? e->ui32RegisterCount : e->ui32RefCount) > 0)
            return e;
    return NULL;
}

MapperEntry *MapperFindRegistered(GrallocPrivateData *priv, uint64_t id)
{
    return Find(priv, id, true);
}

MapperEntry *MapperFindReferenced(GrallocPrivateData *priv, uint64_t id)
{
    return Find(priv, id, false);
}

int InsertBlankEntry(GrallocPrivateData *priv, const GrallocBufferHandle *handle, uint32_t word,
                     MapperEntry **entry)
{
    uint64_t id = GrallocHandleID(handle);
    if (MapperFindRegistered(priv, id)) {
        GR_ERR("ID=%llu added already", (unsigned long long)id);
        return -EINVAL;
    }
    MapperEntry *e = calloc(1, sizeof *e);
    if (!e) {
        GR_ERR("ID=%llu out of memory", (unsigned long long)id);
        return -ENOMEM;
    }
    e->ui64ID = id;
    e->iFormat = handle->iFormat;
    e->ui32Usage = handle->ui32Usage;
    e->ui32Word = word;
    IndexOf(priv, true);
    e->psNext = priv->psMapHead;
    priv->psMapHead = e;
    IndexInsert(priv, e);
    *entry = e;
    return 0;
}

int MapperAddSyncs(GrallocPrivateData *priv, MapperEntry *entry)
{
    VLR_ERROR e = VLRSRVSyncPrimAlloc(priv->psSyncContext, &entry->apsSyncPrims[2], "graphics hal");
    if (e == VLR_OK)
        e = VLRSRVSyncPrimSet(entry->apsSyncPrims[2], 0);
    if (e != VLR_OK) {
        GR_ERR("Failed to create client sync prim (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    e = VLRSRVSyncPrimOpCreate(3, entry->apsSyncPrims, &entry->apsOpCookies[0]);
    if (e != VLR_OK) {
        GR_ERR("Failed to create write sync prim op cookie (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    e = VLRSRVSyncPrimOpCreate(3, entry->apsSyncPrims, &entry->apsOpCookies[1]);
    if (e != VLR_OK) {
        GR_ERR("Failed to create sw read sync prim op cookie (%s)", VLRSRVGetErrorString(e));
        return -EFAULT;
    }
    return 0;
}

int MapperImportAndAdd(GrallocPrivateData *priv, const GrallocBufferHandle *handle,
                       uint32_t word, MapperEntry **entry)
{
    MapperEntry *e;
    uint64_t id = GrallocHandleID(handle);
    if (InsertBlankEntry(priv, handle, word, &e))
        return -EFAULT;

    const int syncFds[2] = { handle->iWriteSyncFd, handle->iReadSyncFd };
    for (int i = 0; i < 2; i++) {
        VLR_ERROR err = VLRSRVSyncPrimSecureImport(priv->sDevData.psConnection, syncFds[i],
                                                   &e->apsSyncPrims[i]);
        if (err != VLR_OK) {
            GR_ERR("VLRSRVSyncPrimSecureImport() failed for sync obj %d (ID=%llu, %s)", i,
                   (unsigned long long)id, VLRSRVGetErrorString(err));
            goto fail;
        }
    }
    if (MapperAddSyncs(priv, e))
        goto fail;

    uint32_t flags = (handle->ui32Usage & GR_USAGE_SW_OFTEN) ? 0x1B03 : 0x1203;
    for (int i = 0; i < 3; i++) {
        if (handle->aiFd[i] < 0)
            continue;
        VLR_ERROR err = VLRSRVDmaBufImportDevMem(&priv->sDevData, handle->aiFd[i], flags,
                                                 &e->apsMemDesc[i], &e->aui64Size[i]);
        if (err != VLR_OK) {
            GR_ERR("VLRSRVDmaBufImportDevMem() failed (ID=%llu, %s)", (unsigned long long)id,
                   VLRSRVGetErrorString(err));
            goto fail;
        }
    }
    /* A handle must not describe more than its memory holds: every later
     * access trusts the handle's dimensions. */
    int stride;
    uint64_t needed;
    if (handle->aiFd[1] < 0 && GrallocBufferLayout(handle, &stride, &needed) == 0 &&
        e->aui64Size[0] < needed) {
        GR_ERR("Buffer memory too small for its handle (ID=%llu, %llu < %llu bytes)",
               (unsigned long long)id, (unsigned long long)e->aui64Size[0],
               (unsigned long long)needed);
        goto fail;
    }
    *entry = e;
    return 0;

fail:
    MapperUnlink(priv, e);
    MapperFreeMemDescs(e);
    MapperFreeEntry(e);
    return -EFAULT;
}

int MapperAdd(GrallocPrivateData *priv, const GrallocBufferHandle *handle,
              VLR_MEMDESC *const memDescs[3], const uintptr_t privWords[3],
              VLR_SYNC_PRIM *const serverSyncs[2], MapperEntry **entry)
{
    MapperEntry *e;
    if (InsertBlankEntry(priv, handle, 0, &e))
        return -EFAULT;
    e->bAllocatedHere = 1;
    e->apsSyncPrims[0] = serverSyncs[0];
    e->apsSyncPrims[1] = serverSyncs[1];
    if (MapperAddSyncs(priv, e)) {
        /* The server prims stay the caller's until this succeeds. */
        e->apsSyncPrims[0] = e->apsSyncPrims[1] = NULL;
        MapperUnlink(priv, e);
        MapperFreeEntry(e);
        return -EFAULT;
    }
    for (int i = 0; i < 3; i++) {
        e->apsMemDesc[i] = memDescs[i];
        e->auiPrivate[i] = privWords[i];
    }
    *entry = e;
    return 0;
}

void MapperUnlink(GrallocPrivateData *priv, MapperEntry *entry)
{
    for (MapperEntry **link = &priv->psMapHead; *link; link = &(*link)->psNext)
        if (*link == entry) {
            *link = entry->psNext;
            entry->psNext = NULL;
            IndexRemove(priv, entry);
            return;
        }
}

void MapperFreeEntry(MapperEntry *entry)
{
    for (int i = 0; i < 3; i++)
        if (entry->apsOpCookies[i])
            VLRSRVSyncPrimOpDestroy(entry->apsOpCookies[i]);
    for (int i = 0; i < 2; i++)
        if (entry->apsSyncPrims[i])
            VLRSRVSyncPrimServerFree(entry->apsSyncPrims[i]);
    if (entry->apsSyncPrims[2])
        VLRSRVSyncPrimFree(entry->apsSyncPrims[2]);
    free(entry);
}

void MapperFreeMemDescs(MapperEntry *entry)
{
    for (int i = 0; i < 3; i++)
        if (entry->apsMemDesc[i]) {
            VLRSRVFreeDeviceMem(entry->apsMemDesc[i]);
            entry->apsMemDesc[i] = NULL;
        }
}

static void ReleaseDevice(MapperEntry *entry, int count)
{
    for (int i = 0; i < count; i++)
        if (entry->apsMemDesc[i])
            VLRSRVReleaseDeviceMapping(entry->apsMemDesc[i]);
}

static void ReleaseCPU(MapperEntry *entry, int count)
{
    for (int i = 0; i < count; i++)
        if (entry->apsMemDesc[i])
            VLRSRVReleaseCPUMapping(entry->apsMemDesc[i]);
}

int MapperGetDeviceAddresses(GrallocPrivateData *priv, MapperEntry *entry)
{
    for (int i = 0; i < 3 && entry->apsMemDesc[i]; i++) {
        VLR_ERROR e =
            VLRSRVMapToDevice(entry->apsMemDesc[i], priv->psGeneralHeap, &entry->aui64DevAddr[i]);
        if (e == VLR_ERROR_ALREADY_MAPPED)
            e = VLRSRVAcquireDeviceMapping(entry->apsMemDesc[i], &entry->aui64DevAddr[i]);
        if (e != VLR_OK) {
            GR_ERR("Map device memory failed for ID=%llu suballoc %d (%s)",
                   (unsigned long long)entry->ui64ID, i, VLRSRVGetErrorString(e));
            ReleaseDevice(entry, i);
            return -EFAULT;
        }
    }
    return 0;
}

void MapperReleaseDeviceAddresses(MapperEntry *entry)
{
    ReleaseDevice(entry, 3);
}

int MapperGetCPUAddresses(MapperEntry *entry)
{
    for (int i = 0; i < 3; i++) {
        if (!entry->apsMemDesc[i])
            continue;
        VLR_ERROR e = VLRSRVAcquireCPUMapping(entry->apsMemDesc[i], &entry->apvCPUAddr[i]);
        if (e != VLR_OK) {
            GR_ERR("Failed to acquire CPU mapping for ID=%llu suballoc %d (%s)",
                   (unsigned long long)entry->ui64ID, i, VLRSRVGetErrorString(e));
            ReleaseCPU(entry, i);
            return -EFAULT;
        }
    }
    return 0;
}

void MapperReleaseCPUAddresses(MapperEntry *entry)
{
    ReleaseCPU(entry, 3);
}

int MapperMapBuffer(GrallocPrivateData *priv, MapperEntry *entry)
{
    if (MapperGetDeviceAddresses(priv, entry))
        return -EFAULT;
    if (MapperGetCPUAddresses(entry)) {
        MapperReleaseDeviceAddresses(entry);
        return -EFAULT;
    }
    return 0;
}

int MapperSanityCheck(GrallocPrivateData *priv)
{
    /* Pairs of entries that passed before still pass: only those with an
     * entry added since (in front of the clean head) are compared. */
    MapperIndex *x = IndexOf(priv, false);
    const MapperEntry *stop = x && x->bClean ? x->psCleanHead : NULL;
    if (x && x->bClean && priv->psMapHead == stop)
        return 0;
    bool found = false;
    for (MapperEntry *a = priv->psMapHead; a && a != stop; a = a->psNext) {
        for (MapperEntry *b = a->psNext; b; b = b->psNext) {
            if (a->ui32RegisterCount && b->ui32RegisterCount && a->ui64ID == b->ui64ID) {
                GR_ERR("Duplicate ID=%llu detected in mapper list!", (unsigned long long)a->ui64ID);
                found = true;
            }
            if (!a->apsMemDesc[0] || !b->apsMemDesc[0])
                break;
            if (a->apsMemDesc[0] == b->apsMemDesc[0]) {
                GR_ERR("Duplicate hMemDesc detected in mapper list!");
                found = true;
            }
            for (int k = 0; k < 3; k++)
                if (a->apsSyncPrims[k] && a->apsSyncPrims[k] == b->apsSyncPrims[k]) {
                    GR_ERR("Duplicate pasSyncPrims[%d] detected in mapper list!", k);
                    found = true;
                }
        }
    }
    if (!found) {
        if (x) {
            x->psCleanHead = priv->psMapHead;
            x->bClean = true;
        }
        return 0;
    }
    MapperLogServerSyncPrims(priv);
    return -EFAULT;
}

int MapperEntryAddRef(MapperEntry *entry)
{
    /* Back from zero before its deferred free finished: the CPU mappings
     * given up at zero are taken again, and given up at the next zero. */
    if (entry->ui32RefCount == 0 && entry->bFreePending && GrallocUsageMapped(entry->ui32Usage) &&
        MapperGetCPUAddresses(entry))
        return -EFAULT;
    entry->ui32RefCount++;
    return 0;
}

int MapperMemDescRegDecRef(GrallocModule *module, MapperEntry *entry,
                           const GrallocBufferHandle *handle)
{
    if (entry->ui32RegisterCount == 0) {
        GR_ERR("Tried to decrement register count below zero. This is a serious problem.");
        return -EFAULT;
    }
    entry->ui32RegisterCount--;
    return MapperMemDescDecRef(module, entry, handle);
}

static int DupFd(int fd)
{
    return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

static void CloseRecordFds(DeferFreeRecord *r)
{
    for (int i = 0; i < 3; i++)
        if (r->aiFd[i] >= 0)
            close(r->aiFd[i]);
    for (int i = 0; i < 2; i++)
        if (r->aiSyncFd[i] >= 0)
            close(r->aiSyncFd[i]);
}

int MapperMemDescDecRef(GrallocModule *module, MapperEntry *entry,
                        const GrallocBufferHandle *handle)
{
    if (entry->ui32RefCount == 0) {
        GR_ERR("Tried to decrement reference count below zero. This is a serious problem.");
        return -EFAULT;
    }
    if (--entry->ui32RefCount > 0)
        return 0;

    bool mapped = GrallocUsageMapped(handle->ui32Usage);
    if (entry->bFreePending) {
        /* One deferred free per entry: the one queued already finishes it. */
        if (mapped)
            MapperReleaseCPUAddresses(entry);
        return 0;
    }
    DeferFreeRecord *r = malloc(sizeof *r);
    if (!r) {
        GR_ERR("Failed to allocate memory");
        return -ENOMEM;
    }
    r->psModule = module;
    r->psEntry = entry;
    for (int i = 0; i < 3; i++)
        r->aiFd[i] = DupFd(handle->aiFd[i]);
    r->aiSyncFd[0] = DupFd(handle->iWriteSyncFd);
    r->aiSyncFd[1] = DupFd(handle->iReadSyncFd);
    for (int i = 0; i < 5; i++) {
        int orig = i < 3 ? handle->aiFd[i] : i == 3 ? handle->iWriteSyncFd : handle->iReadSyncFd;
        int copy = i < 3 ? r->aiFd[i] : r->aiSyncFd[i - 3];
        if (orig >= 0 && copy < 0) {
            GR_ERR("Failed to duplicate buffer handle fd %d (%d)", orig, errno);
            CloseRecordFds(r);
            free(r);
            return -ENOMEM;
        }
    }
    if (mapped)
        MapperReleaseCPUAddresses(entry);

    const uint32_t values[3] = { 0, 0, entry->ui32ClientUpdateCount };
    VLR_ERROR e = VLRSRVDeferredFreeDeviceMem(entry->apsMemDesc[0], entry->apsSyncPrims, values, 3,
                                              DeferFreeCallback, r);
    if (e != VLR_OK) {
        GR_ERR("VLRSRVDeferredFreeDeviceMem failed (%s)", VLRSRVGetErrorString(e));
        if (mapped)
            MapperGetCPUAddresses(entry);
        CloseRecordFds(r);
        free(r);
        return -EFAULT;
    }
    entry->bFreePending = 1;
    return 0;
}

int DeferFreeCallback(void *record)
{
    DeferFreeRecord *r = record;
    GrallocPrivateData *priv = &r->psModule->sPriv;
    MapperEntry *e = r->psEntry;

    /* The counts change under the mutex only, so they are read under it. */
    if (GrallocLock(priv, __func__))
        return GR_DEFER_RETRY;
    if (e->ui32RefCount || e->ui32PinCount) {
        GrallocUnlock(priv, __func__);
        return GR_DEFER_RETRY;
    }
    const GrallocBufferFormat *f = gralloc_module_getbufferformat(e->iFormat);
    if (GrallocUsageMapped(e->ui32Usage))
        MapperReleaseDeviceAddresses(e);
    MapperUnlink(priv, e);
    int ionFd = priv->iIonFd;
    GrallocUnlock(priv, __func__);

    if (f) {
        int err = f->pfnFree(f, ionFd, e->apsMemDesc, r->aiFd, e->auiPrivate);
        if (err)
            GR_ERR("->pfnFree() failed (err=%d)", err);
    } else {
        for (int i = 0; i < 3; i++)
            if (r->aiFd[i] >= 0)
                close(r->aiFd[i]);
    }
    for (int i = 0; i < 3 && e->apsMemDesc[i]; i++)
        VLRSRVFreeDeviceMem(e->apsMemDesc[i]);
    MapperFreeEntry(e);
    for (int i = 0; i < 2; i++)
        if (r->aiSyncFd[i] >= 0 && close(r->aiSyncFd[i]) != 0)
            GR_ERR("Error closing sync handle fd %d (%d)", r->aiSyncFd[i], errno);
    free(r);
    return 0;
}
