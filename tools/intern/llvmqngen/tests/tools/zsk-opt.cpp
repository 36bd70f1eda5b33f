// Test driver for the lit cases: runs one named pass, or the pipeline the host
// would build, over a .ll file with the verifier after every pass, then prints
// the module and the program record.
//
//   zsk-opt FILE.ll|FILE.cl (--pipeline | --prepare | --pass=ARG ...) [--blib] [--no-compile]
//   (--prepare: the full pipeline less the writer, to see the IR it would take;
//    --before=STEP: the pipeline up to the step of that number in kSteps)
//           [--flags=all-ids,int-coords,extra-instances] [--unsafe-math] [--no-infs]
#include "ZSKBackend.h"

#include "kernc/Compile.h"
#include "kernc/PrintRecord.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Adds the verifier behind every pass (-verify-each).
class VerifyingPM : public legacy::PassManagerBase, public ZSKPipelineObserver {
public:
    explicit VerifyingPM(legacy::PassManagerBase &sInner) : sInner(sInner) {}
    // --prepare: the IR as the writer would take it, without running the writer.
    void beginStep(unsigned uStep, StringRef) override {
        bDropping = (bStopBeforeWriter && uStep == kZSKWriterStep) || (uStopStep && uStep >= uStopStep);
    }
    void add(Pass *psPass) override {
        if (bDropping) {
            delete psPass;
            return;
        }
        bool bImmutable = psPass->getAsImmutablePass() != nullptr;
        sInner.add(psPass);
        if (!bImmutable)
            sInner.add(createVerifierPass());
    }

    bool bStopBeforeWriter = false;
    unsigned uStopStep = 0;

private:
    legacy::PassManagerBase &sInner;
    bool bDropping = false;
};

int fail(const std::string &sMsg) {
    errs() << "zsk-opt: " << sMsg << "\n";
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    std::string sInput;
    bool bPipeline = false;
    bool bPrepare = false;
    std::vector<std::string> asPasses;
    unsigned uStopStep = 0;
    kernc::CompileOptions sOpts;
    for (int i = 1; i < argc; i++) {
        StringRef sArg(argv[i]);
        if (sArg == "--pipeline")
            bPipeline = true;
        else if (sArg == "--prepare")
            bPipeline = bPrepare = true;
        else if (sArg.consume_front("--before=")) {
            bPipeline = bPrepare = true;
            if (sArg.getAsInteger(10, uStopStep) || !uStopStep)
                return fail("--before wants a step number");
        } else if (sArg.consume_front("--pass="))
            asPasses.push_back(sArg.str());
        else if (sArg == "--blib")
            sOpts.bBuiltinLibrary = true;
        else if (sArg == "--no-compile")
            sOpts.bCompileKernels = false;
        else if (sArg == "--unsafe-math")
            sOpts.bUnsafeMath = true;
        else if (sArg == "--no-infs")
            sOpts.bNoInfs = true;
        else if (sArg.consume_front("--flags=")) {
            SmallVector<StringRef, 3> asFlags;
            sArg.split(asFlags, ',', -1, false);
            for (StringRef sFlag : asFlags) {
                if (sFlag == ZSK_FEATURE_ALL_IDS)
                    sOpts.ui32ZSKFlags |= ZSK_FLAG_ALL_IDS;
                else if (sFlag == ZSK_FEATURE_INT_COORDS)
                    sOpts.ui32ZSKFlags |= ZSK_FLAG_INT_COORDS;
                else if (sFlag == ZSK_FEATURE_EXTRA_INSTANCES)
                    sOpts.ui32ZSKFlags |= ZSK_FLAG_EXTRA_INSTANCES;
                else
                    return fail("unknown flag " + sFlag.str());
            }
        } else if (!sArg.startswith("-") && sInput.empty())
            sInput = sArg.str();
        else
            return fail("unknown argument " + sArg.str());
    }
    if (sInput.empty() || (bPipeline == !asPasses.empty()))
        return fail("usage: zsk-opt FILE.ll (--pipeline | --prepare | --pass=ARG ...) [options]");

    // As the host may: the load-time registration has run, a second call is harmless.
    LLVMInitializeZSKTarget();
    LLVMInitializeZSKTargetInfo();
    // LLVM's own passes by name too (always-inline, mem2reg, ...).
    PassRegistry &sRegistry = *PassRegistry::getPassRegistry();
    initializeCore(sRegistry);
    initializeTransformUtils(sRegistry);
    initializeScalarOpts(sRegistry);
    initializeIPO(sRegistry);

    LLVMContext sCtx;
    SMDiagnostic sErr;
    std::unique_ptr<Module> psModule;
    if (StringRef(sInput).endswith(".cl")) {
        // OpenCL C through the host's front end, as kernc would take it.
        std::string sError;
        psModule = kernc::loadProgramModule(sInput, sCtx, sError);
        if (!psModule)
            return fail(sError);
    } else {
        psModule = parseIRFile(sInput, sErr, sCtx);
        if (!psModule) {
            sErr.print("zsk-opt", errs());
            return 1;
        }
    }

    const Target *psTarget = nullptr;
    for (const Target &sTarget : TargetRegistry::targets())
        if (StringRef(sTarget.getName()) == "zsk")
            psTarget = &sTarget;
    if (!psTarget)
        return fail("target \"zsk\" not registered");
    TargetOptions sTargetOptions;
    sTargetOptions.UnsafeFPMath = sOpts.bUnsafeMath;
    sTargetOptions.NoInfsFPMath = sOpts.bNoInfs;
    std::unique_ptr<TargetMachine> psTM(psTarget->createTargetMachine(
        "zsk", "", kernc::featureString(sOpts.ui32ZSKFlags), sTargetOptions, None));
    psModule->setDataLayout(psTM->createDataLayout());

    OCLReleaseProgramContents(g_psOCLProgram);
    g_psOCLProgram->ui32ProgramTag = sOpts.bBuiltinLibrary ? OCL_PROGRAM_TAG_BLIB : 0;
    g_psOCLProgram->bCompileKernels = sOpts.bCompileKernels ? 1 : 0;

    legacy::PassManager sPM;
    VerifyingPM sVerifying(sPM);
    SmallString<0> sSink;
    raw_svector_ostream sStream(sSink);
    sVerifying.bStopBeforeWriter = bPrepare;
    sVerifying.uStopStep = uStopStep;
    if (bPrepare) {
        addZSKPipeline(sVerifying, *static_cast<ZSKTargetMachine *>(psTM.get()), sStream, &sVerifying);
    } else if (bPipeline) {
        if (psTM->addPassesToEmitFile(sVerifying, sStream, nullptr, CGFT_ObjectFile, true))
            return fail("addPassesToEmitFile reported failure");
    } else {
        for (const std::string &sName : asPasses) {
            const PassInfo *psInfo = PassRegistry::getPassRegistry()->getPassInfo(sName);
            if (!psInfo || !psInfo->getNormalCtor())
                return fail("no pass named " + sName);
            sVerifying.add(psInfo->createPass());
        }
    }
    sPM.run(*psModule);
    if (!sSink.empty())
        return fail("the target wrote to the output stream");

    psModule->print(outs(), nullptr);
    std::string sRecord;
    raw_string_ostream sRecordOS(sRecord);
    kernc::printProgramRecord(sRecordOS, *g_psOCLProgram);
    // As IR comments, so that the output stays one readable stream.
    StringRef sText(sRecordOS.str());
    while (!sText.empty()) {
        auto sLine = sText.split('\n');
        outs() << "; " << sLine.first << "\n";
        sText = sLine.second;
    }
    return 0;
}
