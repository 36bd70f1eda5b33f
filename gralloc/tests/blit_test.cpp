// Transfer-queue blits, the server-sync table, the per-buffer dump and the
// trace-marker events.
#include "support.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using gt::AsGralloc;
using gt::BufferTest;
using gt::IdOf;

class Blit : public BufferTest {
protected:
    // Submissions recorded so far. Tests compare the count before and after a call, which also
    // shows when a refused blit submitted nothing.
    size_t Transfers() { return vlr_stub::transfers().size(); }
};

// Sends one blit per transform between two differently sized RGB buffers and checks the whole
// submission: the source surface, the destination surface, the rotation and the sync operations
// that order the copy against other users of both buffers.
TEST_F(Blit, SubmissionFieldsPerTransform)
{
    BufferHandle src = Allocate(64, 32, 0x1, 0x333);   // RGBA
    BufferHandle dst = Allocate(100, 40, 0x115, 0x300);  // BGRA, direct 8x8: stride 104
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    ASSERT_EQ(AsGralloc(dst)->iFormat, 0x115);
    MapperEntry *s = Entry(src), *d = Entry(dst);
    struct Case {
        int transform;
        uint32_t rotation;
    };
    // Only 3, 4 and 7 yield a rotation code. The other values, among them the plain flips 1 and 2,
    // are still accepted and submitted with rotation 0.
    const Case cases[] = {{0, 0}, {3, 0x20000}, {4, 0x10000}, {7, 0x30000}, {-1, 0}, {1, 0}, {2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.transform);
        // Read afresh on each pass, because every blit raises both counters by one and the
        // expected update values below are relative to them.
        uint32_t sc = s->ui32ClientUpdateCount, dc = d->ui32ClientUpdateCount;
        size_t before = Transfers();
        ASSERT_EQ(module_.pfnBlitHandleToHandle(&module_, src, dst, 50, 30, 10, 5, c.transform, 1), 0);
        // A local copy of the list; the references taken into it below stay valid until the end of
        // this pass.
        auto all = vlr_stub::transfers();
        ASSERT_EQ(all.size(), before + 1);
        const TRZ_TRANSFER &t = all.back();
        EXPECT_EQ(t.ui32Type, 4u);
        EXPECT_EQ(t.ui32Version, 0x01020300u);
        EXPECT_EQ(t.ui32Rotation, c.rotation);
        EXPECT_EQ(t.ui32NumSources, 1u);

        const TRZ_SURFACE &a = t.asSources[0];
        EXPECT_EQ(a.ui32Flags, 0u);
        EXPECT_EQ(a.psMemDesc, s->apsMemDesc[0]);
        EXPECT_EQ(a.psMemDescPlane1, nullptr);
        EXPECT_EQ(a.psMemDescPlane2, nullptr);
        EXPECT_EQ(a.ui32Width, 64u);
        EXPECT_EQ(a.ui32Height, 32u);
        EXPECT_EQ(a.ui32Stride, 64u);
        EXPECT_EQ(a.ui32Format, 30u);
        EXPECT_EQ(a.ui32Word60, 0u);
        // The source rectangle is the whole 64x32 buffer; only the destination can be placed by
        // the caller.
        EXPECT_EQ(a.i32Left, 0);
        EXPECT_EQ(a.i32Top, 0);
        EXPECT_EQ(a.i32Right, 64);
        EXPECT_EQ(a.i32Bottom, 32);
        EXPECT_EQ(a.ui32Compression, 0u);

        const TRZ_SURFACE &b = t.sDest;
        EXPECT_EQ(b.psMemDesc, d->apsMemDesc[0]);
        EXPECT_EQ(b.ui32Width, 100u);
        EXPECT_EQ(b.ui32Height, 40u);
        EXPECT_EQ(b.ui32Stride, 104u);
        EXPECT_EQ(b.ui32Format, 84u);
        // The arguments 50, 30, 10, 5 come out as right, bottom, left and top. The first pair is
        // therefore the far corner and not a size: right is 50, not 10 + 50 = 60.
        EXPECT_EQ(b.i32Left, 10);
        EXPECT_EQ(b.i32Top, 5);
        EXPECT_EQ(b.i32Right, 50);
        EXPECT_EQ(b.i32Bottom, 30);
        EXPECT_EQ(b.ui32Compression, 1u);

        // Flag 1 is a check, 2 an update and 3 both. The source is only read, so its write prim is
        // checked. The destination's write prim is checked and updated, and its CPU-read prim is
        // checked so that readers finish first. Then each buffer's client prim, index 2, is
        // updated to its counter plus one, making 1 + 2 + 2 = 5 operations.
        ASSERT_EQ(t.ui32NumSyncOps, 5u);
        const VLR_SYNC_OP *o = t.asSyncOps;
        EXPECT_EQ(o[0].ui32Flags, 1u);
        EXPECT_EQ(o[0].psSyncPrim, s->apsSyncPrims[0]);
        EXPECT_EQ(o[1].ui32Flags, 3u);
        EXPECT_EQ(o[1].psSyncPrim, d->apsSyncPrims[0]);
        EXPECT_EQ(o[2].ui32Flags, 1u);
        EXPECT_EQ(o[2].psSyncPrim, d->apsSyncPrims[1]);
        EXPECT_EQ(o[3].ui32Flags, 2u);
        EXPECT_EQ(o[3].psSyncPrim, s->apsSyncPrims[2]);
        EXPECT_EQ(o[3].ui32UpdateValue, sc + 1);
        EXPECT_EQ(o[4].ui32Flags, 2u);
        EXPECT_EQ(o[4].psSyncPrim, d->apsSyncPrims[2]);
        EXPECT_EQ(o[4].ui32UpdateValue, dc + 1);
        EXPECT_EQ(s->ui32ClientUpdateCount, sc + 1);
        EXPECT_EQ(d->ui32ClientUpdateCount, dc + 1);
    }
    EXPECT_EQ(vlr_stub::count_calls("TRZCreateTransferContext"), 1u);  // on first use only
    Free(src);
    Free(dst);
}

