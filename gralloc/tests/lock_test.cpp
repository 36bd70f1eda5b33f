// CPU lock and unlock: the sync operations taken, nesting, the rectangle, the
// wait for the GPU with the mutex released, cache flushes and plane layouts.
#include "support.hpp"

#include <climits>
#include <cstring>
#include <thread>

namespace {

using gt::BufferTest;
using gt::IdOf;

// Fixture for the lock tests. Settled is asked after an unlock or a failed lock, to show that no
// operation was left open on the buffer.
class Lock : public BufferTest {
protected:
    // Every operation taken on the buffer's primitives has been completed.
    static bool Settled(const MapperEntry *e)
    {
        // Only the write and CPU-read primitives are compared here. The third one is followed
        // through its client value and ui32ClientUpdateCount instead.
        for (int i = 0; i < 2; i++) {
            // A taken operation that was not completed leaves next_op ahead of current_op.
            auto s = vlr_stub::server_sync_status(e->apsSyncPrims[i]);
            if (s.current_op != s.next_op)
                return false;
        }
        return true;
    }
};

// Runs ten usages in turn on one buffer. Each is unlocked before the next, so each lock starts at
// count zero and takes an operation of its own.
TEST_F(Lock, KindsTakeTheirOperations)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x333);
    MapperEntry *e = Entry(h);
    // Values compared with ui32Flags: 1 checks, 2 updates, and 3 = 1 | 2 does both.
    const uint32_t C = 1, U = 2, CU = 3;
    struct Case {
        int usage;
        uint32_t f0, f1;  // flags on the write and the CPU-read sync prim
        int cookie;       // 0 write, 1 CPU read
        const char *kind;
    };
    // A write updates the write primitive and only checks the read one; a read does the opposite;
    // a read/write updates both. Read/write uses the write cookie: 0x33 takes the same cookie 0 as
    // 0x30, while 0x3 takes cookie 1.
    const Case cases[] = {
        {0x20, CU, C, 0, "write"},        {0x30, CU, C, 0, "write"},
        {0x200, CU, C, 0, "write"},       {0x20000, CU, C, 0, "write"},
        {0x33, CU, CU, 0, "read/write"},  {0x300, CU, CU, 0, "read/write"},
        {0x20002, CU, CU, 0, "read/write"}, {0x3, C, CU, 1, "read"},
        {0x100, C, CU, 1, "read"},        {0x40000, C, CU, 1, "read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.usage);
        // Read before the lock, because taking the operation raises it by one.
        uint32_t counter = e->ui32ClientUpdateCount;
        void *addr[3] = {};
        ASSERT_EQ(base_->lock(base_, h, c.usage, 0, 0, 64, 64, addr), 0);
        auto taken = vlr_stub::taken_ops();
        ASSERT_FALSE(taken.empty());
        // The log keeps the operations of earlier cases, so the newest is the one this lock took.
        // The assertion above keeps back() off an empty list.
        const auto &t = taken.back();
        EXPECT_EQ(t.cookie, e->apsOpCookies[c.cookie]);
        // The order is fixed: write, CPU read, client. The checks below go by index.
        ASSERT_EQ(t.ops.size(), 3u);
        EXPECT_EQ(t.ops[0].psSyncPrim, e->apsSyncPrims[0]);
        EXPECT_EQ(t.ops[0].ui32Flags, c.f0);
        EXPECT_EQ(t.ops[1].psSyncPrim, e->apsSyncPrims[1]);
        EXPECT_EQ(t.ops[1].ui32Flags, c.f1);
        EXPECT_EQ(t.ops[2].psSyncPrim, e->apsSyncPrims[2]);
        EXPECT_EQ(t.ops[2].ui32Flags, U);
        EXPECT_EQ(t.ops[2].ui32UpdateValue, counter + 1);
        // Locks pass no values for the first two primitives; only the client one carries a number.
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(t.ops[i].ui32CheckValue, 0u);
            EXPECT_EQ(t.ops[i].ui32UpdateValue, 0u);
        }
        EXPECT_EQ(e->ui32ClientUpdateCount, counter + 1);
        // An address comes back only when a CPU bit is asked for: 0x20002 & 0x33 is 2 and maps,
        // 0x20000 & 0x33 is 0 and does not.
        EXPECT_EQ((addr[0] != nullptr), (c.usage & 0x33) != 0);
        ASSERT_EQ(base_->unlock(base_, h), 0);
        EXPECT_EQ(vlr_stub::client_sync_value(e->apsSyncPrims[2]), counter + 1);  // completed
        EXPECT_TRUE(Settled(e));
    }
    Free(h);
}

