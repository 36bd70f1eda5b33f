// The host's view: the library is only dlopen'd, never linked.
#include "llvm/MC/TargetRegistry.h"
#include "llvm/PassRegistry.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

using namespace llvm;

namespace {

std::vector<const Target *> targetsNamed(const char *pszName) {
    std::vector<const Target *> apFound;
    for (const Target &sT : TargetRegistry::targets())
        if (std::strcmp(sT.getName(), pszName) == 0)
            apFound.push_back(&sT);
    return apFound;
}

// Read before any test loads the library: loading is for the whole process,
// and the tests may run in any order.
const bool gbRegisteredAtStart = !targetsNamed("zsk").empty();

void *load() {
    void *pvLib = dlopen(QNWRITER_PATH, RTLD_NOW | RTLD_GLOBAL);
    EXPECT_NE(pvLib, nullptr) << dlerror();
    return pvLib;
}

TEST(Load, LoadingRegistersTheTarget) {
    EXPECT_FALSE(gbRegisteredAtStart);
    void *pvLib = load();
    ASSERT_NE(pvLib, nullptr);
    auto apZSK = targetsNamed("zsk");
    ASSERT_EQ(apZSK.size(), 1u);
    const Target &sZSK = *apZSK[0];
    EXPECT_STREQ(sZSK.getShortDescription(), "ZSK Backend");
    EXPECT_FALSE(sZSK.hasJIT());
    EXPECT_TRUE(sZSK.hasTargetMachine());
    EXPECT_NE(PassRegistry::getPassRegistry()->getPassInfo(StringRef("zsk-ir-dumper")), nullptr);
    const PassInfo *psComputeInfo = PassRegistry::getPassRegistry()->getPassInfo(StringRef("ComputeInfo"));
    ASSERT_NE(psComputeInfo, nullptr);
    EXPECT_EQ(psComputeInfo->getPassName(), "Compute Info Pass");
    EXPECT_TRUE(psComputeInfo->isAnalysis());
    EXPECT_FALSE(psComputeInfo->isCFGOnlyPass());

    std::unique_ptr<TargetMachine> psTM(sZSK.createTargetMachine("zsk", "", "", TargetOptions(), None));
    ASSERT_TRUE(psTM);
    EXPECT_EQ(psTM->createDataLayout().getStringRepresentation().size(), 94u);

    // Both initialisers are exported and a second run changes nothing.
    auto pfnTarget = reinterpret_cast<void (*)()>(dlsym(pvLib, "LLVMInitializeZSKTarget"));
    auto pfnInfo = reinterpret_cast<void (*)()>(dlsym(pvLib, "LLVMInitializeZSKTargetInfo"));
    ASSERT_NE(pfnTarget, nullptr);
    ASSERT_NE(pfnInfo, nullptr);
    pfnInfo();
    pfnTarget();
    EXPECT_EQ(targetsNamed("zsk").size(), 1u);
}

bool gbForeignCalled = false;

TargetMachine *foreignConstructor(const Target &, const Triple &, StringRef, StringRef, const TargetOptions &,
                                  Optional<Reloc::Model>, Optional<CodeModel::Model>, CodeGenOpt::Level, bool) {
    gbForeignCalled = true;
    return nullptr;
}

// The registry is the process's: the target gets its own constructor back
// for the tests after this one.
struct TargetRestorer {
    explicit TargetRestorer(Target &sTarget) : sTarget(sTarget), sSaved(sTarget) {}
    ~TargetRestorer() { sTarget = sSaved; }
    Target &sTarget;
    const Target sSaved;
};

TEST(Load, InitialiserKeepsAConstructorInstalledBeforeIt) {
    void *pvLib = load();
    ASSERT_NE(pvLib, nullptr);
    Target &sZSK = const_cast<Target &>(*targetsNamed("zsk").at(0));
    TargetRestorer sRestorer(sZSK);
    TargetRegistry::RegisterTargetMachine(sZSK, foreignConstructor);
    auto pfnTarget = reinterpret_cast<void (*)()>(dlsym(pvLib, "LLVMInitializeZSKTarget"));
    ASSERT_NE(pfnTarget, nullptr);
    pfnTarget();
    std::unique_ptr<TargetMachine> psTM(sZSK.createTargetMachine("zsk", "", "", TargetOptions(), None));
    EXPECT_TRUE(gbForeignCalled);
    EXPECT_EQ(psTM, nullptr);
}

TEST(Load, LibraryStaysAfterClose) {
    void *pvLib = load();
    ASSERT_NE(pvLib, nullptr);
    ASSERT_EQ(dlclose(pvLib), 0);
    // The target record lives in the library: it must still be mapped.
    EXPECT_NE(dlopen(QNWRITER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    auto apZSK = targetsNamed("zsk");
    ASSERT_EQ(apZSK.size(), 1u);
    std::unique_ptr<TargetMachine> psTM(apZSK[0]->createTargetMachine("zsk", "", "", TargetOptions(), None));
    EXPECT_TRUE(psTM);
}

} // namespace