// Checks that a planar buffer is described as one memory block with plane offsets. YV12 fills in
// two extra planes, NV12 just one because its chroma is interleaved.
TEST_F(Blit, PlanarSurfaces)
{
    struct Case {
        int format;
        uint32_t code;
        bool plane2;
    };
    for (const Case &c : {Case{HAL_PIXEL_FORMAT_YV12, 170, true}, Case{HAL_PIXEL_FORMAT_NV12, 167, false}}) {
        SCOPED_TRACE(c.code);
        BufferHandle src = Allocate(64, 32, c.format, 0x133);
        BufferHandle dst = Allocate(40, 20, c.format, 0x133);
        ASSERT_EQ(module_.pfnBlitHandleToHandle(&module_, src, dst, 40, 20, 0, 0, 0, 1), 0);
        // Copied out of the list, since the Side entries below hold references to its surfaces.
        const TRZ_TRANSFER t = vlr_stub::transfers().back();
        struct Side {
            const TRZ_SURFACE &s;
            MapperEntry *e;
            uint32_t w, h;
        };
        for (const Side &x : {Side{t.asSources[0], Entry(src), 64, 32}, Side{t.sDest, Entry(dst), 40, 20}}) {
            EXPECT_EQ(x.s.ui32Flags, 0x100u);
            EXPECT_EQ(x.s.ui32Format, c.code);
            EXPECT_EQ(x.s.ui32Stride, x.w);
            EXPECT_EQ(x.s.psMemDesc, x.e->apsMemDesc[0]);
            EXPECT_EQ(x.s.psMemDescPlane1, x.e->apsMemDesc[0]);
            // Plane 1 follows the luma and plane 2 follows a quarter-size chroma plane. For 64x32
            // that is 64 * 32 = 2048, then 2048 * 5 / 4 = 2560; for 40x20 it is 800, then 1000.
            EXPECT_EQ(x.s.ui32Plane1Offset, x.w * x.h);
            EXPECT_EQ(x.s.psMemDescPlane2, c.plane2 ? x.e->apsMemDesc[0] : nullptr);
            EXPECT_EQ(x.s.ui32Plane2Offset, c.plane2 ? x.w * x.h * 5 / 4 : 0u);
        }
        Free(src);
        Free(dst);
    }
}

