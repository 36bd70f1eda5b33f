// The module as the platform sees it: loaded through the loader in a child
// process, with its constructors and destructor.
#include "support.hpp"

#include <cstring>

namespace {

using gt::CallNames;
using gt::RunInChild;

// Loads the module through the loader, which runs its constructors. Returns null if the module is
// not found. Failures to be injected into the set-up must be armed before this call.
const GrallocModule *Load()
{
    // Set before the lookup, replacing any inherited value, so the module built with the tests is
    // the one found.
    setenv("ZORVI_HW_MODULE_PATH", GRALLOC_MODULE_DIR, 1);
    const HwModule *m = nullptr;
    if (hw_get_module("gralloc", &m) != 0)
        return nullptr;
    // Valid because the HwModule record is the first member of the module's record.
    return reinterpret_cast<const GrallocModule *>(m);
}

// Goes through one whole life of the module in a child process: load, check the record, open and
// close a device, unload. Constructors and destructor thus act on a state no other test has
// touched.
TEST(ModuleLoad, RecordOpenIdsAndTeardown)
{
    gt::ResetStandIns();
    EXPECT_EQ(RunInChild([] {
        const GrallocModule *m = Load();
        CHILD_CHECK(m);
        const HwModule &c = m->base.common;
        CHILD_CHECK(c.tag == 0x48574D54u);
        CHILD_CHECK(c.module_api_version == 2 && c.hal_api_version == 0);
        CHILD_CHECK(strcmp(c.id, "gralloc") == 0);
        CHILD_CHECK(strcmp(c.name, "KVL Ostrel Graphics HAL") == 0);
        CHILD_CHECK(strcmp(c.author, "Korvalis Technologies") == 0);
        CHILD_CHECK(c.dso != nullptr && c.methods && c.methods->open);
        CHILD_CHECK(m->base.perform == nullptr);
        for (void *slot : m->base.reserved_proc)
            CHILD_CHECK(slot == nullptr);

        // The constructors ran in order: formats, then the services.
        CHILD_CHECK(m->pfnGetBufferFormats() != nullptr);
        CHILD_CHECK(strcmp(m->pfnGetBufferFormat(0x115)->pszName, "BGRA_8888") == 0);
        CHILD_CHECK(m->sPriv.psDevMemContext && m->sPriv.psSyncContext);
        // Also proves that the report does see held services, so the empty one after unloading
        // means something.
        CHILD_CHECK(vlr_stub::leak_report() != "");  // the services are held

        HwDevice *dev = nullptr;
        CHILD_CHECK(c.methods->open(&c, "gpu0", &dev) == 0);
        CHILD_CHECK(dev && dev->tag == 0x48574454u && dev->version == 1);
        CHILD_CHECK(dev->module == &c);
        // HwDevice is the first part of AllocDevice, so the two pointers are interchangeable.
        auto *alloc = reinterpret_cast<AllocDevice *>(dev);
        CHILD_CHECK(alloc->alloc && alloc->free && alloc->dump && dev->close);
        CHILD_CHECK(dev->close(dev) == 0);

        // A marker value: opening "fb0" answers 0 but must not write the device pointer.
        HwDevice *untouched = reinterpret_cast<HwDevice *>(0x1234);
        CHILD_CHECK(c.methods->open(&c, "fb0", &untouched) == 0);
        CHILD_CHECK(untouched == reinterpret_cast<HwDevice *>(0x1234));
        // "gpu" and the empty string show that the whole ID is compared, not a prefix.
        for (const char *id : {"fb1", "gpu1", "gpu", ""}) {
            CHILD_CHECK(c.methods->open(&c, id, &untouched) == -22);
            CHILD_CHECK(vlr_stub::logged(std::string("hal_open: Invalid open ID '") + id + "'"));
        }

        // Unloading runs the destructor: everything is given back, in reverse.
        vlr_stub::clear_calls();
        CHILD_CHECK(hw_stub_unload(&c) == 0);
        // The comparison covers the complete list, so a missing, extra or reordered call fails it.
        std::vector<std::string> expected = {
            "VLRSRVSyncPrimContextDestroy", "VLRSRVReleaseGlobalEventObject",
            "VLRSRVCacheBatchOpDestroy", "VLRSRVDestroyDeviceMemContext", "VLRSRVDisconnect"};
        CHILD_CHECK(CallNames() == expected);
        CHILD_CHECK(gt::Leaks() == "");
        return 0;
    }), 0);
}

// A name without a matching module gives -ENOENT and leaves the caller's pointer null.
TEST(ModuleLoad, UnknownModuleIsNotFound)
{
    setenv("ZORVI_HW_MODULE_PATH", GRALLOC_MODULE_DIR, 1);
    const HwModule *m = nullptr;
    EXPECT_EQ(hw_get_module("camera", &m), -ENOENT);
    EXPECT_EQ(m, nullptr);
}

// One case: the step made to fail and the exact services calls that must follow it.
struct InitFailure {
    const char *step;  // the services call that fails, or "ion"
    std::vector<std::string> undone;
};

// Found by the test framework through the argument's type, so that a failing case prints its step
// instead of raw bytes.
void PrintTo(const InitFailure &f, std::ostream *os)
{
    *os << f.step;
}

// Adds nothing to the framework's base; it ties the test below to its list of cases.
class ModuleInitFailure : public ::testing::TestWithParam<InitFailure> {};

// A failure at each step of the set-up undoes the steps before it in reverse,
// and leaves a module whose guarded entry points all answer -25.
TEST_P(ModuleInitFailure, UndoesInReverseAndGuards)
{
    const InitFailure &f = GetParam();
    gt::ResetStandIns();
    EXPECT_EQ(RunInChild([&f] {
        // Armed before loading, since the constructors do the set-up while the module is being
        // loaded.
        if (strcmp(f.step, "ion") == 0)
            ion_stub::fail_open(EACCES);
        else
            vlr_stub::fail(f.step);
        const GrallocModule *m = Load();
        CHILD_CHECK(m);

        std::vector<std::string> names = CallNames();
        std::vector<std::string> tail;
        if (strcmp(f.step, "ion") == 0) {
            // Opening ion is not a services call and leaves no name in the list. It comes after
            // the sync context is created, so the undoing starts behind that name.
            auto at = std::find(names.begin(), names.end(), "VLRSRVSyncPrimContextCreate");
            CHILD_CHECK(at != names.end());
            tail.assign(at + 1, names.end());
            CHILD_CHECK(vlr_stub::logged("Failed to open /dev/ion (permissions?)"));
        } else {
            auto at = std::find(names.begin(), names.end(), f.step);
            CHILD_CHECK(at != names.end());
            // The failing call is recorded too; + 1 skips it.
            tail.assign(at + 1, names.end());
        }
        // Printed before the comparison, so that a mismatch shows the actual sequence.
        for (auto &t : tail)
            fprintf(stderr, "  after failure: %s\n", t.c_str());
        CHILD_CHECK(tail == f.undone);
        CHILD_CHECK(vlr_stub::logged("hal_init: Failed to open services (err=-14)"));
        CHILD_CHECK(vlr_stub::leak_report() == "");

        const GrallocModuleBase *b = &m->base;
        // Null on purpose: -25 (-ENOTTY) instead of an argument error shows that the guard comes
        // before any look at the handle.
        BufferHandle h = nullptr;
        HwDevice *dev = nullptr;
        YCbCrLayout ycbcr;
        void *addr[3];
        CHILD_CHECK(b->common.methods->open(&b->common, "gpu0", &dev) == -25);
        // Even "fb0", which answers 0 on a working module, is refused.
        CHILD_CHECK(b->common.methods->open(&b->common, "fb0", &dev) == -25);
        CHILD_CHECK(dev == nullptr);
        CHILD_CHECK(b->registerBuffer(b, h) == -25);
        CHILD_CHECK(b->unregisterBuffer(b, h) == -25);
        CHILD_CHECK(b->lock(b, h, 0x33, 0, 0, 1, 1, addr) == -25);
        CHILD_CHECK(b->unlock(b, h) == -25);
        CHILD_CHECK(b->lock_ycbcr(b, h, 0x33, 0, 0, 1, 1, &ycbcr) == -25);
        CHILD_CHECK(m->pfnBlitHandleToHandle(m, h, h, 1, 1, 0, 0, 0, 0) == -25);
        CHILD_CHECK(m->pfnBlitFromStamp(m, 1, 1, 1, 1, 0, h, 0) == -25);
        CHILD_CHECK(m->pfnGetBufferParams(m, 1, nullptr, nullptr) == -25);
        CHILD_CHECK(m->pfnGetBufferCPUAddress(m, 1, addr) == -25);
        CHILD_CHECK(m->pfnDumpOps0(m, 1) == -25);
        CHILD_CHECK(vlr_stub::logged("hal_open: Graphics HAL not initialized"));
        CHILD_CHECK(vlr_stub::logged("gralloc_module_lock: Graphics HAL not initialized"));

        // From here on only the log call and the unloading can add entries.
        vlr_stub::clear_calls();
        m->pfnLogSyncs(m);  // silent without services
        CHILD_CHECK(hw_stub_unload(&b->common) == 0);
        CHILD_CHECK(vlr_stub::calls().empty());  // nothing to tear down
        return 0;
    }), 0);
}

// What is left to undo when the sync context could not be created: everything before it, but no
// destroy call for the context itself.
const std::vector<std::string> kAfterSyncCtx = {
    "VLRSRVReleaseGlobalEventObject", "VLRSRVCacheBatchOpDestroy",
    "VLRSRVDestroyDeviceMemContext", "VLRSRVDisconnect"};

// In the order of the set-up, each list growing from the front as more has been acquired. The heap
// lookup and the device data add no release call of their own, so the step after each has the same
// list as the step itself.
INSTANTIATE_TEST_SUITE_P(
    EachStep, ModuleInitFailure,
    ::testing::Values(
        InitFailure{"VLRSRVConnect", {}},
        InitFailure{"VLRSRVAcquireDeviceData", {"VLRSRVDisconnect"}},
        InitFailure{"VLRSRVCreateDeviceMemContext", {"VLRSRVDisconnect"}},
        InitFailure{"VLRSRVFindHeapByName", {"VLRSRVDestroyDeviceMemContext", "VLRSRVDisconnect"}},
        InitFailure{"VLRSRVCacheBatchOpCreate",
                    {"VLRSRVDestroyDeviceMemContext", "VLRSRVDisconnect"}},
        InitFailure{"VLRSRVAcquireGlobalEventObject",
                    {"VLRSRVCacheBatchOpDestroy", "VLRSRVDestroyDeviceMemContext",
                     "VLRSRVDisconnect"}},
        InitFailure{"VLRSRVSyncPrimContextCreate", kAfterSyncCtx},
        InitFailure{"ion",
                    {"VLRSRVSyncPrimContextDestroy", "VLRSRVReleaseGlobalEventObject",
                     "VLRSRVCacheBatchOpDestroy", "VLRSRVDestroyDeviceMemContext",
                     "VLRSRVDisconnect"}}),
    [](const ::testing::TestParamInfo<InitFailure> &i) {
        // Test names may hold only letters, digits and underscores, and the common six-letter
        // prefix is cut: "VLRSRVConnect" becomes "Connect", while "ion" stays.
        std::string n = i.param.step;
        return n.rfind("VLRSRV", 0) == 0 ? n.substr(6) : n;
    });

}  // namespace
