// Open, hints, guard, tear-down, process name and stack trace, driven directly.
#include "support.hpp"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

using gt::CallNames;
using gt::ModuleTest;

// sizeof counts the terminator the compiler adds, so one is taken off, while NULs written in the
// literal stay: BIN("a\0") holds 2 characters where a plain std::string would stop after 1. It
// needs a literal or array; with a pointer, sizeof would give the pointer's size.
#define BIN(s) std::string(s, sizeof(s) - 1)

class Hal : public ModuleTest {};

// Pins down that the ID match is exact: a change of case, a trailing space or an empty ID gives
// -22. "fb0" succeeds too but hands back no device.
TEST_F(Hal, OpenIds)
{
    struct Case {
        const char *id;
        int result;
        bool device;
    };
    const Case cases[] = {
        {"gpu0", 0, true}, {"fb0", 0, false}, {"fb1", -22, false},
        {"GPU0", -22, false}, {"gpu0 ", -22, false}, {"", -22, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // A non-null marker that is never dereferenced. With nullptr as the start value, an open
        // that leaves the output alone would look the same as one that writes null to it.
        HwDevice *sentinel = reinterpret_cast<HwDevice *>(0x10);
        HwDevice *dev = sentinel;
        EXPECT_EQ(hal_open(&module_.base.common, c.id, &dev), c.result);
        if (!c.device) {
            EXPECT_EQ(dev, sentinel);
            continue;
        }
        ASSERT_NE(dev, sentinel);
        // The cast relies on the HwDevice part sitting at the very start of AllocDevice, so both
        // pointers share one address.
        auto *a = reinterpret_cast<AllocDevice *>(dev);
        EXPECT_EQ(dev->tag, 0x48574454u);
        EXPECT_EQ(dev->version, 1u);
        EXPECT_EQ(dev->module, &module_.base.common);
        EXPECT_EQ(dev->close, gralloc_device_close);
        EXPECT_EQ(a->alloc, gralloc_device_alloc);
        EXPECT_EQ(a->free, gralloc_device_free);
        EXPECT_EQ(a->dump, gralloc_device_dump);
        for (void *slot : a->reserved_proc)
            EXPECT_EQ(slot, nullptr);
        // Reached only by the "gpu0" row, since rows without a device have already continued.
        // Closing through the function pointer also gives back what the open created.
        EXPECT_EQ(dev->close(dev), 0);
    }
    EXPECT_TRUE(vlr_stub::logged("hal_open: Invalid open ID 'fb1'"));
}

// Uses "fb0" because it reads the hints without producing a device that would have to be closed.
TEST_F(Hal, OpenRereadsHintsEveryTime)
{
    HwDevice *dev = nullptr;
    vlr_stub::set_hint("HintImplementationFormat", HAL_PIXEL_FORMAT_BGRA_8888);
    vlr_stub::set_hint("HintYCbCrFormat", HAL_PIXEL_FORMAT_NV12);
    ASSERT_EQ(hal_open(&module_.base.common, "fb0", &dev), 0);
    EXPECT_EQ(priv_->ui32HintImplementationFormat, 5u);
    EXPECT_EQ(priv_->ui32HintYCbCrFormat, 0x106u);
    // The chooser answers 0x300 with the stored hint, so it gives 5 here and 0x101 after the
    // second open.
    EXPECT_EQ(gralloc_module_getimplementationformat(&module_, 0x300), 5);

    vlr_stub::set_hint("HintImplementationFormat", HAL_PIXEL_FORMAT_BGRX_8888);
    // The second open must overwrite the earlier 0x106 with the default; a hint that was merely
    // skipped when unset would leave the old value behind.
    vlr_stub::clear_hint("HintYCbCrFormat");
    ASSERT_EQ(hal_open(&module_.base.common, "fb0", &dev), 0);
    EXPECT_EQ(priv_->ui32HintImplementationFormat, 0x101u);
    EXPECT_EQ(priv_->ui32HintYCbCrFormat, 0u);  // default when unset
    EXPECT_EQ(gralloc_module_getimplementationformat(&module_, 0x300), 0x101);

    // Two opens give two reads per hint. The chooser calls in between work from the stored value,
    // as a read of their own would raise the count.
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVGetAppHint HintImplementationFormat"), 2u);
    EXPECT_EQ(vlr_stub::count_calls("VLRSRVGetAppHint HintYCbCrFormat"), 2u);
}

// A lock that fails: entry points report it and answer the negated error;
// the format chooser answers 255 without the fallback.
TEST_F(Hal, LockFailure)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // An error-checking mutex reports a relock by its owner, where a normal one would block this
    // single-threaded test forever.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_destroy(&priv_->sMutex);
    pthread_mutex_init(&priv_->sMutex, &attr);
    pthread_mutexattr_destroy(&attr);
    ASSERT_EQ(pthread_mutex_lock(&priv_->sMutex), 0);  // a second lock fails with EDEADLK

    HwDevice *dev = nullptr;
    EXPECT_EQ(hal_open(&module_.base.common, "gpu0", &dev), -EDEADLK);
    EXPECT_EQ(dev, nullptr);
    EXPECT_TRUE(vlr_stub::logged("hal_open: Failed to lock private data"));
    // The chooser returns a format, not an error code, so 255 stands in for failure where hal_open
    // gives -EDEADLK.
    EXPECT_EQ(gralloc_module_getimplementationformat(&module_, 0x300), 255);
    EXPECT_TRUE(vlr_stub::logged(
        "gralloc_module_getimplementationformat: Failed to lock private data"));
    EXPECT_EQ(gralloc_module_getycbcrformat(&module_, 0x100), 255);
    EXPECT_FALSE(vlr_stub::logged("fallback"));
    // While the mutex stays held, further locks from this thread would keep failing with EDEADLK.
    pthread_mutex_unlock(&priv_->sMutex);
}

