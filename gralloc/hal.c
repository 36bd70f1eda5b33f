/* Module set-up and tear-down, the open method and allocation device, hints,
 * the process name and the stack-trace operation. */
#define _GNU_SOURCE
#include "gralloc_priv.h"
#include "sysio.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "unwind/backtrace.h"

#define STACK_TRACE_FRAMES 32
#define STACK_TRACE_LINE 512
#define CMDLINE_MAX 4095

HwModuleMethods g_sGrallocModuleMethods = { .open = hal_open };

/* The initializer leaves sPriv out, so C zero-fills it: a copy starts with null handles and needs
   OpenVLRServices before its entry points accept calls. */
const GrallocModule g_sGrallocModuleTemplate = GRALLOC_MODULE_INITIALIZER;

/* Atomic because entry points read it before they hold any lock. It becomes true only after sMutex
   exists, so a thread that sees true can go on to lock that mutex. */
static atomic_bool g_bInitialised;

/* Caches filled on first use. Each has its own lock so that a thread never
 * sees a half-filled cache and nothing is read or opened twice. */
static pthread_mutex_t g_sCmdNameLock = PTHREAD_MUTEX_INITIALIZER;
static char *g_pszCmdName;
static pthread_mutex_t g_sPrivilegedLock = PTHREAD_MUTEX_INITIALIZER;
static bool g_bPrivileged;
/* Kept apart from the answer so that a failed name read is not remembered as "not privileged"; the
   next call tries again. */
static bool g_bPrivilegedKnown;

bool GrallocIsInitialised(void)
{
    return atomic_load(&g_bInitialised);
}

/* Takes any of the module pointer types the entry points receive, which relies on the base records
   sitting at the start of GrallocModule. The cast also drops const, since sPriv is changed through
   const module pointers. */
GrallocPrivateData *GrallocPriv(const void *module)
{
    return &((GrallocModule *)module)->sPriv;
}

/* The mutex is recursive, so a thread that already holds it may enter again, but each successful
   call needs its own GrallocUnlock. The positive pthread error is negated to fit the module's
   results. */
int GrallocLock(GrallocPrivateData *priv, const char *caller)
{
    int err = pthread_mutex_lock(&priv->sMutex);
    if (err) {
        GR_LOG("%s: Failed to lock private data", caller);
        return -err;
    }
    return 0;
}

void GrallocUnlock(GrallocPrivateData *priv, const char *caller)
{
    if (pthread_mutex_unlock(&priv->sMutex))
        GR_LOG("%s: Failed to unlock private data", caller);
}

/* Set-up is tested first, so a null argument before set-up gives -ENOTTY, not -EINVAL. The
   messages use GR_LOG with the caller's name because GR_ERR would print this helper's. */
int GrallocCheckEntry(const void *arg, bool argsOk, const char *caller)
{
    if (!GrallocIsInitialised()) {
        GR_LOG("%s: Graphics HAL not initialized", caller);
        return GR_ERROR_NOT_INITIALISED;
    }
    if (!arg || !argsOk) {
        GR_LOG("%s: Invalid parameter (%p)", caller, arg);
        return -EINVAL;
    }
    return 0;
}

static int LockModule(const void *module, const char *caller, GrallocPrivateData **priv)
{
    *priv = GrallocPriv(module);
    return GrallocLock(*priv, caller);
}

/* The mutex is held only when this returns 0; on any other result the caller must return without
   unlocking. */
int GrallocEnter(const void *module, bool argsOk, const char *caller, GrallocPrivateData **priv)
{
    int result = GrallocCheckEntry(module, argsOk, caller);
    return result ? result : LockModule(module, caller, priv);
}

int GrallocEnterWithHandle(const void *module, BufferHandle handle, const char *caller,
                           GrallocPrivateData **priv)
{
    int result = GrallocCheckEntry(module, true, caller);
    if (result)
        return result;
    /* Validated before the mutex is taken, so a rejected handle leaves nothing to unlock. */
    if (!gralloc_validate_handle(handle))
        return -EINVAL;
    return LockModule(module, caller, priv);
}

/* Gives the default when no hint state can be created. Value also starts as the default, so it is
   never returned uninitialised. */
