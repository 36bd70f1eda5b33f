/* Diagnosis: the table of every buffer's server sync primitives (dumped into
 * a caller's buffer or logged), one buffer's primitives, and sync-operation
 * events written to the kernel trace marker when "UsermodeFtrace" is set. */
#define _GNU_SOURCE
#include "gralloc_priv.h"
#include "sysio.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Both the log copy and the trace lines are cut at these sizes instead of growing: a table longer
   than 4095 characters loses its tail in the log. */
#define LOG_DUMP_SIZE 4096
#define TRACE_DESC_MAX 256
#define TRACE_LINE_MAX 640

static const char kDumpHeader[] =
    "KVL Graphics HAL state:\n"
    "  Dumping all active server syncprims..\n"
    "      ID | SyncID | Type | 0xP..MFHWR |  CurrOp | NextOp  |    FWAddr\n"
    "  -------+--------+------+------------+---------+---------+----------\n";

/* pos never passes size, and the text stays terminated because vsnprintf reserves a byte for the
   NUL. */
typedef struct Writer {
    char *buf;
    int size;
    int pos; /* size once the buffer is full */
} Writer;

__attribute__((format(printf, 2, 3))) static void Put(Writer *w, const char *fmt, ...)
{
    if (w->pos >= w->size)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(w->buf + w->pos, (size_t)(w->size - w->pos), fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    /* vsnprintf returns the length it wanted, not what it stored. With size 10, pos 8 and n 5, one
       character and the NUL fit, and pos becomes 10, so later calls do nothing. */
    w->pos = n >= w->size - w->pos ? w->size : w->pos + n;
}

static void PutRow(Writer *w, uint32_t id, const char *type, uint32_t usage, uint32_t cur,
                   uint32_t next, uint32_t fw)
{
    /* One star means an operation is outstanding, two mean more than one: cur 5 with next 5, 6 and
       7 gives none, one and two. The unsigned difference also holds across a wrap, as next 0 minus
       cur 0xFFFFFFFF is 1. */
    char m1 = next != cur ? '*' : ' ';
    char m2 = next - cur > 1 ? '*' : ' ';
    Put(w, "%6u | %4s | %#.8x |%c%c%#06x | %#06x%c%c| %#9x\n", id, type, usage, m2, m1, cur, next,
        m1, m2, fw);
}

/* Returns the characters written, or size when the table was cut. A result of 0 leaves the buffer
   untouched, so its content must not be read then. No lock is taken here; the caller has to hold
   it, because the list is walked twice. */
int MapperDumpServerSyncPrims(GrallocPrivateData *priv, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    size_t n = 0;
    /* The count sizes the arrays. If the list grew before the second walk, the descending index
       would run below zero. */
    for (MapperEntry *e = priv->psMapHead; e; e = e->psNext)
        n++;
    MapperEntry **entries = NULL;
    VLR_SYNC_PRIM **prims = NULL;
    uint32_t *status = NULL;
    if (n) {
        entries = malloc(n * sizeof *entries);
        prims = malloc(2 * n * sizeof *prims);
        /* One block holds four result arrays of 2n values each, so a single free releases them
           all. */
        status = malloc(4 * 2 * n * sizeof *status);
        if (!entries || !prims || !status) {
            GR_ERR("Failed to allocate memory");
            free(entries);
            free(prims);
            free(status);
            return 0;
        }
        /* Oldest first: the list holds the newest in front. */
        size_t i = n;
        for (MapperEntry *e = priv->psMapHead; e; e = e->psNext) {
            entries[--i] = e;
            prims[2 * i] = e->apsSyncPrims[0];
            prims[2 * i + 1] = e->apsSyncPrims[1];
        }
    }
    /* With n = 3 the block is cut into ids at 0, fw at 6, cur at 12 and next at 18. Within each
       array an even index is a buffer's write primitive and the following odd index its read
       primitive. */
    uint32_t *ids = status, *fw = status + 2 * n, *cur = status + 4 * n, *next = status + 6 * n;
    /* An empty list skips the query and yields the header alone. */
    if (n) {
        VLR_ERROR e = VLRSRVSyncPrimServerGetStatus((uint32_t)(2 * n), prims, ids, fw, cur, next);
        if (e != VLR_OK) {
            GR_ERR("VLRSRVSyncPrimServerGetStatus failed (%s)", VLRSRVGetErrorString(e));
            free(entries);
            free(prims);
            free(status);
            return 0;
        }
    }
    Writer w = { buffer, size, 0 };
    buffer[0] = '\0';
    Put(&w, "%s", kDumpHeader);
    for (size_t i = 0; i < n; i++) {
        size_t wr = 2 * i, rd = 2 * i + 1;
        Put(&w, "  %6llu | ", (unsigned long long)entries[i]->ui64ID);
        PutRow(&w, ids[wr], "WRIT", entries[i]->ui32Usage, cur[wr], next[wr], fw[wr]);
        /* The read row appears only once one of its counters has moved from zero. Its prefix is as
           wide as the ID column above, which keeps the table aligned. */
        if (cur[rd] || next[rd]) {
            Put(&w, "         | ");
            PutRow(&w, ids[rd], "R-SW", entries[i]->ui32Usage, cur[rd], next[rd], fw[rd]);
        }
    }
    free(entries);
    free(prims);
    free(status);
    return w.pos;
}

void MapperLogServerSyncPrims(GrallocPrivateData *priv)
{
    char *text = malloc(LOG_DUMP_SIZE);
    if (!text)
        return;
    /* A failed dump leaves the malloc'd text uninitialised, so only a positive result may be split
       into lines. */
    if (MapperDumpServerSyncPrims(priv, text, LOG_DUMP_SIZE) > 0) {
        char *save = NULL;
        for (char *line = strtok_r(text, "\n", &save); line; line = strtok_r(NULL, "\n", &save))
            GR_LOG("%s", line);
    }
    free(text);
}

/* A caller gets no error from here: when the state is not initialised, an argument is missing or
   the lock fails, the buffer keeps its old content. */
void gralloc_device_dump(AllocDevice *device, char *buffer, int length)
{
    if (!GrallocIsInitialised() || !device || !device->common.module)
        return;
    GrallocPrivateData *p = GrallocPriv(device->common.module);
    if (GrallocLock(p, __func__))
        return;
    MapperDumpServerSyncPrims(p, buffer, length);
    GrallocUnlock(p, __func__);
}

void LogSyncs(const GrallocModule *module)
{
    if (!GrallocIsInitialised() || !module)
        return;
    GrallocPrivateData *p = GrallocPriv(module);
    if (GrallocLock(p, __func__))
        return;
    MapperLogServerSyncPrims(p);
    GrallocUnlock(p, __func__);
}

/* Once GrallocEnter succeeds, every outcome leads to the single unlock at the end; an early return
   in between would leave the lock held. */
int gralloc_module_dumpops0(const GrallocModule *module, uint64_t id)
{
    GrallocPrivateData *p;
    int result = GrallocEnter(module, true, __func__, &p);
    if (result)
        return result;
    MapperEntry *e = MapperFindRegistered(p, id);
    uint32_t ids[2], fw[2], cur[2], next[2];
    VLR_ERROR err;
    /* The order of the tests matters: the status query reads the entry's primitives and runs only
       when the entry was found. */
    if (!e) {
        GR_ERR("Cannot find buffer ID=%llu", (unsigned long long)id);
        result = -EINVAL;
    } else if ((err = VLRSRVSyncPrimServerGetStatus(2, e->apsSyncPrims, ids, fw, cur, next)) !=
               VLR_OK) {
        GR_ERR("VLRSRVSyncPrimServerGetStatus failed (%s)", VLRSRVGetErrorString(err));
        result = -EFAULT;
    } else {
        for (int k = 0; k < 2; k++)
            GR_ERR("ID=%llu, SyncID=%u, Type=%s, NextOp=0x%X, CurrentOp=0x%X, FWAddr=0x%X",
                   (unsigned long long)id, ids[k], k ? "R-SW" : "WRIT", next[k], cur[k], fw[k]);
    }
    GrallocUnlock(p, __func__);
    return result;
}

/* Trace marker: -2 not opened yet, -1 off for good. The flag is the hint,
 * -1 until read. Both move once, under the lock; the writes are not locked. */
static pthread_mutex_t g_sTraceLock = PTHREAD_MUTEX_INITIALIZER;
static int g_iTraceFd = -2;
static int g_iTraceFlag = -1;

/* Returns the descriptor to write to, or -1 when tracing is off. The hint is read on the first
   call and the marker opened on the first call with the hint set. A failed open turns tracing off
   for the rest of the process, so later events do not retry it. */
static int TraceFd(void)
{
    pthread_mutex_lock(&g_sTraceLock);
    int fd = -1;
    if (g_iTraceFd != -1) {
        if (g_iTraceFlag == -1)
            g_iTraceFlag = (int)GrallocGetAppHint("UsermodeFtrace", 0);
        if (g_iTraceFlag != 0) {
            if (g_iTraceFd == -2) {
                int opened = GrSysOpen("/sys/kernel/debug/tracing/trace_marker", O_WRONLY);
                if (opened < 0) {
                    g_iTraceFd = -1;
                    g_iTraceFlag = 0;
                } else {
                    g_iTraceFd = opened; /* this event is the first written */
                }
            }
            fd = g_iTraceFd;
        }
    }
    pthread_mutex_unlock(&g_sTraceLock);
    return fd;
}

static void TraceWrite(int fd, const char *line, int n)
{
    /* n is snprintf's result, which counts characters that did not fit. A line of 700 is clamped
       to the 639 really stored, so write does not read past the buffer. */
    if (n < 0)
        return;
    if (n >= TRACE_LINE_MAX)
        n = TRACE_LINE_MAX - 1;
    ssize_t written = write(fd, line, (size_t)n); /* one line, one write */
    (void)written;
}

static const char *FlagsName(uint32_t flags)
{
    /* The index is the two low flag bits, bit 0 for check and bit 1 for update; masking the rest
       keeps it inside the table. */
    static const char *const names[] = { "none", "check", "update", "check/update" };
    return names[flags & 3];
}

/* Server primitives are described by their queried counters, local ones by their current value
   plus the check and update values whose flags are set. Returns -1, with buf unwritten, if the
   server query fails. */
static int DescribeOp(const VLR_SYNC_OP *op, char *buf, size_t size)
{
    char prim[128];
    if (VLRSRVSyncPrimIsServerSync(op->psSyncPrim)) {
        uint32_t id, fw, cur, next;
        VLR_SYNC_PRIM *p = op->psSyncPrim;
        VLR_ERROR e = VLRSRVSyncPrimServerGetStatus(1, &p, &id, &fw, &cur, &next);
        if (e != VLR_OK) {
            GR_LOG("%s: Error querying server sync status (%s)",
                   "VLRTraceSyncPrimOpCookieEventPrivate", VLRSRVGetErrorString(e));
            return -1;
        }
        snprintf(prim, sizeof prim, "type=server id=%u fw_addr=%x curr=%x next=%x", id, fw, cur,
                 next);
        snprintf(buf, size, "%s flags=%s", prim, FlagsName(op->ui32Flags));
        return 0;
    }
    uint32_t fw = 0, cur = 0;
    VLRSRVSyncPrimGetFirmwareAddr(op->psSyncPrim, &fw);
    VLRSRVSyncPrimGetValue(op->psSyncPrim, &cur);
    snprintf(prim, sizeof prim, "type=local fw_addr=%x curr=%x", fw, cur);
    /* Each piece needs at most 17 bytes: the eight characters of " update=", eight hex digits and
       the NUL. */
    char check[24] = "", update[24] = "";
    if (op->ui32Flags & VLR_SYNC_OP_FLAG_CHECK)
        snprintf(check, sizeof check, " check=%x", op->ui32CheckValue);
    if (op->ui32Flags & VLR_SYNC_OP_FLAG_UPDATE)
        snprintf(update, sizeof update, " update=%x", op->ui32UpdateValue);
    snprintf(buf, size, "%s%s%s", prim, check, update);
    return 0;
}

void VLRTraceSyncPrimOpCookieEventPrivate(VLR_SYNC_OP_COOKIE *cookie, const char *module,
                                          const char *format, ...)
{
    /* Asking for the descriptor first means no formatting or cookie resolving is done while
       tracing is off. */
    int fd = TraceFd();
    if (fd < 0)
        return;
    char desc[TRACE_DESC_MAX];
    va_list ap;
    va_start(ap, format);
    vsnprintf(desc, sizeof desc, format, ap);
    va_end(ap);

    uint32_t count = 0;
    VLR_SYNC_OP *ops = NULL;
    VLR_ERROR e = VLRSRVSyncPrimOpResolve(cookie, &count, &ops);
    if (e != VLR_OK) {
        GR_ERR("Error resolving sync prim op cookie (%s)", VLRSRVGetErrorString(e));
        return;
    }
    char line[TRACE_LINE_MAX];
    TraceWrite(fd, line,
               snprintf(line, sizeof line, "evt=SyncPrimOpCookie mod=%s desc='%s' cookie=%p cnt=%u",
                        module, desc, (void *)cookie, count));
    for (uint32_t i = 0; i < count; i++) {
        /* The 16 bytes held back leave room for "nr=", the largest index and a space in the final
           line. */
        char op[TRACE_LINE_MAX - 16];
        /* The first operation that cannot be described ends the list, so fewer nr lines than cnt
           may follow the header line. The break still reaches the free of ops, which this function
           owns after a successful resolve. */
        if (DescribeOp(&ops[i], op, sizeof op))
            break;
        TraceWrite(fd, line, snprintf(line, sizeof line, "nr=%d %s", (int)i, op));
    }
    free(ops);
}
