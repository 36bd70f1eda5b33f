/* Host loader for hardware modules and the native-handle helpers. */
#define _GNU_SOURCE
#include "hardware/gralloc.h"
#include "hardware/hardware_stub.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef ZORVI_HW_DEFAULT_DIR
#define ZORVI_HW_DEFAULT_DIR "/system/lib/hw"
#endif

static atomic_int g_live_handles;

static int load(const char *path, const char *id, const HwModule **out)
{
    /* RTLD_NOW makes an unresolved symbol fail here, not at a later call into the module;
       RTLD_LOCAL keeps its symbols out of lookups by libraries loaded later. */
    void *dso = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!dso) {
        fprintf(stderr, "hw_get_module: %s\n", dlerror());
        return -EINVAL;
    }
    HwModule *m = (HwModule *)dlsym(dso, HW_MODULE_SYMBOL);
    /* A file with the right name can still export another module's record, so the id is compared
       too; the caller's pointer stays untouched until these checks pass. */
    if (!m || m->tag != HW_MODULE_TAG || !m->id || strcmp(m->id, id) != 0) {
        dlclose(dso);
        return -EINVAL;
    }
    m->dso = dso;
    *out = m;
    return 0;
}

int hw_get_module(const char *id, const HwModule **module)
{
    if (!id || !module)
        return -EINVAL;
    const char *dir = getenv("ZORVI_HW_MODULE_PATH");
    if (!dir || !*dir)
        dir = ZORVI_HW_DEFAULT_DIR;
    static const char *const variants[] = { "zorvi", "default" };
    for (size_t i = 0; i < sizeof variants / sizeof variants[0]; i++) {
        char path[PATH_MAX];
        if (snprintf(path, sizeof path, "%s/%s.%s.so", dir, id, variants[i]) >= (int)sizeof path)
            return -EINVAL;
        /* The first readable variant decides: when it fails to load, its error is returned and
           "default" is not tried. */
        if (access(path, R_OK) == 0)
            return load(path, id, module);
    }
    return -ENOENT;
}

int hw_stub_unload(const HwModule *module)
{
    if (!module || !module->dso)
        return -EINVAL;
    return dlclose(module->dso) == 0 ? 0 : -EINVAL;
}

NativeHandle *native_handle_create(int numFds, int numInts)
{
    /* The caps bound the size below: at most 2048 words follow the header, 8192 bytes with 4-byte
       ints, so the sum cannot overflow. */
    if (numFds < 0 || numInts < 0 || numFds > 1024 || numInts > 1024)
        return NULL;
    NativeHandle *h = malloc(sizeof(NativeHandle) + sizeof(int) * (size_t)(numFds + numInts));
    if (!h)
        return NULL;
    h->version = NATIVE_HANDLE_VERSION;
    h->numFds = numFds;
    h->numInts = numInts;
    atomic_fetch_add(&g_live_handles, 1);
    return h;
}

int native_handle_close(const NativeHandle *h)
{
    if (!h || h->version != NATIVE_HANDLE_VERSION)
        return -EINVAL;
    int result = 0;
    /* A failed close does not stop the loop: the remaining descriptors are still closed, and the
       first errno is the one reported. */
    for (int i = 0; i < h->numFds; i++)
        if (close(h->data[i]) != 0 && result == 0)
            result = -errno;
    return result;
}

/* Frees the memory only: descriptors still open must go through native_handle_close first, while
   the handle can still be read. */
int native_handle_delete(NativeHandle *h)
{
    if (!h)
        return 0;
    if (h->version != NATIVE_HANDLE_VERSION)
        return -EINVAL;
    h->version = 0;
    free(h);
    atomic_fetch_sub(&g_live_handles, 1);
    return 0;
}

int hw_stub_live_handles(void)
{
    return atomic_load(&g_live_handles);
}
