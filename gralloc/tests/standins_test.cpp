// The stand-ins behave as the module relies on: these are what the other
// tests observe through.
#include "support.hpp"

#include <cstring>
#include <fcntl.h>
#include <thread>

namespace {

using gt::RunInChild;

class StandIns : public ::testing::Test {
protected:
    // Tests that call vlr_stub::reset() must store a new connection here, because TearDown
    // disconnects whatever this holds.
    VLR_CONNECTION *conn_ = nullptr;
    VLR_DEV_DATA dev_ = {};
    int fds_ = 0;

    void SetUp() override
    {
        gt::ResetStandIns();
        // Counted before the connect, so a descriptor the connection opened and kept would show up
        // in TearDown. OpenFds also counts the directory it reads, but does so both times, so the
        // two counts stay comparable.
        fds_ = gt::OpenFds();
        ASSERT_EQ(VLRSRVConnect(&conn_, 0), 0);
        ASSERT_EQ(VLRSRVAcquireDeviceData(conn_, 0, &dev_, 10), 0);
    }
    void TearDown() override
    {
        // The connection goes first so that it is not itself held during the leak check; the final
        // reset comes last because it would wipe the evidence.
        EXPECT_EQ(VLRSRVDisconnect(conn_), 0);
        EXPECT_EQ(gt::Leaks(), "");
        EXPECT_EQ(gt::OpenFds(), fds_);
        gt::ResetStandIns();
    }

    // An ion buffer of `len` bytes as a shared descriptor.
    int IonBuffer(int ion, uint32_t len)
    {
        IonAllocData a = {len, 4096, 4, 0, 0};
        EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_ALLOC, &a), 0);
        // The allocation fills in a.handle, which the share and free calls then name.
        IonFdData s = {a.handle, -1};
        EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_SHARE, &s), 0);
        IonHandleData f = {a.handle};
        // Dropping the handle leaves the returned descriptor as the only hold on the memory, so
        // the caller must close it.
        EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_FREE, &f), 0);
        return s.fd;
    }
};

TEST_F(StandIns, IonDevice)
{
    int ion = ion_stub_open(O_RDWR);
    ASSERT_GE(ion, 0);
    int buf = IonBuffer(ion, 8192);
    EXPECT_EQ(ion_stub::live_handles(), 0);  // the shared descriptor holds the memory
    IonFdData sync = {0, buf};
    EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_SYNC, &sync), 0);
    // The ion device's own descriptor is open and valid, but no buffer stands behind it.
    IonFdData bogus = {0, ion};
    EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_SYNC, &bogus), -1);  // not an ion buffer
    EXPECT_EQ(errno, EINVAL);
    // The refused sync is logged too, so the log shows attempts and not just successes.
    EXPECT_EQ(ion_stub::sync_log(), (std::vector<int>{buf, ion}));

    // The injected failure hits a request whose mask merely includes 4: the mask 4 | 1 fails as a
    // whole and does not fall back to the other bit.
    ion_stub::fail_heap(4, ENOMEM, 1);
    IonAllocData a = {4096, 4096, 4 | 1, 0, 0};
    EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_ALLOC, &a), -1);
    EXPECT_EQ(errno, ENOMEM);
    a.heap_mask = 4;
    EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_ALLOC, &a), 0);  // failed once only
    // The handle just allocated is still live, so it must be reported; the free below clears it,
    // and a second free of the same handle is refused.
    EXPECT_NE(ion_stub::leak_report(), "");
    IonHandleData f = {a.handle};
    EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_FREE, &f), 0);
    EXPECT_EQ(ion_stub_ioctl(ion, ION_IOC_FREE, &f), -1);
    IonAllocData none = {4096, 4096, 4, 0, 0};
    EXPECT_EQ(ion_stub_ioctl(buf, ION_IOC_ALLOC, &none), -1);  // not the device
    EXPECT_EQ(errno, ENOTTY);
    close(buf);
    close(ion);
}