TEST_F(Hal, TeardownOrderAndStaleMaps)
{
    // A registry that is not empty and a transfer context made by a blit.
    priv_->psMapHead = reinterpret_cast<MapperEntry *>(&module_);
    TRZ_CREATE_INFO info = {priv_->psDevMemContext, 0};
    ASSERT_EQ(TRZCreateTransferContext(&priv_->sDevData, &info, &priv_->psTransferContext), 0);
    // Drops the calls made by set-up and by creating the context, so the list compared below
    // starts with the tear-down.
    vlr_stub::clear_calls();
    CloseVLRServices(&module_);
    // The head was a fake entry that only had to be non-null. It is cleared before other code can
    // follow it as a real MapperEntry.
    priv_->psMapHead = nullptr;
    // Users go before what they use: the transfer context was created from the device memory
    // context and so is destroyed ahead of it, and the connection goes last.
    std::vector<std::string> expected = {
        "TRZDestroyTransferContext", "VLRSRVSyncPrimContextDestroy",
        "VLRSRVReleaseGlobalEventObject", "VLRSRVCacheBatchOpDestroy",
        "VLRSRVDestroyDeviceMemContext", "VLRSRVDisconnect"};
    EXPECT_EQ(CallNames(), expected);
    EXPECT_TRUE(vlr_stub::logged(
        "CloseVLRServices: Stale maps left in cache; probably an application bug"));
    EXPECT_TRUE(vlr_stub::logged(
        "CloseVLRServices: You may see failing kernel assertions after this message"));
    EXPECT_FALSE(GrallocIsInitialised());
    HwDevice *dev = nullptr;
    EXPECT_EQ(hal_open(&module_.base.common, "gpu0", &dev), -25);
}

