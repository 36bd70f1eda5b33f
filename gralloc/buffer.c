/* Allocation and free through the allocation device, registration of handles
 * from other processes, reference counts and the buffer parameters the GPU
 * driver asks for. */
#define _GNU_SOURCE
#include "gralloc_priv.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Keeps a buffer's handle, mapper entry, memory descriptors and sync primitives in step from
   allocation to release. Allocation settles the format, calls the format's allocator outside the
   mutex, then retakes it to build the handle and its entry. Registration finds the entry by the ID
   in the handle, or imports the buffer if this process does not know it yet. Entries carry
   separate register, reference and lock counts, and both free and unregister refuse a locked
   buffer. The driver's queries look entries up by ID and copy their answers out under the mutex. */
#define ALIGN(v, a) (((v) + (a) - 1) & ~((a) - 1))

/* Expects a base format without compression bits. A format that is not listed comes back
   unchanged, which the caller takes as nothing to translate. */
static int TranslateFormat(int base)
{
    switch (base) {
    case HAL_PIXEL_FORMAT_RGBA_8888:
        return HAL_PIXEL_FORMAT_BGRA_8888;
    case HAL_PIXEL_FORMAT_RGBX_8888:
        return HAL_PIXEL_FORMAT_BGRX_8888;
    case HAL_PIXEL_FORMAT_sRGB_A_8888:
        return HAL_PIXEL_FORMAT_sBGR_A_8888;
    case HAL_PIXEL_FORMAT_sRGB_X_8888:
        return HAL_PIXEL_FORMAT_sBGR_X_8888;
    default:
        return base;
    }
}

/* Gives back what the format's allocator made, descriptors first. */
static void FreeAllocation(const GrallocBufferFormat *f, int ionFd, VLR_MEMDESC *mem[3],
                           int fds[3], uintptr_t privWords[3])
{
    for (int i = 0; i < 3; i++)
        if (mem[i])
            VLRSRVFreeDeviceMem(mem[i]);
    f->pfnFree(f, ionFd, mem, fds, privWords);
}

/* On success the caller gets a handle whose entry counts one registration and one reference. On
   failure neither output is written. */