TEST(BlitStamp, OrientationTable)
{
    struct Case {
        int src, dst, transform;
    };
    // Source orientation, destination orientation, expected transform. The order of the pair
    // matters: 0 to 2 gives 3, but 2 to 0 gives 1. The last four rows use values outside 0 to 3,
    // which give the same answers as orientation 0 would: 5 to 2 matches 0 to 2, and 2 to 9
    // matches 2 to 0.
    const Case cases[] = {
        {0, 0, 0}, {2, 2, 0}, {0, 1, 0}, {0, 2, 3},  {0, 3, 3}, {1, 0, 0}, {1, 2, 3},
        {1, 3, 3}, {2, 0, 1}, {2, 1, 1}, {2, 3, 0},  {3, 0, -3}, {3, 1, 1}, {3, 2, 0},
        {5, 2, 3}, {7, 0, 0}, {2, 9, 1}, {-1, 2, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GrallocStampTransform(c.src, c.dst), c.transform) << c.src << " -> " << c.dst;
}

// A stamp is the ID of a mapped buffer, so the source is looked up by ID while its size and format
// come from the caller. The two orientations are turned into a transform by the table tested
// above.
TEST_F(Blit, FromStamp)
{
    BufferHandle stamp = Allocate(64, 32, 0x1, 0x333);
    BufferHandle dst = Allocate(64, 64, 0x1, 0x333);
    size_t before = Transfers();
    // Orientations 0 -> 2 make a 180-degree turn; the copy is asynchronous.
    ASSERT_EQ(module_.pfnBlitFromStamp(&module_, IdOf(stamp), 32, 16, 0x5, 0, dst, 2), 0);
    auto all = vlr_stub::transfers();
    ASSERT_EQ(all.size(), before + 1);
    const TRZ_TRANSFER &t = all.back();
    EXPECT_EQ(t.ui32Rotation, 0x20000u);
    EXPECT_EQ(t.asSources[0].psMemDesc, Entry(stamp)->apsMemDesc[0]);
    EXPECT_EQ(t.asSources[0].ui32Width, 32u);
    EXPECT_EQ(t.asSources[0].ui32Height, 16u);
    EXPECT_EQ(t.asSources[0].ui32Format, 84u);  // the given format, not the stamp's
    EXPECT_EQ(t.sDest.i32Left, 0);
    EXPECT_EQ(t.sDest.i32Top, 0);
    // The rectangle takes the 32x16 passed in and starts at the origin, although the destination
    // itself is 64x64.
    EXPECT_EQ(t.sDest.i32Right, 32);
    EXPECT_EQ(t.sDest.i32Bottom, 16);
    // Each allocation creates two operation cookies, so two buffers account for all four. A blit
    // that waited would have added a fifth.
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVSyncPrimOpCreate"), 4u);  // two buffers, no wait

    // Going to or from orientation 4 reports success but only logs; the unchanged transfer count
    // afterwards shows that nothing was submitted. The log is cleared on each pass so that the
    // first message cannot satisfy the second check.
    for (auto o : {std::pair<int, int>{4, 0}, {0, 4}}) {
        vlr_stub::clear_log();
        EXPECT_EQ(module_.pfnBlitFromStamp(&module_, IdOf(stamp), 32, 16, 0x1, o.first, dst, o.second), 0);
        EXPECT_TRUE(vlr_stub::logged("gralloc_module_blit_from_stamp: Unimplemented (flipped blit)"));
    }
    EXPECT_EQ(Transfers(), before + 1);
    // Each bad argument in turn gives -22 (EINVAL): an ID that maps no buffer, a format that is
    // not accepted, a zero width and a null module. The count at the end covers all four.
    EXPECT_EQ(module_.pfnBlitFromStamp(&module_, 4242, 32, 16, 0x1, 0, dst, 0), -22);
    EXPECT_TRUE(vlr_stub::logged("blit_internal: Cannot find source buffer"));
    EXPECT_EQ(module_.pfnBlitFromStamp(&module_, IdOf(stamp), 32, 16, 0x7, 0, dst, 0), -22);
    EXPECT_EQ(module_.pfnBlitFromStamp(&module_, IdOf(stamp), 0, 16, 0x1, 0, dst, 0), -22);
    EXPECT_EQ(module_.pfnBlitFromStamp(nullptr, IdOf(stamp), 32, 16, 0x1, 0, dst, 0), -22);
    EXPECT_EQ(Transfers(), before + 1);
    Free(stamp);
    Free(dst);
}

// The foreign handle is well formed but was neither allocated nor registered here, so the mapper
// has no entry for it. It is tried on each side, as is a null handle, and it is released with
// DeleteHandle because the device does not own it.
TEST_F(Blit, UnknownBuffersSubmitNothing)
{
    BufferHandle a = Allocate(64, 64, 0x1, 0x333);
    NativeHandle *stranger = Foreign(64, 64, 0x1, 0x333);
    size_t before = Transfers();
    EXPECT_EQ(module_.pfnBlitHandleToHandle(&module_, a, stranger, 64, 64, 0, 0, 0, 1), -22);
    EXPECT_TRUE(vlr_stub::logged("blit_internal: Cannot find destination buffer"));
    EXPECT_EQ(module_.pfnBlitHandleToHandle(&module_, stranger, a, 64, 64, 0, 0, 0, 1), -22);
    EXPECT_TRUE(vlr_stub::logged("blit_internal: Cannot find source buffer"));
    EXPECT_EQ(module_.pfnBlitHandleToHandle(&module_, nullptr, a, 64, 64, 0, 0, 0, 1), -22);
    EXPECT_EQ(module_.pfnBlitHandleToHandle(&module_, a, nullptr, 64, 64, 0, 0, 0, 1), -22);
    EXPECT_EQ(Transfers(), before);
    Free(a);
    gt::DeleteHandle(stranger);
}

// A copy that never ran signals what it raised, on both buffers.
TEST_F(Blit, FailedSubmissionSignalsBothSides)
{
    BufferHandle src = Allocate(64, 64, 0x1, 0x333);
    BufferHandle dst = Allocate(64, 64, 0x1, 0x333);
    MapperEntry *s = Entry(src), *d = Entry(dst);
    struct Case {
        const char *fails;
        const char *message;
    };
    // The order matters. The context is created on first use and then kept, so its creation can
    // only be made to fail while there is none yet. The second case then creates it and fails one
    // step later, at the queue.
    const Case cases[] = {
        {"TRZCreateTransferContext", "GrallocInitTQContext: Failed to create TRZ Transfer Context "
                                     "(VLR_ERROR_INJECTED)"},
        {"TRZQueueTransfer", "blit_internal: Transfer queue function failed (VLR_ERROR_INJECTED)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fails);
        vlr_stub::clear_log();
        vlr_stub::fail(c.fails);
        size_t before = Transfers();
        EXPECT_EQ(module_.pfnBlitHandleToHandle(&module_, src, dst, 64, 64, 0, 0, 0, 0), -22);
        EXPECT_TRUE(vlr_stub::logged(c.message));
        EXPECT_TRUE(vlr_stub::logged("blit_internal: Transfer queue function failed"));
        EXPECT_EQ(Transfers(), before);
        // The counters were raised before the submission failed. The client prims must reach the
        // same values, or a later user of either buffer would wait for a copy that does not exist.
        EXPECT_EQ(vlr_stub::client_sync_value(s->apsSyncPrims[2]), s->ui32ClientUpdateCount);
        EXPECT_EQ(vlr_stub::client_sync_value(d->apsSyncPrims[2]), d->ui32ClientUpdateCount);
        // Rules out an empty pass in which the equalities above merely compared zero with zero.
        EXPECT_NE(d->ui32ClientUpdateCount, 0u);
    }
    // The context is made on the next use.
    EXPECT_EQ(module_.pfnBlitHandleToHandle(&module_, src, dst, 64, 64, 0, 0, 0, 1), 0);
    Free(src);
    Free(dst);
}

// With a last argument of 0 the blit waits for its own copy by taking a further operation on the
// destination. This test covers the wait that completes, the one that times out and the one that
// cannot start.
TEST_F(Blit, SynchronousWaitsForTheCopy)
{
    BufferHandle src = Allocate(64, 64, 0x1, 0x333);
    BufferHandle dst = Allocate(64, 64, 0x1, 0x333);
    MapperEntry *d = Entry(dst);
    uint32_t dc = d->ui32ClientUpdateCount;
    ASSERT_EQ(module_.pfnBlitHandleToHandle(&module_, src, dst, 64, 64, 0, 0, 0, 0), 0);
    auto taken = vlr_stub::taken_ops();
    ASSERT_FALSE(taken.empty());
    // The waiting operation looks like a write: it checks and updates the destination's write
    // prim, so it queues behind the copy, and it updates the client prim.
    const auto &w = taken.back().ops;
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].psSyncPrim, d->apsSyncPrims[0]);
    EXPECT_EQ(w[0].ui32Flags, 3u);
    EXPECT_EQ(w[1].psSyncPrim, d->apsSyncPrims[2]);
    EXPECT_EQ(w[1].ui32Flags, 2u);
    // The copy takes dc + 1 and the wait takes dc + 2, so the two updates of the same prim stay in
    // order.
    EXPECT_EQ(w[1].ui32UpdateValue, dc + 2);  // after the copy's own
    EXPECT_EQ(d->ui32ClientUpdateCount, dc + 2);
    EXPECT_EQ(vlr_stub::client_sync_value(d->apsSyncPrims[2]), dc + 2);  // completed
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVSyncPrimOpDestroy"), 1u);   // its cookie

    // With the write prim blocked the wait cannot succeed. It is bounded: after 50 waits the blit
    // gives up with -14 (EFAULT).
    vlr_stub::block_sync(d->apsSyncPrims[0], true);
    EXPECT_EQ(module_.pfnBlitHandleToHandle(&module_, src, dst, 64, 64, 0, 0, 0, 0), -14);
    EXPECT_EQ(vlr_stub::waits(), 50);
    vlr_stub::block_sync(d->apsSyncPrims[0], false);

    // The wait needs a cookie of its own, so failing to create one fails the blit with -22.
    vlr_stub::fail("VLRSRVSyncPrimOpCreate");
    EXPECT_EQ(module_.pfnBlitHandleToHandle(&module_, src, dst, 64, 64, 0, 0, 0, 0), -22);
    EXPECT_TRUE(vlr_stub::logged("blit_internal: Failed to create sync prim op cookie"));
    Free(src);
    Free(dst);
}