// A lock with zero width and height still maps the buffer for the CPU but does not synchronise, so
// its unlock has nothing to complete.
TEST_F(Lock, ZeroRectangleTakesNoOperation)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x133);
    // Counted before the lock, so that only a take made by the lock would show.
    size_t takes = vlr_stub::count_calls("VLRSRVSyncPrimOpTake");
    void *addr[3] = {};
    ASSERT_EQ(base_->lock(base_, h, 0x33, 0, 0, 0, 0, addr), 0);
    EXPECT_NE(addr[0], nullptr);
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVSyncPrimOpTake"), takes);
    ASSERT_EQ(base_->unlock(base_, h), 0);
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVSyncPrimOpComplete"), 0u);
    Free(h);
}

// Read locks nest if the usage is identical. The first takes the operation, the last unlock
// completes it, and those between change only the count and the CPU mappings.
TEST_F(Lock, Nesting)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x133);
    MapperEntry *e = Entry(h);
    void *addr[3] = {};
    ASSERT_EQ(base_->lock(base_, h, 0x3, 0, 0, 8, 8, addr), 0);
    // Counted after the first lock, which has already taken the operation that the nested ones
    // share.
    size_t takes = vlr_stub::count_calls("VLRSRVSyncPrimOpTake");
    EXPECT_EQ(base_->lock(base_, h, 0x3, 0, 0, 64, 64, addr), 0);  // the same read usage
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVSyncPrimOpTake"), takes);
    EXPECT_EQ(e->ui32LockCount, 2u);
    EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps, 3);  // registration + two locks

    // 0x1 is refused although its bits are contained in the held 0x3: the usage must be equal, not
    // a subset.
    EXPECT_EQ(base_->lock(base_, h, 0x1, 0, 0, 8, 8, addr), -22);
    EXPECT_TRUE(vlr_stub::logged("__lock: Mismatching lock usage bits 0xP..MFHWR=0x00000003 vs "
                                 "requested usage bits 0xP..MFHWR=0x00000001"));
    // A write request is turned down for being a write, with a message of its own, not as a usage
    // mismatch.
    EXPECT_EQ(base_->lock(base_, h, 0x30, 0, 0, 8, 8, addr), -22);
    EXPECT_TRUE(vlr_stub::logged(
        "__lock: Buffer cannot be locked for any write operation when it is already locked"));
    // Neither refusal touched the count, so exactly two unlocks are still owed.
    EXPECT_EQ(e->ui32LockCount, 2u);

    ASSERT_EQ(base_->unlock(base_, h), 0);
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVSyncPrimOpComplete"), 0u);  // not the last one
    ASSERT_EQ(base_->unlock(base_, h), 0);
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVSyncPrimOpComplete"), 1u);
    // The count is zero again, so a third unlock is refused instead of wrapping the unsigned
    // count.
    EXPECT_EQ(base_->unlock(base_, h), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_module_unlock: Buffer is already unlocked (" +
                                 std::to_string(IdOf(h)) + ")"));

    // A write lock nests with nothing, not even the same usage.
    ASSERT_EQ(base_->lock(base_, h, 0x30, 0, 0, 8, 8, addr), 0);
    EXPECT_EQ(base_->lock(base_, h, 0x30, 0, 0, 8, 8, addr), -22);
    EXPECT_EQ(base_->lock(base_, h, 0x3, 0, 0, 8, 8, addr), -22);
    ASSERT_EQ(base_->unlock(base_, h), 0);

    // With CPU bits in the usage the caller must supply somewhere to put the addresses.
    EXPECT_EQ(base_->lock(base_, h, 0x33, 0, 0, 8, 8, nullptr), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_module_lock: Invalid parameter (for software map)"));
    EXPECT_EQ(base_->lock(base_, h, 0x100, 0, 0, 8, 8, nullptr), 0);  // no CPU address asked
    ASSERT_EQ(base_->unlock(base_, h), 0);
    Free(h);
}