// Each row lists the calls up to and including the failing one. A failed event object release, for
// example, gives three calls and never reaches VLRSRVCacheBatchOpDestroy. The "ion" row shows one
// call because closing a descriptor is not a services call; it falls between the first and second
// steps.
TEST_F(Hal, TeardownStopsAtFailures)
{
    struct Case {
        const char *fails;  // services call, or "ion" for a descriptor closed behind its back
        const char *message;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"TRZDestroyTransferContext",
         "CloseVLRServices: Failed to destroy TQ transfer context (VLR_ERROR_INJECTED)",
         {"TRZDestroyTransferContext"}},
        {"ion", "CloseVLRServices: Failed to close /dev/ion", {"TRZDestroyTransferContext"}},
        {"VLRSRVReleaseGlobalEventObject",
         "CloseVLRServices: Failed to release event object (VLR_ERROR_INJECTED)",
         {"TRZDestroyTransferContext", "VLRSRVSyncPrimContextDestroy",
          "VLRSRVReleaseGlobalEventObject"}},
        {"VLRSRVDisconnect", "CloseVLRServices: Failed to disconnect services (VLR_ERROR_INJECTED)",
         {"TRZDestroyTransferContext", "VLRSRVSyncPrimContextDestroy",
          "VLRSRVReleaseGlobalEventObject", "VLRSRVCacheBatchOpDestroy",
          "VLRSRVDestroyDeviceMemContext", "VLRSRVDisconnect"}},
    };
    // The fixture has already opened the services, so they are closed before the loop opens them
    // afresh for each row.
    CloseVLRServices(&module_);
    check_clean_ = false;  // a stopped tear-down leaves the rest behind
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fails);
        gt::ResetStandIns();
        // Starts each row from an unused module. priv_ is not fetched again, so it must still
        // point at the private data that OpenVLRServices fills in.
        module_ = g_sGrallocModuleTemplate;
        ASSERT_EQ(OpenVLRServices(&module_), 0);
        TRZ_CREATE_INFO info = {priv_->psDevMemContext, 0};
        ASSERT_EQ(TRZCreateTransferContext(&priv_->sDevData, &info, &priv_->psTransferContext), 0);
        // Closing the descriptor early makes the tear-down's own close fail, provided nothing
        // opens a file in between and is given the same number.
        if (strcmp(c.fails, "ion") == 0)
            close(priv_->iIonFd);
        else
            vlr_stub::fail(c.fails);
        vlr_stub::clear_calls();
        CloseVLRServices(&module_);
        EXPECT_EQ(CallNames(), c.calls);
        EXPECT_TRUE(vlr_stub::logged(c.message));
        // Holds even when the tear-down stopped halfway, which lets the next row open the services
        // again.
        EXPECT_FALSE(GrallocIsInitialised());
        // A stop at the first step leaves the ion descriptor open, so it is closed here. The "ion"
        // row is left out because its descriptor was already closed by hand.
        if (strcmp(c.fails, "ion") != 0 && priv_->iIonFd >= 0)
            close(priv_->iIonFd);
    }
}

