// Allocation through the device, the private handle, registration, reference
// counts, the deferred free and the buffer parameters for the GPU driver.
#include "support.hpp"

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

namespace {

using gt::AsGralloc;
using gt::BufferTest;
using gt::IdOf;

class Alloc : public BufferTest {};

// Runs each row through the device's alloc and compares the result, the heap masks tried and, on
// success, the handle, its mapper entry and its mappings. Both outcomes end in the same leak
// checks, so a refused request is held to the same standard as one that was allocated and freed.
TEST_F(Alloc, Table)
{
    struct Case {
        const char *what;
        int format, usage, w, h;
        // Mask of the ion heap made to fail with ENOMEM; 0 leaves the heaps working. With mask 4
        // failing, a plain texture is expected to try 4 and then 1, while a CPU buffer that starts
        // on heap 1 gets no second try and answers -12.
        unsigned failing_heap;
        int result;
        std::vector<unsigned> heaps;  // ion heap masks tried, in order
        // Compared just for rows that succeed, so failing rows leave these fields out and
        // aggregate initialisation sets them to zero.
        int hformat, numFds, hw, hh, stride;
        // Expected state of bit 0x80000000 in the handle's usage. It is true in the rows where
        // heap 1 supplied the memory, including the texture that fell back to it.
        bool noncontiguous;
    };
    const int YV12 = HAL_PIXEL_FORMAT_YV12;
    // Strides show the alignment rules: width 100 becomes 128, a multiple of 32, NV12 width 33
    // becomes 48, a multiple of 16, and the blob keeps its 1000. Sizes with both sides below 64
    // grow to 64x64 for the RGB texture, but NV12 keeps 33x17 in its handle.
    const Case cases[] = {
        {"rgba texture becomes bgra", 0x1, 0x100, 64, 64, 0, 0, {4}, 0x5, 3, 64, 64, 64},
        {"32x32 is allocated as 64x64", 0x1, 0x100, 32, 32, 0, 0, {4}, 0x5, 3, 64, 64, 64},
        {"rgba for the cpu stays rgba", 0x1, 0x33, 100, 50, 0, 0, {1}, 0x1, 3, 100, 50, 128, true},
        {"rgbx texture", 0x2, 0x100, 64, 64, 0, 0, {4}, 0x101, 3, 64, 64, 64},
        {"srgb_a texture", 0xC, 0x100, 64, 64, 0, 0, {4}, 0x102, 3, 64, 64, 64},
        {"srgb_x texture", 0xD, 0x100, 64, 64, 0, 0, {4}, 0x103, 3, 64, 64, 64},
        {"bgra frame buffer", 0x5, 0x1300, 640, 480, 0, 0, {4}, 0x5, 3, 640, 480, 640},
        // The row's mask has the render bit, so the frame-buffer check passes.
        {"rgb565 frame buffer", 0x4, 0x1000, 640, 480, 0, 0, {4}, 0x4, 3, 640, 480, 640},
        {"y8 frame buffer", HAL_PIXEL_FORMAT_Y8, 0x1000, 64, 64, 0, -22, {}},
        {"implementation defined, render", 0x22, 0x300, 64, 64, 0, 0, {4}, 0x4, 3, 64, 64, 64},
        {"implementation defined, fb", 0x22, 0x1300, 64, 64, 0, 0, {4}, 0x5, 3, 64, 64, 64},
        {"flexible yuv", 0x23, 0x100, 64, 64, 0, 0, {4}, YV12, 3, 64, 64, 64},
        {"nv12 odd", 0x106, 0x100, 33, 17, 0, 0, {4}, 0x106, 3, 33, 17, 48},
        {"bgra compressed", 0x115, 0x300, 64, 64, 0, 0, {4}, 0x115, 3, 64, 64, 64},
        {"blob", 0x21, 0x3, 1000, 1, 0, 0, {1}, 0x21, 3, 1000, 1, 1000, true},
        {"blob height 2", 0x21, 0x3, 1000, 2, 0, -22, {}},
        {"unknown format", 0x7, 0x100, 64, 64, 0, -22, {}},
        {"unsupported usage", 0x1, 0x104, 64, 64, 0, -22, {}},
        {"zero width", 0x1, 0x100, 0, 64, 0, -22, {}},
        {"negative height", 0x1, 0x100, 64, -1, 0, -22, {}},
        {"width beyond the bound", 0x1, 0x100, INT_MAX, 1, 0, -22, {}},
        // 65536 x 16384 x 4 bytes is 2^32: in 32 bits it would be an empty buffer.
        {"size beyond 32 bits", 0x1, 0x100, 65536, 16384, 0, -12, {}},
        {"heap 4 fails: heap 1", 0x1, 0x100, 64, 64, 4, 0, {4, 1}, 0x5, 3, 64, 64, 64, true},
        {"cpu buffer, heap 1 fails", 0x1, 0x33, 64, 64, 1, -12, {1}},
    };
    const std::string held = vlr_stub::leak_report();  // the module's own services
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The attempt list has to start empty, because the masks collected below are compared with
        // this row's list alone.
        ion_stub::clear();
        if (c.failing_heap)
            ion_stub::fail_heap(c.failing_heap, ENOMEM);
        // Counted before the allocation and compared after the deferred free has run, so the
        // handle's descriptors must be closed by then.
        int fds = gt::OpenFds();
        // Starts as null because failing rows expect it to be null still after the call.
        BufferHandle h = nullptr;
        int stride = -1;
        // An assertion rather than an expectation: with the wrong result, the code below would
        // read a handle that does not exist or skip freeing one that does.
        ASSERT_EQ(dev_->alloc(dev_, c.w, c.h, c.format, c.usage, &h, &stride), c.result);
        std::vector<unsigned> heaps;
        for (auto &t : ion_stub::alloc_attempts())
            heaps.push_back(t.heap_mask);
        EXPECT_EQ(heaps, c.heaps);
        if (c.result == 0) {
            const GrallocBufferHandle *g = AsGralloc(h);
            EXPECT_EQ(g->version, 12);
            EXPECT_EQ(g->iFormat, c.hformat);
            EXPECT_EQ(g->numFds, c.numFds);
            // Descriptors and ints together make 12 words, so the three descriptors leave 9 ints.
            EXPECT_EQ(g->numInts, 12 - c.numFds);
            EXPECT_EQ(g->iWidth, c.hw);
            EXPECT_EQ(g->iHeight, c.hh);
            EXPECT_EQ(stride, c.stride);
            EXPECT_EQ((g->ui32Usage & 0x80000000u) != 0, c.noncontiguous);
            // Apart from the top bit, the usage must be stored exactly as requested.
            EXPECT_EQ(g->ui32Usage & 0x7FFFFFFFu, static_cast<uint32_t>(c.usage));
            // The lookup uses the format stored in the handle, not the requested one. Request 0x23
            // is stored as YV12 and so needs that row's 12 bits per pixel.
            EXPECT_EQ(g->ui32BPP, gralloc_module_getbufferformat(c.hformat)->ui32BPP);
            EXPECT_GE(g->iWriteSyncFd, 0);
            EXPECT_GE(g->iReadSyncFd, 0);
            EXPECT_GE(g->aiFd[0], 0);
            // The three descriptors in numFds are the write sync, the read sync and a single
            // dma-buf, for the YUV formats too; the unused dma-buf slots hold -1.
            EXPECT_EQ(g->aiFd[1], -1);
            EXPECT_EQ(g->aiFd[2], -1);
            MapperEntry *e = Entry(h);
            ASSERT_NE(e, nullptr);
            uint64_t uid = 0;
            ASSERT_EQ(VLRSRVDevmemGetImportUID(e->apsMemDesc[0], &uid), 0);
            // The buffer ID is the import UID of its memory. Any process that imports the same
            // memory can therefore derive the same ID, which ForkedChildSeesTheSameBuffer relies
            // on.
            EXPECT_EQ(IdOf(h), uid);
            // The first two sync prims carry the buffer ID in their names; the third has a fixed
            // name.
            EXPECT_EQ(vlr_stub::sync_name(e->apsSyncPrims[0]), "grllc:WRIT-" + std::to_string(uid));
            EXPECT_EQ(vlr_stub::sync_name(e->apsSyncPrims[1]), "grllc:R-SW-" + std::to_string(uid));
            EXPECT_EQ(vlr_stub::sync_name(e->apsSyncPrims[2]), "graphics hal");
            // Allocation itself counts as one registration and one reference, so the caller does
            // not have to register its own buffer.
            EXPECT_EQ(e->ui32RegisterCount, 1u);
            EXPECT_EQ(e->ui32RefCount, 1u);
            EXPECT_EQ(e->bAllocatedHere, 1);
            // Mappings are expected when the usage shares a bit with 0x61333. For a texture, 0x100
            // & 0x61333 is 0x100, so one device mapping and one CPU mapping must exist as soon as
            // alloc returns.
            int maps = (c.usage & 0x61333) ? 1 : 0;
            EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).device_maps, maps);
            EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps, maps);
            EXPECT_EQ(vlr_stub::deferred_pending(), 0u);
            Free(h);
            EXPECT_EQ(vlr_stub::deferred_pending(), 1u);  // waits for the GPU
            // The stub reports how many deferred frees it finished. The list and leak checks below
            // depend on this call, since the memory is still held while the free is pending.
            EXPECT_EQ(vlr_stub::run_deferred(), 1u);
        } else {
            EXPECT_EQ(h, nullptr);
        }
        // Holds for failing rows as well: a refused request must not leave an entry in the mapper
        // list.
        EXPECT_EQ(priv_->psMapHead, nullptr);
        EXPECT_EQ(vlr_stub::leak_report(), held);
        EXPECT_EQ(ion_stub::live_handles(), 0);
        EXPECT_EQ(hw_stub_live_handles(), 0);
        EXPECT_EQ(gt::OpenFds(), fds);
    }
}

