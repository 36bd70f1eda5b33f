/*
 * Checks which passes the ZSK target adds, in what order and under which step numbers, and what
 * the short path leaves in g_psOCLProgram. That global record carries both the input (tag and
 * compile flag) and the output (bitcode pointer and size), so the fixture empties it before and
 * after each test. The tests that compare pass lists hand the pipeline to a RecordingPM, which
 * notes names and runs nothing; the others run a real legacy pass manager on a module and then
 * read the record. The tag and flag have to be set before the passes are added, since the path is
 * chosen at that moment.
 */
#include "ZSKBackend.h"
#include "ZSKRecords.h"

#include "kernc/OCLProgram.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Pass.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace llvm;

namespace {

// Records the display name of every pass added, and the step it came in.
class RecordingPM : public legacy::PassManagerBase, public ZSKPipelineObserver {
public:
    // Nothing runs or takes over the recorded passes, so this class owns the raw pointers and
    // frees them here.
    ~RecordingPM() override {
        for (Pass *psPass : apPasses)
            delete psPass;
    }
    // Files the pass under the step announced last. The pointer is kept for deletion and the name
    // is copied, so the lists stay readable on their own.
    void add(Pass *psPass) override {
        apPasses.push_back(psPass);
        asNames.push_back(psPass->getPassName().str());
        sByStep[uStep].push_back(asNames.back());
    }
    // Logs each announcement, even of a number seen before. Step 0 is announced twice in a full
    // pipeline: auSteps then starts 0, 0, while sByStep merges both groups under key 0.
    void beginStep(unsigned uNewStep, StringRef) override {
        uStep = uNewStep;
        auSteps.push_back(uNewStep);
    }

