// Shared test helpers: stand-in resets, leak and descriptor checks, child processes.
#ifndef GRALLOC_TESTS_SUPPORT_HPP
#define GRALLOC_TESTS_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "gralloc_priv.h"
#include "hardware/hardware_stub.h"
#include "ion/ion.h"
#include "ion/ion_stub.hpp"
#include "sysio.h"
#include "unwind/backtrace.h"
#include "vlrsvc/vlrsvc_stub.hpp"

namespace gt {

inline int OpenFds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                n++;
        closedir(d);
    }
    return n;
}

inline void ResetStandIns()
{
    vlr_stub::reset();
    ion_stub::reset();
    unwind_stub_set_failing(0);
}

inline std::string Leaks()
{
    std::string r = vlr_stub::leak_report() + ion_stub::leak_report();
    if (int n = hw_stub_live_handles())
        r += std::to_string(n) + " native handle(s) not deleted\n";
    return r;
}

// Function names of the call log, details dropped.
inline std::vector<std::string> CallNames()
{
    std::vector<std::string> names;
    for (auto &c : vlr_stub::calls())
        names.push_back(c.substr(0, c.find(' ')));
    return names;
}

// Runs body in a forked child; answers its exit status (128 + signal when killed).
// Use CHILD_CHECK inside: it reports and fails the child.
inline int RunInChild(const std::function<int()> &body)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int rc = body();
        fflush(nullptr);
        _exit(rc);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Runs body in a new process of this test binary (gtest re-executes it for
// just this test), where the module's process-wide caches are still empty.
inline void RunFresh(const std::function<int()> &body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int rc = body();
            fflush(nullptr);
            _exit(rc);
        },
        ::testing::ExitedWithCode(0), "");
}

#define CHILD_CHECK(cond)                                                                       \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, #cond);     \
            return 1;                                                                           \
        }                                                                                       \
    } while (0)

// Registers both format tables once per process, as the module's constructors do.
inline void RegisterFormatsOnce()
{
    static bool done = false;
    if (!done) {
        buffer_generic_init();
        buffer_zorvi_init();
        done = true;
    }
}

// A module record of the test's own, set up with the module's own steps;
// on teardown the stand-ins must hold nothing and no descriptor may be left.
class ModuleTest : public ::testing::Test {
protected:
    GrallocModule module_ = g_sGrallocModuleTemplate;
    GrallocPrivateData *priv_ = &module_.sPriv;
    bool check_clean_ = true;
    int fds_ = 0;

    void SetUp() override
    {
        ResetStandIns();
        RegisterFormatsOnce();
        fds_ = OpenFds();
        ASSERT_EQ(OpenVLRServices(&module_), 0);
        ASSERT_TRUE(GrallocIsInitialised());
    }

    void TearDown() override
    {
        CloseVLRServices(&module_);
        if (check_clean_) {
            EXPECT_EQ(Leaks(), "");
            EXPECT_EQ(OpenFds(), fds_);
        }
        ResetStandIns();
    }

    // For descriptors a case keeps on purpose (process-wide caches).
    void Rebaseline(int extra) { fds_ += extra; }
};

inline const GrallocBufferHandle *AsGralloc(BufferHandle h)
{
    return reinterpret_cast<const GrallocBufferHandle *>(h);
}

inline uint64_t IdOf(BufferHandle h)
{
    return GrallocHandleID(AsGralloc(h));
}

// The same buffer as another process receives it: its own descriptors.
inline NativeHandle *CloneHandle(BufferHandle h)
{
    NativeHandle *c = native_handle_create(h->numFds, h->numInts);
    for (int i = 0; i < h->numFds; i++)
        c->data[i] = fcntl(h->data[i], F_DUPFD_CLOEXEC, 0);
    for (int i = h->numFds; i < h->numFds + h->numInts; i++)
        c->data[i] = h->data[i];
    return c;
}

inline void DeleteHandle(BufferHandle h)
{
    native_handle_close(h);
    native_handle_delete(const_cast<NativeHandle *>(h));
}

// A module with its allocation device; every buffer must be gone at the end.
class BufferTest : public ModuleTest {
protected:
    AllocDevice *dev_ = nullptr;
    const GrallocModuleBase *base_ = &module_.base;

    void SetUp() override
    {
        ModuleTest::SetUp();
        HwDevice *d = nullptr;
        ASSERT_EQ(hal_open(&module_.base.common, "gpu0", &d), 0);
        dev_ = reinterpret_cast<AllocDevice *>(d);
    }

    void TearDown() override
    {
        vlr_stub::run_deferred();
        EXPECT_EQ(priv_->psMapHead, nullptr) << "buffers left registered";
        if (dev_)
            dev_->common.close(&dev_->common);
        ModuleTest::TearDown();
    }

    BufferHandle Allocate(int w, int h, int format, int usage, int *stride = nullptr)
    {
        BufferHandle out = nullptr;
        int s = 0;
        EXPECT_EQ(dev_->alloc(dev_, w, h, format, usage, &out, &s), 0);
        if (stride)
            *stride = s;
        return out;
    }

    void Free(BufferHandle h) { EXPECT_EQ(dev_->free(dev_, h), 0); }

    // A buffer this process did not allocate and has not registered.
    NativeHandle *Foreign(int w, int h, int format, int usage)
    {
        BufferHandle mine = Allocate(w, h, format, usage);
        if (!mine)
            return nullptr;
        NativeHandle *c = CloneHandle(mine);
        Free(mine);
        vlr_stub::run_deferred();
        return c;
    }

    MapperEntry *Entry(BufferHandle h) { return MapperFindRegistered(priv_, IdOf(h)); }
};

}  // namespace gt

#endif
