/* The module's fixed paths and device calls. On the host "/dev/ion" is the ion
 * stand-in and every other path resolves under $ZORVI_ROOT, the one root of the
 * whole system; without a root (or with "/") only "/proc/self/cmdline" is real
 * and every other path, the trace marker among them, is missing. */
#ifndef GRALLOC_SYSIO_H
#define GRALLOC_SYSIO_H

#ifdef __cplusplus
extern "C" {
#endif

int GrSysOpen(const char *path, int flags);
int GrSysIoctl(int fd, unsigned long request, void *arg);

#ifndef ZORVI_DEVICE_BUILD
/* Host record of what the module opened. */
int GrSysOpenCount(const char *path);
/* Called with the path before every open (tests pause a thread here). */
void GrSysSetOpenHook(void (*hook)(const char *path));
#endif

#ifdef __cplusplus
}
#endif

#endif