TEST_F(StandIns, DeviceMemoryAndMappings)
{
    int ion = ion_stub_open(O_RDWR);
    int buf = IonBuffer(ion, 4096);
    VLR_MEMDESC *mem = nullptr;
    uint64_t size = 0, uid = 0, uid2 = 0, dev = 0, dev2 = 0;
    ASSERT_EQ(VLRSRVDmaBufImportDevMem(&dev_, buf, 0x1203, &mem, &size), 0);
    EXPECT_EQ(size, 4096u);
    ASSERT_EQ(VLRSRVDevmemGetImportUID(mem, &uid), 0);

    // A second import of the same descriptor gives a separate memdesc that is freed on its own,
    // leaving the first usable.
    VLR_MEMDESC *again = nullptr;
    ASSERT_EQ(VLRSRVDmaBufImportDevMem(&dev_, buf, 0x1203, &again, &size), 0);
    ASSERT_EQ(VLRSRVDevmemGetImportUID(again, &uid2), 0);
    EXPECT_EQ(uid, uid2);  // the same memory has one ID
    EXPECT_EQ(VLRSRVFreeDeviceMem(again), 0);

    VLR_DEVMEM_CONTEXT *ctx = nullptr;
    VLR_DEVMEM_HEAP *heap = nullptr;
    ASSERT_EQ(VLRSRVCreateDeviceMemContext(&dev_, &ctx), 0);
    EXPECT_EQ(VLRSRVFindHeapByName(ctx, "Secure", &heap), VLR_ERROR_NOT_FOUND);
    ASSERT_EQ(VLRSRVFindHeapByName(ctx, "General", &heap), 0);
    // Acquire only adds a reference to an existing device mapping, so it is refused until
    // VLRSRVMapToDevice has made one.
    EXPECT_EQ(VLRSRVAcquireDeviceMapping(mem, &dev), VLR_ERROR_INVALID_PARAMS);  // not mapped
    ASSERT_EQ(VLRSRVMapToDevice(mem, heap, &dev), 0);
    EXPECT_EQ(VLRSRVMapToDevice(mem, heap, &dev2), VLR_ERROR_ALREADY_MAPPED);
    ASSERT_EQ(VLRSRVAcquireDeviceMapping(mem, &dev2), 0);
    EXPECT_EQ(dev, dev2);
    // One reference from the map and one from the successful acquire; the refused second map added
    // none.
    EXPECT_EQ(vlr_stub::mem_info(mem).device_maps, 2);

    // The CPU mapping is the buffer's memory.
    void *cpu = nullptr;
    ASSERT_EQ(VLRSRVAcquireCPUMapping(mem, &cpu), 0);
    memcpy(cpu, "pixels", 6);
    // Six bytes without a terminator, hence memcmp rather than a string comparison.
    char back[6];
    ASSERT_EQ(pread(buf, back, 6, 0), 6);
    EXPECT_EQ(memcmp(back, "pixels", 6), 0);
    EXPECT_NE(vlr_stub::leak_report().find("1 CPU mapping"), std::string::npos);

    EXPECT_EQ(VLRSRVReleaseCPUMapping(mem), 0);
    // Two releases balance the count of 2; the third has nothing left to drop and is recorded as
    // misuse.
    EXPECT_EQ(VLRSRVReleaseDeviceMapping(mem), 0);
    EXPECT_EQ(VLRSRVReleaseDeviceMapping(mem), 0);
    EXPECT_EQ(VLRSRVReleaseDeviceMapping(mem), VLR_ERROR_INVALID_PARAMS);
    EXPECT_NE(vlr_stub::leak_report().find("not mapped"), std::string::npos);  // misuse shows
    EXPECT_EQ(VLRSRVFreeDeviceMem(mem), 0);
    EXPECT_EQ(VLRSRVFreeDeviceMem(mem), VLR_ERROR_INVALID_PARAMS);  // stale
    EXPECT_EQ(VLRSRVDestroyDeviceMemContext(ctx), 0);
    close(buf);
    close(ion);
    // The misuse provoked above would fail the leak check in TearDown, so it is wiped here, and
    // the new connection gives TearDown something to disconnect.
    vlr_stub::reset();
    ASSERT_EQ(VLRSRVConnect(&conn_, 0), 0);
}