// Without services every guarded entry point answers -25 and says so.
TEST(HalGuard, EveryEntryPointBeforeInit)
{
    gt::ResetStandIns();
    gt::RegisterFormatsOnce();
    vlr_stub::fail("VLRSRVConnect");
    GrallocModule m = g_sGrallocModuleTemplate;
    ASSERT_EQ(OpenVLRServices(&m), -14);
    ASSERT_FALSE(GrallocIsInitialised());

    const GrallocModuleBase *b = &m.base;
    // A zeroed device and null handles are enough, because the guard has to answer before the
    // arguments are looked at.
    AllocDevice dev = {};
    BufferHandle h = nullptr;
    HwDevice *out = nullptr;
    int stride = 0;
    void *addr[3] = {};
    YCbCrLayout ycbcr;
    // The name doubles as the expected log prefix. std::function lets entry points with different
    // signatures share one table; the lambdas capture by reference, so the locals above must
    // outlive the loop.
    struct Case {
        const char *name;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"hal_open", [&] { return hal_open(&b->common, "gpu0", &out); }},
        {"gralloc_setup", [&] { return gralloc_setup(&b->common, &out); }},
        {"gralloc_device_alloc",
         [&] { return gralloc_device_alloc(&dev, 1, 1, 1, 0x100, &h, &stride); }},
        {"gralloc_device_free", [&] { return gralloc_device_free(&dev, h); }},
        {"gralloc_register_buffer", [&] { return gralloc_register_buffer(b, h); }},
        {"gralloc_unregister_buffer", [&] { return gralloc_unregister_buffer(b, h); }},
        {"gralloc_module_lock", [&] { return gralloc_module_lock(b, h, 0x33, 0, 0, 1, 1, addr); }},
        {"gralloc_module_unlock", [&] { return gralloc_module_unlock(b, h); }},
        {"gralloc_module_lock_ycbcr",
         [&] { return gralloc_module_lock_ycbcr(b, h, 0x33, 0, 0, 1, 1, &ycbcr); }},
        {"gralloc_module_blit_handle_to_handle",
         [&] { return gralloc_module_blit_handle_to_handle(&m, h, h, 1, 1, 0, 0, 0, 0); }},
        {"gralloc_module_blit_from_stamp",
         [&] { return gralloc_module_blit_from_stamp(&m, 1, 1, 1, 1, 0, h, 0); }},
        {"gralloc_module_get_buffer_params",
         [&] { return gralloc_module_get_buffer_params(&m, 1, nullptr, nullptr); }},
        {"gralloc_module_get_buffer_cpu_address",
         [&] { return gralloc_module_get_buffer_cpu_address(&m, 1, addr); }},
        {"gralloc_module_dumpops0", [&] { return gralloc_module_dumpops0(&m, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message logged for an earlier row would still be in the log when the
        // next one is checked.
        vlr_stub::clear_log();
        EXPECT_EQ(c.call(), -25);
        EXPECT_TRUE(vlr_stub::logged(std::string(c.name) + ": Graphics HAL not initialized"));
    }
    vlr_stub::clear_log();
    char text[8] = "x";
    // These two are held to silence instead of an error: the text buffer keeps its "x" and nothing
    // is logged.
    gralloc_device_dump(&dev, text, sizeof text);
    LogSyncs(&m);
    EXPECT_STREQ(text, "x");
    EXPECT_TRUE(vlr_stub::log_lines().empty());
    EXPECT_EQ(gt::Leaks(), "");
}

// The process name decides the privileged flag; each case is a fresh process,
// since both are cached.
TEST(HalProcessName, NameAndPrivilegedFlag)
{
    struct Case {
        std::string cmdline;  // "-" for no file
        const char *name;
        bool privileged;
    };
    // The name ends at the first NUL and starts after the last slash before it. The third row
    // gives "app_process", not "y", because the slash in "com.x/y" lies beyond that NUL. The
    // privileged match covers the whole name, so "surfaceflinger2" fails it, and "dir/" gives an
    // empty name, not null.
    const Case cases[] = {
        {BIN("/system/bin/surfaceflinger\0"), "surfaceflinger", true},
        {BIN("system_server\0--flag\0"), "system_server", true},
        {BIN("/system/bin/app_process\0com.x/y\0"), "app_process", false},
        {"surfaceflinger2", "surfaceflinger2", false},
        {"dir/", "", false},
        {"-", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "no file");
        gt::ResetStandIns();
        gt::RunFresh([&c] {
            // mkdtemp replaces the X characters in place, so this must be a writable array and not
            // a pointer to a literal.
            char root[] = "/tmp/gralloc-rootXXXXXX";
            CHILD_CHECK(mkdtemp(root));
            std::string dir = std::string(root) + "/proc/self";
            CHILD_CHECK(system(("mkdir -p " + dir).c_str()) == 0);
            if (c.cmdline != "-")
                std::ofstream(dir + "/cmdline", std::ios::binary) << c.cmdline;
            // Must be set before OpenVLRServices, which already needs the process name to choose
            // the kind of connection.
            setenv("ZORVI_ROOT", root, 1);
            GrallocModule m = g_sGrallocModuleTemplate;
            CHILD_CHECK(OpenVLRServices(&m) == 0);
            const char *name = GetCmdName();
            CHILD_CHECK(c.name ? name && strcmp(name, c.name) == 0 : name == nullptr);
            CHILD_CHECK(IsPrivilegedProcess() == c.privileged);
            CHILD_CHECK(vlr_stub::count_calls("VLRSRVConnect privileged") == (c.privileged ? 1u : 0u));
            if (!c.name) {
                CHILD_CHECK(vlr_stub::logged(
                    "GetCmdName: Failed to open /proc/self/cmdline (No such file or directory)"));
                // A failed read is not cached: the name appears once the file does.
                std::ofstream(dir + "/cmdline") << "surfaceflinger";
                CHILD_CHECK(GetCmdName() && strcmp(GetCmdName(), "surfaceflinger") == 0);
                CHILD_CHECK(IsPrivilegedProcess());
            }
            // With a file, one open serves all the lookups. Without one, the set-up, GetCmdName
            // and IsPrivilegedProcess each try and fail, and the retry after the file appears is
            // the fourth; later lookups use the cached name.
            CHILD_CHECK(GrSysOpenCount("/proc/self/cmdline") == (c.name ? 1 : 4));
            CloseVLRServices(&m);
            system(("rm -rf " + std::string(root)).c_str());
            return 0;
        });
    }
}

// Two threads asking for the name at once read the file once and share the answer.
TEST(HalProcessName, FilledOnceUnderRace)
{
    gt::RunFresh([] {
        // Static storage lets the hook, a lambda without captures, reach these.
        static std::mutex mu;
        static std::condition_variable cv;
        static int entered = 0;
        static bool release = false;
        GrSysSetOpenHook([](const char *path) {
            if (strcmp(path, "/proc/self/cmdline") != 0)
                return;
            std::unique_lock<std::mutex> l(mu);
            entered++;
            cv.notify_all();
            // Holds the opening thread inside the read until released. The wait gives up the
            // mutex, so a second thread entering the hook could still be counted.
            cv.wait(l, [] { return release; });
        });
        const char *a = nullptr, *b = nullptr;
        std::atomic<bool> bStarted{false};
        std::thread ta([&] { a = GetCmdName(); });
        {
            std::unique_lock<std::mutex> l(mu);
            // The second thread starts only once the first is known to be in the middle of its
            // read.
            cv.wait(l, [] { return entered >= 1; });
        }
        std::thread tb([&] {
            bStarted = true;
            b = GetCmdName();
        });
        // The flag shows only that the second thread is running, not that it has reached
        // GetCmdName.
        while (!bStarted)
            std::this_thread::yield();
        for (int i = 0; i < 20000 && entered < 2; i++)
            std::this_thread::yield();  // room for the second thread to race in
        {
            std::lock_guard<std::mutex> l(mu);
            // Set under the mutex so the waiting thread cannot miss the wake-up. The flag stays
            // true, so a late arrival in the hook would pass straight through.
            release = true;
            cv.notify_all();
        }
        ta.join();
        tb.join();
        GrSysSetOpenHook(nullptr);
        CHILD_CHECK(entered == 1);
        CHILD_CHECK(GrSysOpenCount("/proc/self/cmdline") == 1);
        // Compares pointers, not text: both threads must receive the same cached string.
        CHILD_CHECK(a && a == b);
        return 0;
    });
}

TEST_F(Hal, StackTrace)
{
    gralloc_module_stacktrace("why");
    auto lines = vlr_stub::log_lines();
    ASSERT_GE(lines.size(), 3u);
    int frames = 0;
    ASSERT_EQ(sscanf(lines[0].text.c_str(), "Stack trace: why (%d frames)", &frames), 1);
    ASSERT_GE(frames, 1);
    ASSERT_LE(frames, 32);
    // One header, one line per frame and one closing line.
    ASSERT_EQ(lines.size(), static_cast<size_t>(frames) + 2);
    for (int i = 1; i <= frames; i++) {
        char expect[16];
        snprintf(expect, sizeof expect, " #%02d", i - 1);
        // rfind with position 0 is a prefix test. Frame numbers start at 0 while lines[0] is the
        // header, so lines[1] must begin with " #00".
        EXPECT_EQ(lines[i].text.rfind(expect, 0), 0u) << lines[i].text;
        EXPECT_LT(lines[i].text.size(), 512u);
        EXPECT_EQ(lines[i].level, 2u);
    }
    EXPECT_EQ(lines.back().text, "End of stack trace");

    vlr_stub::clear_log();
    unwind_stub_set_failing(1);
    // Goes through the module's function table this time, which also shows that the entry leads to
    // the stack trace code.
    module_.pfnStackTrace("");
    lines = vlr_stub::log_lines();
    // A failed unwind writes this one line alone, with neither header nor closing line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Stack trace unwinding failed: ");
}

}  // namespace
