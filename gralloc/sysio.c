#include "sysio.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifdef ZORVI_DEVICE_BUILD

int GrSysOpen(const char *path, int flags)
{
    return open(path, flags);
}

int GrSysIoctl(int fd, unsigned long request, void *arg)
{
    return ioctl(fd, request, arg);
}

#else

#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ion/ion.h"

#define MAX_PATHS 16

static pthread_mutex_t g_sLock = PTHREAD_MUTEX_INITIALIZER;
static struct {
    char path[96];
    int count;
} g_asOpened[MAX_PATHS];
static void (*g_pfnHook)(const char *path);

static void Record(const char *path)
{
    pthread_mutex_lock(&g_sLock);
    /* The first free slot takes the path, and the comparison just below then matches it, so a
       first open counts 1. Once all 16 slots hold other paths, a new one goes uncounted. */
    for (int i = 0; i < MAX_PATHS; i++) {
        if (!g_asOpened[i].path[0])
            snprintf(g_asOpened[i].path, sizeof g_asOpened[i].path, "%s", path);
        if (strcmp(g_asOpened[i].path, path) == 0) {
            g_asOpened[i].count++;
            break;
        }
    }
    /* Copied under the lock but called after it is released, so a hook may block or call
       GrSysOpenCount without deadlocking. */
    void (*hook)(const char *) = g_pfnHook;
    pthread_mutex_unlock(&g_sLock);
    if (hook)
        hook(path);
}

int GrSysOpenCount(const char *path)
{
    int n = 0;
    pthread_mutex_lock(&g_sLock);
    for (int i = 0; i < MAX_PATHS; i++)
        if (strcmp(g_asOpened[i].path, path) == 0)
            n = g_asOpened[i].count;
    pthread_mutex_unlock(&g_sLock);
    return n;
}

void GrSysSetOpenHook(void (*hook)(const char *path))
{
    pthread_mutex_lock(&g_sLock);
    g_pfnHook = hook;
    pthread_mutex_unlock(&g_sLock);
}

/* The directory standing for "/", or null. A root that resolves to the
 * machine's own "/" counts as none, so no fixed path reaches a real file. */
static const char *HostRoot(char *buf)
{
    const char *root = getenv("ZORVI_ROOT");
    if (!root || root[0] != '/')
        return NULL;
    if (!realpath(root, buf))
        return root; /* a missing root: every path under it is missing */
    /* Compared after resolving, so "//" and "/." count as "/" too. */
    return strcmp(buf, "/") == 0 ? NULL : buf;
}

int GrSysOpen(const char *path, int flags)
{
    Record(path);
    if (strcmp(path, "/dev/ion") == 0)
        return ion_stub_open(flags);
    char rootBuf[PATH_MAX];
    const char *root = HostRoot(rootBuf);
    if (root) {
        char full[PATH_MAX];
        /* snprintf returns the uncut length, so a path that does not fit is refused instead of
           opened under a shortened name. */
        if (snprintf(full, sizeof full, "%s%s", root, path) >= (int)sizeof full) {
            errno = ENAMETOOLONG;
            return -1;
        }
        return open(full, flags | O_CLOEXEC);
    }
    if (strcmp(path, "/proc/self/cmdline") == 0)
        return open(path, flags | O_CLOEXEC);
    errno = ENOENT;
    return -1;
}

int GrSysIoctl(int fd, unsigned long request, void *arg)
{
    return ion_stub_ioctl(fd, request, arg);
}

#endif