// Covers the refusals that answer -22 with their log messages, then the device-memory flags
// derived from the usage.
TEST_F(Alloc, ArgumentsAndDeviceFlags)
{
    BufferHandle h = nullptr;
    int stride = 0;
    EXPECT_EQ(dev_->alloc(dev_, 64, 64, 1, 0x100, nullptr, &stride), -22);
    EXPECT_EQ(dev_->alloc(dev_, 64, 64, 1, 0x100, &h, nullptr), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_device_alloc: Invalid parameter ("));
    EXPECT_EQ(dev_->alloc(dev_, 64, 64, 1, 0x4, &h, &stride), -22);
    EXPECT_TRUE(vlr_stub::logged(
        "gralloc_device_alloc: Unsupported usage bits (0xP..MFHWR=0x00000004) for allocation"));
    EXPECT_EQ(dev_->alloc(dev_, 64, 64, 0x7, 0x100, &h, &stride), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_device_alloc: Invalid color format (7)"));
    // Y8 is a registered format of valid size, so it is the frame-buffer bit 0x1000 that gets it
    // refused: its usage mask 0x70C00 lacks the render bit 0x200.
    EXPECT_EQ(dev_->alloc(dev_, 64, 64, HAL_PIXEL_FORMAT_Y8, 0x1000, &h, &stride), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_device_alloc: Framebuffer/bypass usage bits are "
                                 "incompatible with non-GPU-renderable pixel format"));

    // Device-memory flags as imported: GPU-written or not, CPU-used or not.
    struct Case {
        int usage;
        uint32_t flags;
    };
    // Against 0x1201 for a plain texture, GPU rendering (0x200) adds 0x2 and CPU reading (0x3)
    // adds 0x900. CPU writing (0x30) adds 0x2 as well, which is why 0x133 gives 0x1B03 and 0x103
    // gives 0x1B01.
    for (const Case &c : {Case{0x100, 0x1201}, Case{0x300, 0x1203}, Case{0x133, 0x1B03},
                          Case{0x103, 0x1B01}}) {
        h = Allocate(64, 64, 0x1, c.usage);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(vlr_stub::mem_info(Entry(h)->apsMemDesc[0]).flags, c.flags) << c.usage;
        Free(h);
    }
}

// A failure at each step after the memory came: nothing is left behind.
TEST_F(Alloc, FailuresLeaveNothing)
{
    struct Case {
        const char *fails;
        // Number of calls that succeed before the failing one. With 1, the export of sync object 0
        // goes through and object 1 fails, so there is a finished step to undo.
        int skip;
        int result;
        const char *message;
    };
    const Case cases[] = {
        {"VLRSRVDevmemGetImportUID", 0, -14, "gralloc_device_alloc: Failed to get MEMDESC UID"},
        {"VLRSRVSyncPrimServerAlloc", 0, -14,
         "gralloc_device_alloc: Failed to allocate server sync prim obj 0"},
        {"VLRSRVSyncPrimServerAlloc", 1, -14,
         "gralloc_device_alloc: Failed to allocate server sync prim obj 1"},
        {"VLRSRVSyncPrimSecureExport", 1, -14,
         "gralloc_device_alloc: Failed to export server sync prim obj 1"},
        {"VLRSRVSyncPrimAlloc", 0, -14, "MapperAddSyncs: Failed to create client sync prim"},
        {"VLRSRVSyncPrimOpCreate", 1, -14,
         "MapperAddSyncs: Failed to create sw read sync prim op cookie"},
        {"VLRSRVMapToDevice", 0, -14, "MapperGetDeviceAddresses: Map device memory failed for ID="},
        {"VLRSRVAcquireCPUMapping", 0, -14,
         "MapperGetCPUAddresses: Failed to acquire CPU mapping for ID="},
    };
    const std::string held = vlr_stub::leak_report();
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fails << " #" << c.skip);
        vlr_stub::clear_log();
        int fds = gt::OpenFds();
        vlr_stub::fail(c.fails, VLR_ERROR_INJECTED, c.skip);
        BufferHandle h = nullptr;
        int stride = 0;
        // Usage 0x133 asks for GPU and CPU access, so the two mapping calls in the last rows are
        // reached.
        EXPECT_EQ(dev_->alloc(dev_, 64, 64, 0x1, 0x133, &h, &stride), c.result);
        EXPECT_TRUE(vlr_stub::logged(c.message));
        // There is no run_deferred() before these checks: a failed allocation has to give back its
        // entry, memory and descriptors before it returns, not through the deferred free.
        EXPECT_EQ(priv_->psMapHead, nullptr);
        EXPECT_EQ(vlr_stub::leak_report(), held);
        EXPECT_EQ(ion_stub::live_handles(), 0);
        EXPECT_EQ(hw_stub_live_handles(), 0);
        EXPECT_EQ(gt::OpenFds(), fds);
    }
}