// A rectangle may touch the right and bottom edges but not cross them, and it may be empty. Each
// refused one must leave the buffer unlocked.
TEST_F(Lock, RectangleEdges)
{
    BufferHandle h = Allocate(64, 32, 0x1, 0x133);
    struct Case {
        int l, t, w, h;
        bool ok;
    };
    // For 64x32, {63, 31, 1, 1} ends at 64 and 32 and fits, while {1, 0, 64, 1} ends at 65 and
    // does not. {65, 0, 0, 0} fails on its left edge although it is empty. 10 + (INT_MAX - 5)
    // would wrap below zero and pass a plain comparison with the width, so the sum alone cannot
    // decide.
    const Case cases[] = {
        {0, 0, 64, 32, true},   {63, 31, 1, 1, true},   {60, 0, 4, 1, true},  // l + w = width
        {0, 28, 1, 4, true},    {64, 32, 0, 0, true},   {1, 0, 64, 1, false},
        {0, 1, 1, 32, false},   {65, 0, 0, 0, false},   {0, 33, 0, 0, false},
        {-1, 0, 1, 1, false},   {0, -1, 1, 1, false},   {0, 0, -1, 1, false},
        {0, 0, 1, -1, false},
        {10, 0, INT_MAX - 5, 1, false},  // l + w wraps to a negative number
        {0, 10, 1, INT_MAX, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.l << "," << c.t << " " << c.w << "x" << c.h);
        // Cleared per case, or a message from an earlier refusal would satisfy the checks below.
        vlr_stub::clear_log();
        void *addr[3] = {};
        EXPECT_EQ(base_->lock(base_, h, 0x3, c.l, c.t, c.w, c.h, addr), c.ok ? 0 : -22);
        if (c.ok) {
            EXPECT_EQ(base_->unlock(base_, h), 0);
        } else {
            EXPECT_TRUE(vlr_stub::logged("validate_lock_rectangle: Invalid lock rectangle ("));
            EXPECT_TRUE(vlr_stub::logged("for buffer dimensions (64x32)"));
        }
    }
    vlr_stub::clear_log();
    void *addr[3];
    // The message prints right and bottom, not width and height: 1 + 64 = 65 and 2 + 3 = 5.
    EXPECT_EQ(base_->lock(base_, h, 0x3, 1, 2, 64, 3, addr), -22);
    EXPECT_TRUE(vlr_stub::logged(
        "validate_lock_rectangle: Invalid lock rectangle (1,2->65,5) for buffer dimensions (64x32)"));
    EXPECT_EQ(Entry(h)->ui32LockCount, 0u);
    Free(h);
}

// Follows the wait loop inside lock: how many failed waits it tolerates, which waits count, and
// what is undone when it gives up.
TEST_F(Lock, ReadyThatNeverComes)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x133);
    MapperEntry *e = Entry(h);
    // A CPU read checks the write primitive, so blocking that one is enough to hold up usage 0x3.
    vlr_stub::block_sync(e->apsSyncPrims[0], true);  // the GPU never finishes
    void *addr[3] = {};
    EXPECT_EQ(base_->lock(base_, h, 0x3, 0, 0, 64, 64, addr), -14);
    // The loop gives up after 50 waits that time out, and lock then returns -14 (-EFAULT).
    EXPECT_EQ(vlr_stub::waits(), 50);
    EXPECT_TRUE(vlr_stub::logged("FlushSyncOps: Timed out waiting for ops to complete"));
    EXPECT_EQ(vlr_stub::client_events(), std::vector<uint32_t>{0});
    EXPECT_EQ(e->ui32LockCount, 0u);
    EXPECT_TRUE(Settled(e));  // the operation was completed again
    // The failed lock was never held, so there is nothing to unlock.
    EXPECT_EQ(base_->unlock(base_, h), -22);

    // Waits that succeed do not count towards the 50.
    vlr_stub::script_waits({VLR_OK, VLR_OK, VLR_OK});
    EXPECT_EQ(base_->lock(base_, h, 0x3, 0, 0, 64, 64, addr), -14);
    // Three scripted successes plus 50 time-outs are 53 more waits, 103 in total.
    EXPECT_EQ(vlr_stub::waits(), 50 + 53);

    vlr_stub::block_sync(e->apsSyncPrims[0], false);
    // Two "not ready" answers cost one wait each, then the lock goes through: 103 + 2 = 105.
    vlr_stub::script_ready({false, false});
    EXPECT_EQ(base_->lock(base_, h, 0x3, 0, 0, 64, 64, addr), 0);
    EXPECT_EQ(vlr_stub::waits(), 103 + 2);
    EXPECT_EQ(base_->unlock(base_, h), 0);
    Free(h);
}