uint32_t GrallocGetAppHint(const char *name, uint32_t defaultValue)
{
    VLR_APPHINT_STATE *state = NULL;
    uint32_t value = defaultValue;
    if (VLRSRVCreateAppHintState(GR_APPHINT_MODULE, NULL, &state) != VLR_OK)
        return defaultValue;
    VLRSRVGetAppHint(state, name, VLR_APPHINT_TYPE_UINT32, &defaultValue, &value);
    VLRSRVFreeAppHintState(GR_APPHINT_MODULE, state);
    return value;
}

static char *ReadCmdName(void)
{
    static const char *const fn = "GetCmdName";
    /* One byte beyond the read limit keeps room for the terminator: a full read of 4095 bytes puts
       it at index 4095, the last of 4096. */
    char buf[CMDLINE_MAX + 1];
    int fd = GrSysOpen("/proc/self/cmdline", O_RDONLY);
    if (fd < 0) {
        GR_LOG("%s: Failed to open /proc/self/cmdline (%s)", fn, strerror(errno));
        return NULL;
    }
    ssize_t n = read(fd, buf, CMDLINE_MAX);
    if (n < 0) {
        GR_LOG("%s: Failed to read /proc/self/cmdline (%s)", fn, strerror(errno));
        close(fd);
        return NULL;
    }
    /* read() adds no terminator. The kernel separates arguments with NUL bytes, so the string
       functions below see just the first one: "/system/bin/surfaceflinger" followed by options
       becomes "surfaceflinger". */
    buf[n] = '\0';
    const char *slash = strrchr(buf, '/');
    char *name = strdup(slash ? slash + 1 : buf);
    if (!name)
        GR_LOG("%s: Failed to allocate memory for the command name", fn);
    close(fd);
    return name;
}

/* The string belongs to the cache, so callers must not free it. Null means the read or the copy
   failed; nothing is cached then and a later call retries. */
const char *GetCmdName(void)
{
    pthread_mutex_lock(&g_sCmdNameLock);
    if (!g_pszCmdName)
        g_pszCmdName = ReadCmdName();
    const char *name = g_pszCmdName;
    pthread_mutex_unlock(&g_sCmdNameLock);
    return name;
}

bool IsPrivilegedProcess(void)
{
    pthread_mutex_lock(&g_sPrivilegedLock);
    if (!g_bPrivilegedKnown) {
        /* Takes the name lock while the privileged lock is held. GetCmdName never takes the
           privileged lock, so the two cannot deadlock; keep that order. */
        const char *name = GetCmdName();
        if (name) {
            g_bPrivileged =
                strcmp(name, "system_server") == 0 || strcmp(name, "surfaceflinger") == 0;
            g_bPrivilegedKnown = true;
        }
    }
    bool privileged = g_bPrivilegedKnown && g_bPrivileged;
    pthread_mutex_unlock(&g_sPrivilegedLock);
    return privileged;
}

/* Acquires resources in dependency order, and each failure jumps to the label that releases what
   was already acquired, in reverse. A new step needs its own label at the matching place. Whatever
   step fails, the result is -EFAULT. */