class Registry : public BufferTest {};

// Many live buffers: lookups by ID find each one's own entry (the first in
// list order) through every growth of the index, also after others left.
TEST_F(Registry, LookupsFindEachOfManyBuffers)
{
    std::vector<BufferHandle> hs;
    // Usage 0x800 shares no bit with 0x61333, the mask Table uses to expect mappings. The test
    // needs many entries, not access to their pixels.
    for (int i = 0; i < 300; i++)
        hs.push_back(Allocate(16, 16, 0x1, 0x800));
    // Frees indices 0, 3, up to 297, which is 100 of the 300 buffers, so the holes are spread over
    // the whole list.
    for (size_t i = 0; i < hs.size(); i += 3) {
        Free(hs[i]);
        hs[i] = nullptr;
    }
    // The pending frees have to finish before the walk, which expects 300 - 100 = 200 entries.
    vlr_stub::run_deferred();
    size_t listed = 0;
    for (MapperEntry *e = priv_->psMapHead; e; e = e->psNext)
        listed++;
    EXPECT_EQ(listed, 200u);
    for (BufferHandle h : hs) {
        if (!h)
            continue;
        // The plain walk is the reference answer: the first entry with this ID that is still
        // registered. The indexed lookup must return that very entry, not merely one with an equal
        // ID.
        MapperEntry *want = nullptr;
        for (MapperEntry *e = priv_->psMapHead; e && !want; e = e->psNext)
            if (e->ui64ID == IdOf(h) && e->ui32RegisterCount)
                want = e;
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(Entry(h), want);
    }
    EXPECT_EQ(MapperSanityCheck(priv_), 0);
    for (BufferHandle h : hs)
        if (h)
            Free(h);
}