// Makes one services call fail per case and checks that lock count, CPU mappings and operations
// return to where they were. Three cases fail inside lock, the last inside unlock.
TEST_F(Lock, FailuresCompleteWhatWasTaken)
{
    struct Case {
        const char *fails;
        bool at_unlock;
        const char *message;
    };
    const Case cases[] = {
        {"VLRSRVSyncPrimOpTake", false, "TakeSWOp: VLRSRVSyncPrimOpTake failed (VLR_ERROR_INJECTED)"},
        {"VLRSRVSyncPrimOpReady", false,
         "FlushSyncOps: VLRSRVSyncPrimOpReady failed (VLR_ERROR_INJECTED)"},
        {"VLRSRVAcquireCPUMapping", false, "MapperGetCPUAddresses: Failed to acquire CPU mapping"},
        {"VLRSRVSyncPrimOpComplete", true,
         "CompleteSWOp: VLRSRVSyncPrimOpComplete failed (VLR_ERROR_INJECTED)"},
    };
    BufferHandle h = Allocate(64, 64, 0x1, 0x133);
    MapperEntry *e = Entry(h);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fails);
        vlr_stub::clear_log();
        uint32_t counter = e->ui32ClientUpdateCount;
        // Includes the mapping held since registration, so the later comparison shows that just
        // the lock's own mapping was dropped.
        int maps = vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps;
        void *addr[3] = {};
        // A failure meant for unlock is armed only after the lock has succeeded, further down.
        if (!c.at_unlock)
            vlr_stub::fail(c.fails);
        EXPECT_EQ(base_->lock(base_, h, 0x3, 0, 0, 64, 64, addr), c.at_unlock ? 0 : -14);
        if (c.at_unlock) {
            vlr_stub::fail(c.fails);
            EXPECT_EQ(base_->unlock(base_, h), -14);
            // The lock is given back; the test completes what the failed call left.
            EXPECT_EQ(VLRSRVSyncPrimOpComplete(e->apsOpCookies[1]), 0);
        }
        EXPECT_TRUE(vlr_stub::logged(c.message));
        EXPECT_EQ(e->ui32LockCount, 0u);
        EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps, maps);
        // Holds for the failed unlock only because of the completion made by hand above.
        EXPECT_TRUE(Settled(e));
        // When the take itself fails the client counter must not move; otherwise the next
        // operation would skip a value.
        if (!strcmp(c.fails, "VLRSRVSyncPrimOpTake")) {
            EXPECT_EQ(e->ui32ClientUpdateCount, counter);  // nothing was given to it
        }
    }
    Free(h);
}