TEST_F(StandIns, FailureInjectionAndLog)
{
    vlr_stub::clear_calls();
    // Lets 1 call through, then fails the next 2: of calls 0 to 3, 1 and 2 fail while 0 and 3
    // succeed.
    vlr_stub::fail("VLRSRVCreateDeviceMemContext", VLR_ERROR_OUT_OF_MEMORY, 1, 2);
    VLR_DEVMEM_CONTEXT *c[4] = {};
    VLR_ERROR r[4];
    for (int i = 0; i < 4; i++)
        r[i] = VLRSRVCreateDeviceMemContext(&dev_, &c[i]);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], VLR_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(r[2], VLR_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(r[3], 0);
    // Calls that fail by injection are counted as well, but only the two that succeeded leave a
    // context to report and destroy.
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVCreateDeviceMemContext"), 4u);
    EXPECT_STREQ(VLRSRVGetErrorString(r[1]), "VLR_ERROR_OUT_OF_MEMORY");
    EXPECT_NE(vlr_stub::leak_report().find("2 device memory context(s)"), std::string::npos);
    VLRSRVDestroyDeviceMemContext(c[0]);
    VLRSRVDestroyDeviceMemContext(c[3]);

    VLRSRVDebugPrintf(2, "", 0, "%s: value %d", "fn", 7);
    ASSERT_EQ(vlr_stub::log_lines().size(), 1u);
    EXPECT_EQ(vlr_stub::log_lines()[0].text, "fn: value 7");
    EXPECT_EQ(vlr_stub::log_lines()[0].level, 2u);

    VLR_APPHINT_STATE *h = nullptr;
    uint32_t def = 3, out = 0;
    ASSERT_EQ(VLRSRVCreateAppHintState(15, nullptr, &h), 0);
    // With no hint set the answer is false, yet out still receives the default, 3.
    EXPECT_FALSE(VLRSRVGetAppHint(h, "X", VLR_APPHINT_TYPE_UINT32, &def, &out));
    EXPECT_EQ(out, 3u);
    vlr_stub::set_hint("X", 9);
    EXPECT_TRUE(VLRSRVGetAppHint(h, "X", VLR_APPHINT_TYPE_UINT32, &def, &out));
    EXPECT_EQ(out, 9u);
    // An injected failure outranks the hint: "X" is still set to 9, but the caller gets false and
    // the default again.
    vlr_stub::fail("VLRSRVGetAppHint");
    EXPECT_FALSE(VLRSRVGetAppHint(h, "X", VLR_APPHINT_TYPE_UINT32, &def, &out));
    EXPECT_EQ(out, 3u);
    VLRSRVFreeAppHintState(15, h);
}