// A duplicate that appears after a clean check is still found, as the
// buffer it duplicates gets registered again later.
TEST_F(Registry, SanityCheckAfterACleanOneSeesNewEntries)
{
    BufferHandle a = Allocate(64, 64, 0x1, 0x100);
    BufferHandle b = Allocate(64, 64, 0x1, 0x100);
    EXPECT_EQ(MapperSanityCheck(priv_), 0);
    EXPECT_EQ(MapperSanityCheck(priv_), 0);  // unchanged: nothing to compare again
    // A shallow copy, so it has the same ID, memory descriptor and sync prims as the entry of
    // buffer a.
    MapperEntry copy = *Entry(a);
    copy.psNext = priv_->psMapHead;
    // Linked in by hand, past the mapper's own functions, so the next check must notice a changed
    // list without having been told of it.
    priv_->psMapHead = &copy;
    vlr_stub::clear_log();
    EXPECT_EQ(MapperSanityCheck(priv_), -14);
    EXPECT_TRUE(vlr_stub::logged("Duplicate ID=" + std::to_string(IdOf(a))));
    // The copy is a local variable, so it must leave the list before the buffers are freed and
    // before this function returns.
    priv_->psMapHead = copy.psNext;
    EXPECT_EQ(MapperSanityCheck(priv_), 0);
    Free(a);
    Free(b);
}

// Registering a buffer that is already known raises the counts of its entry instead of adding a
// second one. Its memory must stay until the last registration goes.
TEST_F(Registry, RegisterTwiceUnregisterOnceKeepsTheBuffer)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x133);
    ASSERT_EQ(base_->registerBuffer(base_, h), 0);
    MapperEntry *e = Entry(h);
    ASSERT_NE(e, nullptr);
    // One from the allocation and one from registerBuffer().
    EXPECT_EQ(e->ui32RegisterCount, 2u);
    EXPECT_EQ(e->ui32RefCount, 2u);
    EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).cpu_maps, 1);  // mapped once

    ASSERT_EQ(base_->unregisterBuffer(base_, h), 0);
    ASSERT_EQ(Entry(h), e);
    EXPECT_EQ(e->ui32RegisterCount, 1u);
    EXPECT_EQ(e->ui32RefCount, 1u);
    EXPECT_EQ(vlr_stub::deferred_pending(), 0u);
    void *addr[3] = {};
    // The buffer is still usable after one unregister: the entry kept its CPU mapping, so lock can
    // hand out an address.
    EXPECT_EQ(base_->lock(base_, h, 0x3, 0, 0, 64, 64, addr), 0);
    EXPECT_NE(addr[0], nullptr);
    // Neither unregistering nor freeing a locked buffer is allowed.
    EXPECT_EQ(base_->unregisterBuffer(base_, h), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_unregister_buffer: Cannot unregister a locked buffer"));
    EXPECT_EQ(dev_->free(dev_, h), -14);
    EXPECT_TRUE(vlr_stub::logged("gralloc_device_free: Failed to free locked buffer"));
    // The two refused calls must not have changed the count; otherwise the unlock and the real
    // free below would work on a wrong state.
    EXPECT_EQ(e->ui32RegisterCount, 1u);
    EXPECT_EQ(base_->unlock(base_, h), 0);
    Free(h);
}

TEST_F(Registry, UnregisteringAnUnknownBufferTracesTheStack)
{
    // Foreign() supplies a valid handle that this module has not registered, so validation passes
    // and it is the mapper lookup that fails.
    NativeHandle *h = Foreign(64, 64, 0x1, 0x100);
    ASSERT_NE(h, nullptr);
    vlr_stub::clear_log();
    EXPECT_EQ(base_->unregisterBuffer(base_, h), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_unregister_buffer: Cannot unregister unregistered buffer "
                                 "(ID=" + std::to_string(IdOf(h)) + ")"));
    EXPECT_TRUE(vlr_stub::logged("Stack trace:  ("));
    EXPECT_TRUE(vlr_stub::logged("End of stack trace"));
    EXPECT_EQ(dev_->free(dev_, h), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_device_free: Cannot find buffer to free"));
    // A refused free leaves the handle with the caller, who still has to delete it.
    gt::DeleteHandle(h);
}

TEST_F(Registry, ForeignHandleIsImportedAndNotFreedHere)
{
    NativeHandle *h = Foreign(64, 64, 0x1, 0x133);
    ASSERT_NE(h, nullptr);
    // Baseline taken after the foreign buffer was made, so that the import alone accounts for the
    // one extra descriptor expected below.
    size_t mems = vlr_stub::live_memdescs();
    ASSERT_EQ(base_->registerBuffer(base_, h), 0);
    MapperEntry *e = Entry(h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->bAllocatedHere, 0);
    EXPECT_EQ(vlr_stub::live_memdescs(), mems + 1);
    // The same flags as a local allocation with usage 0x133 gets: the import derives them from the
    // usage in the handle.
    EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).flags, 0x1B03u);
    // The imported server prims are the exported ones.
    auto status = vlr_stub::server_sync_status(e->apsSyncPrims[0]);
    EXPECT_NE(status.id, 0u);
    // Here the entry exists and is registered, unlike in the test above; it is bAllocatedHere
    // being 0 that makes free refuse it. The registration survives the refusal, so the unregister
    // below still succeeds.
    EXPECT_EQ(dev_->free(dev_, h), -22);
    EXPECT_TRUE(vlr_stub::logged(
        "gralloc_device_free: Cannot free a buffer not allocated by this process"));
    ASSERT_EQ(base_->unregisterBuffer(base_, h), 0);
    // Dropping the last registration of an imported buffer goes through the deferred free as well,
    // so the descriptor count returns to its baseline after this call.
    EXPECT_EQ(vlr_stub::run_deferred(), 1u);
    EXPECT_EQ(vlr_stub::live_memdescs(), mems);
    gt::DeleteHandle(h);  // the handle stays the caller's
}