// The destination of a synchronous blit stays alive while the blit waits.
TEST_F(Blit, DestinationPinnedWhileWaiting)
{
    BufferHandle src = Allocate(64, 64, 0x1, 0x333);
    // Registered by hand, so that the unregister below gives up the buffer's registration while
    // the blit is still using it.
    NativeHandle *dst = Foreign(64, 64, 0x1, 0x333);
    ASSERT_EQ(base_->registerBuffer(base_, dst), 0);
    MapperEntry *d = Entry(dst);
    // Makes the waiting thread park until the prim is released, instead of running through its
    // timeout.
    vlr_stub::set_wait_mode(vlr_stub::WaitMode::Block);
    vlr_stub::block_sync(d->apsSyncPrims[0], true);
    // Starts at a value other than success, so the 0 checked after the join must come from the
    // blit.
    int blitted = 1;
    std::thread waiter([&] {
        blitted = module_.pfnBlitHandleToHandle(&module_, src, dst, 64, 64, 0, 0, 0, 0);
    });
    // The blit must already be inside its wait. If the unregister ran first, the destination would
    // no longer be found and the pin would not be tested.
    vlr_stub::await_waiters(1);
    ASSERT_EQ(base_->unregisterBuffer(base_, dst), 0);
    EXPECT_EQ(vlr_stub::run_deferred(), 0u);  // pinned
    vlr_stub::block_sync(d->apsSyncPrims[0], false);
    waiter.join();
    EXPECT_EQ(blitted, 0);
    // With the blit finished its pin is gone, and the release held back above now runs, once.
    EXPECT_EQ(vlr_stub::run_deferred(), 1u);
    Free(src);
    gt::DeleteHandle(dst);
}