    std::vector<Pass *> apPasses;
    std::vector<std::string> asNames;
    std::vector<unsigned> auSteps;
    std::map<unsigned, std::vector<std::string>> sByStep;
    // A pass added before the first beginStep is filed under this value and not under step 0.
    unsigned uStep = ~0u;
};

struct PipelineTest : ::testing::Test {
    void SetUp() override {
        OCLReleaseProgramContents(g_psOCLProgram);
        const Target *psTarget = &TheZSKTarget;
        // createTargetMachine returns the base class pointer. The downcast holds because the
        // machine comes from TheZSKTarget itself.
        psTM.reset(static_cast<ZSKTargetMachine *>(
            psTarget->createTargetMachine("zsk", "", "", TargetOptions(), None)));
    }
    void TearDown() override {
        OCLReleaseProgramContents(g_psOCLProgram);
        // A test may have swapped the allocator hook, which is global. Without this line its
        // failing stub would stay in force for the tests that follow.
        zsk::RecordMalloc = std::malloc;
    }
    // sPM is passed twice, as the pass manager that receives the passes and as the observer told
    // about steps. sOut and its buffer end with this call, so the recorded passes may be inspected
    // afterwards but must not be run.
    void build(RecordingPM &sPM) {
        SmallString<0> sSink;
        raw_svector_ostream sOut(sSink);
        addZSKPipeline(sPM, *psTM, sOut, &sPM);
    }
    std::unique_ptr<ZSKTargetMachine> psTM;
};

TEST_F(PipelineTest, IROnlyPathForBLIBOrCompileFlagZero) {
    struct {
        // The library tag selects the short path with either flag value; with another tag, flag 0
        // selects it.
        uint32_t ui32Tag, bCompile;
    } kCases[] = {{OCL_PROGRAM_TAG_BLIB, 1}, {OCL_PROGRAM_TAG_BLIB, 0}, {0, 0}, {0x43494C42 /* "BLIC" */, 0}};
    for (const auto &c : kCases) {
        g_psOCLProgram->ui32ProgramTag = c.ui32Tag;
        g_psOCLProgram->bCompileKernels = c.bCompile;
        // A fresh recorder per case, or the names of earlier cases would pile up and break the
        // exact comparison.
        RecordingPM sPM;
        build(sPM);
        EXPECT_EQ(sPM.asNames, std::vector<std::string>({"SPIR import pass", "IR Dumper"})) << std::hex << c.ui32Tag;
    }
}

TEST_F(PipelineTest, FullPathFollowsTheTable) {
    g_psOCLProgram->ui32ProgramTag = 0x43494C42; // "BLIC": not a library build
    // Both conditions are needed for the full path: a tag other than the library one, and a
    // nonzero flag.
    g_psOCLProgram->bCompileKernels = 1;
    RecordingPM sPM;
    build(sPM);

    // The steps that exist, in order, each with its own number.
    EXPECT_EQ(sPM.auSteps, std::vector<unsigned>({0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                                  18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}));
    using Names = std::vector<std::string>;
    // operator[] yields an empty list for a step that never came, so a missing step shows up as a
    // failed comparison. Step 14 is left out of this exact list and is checked by membership at
    // the end.
    EXPECT_EQ(sPM.sByStep[0], Names({"SPIR import pass", "Target Library Information"}));
    EXPECT_EQ(sPM.sByStep[1], Names({"Dead function removal"}));
    EXPECT_EQ(sPM.sByStep[2], Names({"Markup used IDs"}));
    EXPECT_EQ(sPM.sByStep[3], Names({"RemovePointerCasts"}));
    EXPECT_EQ(sPM.sByStep[4], Names({"Modulo Shift Pass"}));
    EXPECT_EQ(sPM.sByStep[5], Names({"Built-in function writing"}));
    EXPECT_EQ(sPM.sByStep[6], Names({"Duplicate Kernels Pass"}));
    EXPECT_EQ(sPM.sByStep[7], Names({"Function call inlining"}));
    EXPECT_EQ(sPM.sByStep[8], Names({"Inliner for always_inline functions"}));
    EXPECT_EQ(sPM.sByStep[9], Names({"Dead function removal"}));
    EXPECT_EQ(sPM.sByStep[10], Names({"Promote Memory to Register"}));
    EXPECT_EQ(sPM.sByStep[11], Names({"Replace spurious integer operations"}));
    EXPECT_EQ(sPM.sByStep[12], Names({"Canonicalize natural loops"}));
    EXPECT_EQ(sPM.sByStep[13], Names({"Loop invariant extraction"}));
    EXPECT_EQ(sPM.sByStep[15], Names({"Dead function removal"}));
    EXPECT_EQ(sPM.sByStep[16], Names({"ZSK LLVM intrinsics lowering pass"}));
    EXPECT_EQ(sPM.sByStep[17], Names({"Promote Memory to Register"}));
    EXPECT_EQ(sPM.sByStep[18], Names({"Replace spurious integer operations"}));
    EXPECT_EQ(sPM.sByStep[19], Names({"OptimiseSwitches"}));
    EXPECT_EQ(sPM.sByStep[20], Names({"OptimisePhis"}));
    EXPECT_EQ(sPM.sByStep[21], Names({"Break constant expressions"}));
    EXPECT_EQ(sPM.sByStep[22], Names({"Legalise memory accesses"}));
    EXPECT_EQ(sPM.sByStep[23], Names({"LowerPointerCasts"}));
    EXPECT_EQ(sPM.sByStep[24], Names({"Insert integer vector pack and unpack instructions"}));
    EXPECT_EQ(sPM.sByStep[25], Names({"Aggressive Dead Code Elimination"}));
    EXPECT_EQ(sPM.sByStep[26], Names({"Memory optimisations"}));
    EXPECT_EQ(sPM.sByStep[27], Names({"Dead Store Elimination"}));
    EXPECT_EQ(sPM.sByStep[28], Names({"Global Value Numbering"}));
    EXPECT_EQ(sPM.sByStep[29], Names({"Aggressive Dead Code Elimination"}));
    EXPECT_EQ(sPM.sByStep[30], Names({"Global Variable Optimizer"}));
    // LLVM 14's own constructs are legalised once the last LLVM pass has run.
    EXPECT_EQ(sPM.sByStep[31], Names({"Legalise LLVM 14 constructs"}));
    EXPECT_EQ(sPM.sByStep[32], Names({"Duplicate sampler objects"}));
    EXPECT_EQ(sPM.sByStep[33], Names({"Break constant expressions"}));
    // Calls nothing can lower are refused by name before the writer.
    EXPECT_EQ(sPM.sByStep[34], Names({"Undefined call check"}));
    EXPECT_EQ(sPM.sByStep[kZSKWriterStep], Names({"Quarnex generator"}));

    // Level 3 with the threshold-50 inliner, without the SLP vectoriser (the
    // loop vectoriser is there but acts only where forced).
    const Names &sO3 = sPM.sByStep[14];
    auto has = [&](const char *pszName) { return std::count(sO3.begin(), sO3.end(), pszName) > 0; };
    // A lower bound and a few names are checked here, because this step holds LLVM's own long
    // optimisation list.
    EXPECT_GT(sO3.size(), 40u);
    EXPECT_TRUE(has("Function Integration/Inlining"));
    EXPECT_TRUE(has("Unroll loops"));
    EXPECT_FALSE(has("SLP Vectorizer"));
    EXPECT_FALSE(has("IR Dumper"));
}

// Adds the passes with the flag at 0, then sets it to 1 before the run. Stored bitcode together
// with an empty output stream shows that the short path still ran.
TEST_F(PipelineTest, PathIsFixedWhenThePipelineIsBuilt) {
    g_psOCLProgram->bCompileKernels = 0;
    legacy::PassManager sPM;
    SmallString<0> sSink;
    raw_svector_ostream sOut(sSink);
    // addPassesToEmitFile returns true on failure, hence ASSERT_FALSE.
    ASSERT_FALSE(psTM->addPassesToEmitFile(sPM, sOut, nullptr, CGFT_ObjectFile, true));
    g_psOCLProgram->bCompileKernels = 1;
    LLVMContext sCtx;
    Module sModule("m", sCtx);
    sPM.run(sModule);
    EXPECT_NE(g_psOCLProgram->pui8Bitcode, nullptr);
    EXPECT_TRUE(sSink.empty());
}

// Small input that still has a global, three address spaces in use and named metadata pointing at
// a function, so a round trip that loses one of these changes the printed text.
const char kKernel[] = R"(
target triple = "spir-unknown-unknown"
@g = addrspace(3) global [16 x i32] zeroinitializer
define spir_kernel void @k(i32 addrspace(1)* %p, i32 %n) {
entry:
  %a = getelementptr [16 x i32], [16 x i32] addrspace(3)* @g, i32 0, i32 %n
  %v = load i32, i32 addrspace(3)* %a
  store i32 %v, i32 addrspace(1)* %p
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i32 addrspace(1)*, i32)* @k}
)";