int gralloc_device_alloc(AllocDevice *device, int w, int h, int format, int usage,
                         BufferHandle *handleOut, int *strideOut)
{
    GR_GUARD();
    if (!device || !device->common.module || !handleOut || !strideOut) {
        GR_ERR("Invalid parameter (%p, %p, %p)", (void *)device, (void *)handleOut,
               (void *)strideOut);
        return -EINVAL;
    }
    uint32_t use = (uint32_t)usage;
    if (use & GR_USAGE_UNSUPPORTED) {
        GR_ERR("Unsupported usage bits (0xP..MFHWR=0x%.8x) for allocation", use);
        return -EINVAL;
    }
    /* Every size below is derived from these; bounded, none can wrap. */
    if (w <= 0 || h <= 0 || w > GR_MAX_DIMENSION || h > GR_MAX_DIMENSION) {
        GR_ERR("Invalid buffer dimensions (%dx%d)", w, h);
        return -EINVAL;
    }
    GrallocModule *module = (GrallocModule *)device->common.module;
    GrallocPrivateData *p = &module->sPriv;

    /* The two choices are independent: a usage with a write bit but no GR_USAGE_SW_OFTEN bit gives
       3 | 0x1200 = 0x1203. */
    uint32_t devMemFlags = (use & GR_USAGE_WRITE) ? 3 : 1;
    devMemFlags |= (use & GR_USAGE_SW_OFTEN) ? 0x1B00 : 0x1200;

    /* The two flexible formats are replaced by concrete ones before the table look-up. A negative
       answer from the hook is an error code and is returned as it stands. */
    if (format == HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED) {
        format = module->pfnGetImplementationFormat(module, usage);
        if (format < 0)
            return format;
    } else if (format == HAL_PIXEL_FORMAT_YCbCr_420_888) {
        format = gralloc_module_getycbcrformat(module, usage);
    }
    /* Kept because translation works on the base format and drops the compression mode, which is
       put back from this value further down. */
    const int requested = format;
    const GrallocBufferFormat *f = gralloc_module_getbufferformat(format);
    if (!f) {
        GR_ERR("Invalid color format (%d)", format);
        return -EINVAL;
    }
    if (f->ui32Flags & GR_FORMAT_FLAG_DEVMEM_BIT31)
        devMemFlags |= 0x80000000u;
    /* Buffers the CPU does not touch and the GPU cannot render get the
     * GPU's own channel order. */
    if (!(use & GR_USAGE_SW_OFTEN) && !(f->ui32Usage & GR_USAGE_HW_RENDER)) {
        int translated = TranslateFormat(HalFormatBase(format));
        if (translated != HalFormatBase(format))
            format = translated;
        /* Looked up again so that the allocator, the renderable test below and the stored bits per
           pixel all follow the translated format. */
        f = gralloc_module_getbufferformat(format);
        if (!f) {
            GR_ERR("Invalid translated pixel format %d\n", format);
            return -EINVAL;
        }
    }
    if ((use & GR_USAGE_HW_FB) && !(f->ui32Usage & GR_USAGE_HW_RENDER)) {
        GR_ERR("Framebuffer/bypass usage bits are incompatible with non-GPU-renderable pixel "
               "format (%d)",
               format);
        return -EINVAL;
    }
    format = HalFormatSetCompressionMode(format, HalFormatCompressionMode(requested));

    /* The mutex is held only long enough to read the ion descriptor; the allocator below runs
       without it. */
    int result = GrallocLock(p, __func__);
    if (result)
        return result;
    /* The stride starts as the width rounded up to 32 pixels, so 100 becomes 128, and the
       allocator may change it through the pointer. */
    int stride = ALIGN(w, 32), vstride = h;
    int ionFd = p->iIonFd;
    GrallocUnlock(p, __func__);

    /* Left unset here: on success the allocator has to fill all three slots, with NULL or a
       negative descriptor for an unused plane, because the handle and the clean-up read each of
       them. */
    VLR_MEMDESC *mem[3];
    uint64_t sizes[3];
    int fds[3];
    uintptr_t privWords[3];
    /* Size, stride, usage and format go in by address, so the handle must be filled from these
       variables after the call, not from the caller's arguments. */
    result = f->pfnAlloc(f, ionFd, &p->sDevData, &w, &h, &stride, &vstride, &use, &format,
                         devMemFlags, mem, sizes, fds, privWords);
    if (result)
        return result;
    result = GrallocLock(p, __func__);
    if (result) {
        /* Nothing has been published yet, so the allocation can be given back without the mutex. */
        FreeAllocation(f, ionFd, mem, fds, privWords);
        return result;
    }

    /* These start out empty so that the code at fail can tell what has been made, whichever step
       jumps there. */
    VLR_SYNC_PRIM *server[2] = { NULL, NULL };
    int exports[2] = { -1, -1 };
    GrallocBufferHandle *hnd = NULL;
    MapperEntry *e = NULL;
    uint64_t id = 0;
    VLR_ERROR ve;
    int numFds = 2;
    /* Two descriptors are for the exported sync primitives and the rest for planes in use: a
       buffer with one plane descriptor counts 3. */
    for (int i = 0; i < 3; i++)
        if (fds[i] >= 0)
            numFds++;

    /* The first plane's UID serves as the ID of the whole buffer; the mapper look-ups go by it. */
    ve = VLRSRVDevmemGetImportUID(mem[0], &id);
    if (ve != VLR_OK) {
        GR_ERR("Failed to get MEMDESC UID (%s)", VLRSRVGetErrorString(ve));
        result = -EFAULT;
        goto fail;
    }
    for (int i = 0; i < 2; i++) {
        char name[VLR_SYNC_PRIM_NAME_MAX + 1];
        snprintf(name, sizeof name, "grllc:%s-%llu", i ? "R-SW" : "WRIT", (unsigned long long)id);
        ve = VLRSRVSyncPrimServerAlloc(&p->sDevData, &server[i], name);
        if (ve != VLR_OK) {
            server[i] = NULL;
            GR_ERR("Failed to allocate server sync prim obj %d (%s)", i, VLRSRVGetErrorString(ve));
            result = -EFAULT;
            goto fail;
        }
        ve = VLRSRVSyncPrimSecureExport(server[i], &exports[i]);
        if (ve != VLR_OK) {
            exports[i] = -1;
            GR_ERR("Failed to export server sync prim obj %d (%s)", i, VLRSRVGetErrorString(ve));
            result = -EFAULT;
            goto fail;
        }
    }
    /* Descriptors and ints together always fill GRALLOC_HANDLE_INTS slots, so the handle keeps one
       size. Slots of absent planes count as ints, which keeps native_handle_close from closing
       their negative values. */
    hnd = (GrallocBufferHandle *)native_handle_create(numFds, GRALLOC_HANDLE_INTS - numFds);
    if (!hnd) {
        GR_ERR("Failed to allocate buffer handle");
        result = -ENOMEM;
        goto fail;
    }
    hnd->iWriteSyncFd = exports[0];
    hnd->iReadSyncFd = exports[1];
    for (int i = 0; i < 3; i++)
        hnd->aiFd[i] = fds[i];
    /* Low word first: an ID of 0x100000002 is stored as 2, then 1. */
    hnd->aui32ID[0] = (uint32_t)id;
    hnd->aui32ID[1] = (uint32_t)(id >> 32);
    hnd->ui32Usage = use;
    hnd->iWidth = w;
    hnd->iHeight = h;
    hnd->iFormat = format;
    hnd->ui32BPP = f->ui32BPP;

    if (MapperAdd(p, hnd, mem, privWords, server, &e)) {
        GR_ERR("Failed to add buffer handle to mapper");
        /* The entry was not added, so fail must not unlink it; the server primitives still belong
           to this function and are freed there. */
        e = NULL;
        result = -EFAULT;
        goto fail;
    }
    server[0] = server[1] = NULL; /* the entry's now */
    if (MapperSanityCheck(p)) {
        result = -EFAULT;
        goto fail;
    }
    /* The allocation itself counts as the first registration and the first reference, which
       gralloc_device_free later drops. */
    e->ui32RegisterCount = 1;
    MapperNoteRegistered(p, e);
    e->ui32RefCount = 1;
    /* Kept for gralloc_module_get_buffer_params, which reports the plane sizes from the entry. */
    memcpy(e->aui64Size, sizes, sizeof e->aui64Size);
    if (GrallocUsageMapped(use) && MapperMapBuffer(p, e)) {
        result = -EFAULT;
        goto fail;
    }
    GrallocUnlock(p, __func__);
    *handleOut = (BufferHandle)hnd;
    *strideOut = stride;
    return 0;

/* Reached with the mutex held. The entry is unlinked before anything it refers to is freed, so no
   look-up can find a half-destroyed buffer. Primitives already handed to the entry are NULL in
   server and are not freed a second time here. */
fail:
    if (e) {
        MapperUnlink(p, e);
        MapperFreeEntry(e);
    }
    if (hnd)
        native_handle_delete((NativeHandle *)hnd); /* its descriptors are closed below */
    for (int i = 0; i < 2; i++) {
        if (exports[i] >= 0)
            close(exports[i]);
        if (server[i])
            VLRSRVSyncPrimServerFree(server[i]);
    }
    FreeAllocation(f, ionFd, mem, fds, privWords);
    GrallocUnlock(p, __func__);
    return result;
}