class Dump : public BufferTest {
protected:
    // Rebuilds one table row independently of the code under test. One pending operation sets the
    // inner marker and more than one sets the outer as well, mirrored around the two counters:
    // current 1 and next 2 print as "| *0x0001 | 0x0002* |", current 1 and next 3 as "|**0x0001 |
    // 0x0003**|".
    static std::string Row(uint32_t id, const char *type, uint32_t usage, vlr_stub::SyncStatus s)
    {
        char m1 = s.next_op != s.current_op ? '*' : ' ';
        char m2 = s.next_op - s.current_op > 1 ? '*' : ' ';
        char line[160];
        snprintf(line, sizeof line, "%6u | %4s | %#.8x |%c%c%#06x | %#06x%c%c| %#9x\n", id, type,
                 usage, m2, m1, s.current_op, s.next_op, m1, m2, s.fw_addr);
        return line;
    }
    // The ID column stands only on a buffer's first row. It is 11 characters wide, the same as the
    // blank filler used for the rows that follow.
    static std::string Prefix(BufferHandle h)
    {
        char text[32];
        snprintf(text, sizeof text, "  %6llu | ", (unsigned long long)IdOf(h));
        return text;
    }
};

// Compared character for character. An array rather than a pointer, because sizeof is used below
// to size a buffer that fits it exactly.
const char kHeader[] =
    "KVL Graphics HAL state:\n"
    "  Dumping all active server syncprims..\n"
    "      ID | SyncID | Type | 0xP..MFHWR |  CurrOp | NextOp  |    FWAddr\n"
    "  -------+--------+------+------------+---------+---------+----------\n";