// Unlock flushes the locked rectangle when the lock wrote with the CPU and the buffer has a GPU
// usage that needs it. The cases cover both answers and the byte ranges.
TEST_F(Lock, UnlockFlushesCPUWrites)
{
    using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case {
        const char *what;
        int format, usage, lock_usage;
        GrallocLockRect rect;
        bool flushed;
        Ranges ranges;
    };
    // Rows here are 64 * 4 = 256 bytes. Full-width rectangles become one range: rows 2 to 4 start
    // at 2 * 256 = 512 and take 3 * 256 = 768. A narrower one gets a range per row: {4, 1, 10, 3}
    // starts at 256 + 4 * 4 = 272, is 10 * 4 = 40 long, and repeats every 256 bytes. An empty
    // rectangle still executes a batch, with no ranges in it.
    const Case cases[] = {
        {"whole rows", 0x1, 0x133, 0x30, {0, 0, 64, 64}, true, {{0, 16384}}},
        {"some rows", 0x1, 0x133, 0x30, {0, 2, 64, 3}, true, {{512, 768}}},
        {"partial rectangle", 0x1, 0x133, 0x30, {4, 1, 10, 3}, true,
         {{272, 40}, {528, 40}, {784, 40}}},
        {"render target", 0x1, 0x233, 0x20, {0, 0, 64, 1}, true, {{0, 256}}},
        {"cpu read only", 0x1, 0x133, 0x3, {0, 0, 64, 64}, false},
        {"no gpu reader", 0x1, 0x33, 0x30, {0, 0, 64, 64}, false},
        {"frame buffer", 0x5, 0x1133, 0x30, {0, 0, 64, 64}, false},
        {"no rectangle", 0x1, 0x133, 0x30, {0, 0, 0, 0}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BufferHandle h = Allocate(64, 64, c.format, c.usage);
        ASSERT_NE(h, nullptr);
        MapperEntry *e = Entry(h);
        void *addr[3] = {};
        // Batches pile up across the cases, so the check is for one more than before, or none.
        size_t batches = vlr_stub::cache_batches().size();
        ASSERT_EQ(base_->lock(base_, h, c.lock_usage, c.rect.iLeft, c.rect.iTop, c.rect.iWidth,
                              c.rect.iHeight, addr),
                  0);
        ASSERT_EQ(base_->unlock(base_, h), 0);
        auto all = vlr_stub::cache_batches();
        // Must stop the test on a mismatch: back() below would otherwise look at an older case's
        // batch, or at none.
        ASSERT_EQ(all.size(), batches + (c.flushed ? 1 : 0));
        if (c.flushed) {
            Ranges got;
            for (auto &r : all.back()) {
                EXPECT_EQ(r.mem, e->apsMemDesc[0]);
                got.push_back({r.offset, r.length});
            }
            EXPECT_EQ(got, c.ranges);
        }
        Free(h);
        // Freeing only queues the release; running it here keeps one case's buffer from lasting
        // into the next.
        vlr_stub::run_deferred();
    }
}

// A failed flush still gives up the CPU mapping and completes the operation.
TEST_F(Lock, FailedFlushStillCompletes)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x133);
    MapperEntry *e = Entry(h);
    void *addr[3] = {};
    ASSERT_EQ(base_->lock(base_, h, 0x30, 0, 0, 64, 64, addr), 0);
    // One mapping from registration and one from the lock.
    EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps, 2);
    // Armed after the lock, so the failure hits the flush made by unlock.
    vlr_stub::fail("VLRSRVCacheBatchOpExec");
    EXPECT_EQ(base_->unlock(base_, h), -14);
    EXPECT_TRUE(vlr_stub::logged("GenericFlushCache: VLRSRVCacheBatchOpExec failed"));
    // Back to the registration's mapping alone, although unlock reported -14.
    EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps, 1);
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVSyncPrimOpComplete"), 1u);
    EXPECT_TRUE(Settled(e));
    EXPECT_EQ(e->ui32LockCount, 0u);
    Free(h);
}