/* Drops the registration made by the allocation. Only a buffer allocated in this process and not
   locked is accepted, and on failure the handle stays with the caller. */
int gralloc_device_free(AllocDevice *device, BufferHandle handle)
{
    GR_GUARD();
    if (!device || !device->common.module) {
        GR_ERR("Invalid parameter");
        return -EINVAL;
    }
    if (!gralloc_validate_handle(handle))
        return -EINVAL;
    const GrallocBufferHandle *h = (const GrallocBufferHandle *)handle;
    GrallocModule *module = (GrallocModule *)device->common.module;
    GrallocPrivateData *p = &module->sPriv;
    uint64_t id = GrallocHandleID(h);

    int result = GrallocLock(p, __func__);
    if (result)
        return result;
    MapperEntry *e = MapperFindRegistered(p, id);
    if (!e) {
        GR_ERR("Cannot find buffer to free");
        result = -EINVAL;
    } else if (!e->bAllocatedHere) {
        GR_ERR("Cannot free a buffer not allocated by this process");
        result = -EINVAL;
    } else if (e->ui32LockCount) {
        GR_ERR("Failed to free locked buffer %p (ID=%llu)", (const void *)h, (unsigned long long)id);
        result = -EFAULT;
    } else {
        result = MapperMemDescRegDecRef(module, e, h);
    }
    GrallocUnlock(p, __func__);
    /* The handle is closed and deleted only after success, and last, because
       MapperMemDescRegDecRef still reads it. */
    if (result == 0) {
        native_handle_close(handle);
        native_handle_delete((NativeHandle *)handle);
    }
    return result;
}