// Puts two buffers into known sync states, builds the expected table from the prims' own status,
// and compares it with each way of getting it out: the mapper function, the device's dump hook and
// the log.
TEST_F(Dump, ServerSyncTable)
{
    BufferHandle a = Allocate(64, 64, 0x1, 0x333);  // the older one
    BufferHandle b = Allocate(64, 64, 0x1, 0x133);
    MapperEntry *ea = Entry(a), *eb = Entry(b);
    void *addr[3];
    // a: one read lock completed (its CPU-read prim has moved); b: a write
    // lock still held and a second update of its own behind it.
    ASSERT_EQ(base_->lock(base_, a, 0x3, 0, 0, 64, 64, addr), 0);
    ASSERT_EQ(base_->unlock(base_, a), 0);
    ASSERT_EQ(base_->lock(base_, b, 0x30, 0, 0, 64, 64, addr), 0);
    VLR_SYNC_OP_COOKIE *extra = nullptr;
    ASSERT_EQ(VLRSRVSyncPrimOpCreate(1, eb->apsSyncPrims, &extra), 0);
    // An update without a check. Taken but not completed, it leaves a second operation pending
    // behind the held lock, which gives the difference of 2 checked below.
    VLR_SYNC_OP op = {2, eb->apsSyncPrims[0], 0, 0};
    ASSERT_EQ(VLRSRVSyncPrimOpTake(extra, 1, &op), 0);

    auto sa0 = vlr_stub::server_sync_status(ea->apsSyncPrims[0]);
    auto sa1 = vlr_stub::server_sync_status(ea->apsSyncPrims[1]);
    auto sb0 = vlr_stub::server_sync_status(eb->apsSyncPrims[0]);
    auto sb1 = vlr_stub::server_sync_status(eb->apsSyncPrims[1]);
    EXPECT_EQ(sb0.next_op - sb0.current_op, 2u);
    EXPECT_EQ(sb1.current_op | sb1.next_op, 0u);  // left out of the table
    const uint32_t ua = AsGralloc(a)->ui32Usage, ub = AsGralloc(b)->ui32Usage;
    std::string expected = kHeader;
    expected += Prefix(a) + Row(sa0.id, "WRIT", ua, sa0);
    expected += "         | " + Row(sa1.id, "R-SW", ua, sa1);
    expected += Prefix(b) + Row(sb0.id, "WRIT", ub, sb0);
    EXPECT_NE(expected.find(" |**"), std::string::npos);  // both markers on b's row

    char text[4096];
    // When the text fits, the result is its length without the terminating null.
    EXPECT_EQ(MapperDumpServerSyncPrims(priv_, text, sizeof text), (int)expected.size());
    EXPECT_EQ(std::string(text), expected);
    // Overwritten first, so that text left by the previous call cannot pass for the output of this
    // one.
    memset(text, 'x', sizeof text);
    dev_->dump(dev_, text, sizeof text);
    EXPECT_EQ(std::string(text), expected);

    // Logged line by line.
    vlr_stub::clear_log();
    module_.pfnLogSyncs(&module_);
    std::vector<std::string> lines;
    std::istringstream in(expected);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    auto log = vlr_stub::log_lines();
    // The log was cleared just before, so equal counts also show that nothing but the table is
    // logged.
    ASSERT_EQ(log.size(), lines.size());
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(log[i].text, lines[i]);

    // The per-buffer dump.
    vlr_stub::clear_log();
    ASSERT_EQ(module_.pfnDumpOps0(&module_, IdOf(b)), 0);
    char want[200];
    snprintf(want, sizeof want,
             "gralloc_module_dumpops0: ID=%llu, SyncID=%u, Type=WRIT, NextOp=0x%X, CurrentOp=0x%X, "
             "FWAddr=0x%X",
             (unsigned long long)IdOf(b), sb0.id, sb0.next_op, sb0.current_op, sb0.fw_addr);
    EXPECT_TRUE(vlr_stub::logged(want));
    // This dump reports the CPU-read prim too, even though it is still at zero and the table
    // leaves it out.
    EXPECT_TRUE(vlr_stub::logged(", Type=R-SW, "));
    // An ID with no buffer and a null module give -22, while a failed status query, injected next,
    // gives -14.
    EXPECT_EQ(module_.pfnDumpOps0(&module_, 99), -22);
    EXPECT_EQ(module_.pfnDumpOps0(nullptr, IdOf(b)), -22);
    vlr_stub::fail("VLRSRVSyncPrimServerGetStatus");
    EXPECT_EQ(module_.pfnDumpOps0(&module_, IdOf(b)), -14);
    EXPECT_TRUE(vlr_stub::logged(
        "gralloc_module_dumpops0: VLRSRVSyncPrimServerGetStatus failed (VLR_ERROR_INJECTED)"));

    // A failed status query writes nothing.
    vlr_stub::fail("VLRSRVSyncPrimServerGetStatus");
    strcpy(text, "untouched");
    EXPECT_EQ(MapperDumpServerSyncPrims(priv_, text, sizeof text), 0);
    EXPECT_STREQ(text, "untouched");

    // The extra operation is finished by hand and the lock by its unlock, so nothing is pending on
    // b when it is freed.
    ASSERT_EQ(VLRSRVSyncPrimOpComplete(extra), 0);
    ASSERT_EQ(VLRSRVSyncPrimOpDestroy(extra), 0);
    ASSERT_EQ(base_->unlock(base_, b), 0);
    Free(a);
    Free(b);
}