TEST_F(StandIns, SyncPrimsCookiesAndWaits)
{
    VLR_SYNC_CONTEXT *ctx = nullptr;
    VLR_SYNC_PRIM *prims[3] = {};
    ASSERT_EQ(VLRSRVSyncPrimContextCreate(&dev_, &ctx), 0);
    // The prefix "grllc:WRIT-" is 11 characters and the digits are 21, which makes a name of 32
    // that is refused.
    EXPECT_EQ(VLRSRVSyncPrimServerAlloc(&dev_, &prims[0], "grllc:WRIT-123456789012345678901"),
              VLR_ERROR_INVALID_PARAMS);  // 32 characters
    ASSERT_EQ(VLRSRVSyncPrimServerAlloc(&dev_, &prims[0], "grllc:WRIT-1"), 0);
    ASSERT_EQ(VLRSRVSyncPrimServerAlloc(&dev_, &prims[1], "grllc:R-SW-1"), 0);
    ASSERT_EQ(VLRSRVSyncPrimAlloc(ctx, &prims[2], "graphics hal"), 0);
    EXPECT_TRUE(VLRSRVSyncPrimIsServerSync(prims[0]));
    EXPECT_FALSE(VLRSRVSyncPrimIsServerSync(prims[2]));

    VLR_SYNC_OP_COOKIE *cookie = nullptr;
    ASSERT_EQ(VLRSRVSyncPrimOpCreate(3, prims, &cookie), 0);
    // The last field of the third entry, 5, is the value that prims[2] must hold once the
    // operation completes.
    VLR_SYNC_OP ops[3] = {{3, prims[0], 0, 0}, {1, prims[1], 0, 0}, {2, prims[2], 0, 5}};
    ASSERT_EQ(VLRSRVSyncPrimOpTake(cookie, 3, ops), 0);
    EXPECT_EQ(VLRSRVSyncPrimOpTake(cookie, 3, ops), VLR_ERROR_BUSY);
    // Taking advances next_op at once, while current_op reaches 1 only after
    // VLRSRVSyncPrimOpComplete below.
    EXPECT_EQ(vlr_stub::server_sync_status(prims[0]).next_op, 1u);

    bool ready = false;
    // One blocked prim out of the three is enough to keep the whole cookie from being ready.
    vlr_stub::block_sync(prims[1], true);
    ASSERT_EQ(VLRSRVSyncPrimOpReady(cookie, &ready), 0);
    EXPECT_FALSE(ready);
    // A single scripted answer, given although prims[1] is still blocked; the later ready check
    // depends on the real state again.
    vlr_stub::script_ready({true});
    ASSERT_EQ(VLRSRVSyncPrimOpReady(cookie, &ready), 0);
    EXPECT_TRUE(ready);  // the script answers first

    // A blocked waiter is released when the GPU work is done.
    VLR_EVENT *ev = nullptr;
    ASSERT_EQ(VLRSRVAcquireGlobalEventObject(conn_, &ev), 0);
    // In the mode left by the reset, a wait reports a timeout, so the test thread can call it
    // without a second thread to wake it.
    EXPECT_EQ(VLRSRVEventObjectWait(conn_, ev), VLR_ERROR_TIMEOUT);
    vlr_stub::set_wait_mode(vlr_stub::WaitMode::Block);
    // Starts as a value other than success, so the 0 checked after the join must have come from
    // the waiter.
    VLR_ERROR waited = -1;
    std::thread waiter([&] { waited = VLRSRVEventObjectWait(conn_, ev); });
    // The unblock must not run before the thread is waiting, or the test would no longer show that
    // it wakes a blocked waiter.
    vlr_stub::await_waiters(1);
    vlr_stub::block_sync(prims[1], false);
    waiter.join();
    EXPECT_EQ(waited, 0);
    // The wait that timed out counts along with the one that blocked.
    EXPECT_EQ(vlr_stub::waits(), 2);
    ASSERT_EQ(VLRSRVSyncPrimOpReady(cookie, &ready), 0);
    EXPECT_TRUE(ready);

    ASSERT_EQ(VLRSRVSyncPrimOpComplete(cookie), 0);
    EXPECT_EQ(vlr_stub::server_sync_status(prims[0]).current_op, 1u);
    EXPECT_EQ(vlr_stub::client_sync_value(prims[2]), 5u);
    uint32_t n = 0;
    // Resolve hands back an array that the caller owns and releases with free().
    VLR_SYNC_OP *resolved = nullptr;
    ASSERT_EQ(VLRSRVSyncPrimOpResolve(cookie, &n, &resolved), 0);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(resolved[2].ui32UpdateValue, 5u);
    free(resolved);

    EXPECT_EQ(VLRSRVSyncPrimOpDestroy(cookie), 0);
    EXPECT_EQ(VLRSRVReleaseGlobalEventObject(conn_, ev), 0);
    EXPECT_EQ(VLRSRVSyncPrimFree(prims[0]), VLR_ERROR_INVALID_PARAMS);  // server prims differ
    EXPECT_EQ(VLRSRVSyncPrimServerFree(prims[0]), 0);
    EXPECT_EQ(VLRSRVSyncPrimServerFree(prims[1]), 0);
    EXPECT_EQ(VLRSRVSyncPrimFree(prims[2]), 0);
    EXPECT_EQ(VLRSRVSyncPrimContextDestroy(ctx), 0);
    vlr_stub::reset();  // forget the misuse recorded above
    ASSERT_EQ(VLRSRVConnect(&conn_, 0), 0);
}

// An exported server sync prim is the same primitive in a child that imports it.
TEST_F(StandIns, ServerSyncAcrossProcesses)
{
    VLR_SYNC_PRIM *prim = nullptr;
    int fd = -1;
    ASSERT_EQ(VLRSRVSyncPrimServerAlloc(&dev_, &prim, "grllc:WRIT-7"), 0);
    ASSERT_EQ(VLRSRVSyncPrimSecureExport(prim, &fd), 0);
    // Taken before the fork, so the child has the parent's ID and firmware address to compare with
    // its import.
    vlr_stub::SyncStatus parent = vlr_stub::server_sync_status(prim);
    EXPECT_EQ(RunInChild([&] {
        VLR_SYNC_PRIM *imported = nullptr;
        CHILD_CHECK(VLRSRVSyncPrimSecureImport(conn_, fd, &imported) == 0);
        uint32_t id, fw, cur, next;
        CHILD_CHECK(VLRSRVSyncPrimServerGetStatus(1, &imported, &id, &fw, &cur, &next) == 0);
        CHILD_CHECK(id == parent.id && fw == parent.fw_addr);
        // The child sets the block, then frees its import and exits; the parent can see it
        // afterwards only if the state lives in the shared primitive and not in the child's
        // memory.
        vlr_stub::block_sync(imported, true);
        CHILD_CHECK(VLRSRVSyncPrimServerFree(imported) == 0);
        VLR_SYNC_PRIM *bad = nullptr;
        CHILD_CHECK(VLRSRVSyncPrimSecureImport(conn_, 0, &bad) != 0);
        return 0;
    }), 0);
    VLR_SYNC_OP_COOKIE *cookie = nullptr;
    ASSERT_EQ(VLRSRVSyncPrimOpCreate(1, &prim, &cookie), 0);
    // Starts true so that the false checked below has to be written by the call.
    bool ready = true;
    ASSERT_EQ(VLRSRVSyncPrimOpReady(cookie, &ready), 0);
    EXPECT_FALSE(ready);  // blocked by the child
    // Unblocks through the exported descriptor instead of the prim, showing that both reach the
    // same state.
    vlr_stub::block_sync_fd(fd, false);
    ASSERT_EQ(VLRSRVSyncPrimOpReady(cookie, &ready), 0);
    EXPECT_TRUE(ready);
    EXPECT_EQ(VLRSRVSyncPrimOpDestroy(cookie), 0);
    EXPECT_EQ(VLRSRVSyncPrimServerFree(prim), 0);
    close(fd);
}