// Checks where lock_ycbcr says the three planes are, and that it refuses a non-YUV buffer, a null
// layout and a usage without CPU bits.
TEST_F(Lock, YCbCrPlaneLayouts)
{
    struct Case {
        const char *what;
        int format, w, h;
        size_t cb, cr, ystride, cstride;  // cb and cr as offsets from y
    };
    // For 64x32 luma takes 64 * 32 = 2048 bytes and each chroma plane 32 * 16 = 512, so the second
    // chroma plane starts at 2560; YV12 and ZV_NV21 put Cr first. For 33x17 the stride becomes 48
    // and the height 18: 48 * 18 = 864, then 24 * 9 = 216 more gives 1080.
    const Case cases[] = {
        {"nv12", HAL_PIXEL_FORMAT_NV12, 64, 32, 2048, 2560, 64, 32},
        {"yv12", HAL_PIXEL_FORMAT_YV12, 64, 32, 2560, 2048, 64, 32},
        {"zv_nv21", HAL_PIXEL_FORMAT_ZV_NV21, 64, 32, 2560, 2048, 64, 32},
        {"nv12 odd", HAL_PIXEL_FORMAT_NV12, 33, 17, 864, 1080, 48, 24},
    };
    // Taken before the loop, so that the difference at the end counts just the opens made by this
    // test.
    const int ionOpens = GrSysOpenCount("/dev/ion");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BufferHandle h = Allocate(c.w, c.h, c.format, 0x133);
        ASSERT_NE(h, nullptr);
        YCbCrLayout y = {};
        ASSERT_EQ(base_->lock_ycbcr(base_, h, 0x33, 0, 0, c.w, c.h, &y), 0);
        EXPECT_EQ(y.y, Entry(h)->apvCPUAddr[0]);
        // Compared as distances from y, since the mapping address differs from run to run.
        EXPECT_EQ(static_cast<char *>(y.cb) - static_cast<char *>(y.y), (ptrdiff_t)c.cb);
        EXPECT_EQ(static_cast<char *>(y.cr) - static_cast<char *>(y.y), (ptrdiff_t)c.cr);
        EXPECT_EQ(y.ystride, c.ystride);
        EXPECT_EQ(y.cstride, c.cstride);
        EXPECT_EQ(y.chroma_step, 1u);
        ASSERT_EQ(base_->unlock(base_, h), 0);
        Free(h);
    }
    BufferHandle rgb = Allocate(64, 64, 0x1, 0x133);
    YCbCrLayout y;
    // The layout pointer and the usage are valid here, so the pixel format alone causes the
    // refusal.
    EXPECT_EQ(base_->lock_ycbcr(base_, rgb, 0x33, 0, 0, 0, 0, &y), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_module_lock_ycbcr: Unsupported YUV pixel format (0x1) "
                                 "for lock_ycbcr() function"));
    EXPECT_EQ(base_->lock_ycbcr(base_, rgb, 0x33, 0, 0, 0, 0, nullptr), -22);
    // 0x100 asks for no CPU access, so there would be no address to describe.
    EXPECT_EQ(base_->lock_ycbcr(base_, rgb, 0x100, 0, 0, 0, 0, &y), -22);
    EXPECT_TRUE(
        vlr_stub::logged("gralloc_module_lock_ycbcr: Invalid parameter (for software map)"));
    EXPECT_EQ(Entry(rgb)->ui32LockCount, 0u);
    Free(rgb);
    Rebaseline(GrSysOpenCount("/dev/ion") - ionOpens);  // the YUV flush keeps its own
}

// The last chroma row of an odd-height buffer lies inside its memory.
TEST_F(Lock, OddHeightChromaFits)
{
    // Large enough for page rounding not to hide a short allocation: 4000 * 4001 * 3 / 2 is
    // 24,006,000 bytes, but the planes need 24,012,000, and the missing 6,000 exceed one 4096-byte
    // page.
    const int w = 4000, h = 4001;  // the planes round the height up to 4002
    const int ionOpens = GrSysOpenCount("/dev/ion");
    BufferHandle b = Allocate(w, h, HAL_PIXEL_FORMAT_YV12, 0x133);
    ASSERT_NE(b, nullptr);
    YCbCrLayout y = {};
    ASSERT_EQ(base_->lock_ycbcr(base_, b, 0x33, 0, 0, w, h, &y), 0);
    // 4002 / 2 rows of 4000 / 2 bytes.
    const size_t chroma = 2001 * 2000;
    // YV12 stores Cr before Cb, so the end of Cb is the end of the whole image.
    char *end = static_cast<char *>(y.cb) + chroma;
    EXPECT_LE(end - static_cast<char *>(y.y),
              (ptrdiff_t)vlr_stub::mem_info(Entry(b)->apsMemDesc[0]).size);
    end[-1] = 1;  // beyond the mapping this would fault
    ASSERT_EQ(base_->unlock(base_, b), 0);
    Free(b);
    Rebaseline(GrSysOpenCount("/dev/ion") - ionOpens);
}