int OpenVLRServices(GrallocModule *module)
{
    GrallocPrivateData *p = &module->sPriv;
    VLR_CONNECTION *conn = NULL;
    VLR_ERROR e;

    e = VLRSRVConnect(&conn, IsPrivilegedProcess());
    if (e != VLR_OK) {
        GR_ERR("Failed to open services connection (%s)", VLRSRVGetErrorString(e));
        goto fail;
    }
    e = VLRSRVAcquireDeviceData(conn, 0, &p->sDevData, 10);
    if (e != VLR_OK) {
        GR_ERR("Failed to acquire device data (%s)", VLRSRVGetErrorString(e));
        goto disconnect;
    }
    e = VLRSRVCreateDeviceMemContext(&p->sDevData, &p->psDevMemContext);
    if (e != VLR_OK) {
        GR_ERR("Failed to create device memory context (%s)", VLRSRVGetErrorString(e));
        goto disconnect;
    }
    /* The heap has no release step of its own, so a failure here and one in the next step share
       the same label. */
    e = VLRSRVFindHeapByName(p->psDevMemContext, "General", &p->psGeneralHeap);
    if (e != VLR_OK) {
        GR_ERR("Failed to find general heap (%s)", VLRSRVGetErrorString(e));
        goto destroy_memctx;
    }
    e = VLRSRVCacheBatchOpCreate(&p->sDevData, &p->psCacheBatch);
    if (e != VLR_OK) {
        GR_ERR("Failed to create cache-op batch (%s)", VLRSRVGetErrorString(e));
        goto destroy_memctx;
    }
    e = VLRSRVAcquireGlobalEventObject(conn, &p->psEventObject);
    if (e != VLR_OK) {
        GR_ERR("Failed to get event object (%s)", VLRSRVGetErrorString(e));
        goto destroy_batch;
    }
    e = VLRSRVSyncPrimContextCreate(&p->sDevData, &p->psSyncContext);
    if (e != VLR_OK) {
        GR_ERR("Failed to create sync prim context (%s)", VLRSRVGetErrorString(e));
        goto release_event;
    }
    p->iIonFd = GrSysOpen("/dev/ion", O_RDWR);
    if (p->iIonFd < 0) {
        GR_ERR("Failed to open /dev/ion (permissions?)");
        goto destroy_syncctx;
    }

    pthread_mutexattr_t attr;
    int err = pthread_mutexattr_init(&attr);
    if (!err) {
        /* Must be set before the mutex is initialised. With a default mutex, a thread that enters
           again while holding it could deadlock. */
        err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (!err)
            err = pthread_mutex_init(&p->sMutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    if (err) {
        GR_ERR("Failed to create private data mutex");
        goto close_ion;
    }
    /* Last step on purpose: from here other threads pass GrallocCheckEntry and use everything set
       up above. */
    atomic_store(&g_bInitialised, true);
    return 0;

close_ion:
    close(p->iIonFd);
destroy_syncctx:
    VLRSRVSyncPrimContextDestroy(p->psSyncContext);
release_event:
    VLRSRVReleaseGlobalEventObject(conn, p->psEventObject);
destroy_batch:
    VLRSRVCacheBatchOpDestroy(p->psCacheBatch);
destroy_memctx:
    VLRSRVDestroyDeviceMemContext(p->psDevMemContext);
disconnect:
    VLRSRVDisconnect(conn);
fail:
    /* -1 rather than 0, because 0 is a valid descriptor. The other fields are cleared so that no
       released handle stays behind in the module. */
    p->iIonFd = -1;
    p->psSyncContext = NULL;
    p->psEventObject = NULL;
    p->psCacheBatch = NULL;
    p->psGeneralHeap = NULL;
    p->psDevMemContext = NULL;
    p->sDevData.psConnection = NULL;
    p->sDevData.hDevCookie = NULL;
    GR_LOG("%s: Failed to open services (err=%d)", "hal_init", -EFAULT);
    return -EFAULT;
}

/* Does nothing unless set-up succeeded, so a second call is harmless. The mutex is destroyed
   first, so no other thread may still be inside an entry point. */
void CloseVLRServices(GrallocModule *module)
{
    GrallocPrivateData *p = &module->sPriv;
    VLR_CONNECTION *conn = p->sDevData.psConnection;
    VLR_ERROR e;

    if (!GrallocIsInitialised())
        return;
    if (pthread_mutex_destroy(&p->sMutex))
        GR_ERR("Failed to destroy private data mutex");
    MapperReleaseIndex(p);
    /* Entries still in the list are reported, not freed here; tear-down goes on regardless. */
    if (p->psMapHead) {
        GR_ERR("Stale maps left in cache; probably an application bug");
        GR_ERR("You may see failing kernel assertions after this message");
    }
    /* Null when this process never made a blit, hence the test. */
    if (p->psTransferContext) {
        e = TRZDestroyTransferContext(p->psTransferContext);
        if (e != VLR_OK) {
            GR_ERR("Failed to destroy TQ transfer context (%s)", VLRSRVGetErrorString(e));
            goto out;
        }
        p->psTransferContext = NULL;
    }
    if (close(p->iIonFd)) {
        GR_ERR("Failed to close /dev/ion");
        goto out;
    }
    p->iIonFd = -1;
    /* From here the order mirrors OpenVLRServices backwards, with the connection last because the
       earlier releases depend on it. */
    VLRSRVSyncPrimContextDestroy(p->psSyncContext);
    p->psSyncContext = NULL;
    e = VLRSRVReleaseGlobalEventObject(conn, p->psEventObject);
    if (e != VLR_OK) {
        GR_ERR("Failed to release event object (%s)", VLRSRVGetErrorString(e));
        goto out;
    }
    p->psEventObject = NULL;
    VLRSRVCacheBatchOpDestroy(p->psCacheBatch);
    p->psCacheBatch = NULL;
    VLRSRVDestroyDeviceMemContext(p->psDevMemContext);
    p->psDevMemContext = NULL;
    e = VLRSRVDisconnect(conn);
    if (e != VLR_OK)
        GR_ERR("Failed to disconnect services (%s)", VLRSRVGetErrorString(e));
    p->sDevData.psConnection = NULL;
out:
    /* Reached on failures too: the mutex is already gone, so later entry points must be turned
       away with -ENOTTY. */
    atomic_store(&g_bInitialised, false);
}

/* Holds the mutex while it stores the hints and builds the device, and unlocks on every path after
   GrallocEnter succeeds, an unknown ID included. */
int hal_open(const HwModule *module, const char *id, HwDevice **device)
{
    GrallocPrivateData *p;
    int result = GrallocEnter(module, id != NULL, __func__, &p);
    if (result)
        return result;
    /* Reread on every open so that a changed hint applies to later allocations. */
    p->ui32HintImplementationFormat = GrallocGetAppHint("HintImplementationFormat", 0);
    p->ui32HintYCbCrFormat = GrallocGetAppHint("HintYCbCrFormat", 0);
    if (strcmp(id, GRALLOC_HARDWARE_GPU0) == 0) {
        result = gralloc_setup(module, device);
    } else if (strcmp(id, GRALLOC_HARDWARE_FB0) == 0) {
        result = 0;
    } else {
        GR_ERR("Invalid open ID '%s'", id);
        result = -EINVAL;
    }
    GrallocUnlock(p, __func__);
    return result;
}

int gralloc_setup(const HwModule *module, HwDevice **device)
{
    /* hal_open checks only the module and the ID, so a null device pointer is caught here, before
       anything is allocated. */
    int result = GrallocCheckEntry(device, true, __func__);
    if (result)
        return result;
    AllocDevice *dev = malloc(sizeof *dev);
    if (!dev) {
        GR_ERR("Failed to allocate memory");
        return -ENOMEM;
    }
    /* Fields not set below stay zero or null. */
    memset(dev, 0, sizeof *dev);
    dev->common.tag = HW_DEVICE_TAG;
    dev->common.version = 1;
    dev->common.module = (HwModule *)module;
    dev->common.close = gralloc_device_close;
    dev->alloc = gralloc_device_alloc;
    dev->free = gralloc_device_free;
    dev->dump = gralloc_device_dump;
    *device = &dev->common;
    return 0;
}

/* Frees just the record from gralloc_setup, which relies on common being its first member. Buffers
   and the services connection are not touched. */
int gralloc_device_close(HwDevice *device)
{
    free(device);
    return 0;
}

void gralloc_module_stacktrace(const char *text)
{
    backtrace_frame_t frames[STACK_TRACE_FRAMES];
    backtrace_symbol_t symbols[STACK_TRACE_FRAMES];
    /* Passing null to %s is undefined, so a missing text prints as empty. */
    if (!text)
        text = "";
    /* The 1 skips the innermost frame, and deeper stacks are cut at 32 frames. */
    int count = unwind_backtrace(frames, 1, STACK_TRACE_FRAMES);
    if (count < 1) {
        GR_LOG("Stack trace unwinding failed: %s", text);
        return;
    }
    GR_LOG("Stack trace: %s (%d frames)", text, count);
    get_backtrace_symbols(frames, (size_t)count, symbols);
    for (int i = 0; i < count; i++) {
        char line[STACK_TRACE_LINE];
        format_backtrace_line((unsigned)i, &frames[i], &symbols[i], line, sizeof line);
        GR_LOG(" %s", line);
    }
    /* The symbols own allocated names, so they are released only after the last line is formatted. */
    free_backtrace_symbols(symbols, (size_t)count);
    GR_LOG("End of stack trace");
}