// No buffer is mapped here, so the whole table is just the header, and its length is known
// exactly.
TEST_F(Dump, CutToTheCallersSize)
{
    char text[64];
    memset(text, 'x', sizeof text);
    // Cut output fills the buffer: 63 characters and the null. The result is then the given size,
    // 64, unlike the plain text length returned when everything fits.
    EXPECT_EQ(MapperDumpServerSyncPrims(priv_, text, sizeof text), 64);
    EXPECT_EQ(std::string(text), std::string(kHeader, 63));
    memset(text, 'x', sizeof text);
    dev_->dump(dev_, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(kHeader, 63));
    // The smallest sizes: one byte holds only the null and returns 1, and a size of zero returns
    // 0.
    EXPECT_EQ(MapperDumpServerSyncPrims(priv_, text, 1), 1);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(MapperDumpServerSyncPrims(priv_, text, 0), 0);
    // Exactly enough for the header and its null, so this is the largest text that still counts as
    // uncut.
    char whole[sizeof kHeader];
    EXPECT_EQ(MapperDumpServerSyncPrims(priv_, whole, sizeof whole), (int)sizeof whole - 1);
    EXPECT_STREQ(whole, kHeader);
}

// Each case is a fresh process: the trace state is process-wide and moves once.
class Trace : public ::testing::Test {
protected:
    static constexpr const char *kMarker = "/sys/kernel/debug/tracing/trace_marker";

    // Runs a module with a few locks under a root of its own; answers the
    // marker file's contents in *out ("-" when there is none).
    static int Run(bool hint, bool file, const std::function<int(const std::string &)> &check)
    {
        // A writable array, because mkdtemp replaces the six X characters in place with a unique
        // name.
        char root[] = "/tmp/gralloc-traceXXXXXX";
        CHILD_CHECK(mkdtemp(root));
        std::string dir = std::string(root) + "/sys/kernel/debug/tracing";
        CHILD_CHECK(system(("mkdir -p " + dir).c_str()) == 0);
        std::string marker = std::string(root) + kMarker;
        if (file)
            std::ofstream(marker).flush();
        // Set before the module is opened, since fixed paths are resolved against the root at the
        // moment they are opened.
        setenv("ZORVI_ROOT", root, 1);
        gt::RegisterFormatsOnce();
        if (hint)
            vlr_stub::set_hint("UsermodeFtrace", 1);
        // A private copy of the template, so the services are opened on this record and closed
        // again at the end.
        GrallocModule m = g_sGrallocModuleTemplate;
        CHILD_CHECK(OpenVLRServices(&m) == 0);
        AllocDevice dev = {};
        dev.common.module = &m.base.common;
        const GrallocModuleBase *b = &m.base;
        BufferHandle h = nullptr;
        int stride;
        CHILD_CHECK(gralloc_device_alloc(&dev, 64, 64, 0x1, 0x333, &h, &stride) == 0);
        void *addr[3];
        // When the marker is missing, these locks make the one failed attempt to open it, before
        // the file is created below.
        for (int i = 0; i < 2; i++) {
            CHILD_CHECK(b->lock(b, h, 0x3, 0, 0, 64, 64, addr) == 0);
            CHILD_CHECK(b->unlock(b, h) == 0);
        }
        if (!file)
            std::ofstream(marker).flush();  // too late: off for good
        CHILD_CHECK(b->lock(b, h, 0x3, 0, 0, 64, 64, addr) == 0);
        CHILD_CHECK(b->unlock(b, h) == 0);
        // Read before the buffer is freed, so the text holds nothing that the cleanup might add.
        std::ifstream in(marker);
        std::stringstream text;
        text << in.rdbuf();
        int rc = check(text.str());
        CHILD_CHECK(gralloc_device_free(&dev, h) == 0);
        // The free leaves one deferred release, which has to run while the services are still
        // open.
        CHILD_CHECK(vlr_stub::run_deferred() == 1);
        CloseVLRServices(&m);
        system(("rm -rf " + std::string(root)).c_str());
        return rc;
    }
};