// While one thread waits for the GPU inside lock, the mutex is free: another
// registers and locks a second buffer.
TEST_F(Lock, WaitLeavesTheModuleToOthers)
{
    BufferHandle a = Allocate(64, 64, 0x1, 0x133);
    // Not registered yet: registering it is one of the calls that must get through while the other
    // thread waits.
    NativeHandle *b = Foreign(64, 64, 0x1, 0x133);
    ASSERT_NE(b, nullptr);
    MapperEntry *ea = Entry(a);
    // Waits now really block until the primitive is released, which keeps the first lock inside
    // its wait.
    vlr_stub::set_wait_mode(vlr_stub::WaitMode::Block);
    vlr_stub::block_sync(ea->apsSyncPrims[0], true);
    // Starts at a value other than the expected 0, so the check after the join proves that the
    // thread stored its result.
    int locked = 1;
    std::thread waiter([&] {
        void *addr[3] = {};
        locked = base_->lock(base_, a, 0x3, 0, 0, 64, 64, addr);
    });
    // Without this the calls below could run before the other thread reached its wait, and the
    // test would prove nothing.
    vlr_stub::await_waiters(1);
    // Would hang here if the waiting lock still held the module's mutex.
    ASSERT_EQ(base_->registerBuffer(base_, b), 0);
    void *addr[3] = {};
    EXPECT_EQ(base_->lock(base_, b, 0x30, 0, 0, 64, 64, addr), 0);
    EXPECT_EQ(base_->unlock(base_, b), 0);
    EXPECT_EQ(base_->unregisterBuffer(base_, b), 0);
    // Must come before join, or the waiter would never return.
    vlr_stub::block_sync(ea->apsSyncPrims[0], false);  // the GPU finishes
    waiter.join();
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(base_->unlock(base_, a), 0);
    Free(a);
    gt::DeleteHandle(b);
}

// A buffer unregistered while a lock waits on it stays alive until the wait
// is over; the lock then fails and the free goes ahead.
TEST_F(Lock, EntryIsPinnedWhileWaiting)
{
    NativeHandle *h = Foreign(64, 64, 0x1, 0x133);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(base_->registerBuffer(base_, h), 0);
    MapperEntry *e = Entry(h);
    vlr_stub::set_wait_mode(vlr_stub::WaitMode::Block);
    vlr_stub::block_sync(e->apsSyncPrims[0], true);
    // Starts at 0, so only the -22 returned by the lock can satisfy the check below.
    int locked = 0;
    std::thread waiter([&] {
        void *addr[3] = {};
        locked = base_->lock(base_, h, 0x3, 0, 0, 64, 64, addr);
    });
    vlr_stub::await_waiters(1);
    // Succeeds at once; the entry leaves the registered set while its memory is kept for the
    // waiter.
    ASSERT_EQ(base_->unregisterBuffer(base_, h), 0);
    EXPECT_EQ(vlr_stub::deferred_pending(), 1u);
    EXPECT_EQ(vlr_stub::run_deferred(), 0u);  // pinned by the waiting lock
    // The lock wakes, sees that the entry was unregistered meanwhile, drops its pin and returns
    // -22.
    vlr_stub::block_sync(e->apsSyncPrims[0], false);
    waiter.join();
    EXPECT_EQ(locked, -22);
    EXPECT_TRUE(vlr_stub::logged("__lock: Buffer ID=" + std::to_string(IdOf(h)) +
                                 " was unregistered while waiting for the GPU"));
    // With the pin gone, the same deferred free now goes through.
    EXPECT_EQ(vlr_stub::run_deferred(), 1u);
    gt::DeleteHandle(h);
}

// Rows of its own: a semi-planar format whose plane 2 does not exist, and one
// whose plane computation fails once the buffer is locked.
int g_flakyCalls = 0;

// Plane 0 is full size and plane 1 half size in both directions; -EINVAL for plane 2 is how the
// caller learns that chroma is interleaved.
int TwoPlaneParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset)
{
    if (plane > 1)
        return -EINVAL;
    // Worked out before the halving below, so plane 1 starts after the full luma plane: 64 * 64 =
    // 4096. Callers may pass a null offset.
    if (offset)
        *offset = plane ? *w * *h : 0;
    *stride = *w;
    if (plane) {
        *w /= 2, *h /= 2, *stride /= 2, *vstride /= 2;
    }
    return 0;
}

