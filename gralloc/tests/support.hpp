// Shared test helpers: stand-in resets, leak and descriptor checks, child processes.
#ifndef GRALLOC_TESTS_SUPPORT_HPP
#define GRALLOC_TESTS_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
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

}  // namespace gt

#endif