/* Each successful call needs its own unregister, since registering a known buffer again adds to
   its counts instead of importing it twice. */
int gralloc_register_buffer(const GrallocModuleBase *module, BufferHandle handle)
{
    GrallocPrivateData *p;
    int result = GrallocEnterWithHandle(module, handle, __func__, &p);
    if (result)
        return result;
    const GrallocBufferHandle *h = (const GrallocBufferHandle *)handle;
    uint64_t id = GrallocHandleID(h);
    MapperEntry *e = MapperFindRegistered(p, id);
    if (e) {
        /* The reference comes first; if it cannot be taken, the register count stays as it was and
           the two remain in step. */
        result = MapperEntryAddRef(e);
        if (result == 0)
            e->ui32RegisterCount++;
    } else if (MapperImportAndAdd(p, h, 0, &e)) {
        GR_ERR("Failed to import buffer into mapper (ID=%llu)", (unsigned long long)id);
        result = -EFAULT;
    } else if (MapperSanityCheck(p) || (GrallocUsageMapped(h->ui32Usage) && MapperMapBuffer(p, e))) {
        /* Undoes the import in reverse. Unlike the failure path of allocation, the memory
           descriptors are freed here through the mapper, which imported them. */
        MapperUnlink(p, e);
        MapperFreeMemDescs(e);
        MapperFreeEntry(e);
        result = -EFAULT;
    } else {
        e->ui32RegisterCount = 1;
        MapperNoteRegistered(p, e);
        e->ui32RefCount = 1;
    }
    GrallocUnlock(p, __func__);
    return result;
}

/* Drops one registration through the same helper as free, but leaves the handle and its
   descriptors open for the caller to close. */
int gralloc_unregister_buffer(const GrallocModuleBase *module, BufferHandle handle)
{
    GrallocPrivateData *p;
    int result = GrallocEnterWithHandle(module, handle, __func__, &p);
    if (result)
        return result;
    const GrallocBufferHandle *h = (const GrallocBufferHandle *)handle;
    GrallocModule *m = (GrallocModule *)module;
    uint64_t id = GrallocHandleID(h);
    MapperEntry *e = MapperFindRegistered(p, id);
    if (!e) {
        GR_ERR("Cannot unregister unregistered buffer (ID=%llu)", (unsigned long long)id);
        if (m->pfnStackTrace)
            m->pfnStackTrace("");
        result = -EINVAL;
    } else if (e->ui32LockCount) {
        GR_ERR("Cannot unregister a locked buffer (ID=%llu)", (unsigned long long)id);
        result = -EINVAL;
    } else {
        result = MapperMemDescRegDecRef(m, e, h);
    }
    GrallocUnlock(p, __func__);
    return result;
}

/* The reference operations answer the GPU driver, which holds the module
 * record but may call before set-up is known: no guard. */
static int EnterRef(const GrallocModule *module, BufferHandle handle, const char *caller,
                    GrallocPrivateData **priv)
{
    /* A zero return leaves the mutex held and the private data in priv; after any other return the
       caller must not unlock. */
    if (!module) {
        GR_LOG("%s: Invalid parameter (%p)", caller, (const void *)module);
        return -EINVAL;
    }
    if (!handle) {
        GR_LOG("%s: Invalid handle (%p)", caller, (const void *)handle);
        return -EINVAL;
    }
    if (!gralloc_validate_handle(handle))
        return -EINVAL;
    *priv = GrallocPriv(module);
    return GrallocLock(*priv, caller);
}

int gralloc_module_incref(const GrallocModule *module, BufferHandle handle)
{
    GrallocPrivateData *p;
    int result = EnterRef(module, handle, __func__, &p);
    if (result)
        return result;
    uint64_t id = GrallocHandleID((const GrallocBufferHandle *)handle);
    /* Entries already referenced are tried first, with the registered ones as a fallback. The
       decrement has no such fallback: it accepts only what this first look-up finds. */
    MapperEntry *e = MapperFindReferenced(p, id);
    if (!e)
        e = MapperFindRegistered(p, id);
    if (!e) {
        GR_ERR("Failed to look up ID=%llu", (unsigned long long)id);
        result = -EINVAL;
    } else {
        result = MapperEntryAddRef(e);
    }
    GrallocUnlock(p, __func__);
    return result;
}