// The marker file exists here, so the empty text and the zero open count are down to the hint
// alone. The hint is asked for once, although three locks pass through the tracing code.
TEST_F(Trace, OffWithoutTheHint)
{
    gt::ResetStandIns();
    gt::RunFresh([] {
        return Run(false, true, [](const std::string &text) {
            CHILD_CHECK(text.empty());
            CHILD_CHECK(GrSysOpenCount(kMarker) == 0);
            CHILD_CHECK(vlr_stub::count_calls("VLRSRVGetAppHint UsermodeFtrace") == 1);
            return 0;
        });
    });
}

TEST_F(Trace, EventsWithTheHint)
{
    gt::ResetStandIns();
    gt::RunFresh([] {
        return Run(true, true, [](const std::string &text) {
            CHILD_CHECK(GrSysOpenCount(kMarker) == 1);
            CHILD_CHECK(vlr_stub::count_calls("VLRSRVGetAppHint UsermodeFtrace") == 1);
            // Each search below starts from this position. The pieces are written without line
            // breaks and so run together in a plain file, which is why "cnt=3" is directly
            // followed by "nr=0".
            size_t took = text.find("evt=SyncPrimOpCookie mod=grllc desc='took sw read op' cookie=0x");
            CHILD_CHECK(took != std::string::npos);
            CHILD_CHECK(text.find(" cnt=3nr=0 type=server id=", took) != std::string::npos);
            CHILD_CHECK(text.find(" flags=checknr=1 type=server id=", took) != std::string::npos);
            // The third operation is on the client prim, so it is reported by firmware address
            // instead of server ID. The first lock takes it from 0 to 1.
            CHILD_CHECK(text.find(" flags=check/updatenr=2 type=local fw_addr=", took) !=
                        std::string::npos);
            CHILD_CHECK(text.find(" curr=0 update=1evt=SyncPrimOpCookie mod=grllc desc='flush sw op'",
                                  took) != std::string::npos);
            CHILD_CHECK(text.find("desc='completed sw op'", took) != std::string::npos);
            size_t events = 0;
            // Stepping one past each match keeps find from returning the same event again.
            for (size_t at = 0; (at = text.find("evt=", at)) != std::string::npos; at++)
                events++;
            CHILD_CHECK(events == 9);  // three locks: took, flush, completed
            return 0;
        });
    });
}

// The hint is on but the marker appears only before the third lock. The empty text and the single
// open show that the first failure is remembered and not retried.
TEST_F(Trace, OffForGoodWhenTheMarkerIsMissing)
{
    gt::ResetStandIns();
    gt::RunFresh([] {
        return Run(true, false, [](const std::string &text) {
            CHILD_CHECK(text.empty());
            CHILD_CHECK(GrSysOpenCount(kMarker) == 1);  // tried once
            return 0;
        });
    });
}

// Without a root, or with the machine's own "/", no fixed path but the
// command line is real.
TEST(HostRoot, NoRootMeansNoFile)
{
    gt::RunFresh([] {
        // "//" and "/." both resolve to "/", and "relative" is refused for its missing leading
        // slash. The variable is changed only in the child process, so other tests keep their
        // root.
        for (const char *root : {static_cast<const char *>(nullptr), "/", "//", "/.", "relative"}) {
            if (root)
                setenv("ZORVI_ROOT", root, 1);
            else
                unsetenv("ZORVI_ROOT");
            // Cleared on each pass, so an ENOENT left by the previous root cannot satisfy the
            // check.
            errno = 0;
            CHILD_CHECK(GrSysOpen("/etc/hostname", O_RDONLY) == -1 && errno == ENOENT);
            int fd = GrSysOpen("/proc/self/cmdline", O_RDONLY);
            CHILD_CHECK(fd >= 0);
            close(fd);
        }
        return 0;
    });
}

}  // namespace