int FlakyParams(int plane, int *w, int *h, int *stride, int *vstride, int *offset)
{
    // Only calls for plane 1 are counted. The first succeeds, which lets the allocation through;
    // the next, from lock_ycbcr, fails after the buffer has been locked.
    if (plane == 1 && ++g_flakyCalls > 1)
        return -EINVAL;
    return TwoPlaneParams(plane, w, h, stride, vstride, offset);
}

// Registers two formats and works on a private copy of the module record, in a child so that the
// added rows and the call counter do not reach other tests.
TEST(LockYCbCrRows, TwoPlanesAndUndo)
{
    gt::ResetStandIns();
    gt::RunFresh([] {
        gt::RegisterFormatsOnce();
        // Initialised by position: 12 is ui32BPP, 0 ui32Usage and 0x3 ui32Flags. The null at the
        // end leaves pfnFlushCache unset.
        static GrallocBufferFormat two = {nullptr, 0x7001, 1, "TWO", 12, 0, 0x3, TwoPlaneParams,
                                          CompressibleAlloc, GenericFree, nullptr};
        static GrallocBufferFormat flaky = {nullptr, 0x7002, 1, "FLAKY", 12, 0, 0x1, FlakyParams,
                                            CompressibleAlloc, GenericFree, nullptr};
        RegisterBufferFormat(&two);
        RegisterBufferFormat(&flaky);
        GrallocModule m = g_sGrallocModuleTemplate;
        CHILD_CHECK(OpenVLRServices(&m) == 0);
        AllocDevice dev = {};
        dev.common.module = &m.base.common;
        const GrallocModuleBase *b = &m.base;

        BufferHandle h = nullptr;
        int stride = 0;
        CHILD_CHECK(gralloc_device_alloc(&dev, 64, 64, 0x7001, 0x133, &h, &stride) == 0);
        YCbCrLayout y = {};
        // An empty rectangle takes no operation, which matters for the completion count checked
        // further down.
        CHILD_CHECK(b->lock_ycbcr(b, h, 0x3, 0, 0, 0, 0, &y) == 0);
        CHILD_CHECK(static_cast<char *>(y.cb) == static_cast<char *>(y.y) + 4096);  // Cb first
        // Cr lies one byte after Cb, so the step is 2, and plane 1's stride of 32 pairs is
        // reported as 64 bytes.
        CHILD_CHECK(static_cast<char *>(y.cr) == static_cast<char *>(y.cb) + 1);
        CHILD_CHECK(y.chroma_step == 2 && y.ystride == 64 && y.cstride == 64);
        CHILD_CHECK(b->unlock(b, h) == 0);
        CHILD_CHECK(gralloc_device_free(&dev, h) == 0);

        CHILD_CHECK(gralloc_device_alloc(&dev, 64, 64, 0x7002, 0x133, &h, &stride) == 0);
        MapperEntry *e = MapperFindRegistered(&m.sPriv, gt::IdOf(h));
        int maps = vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps;
        // Locking works and the plane computation then fails, so lock_ycbcr has to undo a lock it
        // already holds.
        CHILD_CHECK(b->lock_ycbcr(b, h, 0x3, 0, 0, 64, 64, &y) == -22);
        CHILD_CHECK(vlr_stub::logged("gralloc_module_lock_ycbcr: pfnComputeParams for plane 1 failed"));
        // Undone: unlocked, unmapped, the operation completed.
        CHILD_CHECK(e->ui32LockCount == 0);
        CHILD_CHECK(vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps == maps);
        // The undo accounts for this single completion; the earlier lock had an empty rectangle
        // and took nothing.
        CHILD_CHECK(vlr_stub::count_calls("VLRSRVSyncPrimOpComplete") == 1);
        auto s = vlr_stub::server_sync_status(e->apsSyncPrims[1]);
        CHILD_CHECK(s.current_op == s.next_op);
        CHILD_CHECK(b->unlock(b, h) == -22);
        CHILD_CHECK(gralloc_device_free(&dev, h) == 0);
        // Both buffers' queued frees must run before the services they use are closed.
        CHILD_CHECK(vlr_stub::run_deferred() == 2);
        CloseVLRServices(&m);
        CHILD_CHECK(gt::Leaks() == "");
        return 0;
    });
}

}  // namespace