// Whatever a handle from elsewhere says is checked before it is used.
TEST_F(Registry, HandleValidation)
{
    NativeHandle *good = Foreign(64, 64, 0x1, 0x133);
    ASSERT_NE(good, nullptr);
    auto *g = reinterpret_cast<GrallocBufferHandle *>(good);
    struct Case {
        const char *what;
        std::function<void(GrallocBufferHandle *)> spoil;
        const char *message;
    };
    // Descriptor and int counts are judged in two stages. 3 + 10 = 13 exceeds the 12 words and
    // fails as a header, and so does 2 + 10; 4 + 8 = 12 passes the header check and fails on the
    // descriptors. The usage row expects 0x133 | 0x80 = 0x1b3 with the top bit still set.
    const Case cases[] = {
        {"version", [](GrallocBufferHandle *h) { h->version = 13; }, "Invalid handle header"},
        {"two fds", [](GrallocBufferHandle *h) { h->numFds = 2, h->numInts = 10; },
         "Invalid handle header"},
        {"counts beyond the record", [](GrallocBufferHandle *h) { h->numInts = 10; },
         "Invalid handle header"},
        {"fd count says four", [](GrallocBufferHandle *h) { h->numFds = 4, h->numInts = 8; },
         "Invalid handle descriptors (4 fds)"},
        {"missing sync fd", [](GrallocBufferHandle *h) { h->iReadSyncFd = -1; },
         "Invalid handle descriptors (3 fds)"},
        {"stray dma-buf", [](GrallocBufferHandle *h) { h->aiFd[2] = 0; },
         "Invalid handle descriptors (3 fds)"},
        {"usage", [](GrallocBufferHandle *h) { h->ui32Usage |= 0x80; },
         "Unsupported usage bits (0xP..MFHWR=0x800001b3) set on handle"},  // not contiguous
        {"zero width", [](GrallocBufferHandle *h) { h->iWidth = 0; },
         "Invalid buffer dimensions (0x64)"},
        {"negative height", [](GrallocBufferHandle *h) { h->iHeight = -64; },
         "Invalid buffer dimensions (64x-64)"},
        {"huge width", [](GrallocBufferHandle *h) { h->iWidth = 0x10000001; },
         "Invalid buffer dimensions"},
        {"unknown format", [](GrallocBufferHandle *h) { h->iFormat = 7; },
         "Invalid color format (7)"},
        {"unknown extended format", [](GrallocBufferHandle *h) { h->iFormat = 0x1FF; },
         "Invalid color format (511)"},
        {"bits per pixel", [](GrallocBufferHandle *h) { h->ui32BPP = 16; },
         "Bits per pixel 16 do not match format RGBA_8888"},
    };
    const GrallocBufferHandle saved = *g;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vlr_stub::clear_log();
        c.spoil(g);
        void *addr[3];
        EXPECT_EQ(base_->registerBuffer(base_, good), -22);
        EXPECT_EQ(base_->unregisterBuffer(base_, good), -22);
        EXPECT_EQ(base_->lock(base_, good, 0x3, 0, 0, 1, 1, addr), -22);
        EXPECT_EQ(base_->unlock(base_, good), -22);
        EXPECT_EQ(module_.pfnIncRef(&module_, good), -22);
        EXPECT_EQ(dev_->free(dev_, good), -22);
        EXPECT_TRUE(vlr_stub::logged(std::string("gralloc_validate_handle: ") + c.message));
        EXPECT_EQ(priv_->psMapHead, nullptr);
        *g = saved;
    }
    vlr_stub::clear_log();
    EXPECT_EQ(base_->registerBuffer(base_, nullptr), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_validate_handle: Invalid handle"));
    EXPECT_EQ(base_->registerBuffer(nullptr, good), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_register_buffer: Invalid parameter ("));
    // The restored handle registers without trouble, which shows that the refusals came from the
    // spoiled fields and not from the handle itself.
    ASSERT_EQ(base_->registerBuffer(base_, good), 0);
    ASSERT_EQ(base_->unregisterBuffer(base_, good), 0);
    gt::DeleteHandle(good);
}

TEST_F(Registry, ImportFailuresLeaveNothing)
{
    struct Case {
        const char *fails;  // null: the handle claims more than its memory
        int skip;
        const char *message;
    };
    const Case cases[] = {
        {"VLRSRVSyncPrimSecureImport", 0,
         "MapperImportAndAdd: VLRSRVSyncPrimSecureImport() failed for sync obj 0"},
        {"VLRSRVSyncPrimSecureImport", 1,
         "MapperImportAndAdd: VLRSRVSyncPrimSecureImport() failed for sync obj 1"},
        {"VLRSRVSyncPrimOpCreate", 0, "MapperAddSyncs: Failed to create write sync prim op cookie"},
        {"VLRSRVDmaBufImportDevMem", 0, "MapperImportAndAdd: VLRSRVDmaBufImportDevMem() failed"},
        {"VLRSRVMapToDevice", 0, "MapperGetDeviceAddresses: Map device memory failed"},
        {"VLRSRVAcquireCPUMapping", 0, "MapperGetCPUAddresses: Failed to acquire CPU mapping"},
        {nullptr, 0, "MapperImportAndAdd: Buffer memory too small for its handle"},
    };
    NativeHandle *h = Foreign(64, 64, 0x1, 0x133);  // 16384 bytes
    ASSERT_NE(h, nullptr);
    auto *g = reinterpret_cast<GrallocBufferHandle *>(h);
    // Taken after the foreign buffer exists, so its own resources belong to the baseline and just
    // the leftovers of a failed import would show.
    const std::string held = vlr_stub::leak_report();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fails ? c.fails : "too small");
        vlr_stub::clear_log();
        int fds = gt::OpenFds();
        // The row without a call to fail raises the height to 128 instead: 64 x 128 x 4 = 32768
        // bytes claimed against 16384 in the dma-buf.
        if (c.fails)
            vlr_stub::fail(c.fails, VLR_ERROR_INJECTED, c.skip);
        else
            g->iHeight = 128;
        EXPECT_EQ(base_->registerBuffer(base_, h), -14);
        EXPECT_TRUE(vlr_stub::logged(c.message));
        // strcmp() is nonzero for a difference, so this picks the rows that fail neither in
        // mapping step, where no import message is expected. Testing c.fails first keeps the null
        // row out of strcmp().
        if (c.fails && strcmp(c.fails, "VLRSRVMapToDevice") && strcmp(c.fails, "VLRSRVAcquireCPUMapping")) {
            EXPECT_TRUE(vlr_stub::logged("gralloc_register_buffer: Failed to import buffer into "
                                         "mapper (ID=" + std::to_string(IdOf(h)) + ")"));
        }
        // The handle is shared by the rows, so its height must fit the memory again before the
        // next one.
        g->iHeight = 64;
        EXPECT_EQ(priv_->psMapHead, nullptr);
        EXPECT_EQ(vlr_stub::leak_report(), held);
        EXPECT_EQ(gt::OpenFds(), fds);
    }
    gt::DeleteHandle(h);
}

