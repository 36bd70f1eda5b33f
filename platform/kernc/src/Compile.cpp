// The host's compile entry: load the code generator, create the "zsk" target
// machine and run the pass manager that it fills.
#include "kernc/Compile.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <cstring>
#include <dlfcn.h>

using namespace llvm;

namespace kernc {

namespace {

// One record for the process: the reference from lastCompileTrace() shows the next compile's
// values once that starts.
CompileTrace gsTrace;

// libqnwriter.so is looked for beside this library.
std::string defaultWriterPath() {
    Dl_info sInfo;
    if (dladdr(reinterpret_cast<void *>(&defaultWriterPath), &sInfo) && sInfo.dli_fname) {
        std::string sSelf(sInfo.dli_fname);
        size_t uSlash = sSelf.rfind('/');
        // The slash is kept: "/a/b/x.so" gives "/a/b/" plus the writer's name. Without a slash the
        // bare name below leaves the search to dlopen.
        if (uSlash != std::string::npos)
            return sSelf.substr(0, uSlash + 1) + "libqnwriter.so";
    }
    return "libqnwriter.so";
}

const Target *findTarget(const char *pszName) {
    for (const Target &sTarget : TargetRegistry::targets())
        if (std::strcmp(sTarget.getName(), pszName) == 0)
            return &sTarget;
    return nullptr;
}

// Keeps the writer alone of the pipeline the target fills, for listing tests
// that give the writer IR as it would take it.
class WriterOnlyPM : public legacy::PassManagerBase {
public:
    explicit WriterOnlyPM(legacy::PassManagerBase &sInner) : sInner(sInner) {}
    // A pass manager owns the passes added to it, so one that is not handed on has to be deleted
    // here.
    void add(Pass *psPass) override {
        // The writer is recognised by its pass name alone; if that string changes, bHasWriter
        // stays false and compile() refuses to run.
        if (psPass->getPassName() == "Quarnex generator") {
            sInner.add(psPass);
            bHasWriter = true;
        } else {
            delete psPass;
        }
    }
    bool bHasWriter = false;

private:
    legacy::PassManagerBase &sInner;
};

} // namespace

// Joins the set bits as LLVM features: flags 5 (bits 0 and 2) give "+all-ids,+extra-instances",
// and 0 gives an empty string.
std::string featureString(uint32_t ui32Flags) {
    std::string s;
    auto add = [&](uint32_t uBit, const char *pszName) {
        if (ui32Flags & uBit)
            s += std::string(s.empty() ? "" : ",") + "+" + pszName;
    };
    add(ZSK_FLAG_ALL_IDS, ZSK_FEATURE_ALL_IDS);
    add(ZSK_FLAG_INT_COORDS, ZSK_FEATURE_INT_COORDS);
    add(ZSK_FLAG_EXTRA_INSTANCES, ZSK_FEATURE_EXTRA_INSTANCES);
    return s;
}

const CompileTrace &lastCompileTrace() { return gsTrace; }

bool compile(Module &sModule, const CompileOptions &sOptions, std::string &sError) {
    // Trace and record are cleared before anything can fail, so an early return does not leave the
    // previous compile's results behind.
    gsTrace = CompileTrace();
    OCLReleaseProgramContents(g_psOCLProgram);

    gsTrace.sWriterPath = sOptions.sWriterPath.empty() ? defaultWriterPath() : sOptions.sWriterPath;
    // Kept loaded: LLVM cannot unregister a target.
    void *pvWriter = dlopen(gsTrace.sWriterPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!pvWriter) {
        const char *pszErr = dlerror();
        sError = "cannot load the code generator: " + std::string(pszErr ? pszErr : gsTrace.sWriterPath);
        return false;
    }
    typedef void (*SetFailureHandlerFn)(decltype(sOptions.pfnCodeGenFailure));
    // The hook is optional. It is also called with a null handler, because the library stays
    // loaded between compiles and could otherwise keep an earlier caller's.
    if (auto pfnSet = reinterpret_cast<SetFailureHandlerFn>(dlsym(pvWriter, "ZSKSetFailureHandler")))
        pfnSet(sOptions.pfnCodeGenFailure);
    const Target *psTarget = findTarget("zsk");
    if (!psTarget || !psTarget->hasTargetMachine()) {
        sError = "the code generator did not register the target \"zsk\"";
        return false;
    }
    gsTrace.sTargetName = psTarget->getName();
    gsTrace.sFeatures = featureString(sOptions.ui32ZSKFlags);

    TargetOptions sTargetOptions;
    sTargetOptions.UnsafeFPMath = sOptions.bUnsafeMath;
    sTargetOptions.NoInfsFPMath = sOptions.bNoInfs;
    std::unique_ptr<TargetMachine> psTM(
        psTarget->createTargetMachine("zsk", "", gsTrace.sFeatures, sTargetOptions, None));
    if (!psTM) {
        sError = "the target \"zsk\" gave no target machine";
        return false;
    }
    // Set before the passes run, so that type sizes and alignments in the module follow the target
    // and not the front end.
    sModule.setDataLayout(psTM->createDataLayout());

    // Must come after the release above, which zeroes the record, and before the passes run.
    g_psOCLProgram->ui32ProgramTag = sOptions.bBuiltinLibrary ? OCL_PROGRAM_TAG_BLIB : 0;
    g_psOCLProgram->bCompileKernels = sOptions.bCompileKernels ? 1 : 0;

    // Buffer and stream are declared before the pass manager, so they are destroyed after the
    // passes that may refer to them.
    SmallString<0> sBuffer;
    raw_svector_ostream sStream(sBuffer);
    legacy::PassManager sPM;
    WriterOnlyPM sWriterOnly(sPM);
    legacy::PassManagerBase &sFill = sOptions.bWriterOnly ? static_cast<legacy::PassManagerBase &>(sWriterOnly) : sPM;
    // True means failure here. The last argument turns off the verifier passes.
    if (psTM->addPassesToEmitFile(sFill, sStream, nullptr, CGFT_ObjectFile, true)) {
        gsTrace.bEmitReportedFailure = true;
        sError = "the target \"zsk\" cannot build its pipeline";
        return false;
    }
    if (sOptions.bWriterOnly && !sWriterOnly.bHasWriter) {
        sError = "the target's pipeline has no writer to run alone";
        return false;
    }
    sPM.run(sModule);
    // raw_svector_ostream writes straight into the buffer, so the size is right without a flush.
    gsTrace.uBytesWrittenToStream = sBuffer.size();
    return true;
}

} // namespace kernc