int gralloc_module_decref(const GrallocModule *module, BufferHandle handle)
{
    GrallocPrivateData *p;
    int result = EnterRef(module, handle, __func__, &p);
    if (result)
        return result;
    const GrallocBufferHandle *h = (const GrallocBufferHandle *)handle;
    uint64_t id = GrallocHandleID(h);
    MapperEntry *e = MapperFindReferenced(p, id);
    if (!e) {
        GR_ERR("Failed to look up ID=%llu", (unsigned long long)id);
        result = -EINVAL;
    } else {
        /* Takes away a reference only; the helper used by free and unregister is the one that also
           deals with the registration. */
        result = MapperMemDescDecRef((GrallocModule *)module, e, h);
    }
    GrallocUnlock(p, __func__);
    return result;
}

/* The GPU driver maps buffers by ID: only registered ones. */
static MapperEntry *FindForMapping(GrallocPrivateData *p, uint64_t id, const GrallocModule *module,
                                  const char *caller)
{
    MapperEntry *e = MapperFindRegistered(p, id);
    if (!e)
        GR_LOG("%s: Cannot map buffer ID=%llu before register (%p)", caller,
               (unsigned long long)id, (const void *)module);
    return e;
}

/* Fills one of two layouts: multi describes three planes, single just the first. If both are
   given, multi is filled and single is left untouched. */
int gralloc_module_get_buffer_params(const GrallocModule *module, uint64_t id,
                                     struct GrallocBufferParamsMulti *multi,
                                     struct GrallocBufferParams *single)
{
    GrallocPrivateData *p;
    /* The second argument tells GrallocEnter whether the caller's pointers are usable; here one of
       the two is enough. */
    int result = GrallocEnter(module, multi || single, __func__, &p);
    if (result)
        return result;
    MapperEntry *e = FindForMapping(p, id, module, __func__);
    if (!e) {
        result = -EINVAL;
    } else if (MapperGetDeviceAddresses(p, e)) {
        GR_ERR("Failed to get device addresses for buffer ID=%llu", (unsigned long long)id);
        result = -EFAULT;
    } else {
        uint32_t layout = (uint32_t)HalFormatMemLayout(e->iFormat);
        uint32_t compression = (uint32_t)HalFormatGPUCompression(e->iFormat);
        if (multi) {
            multi->ui32MemLayout = layout;
            multi->ui32Compression = compression;
            multi->psWriteSync = e->apsSyncPrims[0];
            memset(multi->aui32Zero28, 0, sizeof multi->aui32Zero28);
            for (int i = 0; i < 3; i++) {
                /* Planes without a descriptor report address and size 0, so stale values in the
                   entry never reach the driver. */
                multi->aui64DevAddr[i] = e->apsMemDesc[i] ? e->aui64DevAddr[i] : 0;
                multi->apsMemDesc[i] = e->apsMemDesc[i];
                multi->aui64Size[i] = e->apsMemDesc[i] ? e->aui64Size[i] : 0;
            }
        } else {
            single->ui32MemLayout = layout;
            single->ui32Compression = compression;
            single->psWriteSync = e->apsSyncPrims[0];
            memset(single->aui32Zero28, 0, sizeof single->aui32Zero28);
            single->ui32Zero48 = 0;
            single->ui64DevAddr = e->aui64DevAddr[0];
            single->psMemDesc = e->apsMemDesc[0];
            single->ui64Size = e->aui64Size[0];
        }
        /* Pairs with the successful MapperGetDeviceAddresses above; the failure branch has nothing
           to release. */
        MapperReleaseDeviceAddresses(e);
    }
    GrallocUnlock(p, __func__);
    return result;
}

/* Returns the address of the first plane only, and writes the output only on success. */
int gralloc_module_get_buffer_cpu_address(const GrallocModule *module, uint64_t id,
                                          void **address)
{
    GrallocPrivateData *p;
    int result = GrallocEnter(module, address != NULL, __func__, &p);
    if (result)
        return result;
    MapperEntry *e = FindForMapping(p, id, module, __func__);
    if (!e) {
        result = -EINVAL;
    } else if (MapperGetCPUAddresses(e)) {
        GR_ERR("Failed to get CPU addresses for buffer ID=%llu", (unsigned long long)id);
        result = -EFAULT;
    } else {
        *address = e->apvCPUAddr[0];
        /* Balances the get above before the mutex is released, so this query does not itself keep
           the CPU addresses held. */
        MapperReleaseCPUAddresses(e);
    }
    GrallocUnlock(p, __func__);
    return result;
}