// Register, decref to zero: the free waits for the test. A callback that meets
// a positive count answers 25, and after the count falls again the retry succeeds.
TEST_F(Registry, DeferredFreeRetriesWhileReferenced)
{
    NativeHandle *h = Foreign(64, 64, 0x1, 0x133);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(base_->registerBuffer(base_, h), 0);
    MapperEntry *e = Entry(h);
    // Fetched now because the entry is gone after the final run_deferred(); the stub is then asked
    // about this descriptor and reports size 0.
    VLR_MEMDESC *mem = e->apsMemDesc[0];
    EXPECT_EQ(module_.pfnDecRef(&module_, h), 0);
    EXPECT_EQ(vlr_stub::deferred_pending(), 1u);
    EXPECT_EQ(vlr_stub::mem_info(mem).cpu_maps, 0);   // given up at zero
    EXPECT_EQ(vlr_stub::mem_info(mem).device_maps, 1);  // kept for the GPU

    EXPECT_EQ(module_.pfnIncRef(&module_, h), 0);  // the registered entry, at zero
    EXPECT_EQ(e->ui32RefCount, 1u);
    EXPECT_EQ(vlr_stub::mem_info(mem).cpu_maps, 1);
    EXPECT_EQ(vlr_stub::run_deferred(), 0u);  // answered 25
    // The callback that met a positive count leaves its request queued, so the retry needs no new
    // one.
    EXPECT_EQ(vlr_stub::deferred_pending(), 1u);
    EXPECT_EQ(Entry(h), e);

    EXPECT_EQ(module_.pfnDecRef(&module_, h), 0);
    EXPECT_EQ(vlr_stub::deferred_pending(), 1u);  // still the one free
    EXPECT_EQ(vlr_stub::mem_info(mem).cpu_maps, 0);
    EXPECT_EQ(vlr_stub::run_deferred(), 1u);
    EXPECT_EQ(priv_->psMapHead, nullptr);
    EXPECT_EQ(vlr_stub::mem_info(mem).size, 0u);  // freed
    gt::DeleteHandle(h);
}

// The services run the callback on a thread of their own while references
// come and go: it reads the counts under the mutex, as everyone else writes
// them (the ThreadSanitizer run checks the ordering).
TEST_F(Registry, DeferredFreeCallbackOnAnotherThread)
{
    NativeHandle *h = Foreign(64, 64, 0x1, 0x100);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(base_->registerBuffer(base_, h), 0);
    ASSERT_EQ(module_.pfnDecRef(&module_, h), 0);  // the free is pending
    std::atomic<bool> done{false};
    std::thread refs([&] {
        // Once the free has finished, the entry is gone and pfnIncRef fails. The decrement has to
        // depend on a successful increment, or it would drop a reference this thread does not
        // hold.
        for (int i = 0; i < 200; i++)
            if (module_.pfnIncRef(&module_, h) == 0)
                module_.pfnDecRef(&module_, h);
        done = true;
    });
    size_t finished = 0;
    while (!finished) {
        // Must be read before run_deferred(). If the thread was already done at this point, the
        // count is zero for the whole call and the free has to finish; reading it afterwards could
        // blame a callback that met a live reference.
        bool last = done;
        finished = vlr_stub::run_deferred();
        if (last) {
            ASSERT_EQ(finished, 1u);  // no reference is left once the thread is done
        }
        std::this_thread::yield();
    }
    // The loop can end while the thread is still calling with h, so it must be joined before the
    // handle is deleted.
    refs.join();
    EXPECT_EQ(priv_->psMapHead, nullptr);
    gt::DeleteHandle(h);
}