std::string print(const Module &sModule) {
    std::string s;
    raw_string_ostream sOS(s);
    sModule.print(sOS, nullptr);
    return sOS.str();
}

// Runs the short path, picked by the library tag whatever the compile flag says. ASSERT_FALSE
// returns from this helper alone, so a caller goes on and fails at its own check of the record.
void runDumper(ZSKTargetMachine &sTM, Module &sModule) {
    g_psOCLProgram->ui32ProgramTag = OCL_PROGRAM_TAG_BLIB;
    legacy::PassManager sPM;
    SmallString<0> sSink;
    raw_svector_ostream sOut(sSink);
    ASSERT_FALSE(sTM.addPassesToEmitFile(sPM, sOut, nullptr, CGFT_ObjectFile, true));
    sPM.run(sModule);
}

TEST_F(PipelineTest, StoredBitcodeParsesBackIntoTheSameModule) {
    LLVMContext sCtx;
    SMDiagnostic sErr;
    std::unique_ptr<Module> psModule = parseAssemblyString(kKernel, sErr, sCtx);
    ASSERT_TRUE(psModule);
    runDumper(*psTM, *psModule);
    ASSERT_NE(g_psOCLProgram->pui8Bitcode, nullptr);
    // Borrows the bytes held by the record, with the length taken from ui32BitcodeSize; the record
    // must not be released while sBytes is in use.
    StringRef sBytes(reinterpret_cast<const char *>(g_psOCLProgram->pui8Bitcode), g_psOCLProgram->ui32BitcodeSize);
    LLVMContext sCtx2;
    Expected<std::unique_ptr<Module>> psBack = parseBitcodeFile(MemoryBufferRef(sBytes, "record"), sCtx2);
    ASSERT_TRUE(bool(psBack));
    (*psBack)->setModuleIdentifier(psModule->getModuleIdentifier());
    // The identifier appears in the printed text, and the parsed module was named "record" after
    // its buffer. It was therefore copied over first, so that a difference here means a difference
    // in content.
    EXPECT_EQ(print(**psBack), print(*psModule));
}

TEST_F(PipelineTest, FailedCopyLeavesNoSizeWithoutData) {
    // Makes each allocation through the hook fail; TearDown puts std::malloc back.
    zsk::RecordMalloc = [](std::size_t) -> void * { return nullptr; };
    g_psOCLProgram->pui8Bitcode = nullptr;
    LLVMContext sCtx;
    SMDiagnostic sErr;
    std::unique_ptr<Module> psModule = parseAssemblyString(kKernel, sErr, sCtx);
    ASSERT_TRUE(psModule);
    runDumper(*psTM, *psModule);
    EXPECT_EQ(g_psOCLProgram->pui8Bitcode, nullptr);
    // The size must fall with the pointer, or a reader going by the size alone would read through
    // null.
    EXPECT_EQ(g_psOCLProgram->ui32BitcodeSize, 0u);
}

} // namespace