TEST_F(StandIns, DeferredFreeRetries)
{
    int ion = ion_stub_open(O_RDWR);
    int buf = IonBuffer(ion, 4096);
    VLR_MEMDESC *mem = nullptr;
    uint64_t size;
    ASSERT_EQ(VLRSRVDmaBufImportDevMem(&dev_, buf, 0, &mem, &size), 0);
    struct Ctx {
        int calls;
        VLR_MEMDESC *mem;
    } ctx = {0, mem};
    // Captures nothing so that it can be passed as a plain function pointer; its state arrives
    // through p. The Ctx lives on this stack frame, so the deferred work has to finish before the
    // test returns.
    auto cb = [](void *p) -> int {
        auto *c = static_cast<Ctx *>(p);
        if (++c->calls == 1)
            return VLR_ERROR_RETRY;
        return VLRSRVFreeDeviceMem(c->mem);
    };
    ASSERT_EQ(VLRSRVDeferredFreeDeviceMem(mem, nullptr, nullptr, 0, cb, &ctx), 0);
    EXPECT_EQ(ctx.calls, 0);  // waits for the test
    EXPECT_NE(vlr_stub::leak_report().find("deferred"), std::string::npos);
    // run_deferred() counts completed frees: the first run gets VLR_ERROR_RETRY, returns 0 and
    // keeps the entry pending; the second frees the memory and returns 1.
    EXPECT_EQ(vlr_stub::run_deferred(), 0u);
    EXPECT_EQ(vlr_stub::deferred_pending(), 1u);
    EXPECT_EQ(vlr_stub::run_deferred(), 1u);
    EXPECT_EQ(ctx.calls, 2);
    EXPECT_EQ(vlr_stub::deferred_pending(), 0u);
    close(buf);
    close(ion);
}

TEST(StandInsPlatform, NativeHandleAndUnwinder)
{
    int before = hw_stub_live_handles();
    NativeHandle *h = native_handle_create(2, 3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->version, 12);
    EXPECT_EQ(h->numFds, 2);
    EXPECT_EQ(h->numInts, 3);
    // Duplicates give the handle descriptors of its own, so closing it leaves descriptor 0 open.
    h->data[0] = dup(0);
    h->data[1] = dup(0);
    EXPECT_EQ(hw_stub_live_handles(), before + 1);
    EXPECT_EQ(native_handle_close(h), 0);
    // Closing releases the descriptors but not the handle record, which stays valid to pass until
    // native_handle_delete(). The error comes back as a negative return value.
    EXPECT_EQ(native_handle_close(h), -EBADF);  // closed already
    EXPECT_EQ(native_handle_delete(h), 0);
    EXPECT_EQ(hw_stub_live_handles(), before);
    EXPECT_EQ(native_handle_create(-1, 0), nullptr);

    backtrace_frame_t frames[4];
    EXPECT_GE(unwind_backtrace(frames, 0, 4), 1);
    unwind_stub_set_failing(1);
    EXPECT_EQ(unwind_backtrace(frames, 0, 4), 0);
    // The switch is process-wide and no fixture resets it after this test, so it must be turned
    // off here.
    unwind_stub_set_failing(0);
}

}  // namespace