TEST_F(Registry, ReferenceCounts)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x100);
    MapperEntry *e = Entry(h);
    EXPECT_EQ(module_.pfnIncRef(&module_, h), 0);
    EXPECT_EQ(module_.pfnIncRef(&module_, h), 0);
    // One reference from the allocation plus two increments. References and registrations are
    // counted separately, so the register count stays at 1.
    EXPECT_EQ(e->ui32RefCount, 3u);
    EXPECT_EQ(e->ui32RegisterCount, 1u);
    EXPECT_EQ(module_.pfnDecRef(&module_, h), 0);
    EXPECT_EQ(module_.pfnDecRef(&module_, h), 0);
    EXPECT_EQ(vlr_stub::deferred_pending(), 0u);

    EXPECT_EQ(module_.pfnIncRef(nullptr, h), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_module_incref: Invalid parameter ("));
    EXPECT_EQ(module_.pfnDecRef(&module_, nullptr), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_module_decref: Invalid handle ("));

    // decref to zero while registered; the unregister then finds zero.
    EXPECT_EQ(module_.pfnDecRef(&module_, h), 0);
    EXPECT_EQ(module_.pfnDecRef(&module_, h), -22);
    EXPECT_TRUE(vlr_stub::logged("gralloc_module_decref: Failed to look up ID=" +
                                 std::to_string(IdOf(h))));
    // A second handle with the same ID, so that the lookup at the end does not depend on what free
    // does with h.
    NativeHandle *keep = gt::CloneHandle(h);
    EXPECT_EQ(dev_->free(dev_, h), -14);
    EXPECT_TRUE(vlr_stub::logged("MapperMemDescDecRef: Tried to decrement reference count below "
                                 "zero. This is a serious problem."));
    // This is the free queued when the count reached zero; the failing dev_->free() did not queue
    // another.
    EXPECT_EQ(vlr_stub::run_deferred(), 1u);
    EXPECT_EQ(module_.pfnIncRef(&module_, keep), -22);  // gone
    gt::DeleteHandle(h);  // the failed free kept the handle
    gt::DeleteHandle(keep);
}

// A forked child imports the inherited handle into a module of its own and
// finds the same buffer, with the same ID and the same pixels.
TEST_F(Registry, ForkedChildSeesTheSameBuffer)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x133);
    void *addr[3] = {};
    ASSERT_EQ(base_->lock(base_, h, 0x30, 0, 0, 64, 64, addr), 0);
    memcpy(addr[0], "parent", 6);
    ASSERT_EQ(base_->unlock(base_, h), 0);
    const uint64_t id = IdOf(h);
    EXPECT_EQ(gt::RunInChild([h, id] {
        // A fresh copy of the template gives the child its own private data, with an empty mapper
        // list, instead of the parent's inherited state.
        GrallocModule child = g_sGrallocModuleTemplate;
        CHILD_CHECK(OpenVLRServices(&child) == 0);
        const GrallocModuleBase *b = &child.base;
        CHILD_CHECK(b->registerBuffer(b, h) == 0);
        MapperEntry *e = MapperFindRegistered(&child.sPriv, id);
        // The child imported the memory, so its entry must say so even though the handle came from
        // the allocating process.
        CHILD_CHECK(e && e->ui64ID == id && !e->bAllocatedHere);
        uint64_t uid = 0;
        CHILD_CHECK(VLRSRVDevmemGetImportUID(e->apsMemDesc[0], &uid) == 0 && uid == id);
        void *a[3] = {};
        CHILD_CHECK(b->lock(b, h, 0x3, 0, 0, 64, 64, a) == 0);
        CHILD_CHECK(memcmp(a[0], "parent", 6) == 0);
        // Six bytes, like "parent", so the parent can check the same span for the child's write.
        memcpy(a[0], "child!", 6);
        CHILD_CHECK(b->unlock(b, h) == 0);
        CHILD_CHECK(b->unregisterBuffer(b, h) == 0);
        // Finishes the free before the services are closed, and lets the next line expect an empty
        // list.
        CHILD_CHECK(vlr_stub::run_deferred() == 1);
        CHILD_CHECK(child.sPriv.psMapHead == nullptr);
        CloseVLRServices(&child);
        return 0;
    }), 0);
    // The parent reads through its own mapping. Finding the child's bytes there proves that both
    // map one buffer, not a private copy made by the fork.
    ASSERT_EQ(base_->lock(base_, h, 0x3, 0, 0, 64, 64, addr), 0);
    EXPECT_EQ(memcmp(addr[0], "child!", 6), 0);
    ASSERT_EQ(base_->unlock(base_, h), 0);
    Free(h);
}

TEST_F(Registry, SanityCheckFindsDuplicates)
{
    BufferHandle h = Allocate(64, 64, 0x1, 0x100);
    MapperEntry *e = Entry(h);
    // A shallow copy repeats the ID, the memory descriptor and all three sync prims, so a single
    // check must report each of them.
    MapperEntry copy = *e;  // a second entry for the same buffer
    copy.psNext = priv_->psMapHead;
    priv_->psMapHead = &copy;
    vlr_stub::clear_log();
    EXPECT_EQ(MapperSanityCheck(priv_), -14);
    // Unlinked right after the check: the copy is a local variable, and the second check and the
    // free need the list as it was.
    priv_->psMapHead = copy.psNext;
    const std::string id = std::to_string(IdOf(h));
    EXPECT_TRUE(vlr_stub::logged("MapperSanityCheck: Duplicate ID=" + id + " detected in mapper list!"));
    EXPECT_TRUE(vlr_stub::logged("MapperSanityCheck: Duplicate hMemDesc detected in mapper list!"));
    for (int k = 0; k < 3; k++)
        EXPECT_TRUE(vlr_stub::logged("MapperSanityCheck: Duplicate pasSyncPrims[" +
                                     std::to_string(k) + "] detected in mapper list!"));
    EXPECT_TRUE(vlr_stub::logged("KVL Graphics HAL state:"));  // the table follows
    EXPECT_EQ(MapperSanityCheck(priv_), 0);
    Free(h);
}

class Params : public BufferTest {};

TEST_F(Params, SingleAndMulti)
{
    BufferHandle h = Allocate(64, 64, 0x195, 0x300);  // BGRA, direct 8x8, twiddled
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AsGralloc(h)->iFormat, 0x195);
    MapperEntry *e = Entry(h);
    int maps = vlr_stub::mem_info(e->apsMemDesc[0]).device_maps;

    GrallocBufferParams single;
    // The fill pattern tells fields the call writes from those it must leave alone: a zero below
    // was stored by the call, while 0xABABABAB was not touched.
    memset(&single, 0xAB, sizeof single);
    ASSERT_EQ(module_.pfnGetBufferParams(&module_, IdOf(h), nullptr, &single), 0);
    for (uint32_t w : single.aui32Driver)
        EXPECT_EQ(w, 0xABABABABu);  // the driver's words are left alone
    EXPECT_EQ(single.ui32Driver44, 0xABABABABu);
    // Format 0x195 holds the compression mode in bits 4 to 6 and the layout in bit 7: 0x90 is mode
    // 1 with layout 1.
    EXPECT_EQ(single.ui32MemLayout, 1u);
    EXPECT_EQ(single.ui32Compression, 1u);
    EXPECT_EQ(single.psWriteSync, e->apsSyncPrims[0]);
    for (uint32_t w : single.aui32Zero28)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(single.ui32Zero48, 0u);
    EXPECT_NE(single.ui64DevAddr, 0u);
    EXPECT_EQ(single.psMemDesc, e->apsMemDesc[0]);
    EXPECT_EQ(single.ui64Size, e->aui64Size[0]);
    // 64 x 64 x 4 is 16384 bytes of pixels, and the compressed form takes two more units of 128:
    // 16384 + 256 = 16640.
    EXPECT_EQ(single.ui64Size, 16640u);  // the compressed size
    EXPECT_EQ(vlr_stub::mem_info(e->apsMemDesc[0]).device_maps, maps);  // given back

    GrallocBufferParamsMulti multi;
    memset(&multi, 0xAB, sizeof multi);
    // One call can fill both records; the call above showed that the multi record may be null.
    ASSERT_EQ(module_.pfnGetBufferParams(&module_, IdOf(h), &multi, &single), 0);
    EXPECT_EQ(multi.ui32MemLayout, 1u);
    EXPECT_EQ(multi.ui32Compression, 1u);
    EXPECT_EQ(multi.aui64DevAddr[0], single.ui64DevAddr);
    EXPECT_EQ(multi.apsMemDesc[0], e->apsMemDesc[0]);
    EXPECT_EQ(multi.aui64Size[0], 16640u);
    // The buffer has one memory, so the remaining slots must be cleared over the 0xAB fill instead
    // of being left as they were.
    for (int i = 1; i < 3; i++) {
        EXPECT_EQ(multi.aui64DevAddr[i], 0u);
        EXPECT_EQ(multi.apsMemDesc[i], nullptr);
        EXPECT_EQ(multi.aui64Size[i], 0u);
    }

    void *cpu = nullptr;
    ASSERT_EQ(module_.pfnGetBufferCPUAddress(&module_, IdOf(h), &cpu), 0);
    EXPECT_EQ(cpu, e->apvCPUAddr[0]);

    vlr_stub::clear_log();
    EXPECT_EQ(module_.pfnGetBufferParams(&module_, 12345, nullptr, &single), -22);
    EXPECT_TRUE(vlr_stub::logged(
        "gralloc_module_get_buffer_params: Cannot map buffer ID=12345 before register"));
    EXPECT_EQ(module_.pfnGetBufferCPUAddress(&module_, 12345, &cpu), -22);
    EXPECT_TRUE(vlr_stub::logged(
        "gralloc_module_get_buffer_cpu_address: Cannot map buffer ID=12345 before register"));
    // A null multi record alone was accepted above; with the single one null as well, the call is
    // refused.
    EXPECT_EQ(module_.pfnGetBufferParams(&module_, IdOf(h), nullptr, nullptr), -22);
    // The device address is obtained by mapping during the call, so a failing map makes the query
    // fail even for a buffer that is already mapped.
    vlr_stub::fail("VLRSRVMapToDevice");
    EXPECT_EQ(module_.pfnGetBufferParams(&module_, IdOf(h), nullptr, &single), -14);
    EXPECT_TRUE(vlr_stub::logged(
        "gralloc_module_get_buffer_params: Failed to get device addresses for buffer ID="));
    Free(h);
}

}  // namespace
