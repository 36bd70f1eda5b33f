/*
 * Checks how OpenCL C source becomes a module in SPIR 1.2 form, and how build options are parsed.
 * Some tests load example programs through loadProgramModule and inspect the kernel metadata,
 * samplers and attributes; others feed hand-written IR to presentAsSPIR12, which changes the
 * module in place, to pin down single rewrites. The build option tests need no module: they parse
 * a string and look at the parsed fields or at the compile options derived from them.
 */
#include "kernc/Compile.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace llvm;

namespace {

std::string example(const char *pszName) { return std::string(ZORVI_EXAMPLES_DIR) + "/" + pszName; }

// A node of another kind gives a text that no expectation uses, so the test fails with a readable
// message instead of a bad cast.
std::string mdString(const MDNode *psNode, unsigned uOp) {
    auto *psStr = dyn_cast<MDString>(psNode->getOperand(uOp));
    return psStr ? psStr->getString().str() : "<not a string>";
}

// All ones takes the place of a missing integer, for the same reason as the text in mdString.
uint64_t mdInt(const MDNode *psNode, unsigned uOp) {
    auto *psInt = mdconst::dyn_extract<ConstantInt>(psNode->getOperand(uOp));
    return psInt ? psInt->getZExtValue() : ~0ull;
}

// Uses EXPECT because gtest's ASSERT macros need a void function; a failed load therefore returns
// null and each caller must assert on the result. verifyModule returns true when the module is
// broken.
std::unique_ptr<Module> load(LLVMContext &sCtx, const char *pszName) {
    std::string sError;
    std::unique_ptr<Module> psModule = kernc::loadProgramModule(example(pszName), sCtx, sError);
    EXPECT_TRUE(psModule) << sError;
    if (psModule) {
        EXPECT_FALSE(verifyModule(*psModule, &errs()));
    }
    return psModule;
}

TEST(FrontEnd, KernelListCarriesTheTaggedArgumentLists) {
    LLVMContext sCtx;
    auto psModule = load(sCtx, "vecadd.cl");
    ASSERT_TRUE(psModule);
    EXPECT_EQ(psModule->getTargetTriple(), "spir-unknown-unknown");
    NamedMDNode *psKernels = psModule->getNamedMetadata("opencl.kernels");
    ASSERT_NE(psKernels, nullptr);
    ASSERT_EQ(psKernels->getNumOperands(), 1u);
    MDNode *psKernel = psKernels->getOperand(0);
    // The function itself and the five argument lists checked below.
    ASSERT_EQ(psKernel->getNumOperands(), 6u);
    EXPECT_EQ(mdconst::dyn_extract<Function>(psKernel->getOperand(0)), psModule->getFunction("vecadd"));
    const char *kTags[] = {"kernel_arg_addr_space", "kernel_arg_access_qual", "kernel_arg_type",
                           "kernel_arg_type_qual", "kernel_arg_name"};
    // Operand 0 is the function, so list i sits at operand i + 1; the order of the tags is part of
    // what is checked.
    for (unsigned i = 0; i < 5; i++) {
        auto *psList = cast<MDNode>(psKernel->getOperand(i + 1));
        EXPECT_EQ(mdString(psList, 0), kTags[i]);
        // The tag plus one entry for each of the three arguments, so argument n is at operand n +
        // 1 when counting from 0.
        EXPECT_EQ(psList->getNumOperands(), 4u) << kTags[i];
    }
    auto *psSpaces = cast<MDNode>(psKernel->getOperand(1));
    // Address space 1 is global memory in SPIR.
    EXPECT_EQ(mdInt(psSpaces, 1), 1u);
    auto *psTypes = cast<MDNode>(psKernel->getOperand(3));
    EXPECT_EQ(mdString(psTypes, 1), "float*");
    auto *psQuals = cast<MDNode>(psKernel->getOperand(4));
    EXPECT_EQ(mdString(psQuals, 1), "const");
    auto *psNames = cast<MDNode>(psKernel->getOperand(5));
    EXPECT_EQ(mdString(psNames, 3), "c");

    for (const char *pszVersion : {"opencl.spir.version", "opencl.ocl.version"}) {
        NamedMDNode *psVersion = psModule->getNamedMetadata(pszVersion);
        ASSERT_NE(psVersion, nullptr) << pszVersion;
        ASSERT_EQ(psVersion->getNumOperands(), 1u);
        // Major and minor number are separate operands, here 1 and 2 for version 1.2.
        EXPECT_EQ(mdInt(psVersion->getOperand(0), 0), 1u);
        EXPECT_EQ(mdInt(psVersion->getOperand(0), 1), 2u);
    }
    // Both attributes would keep later passes from inlining or optimising. The argument
    // information must also have moved: it belongs in the kernel list and no longer on the
    // function.
    for (Function &sFunc : *psModule) {
        EXPECT_FALSE(sFunc.hasFnAttribute(Attribute::NoInline)) << sFunc.getName().str();
        EXPECT_FALSE(sFunc.hasFnAttribute(Attribute::OptimizeNone)) << sFunc.getName().str();
        EXPECT_EQ(sFunc.getMetadata("kernel_arg_type"), nullptr);
    }
}

TEST(FrontEnd, WorkGroupSizeNodesFollowTheLists) {
    LLVMContext sCtx;
    auto psModule = load(sCtx, "saxpy.cl");
    ASSERT_TRUE(psModule);
    MDNode *psKernel = psModule->getNamedMetadata("opencl.kernels")->getOperand(0);
    // The six operands of a kernel without attributes, plus one node for the required size.
    ASSERT_EQ(psKernel->getNumOperands(), 7u);
    auto *psSize = cast<MDNode>(psKernel->getOperand(6));
    // The tag, then the three dimensions: 64, 1, 1.
    ASSERT_EQ(psSize->getNumOperands(), 4u);
    EXPECT_EQ(mdString(psSize, 0), "reqd_work_group_size");
    EXPECT_EQ(mdInt(psSize, 1), 64u);
    EXPECT_EQ(mdInt(psSize, 2), 1u);
    EXPECT_EQ(mdInt(psSize, 3), 1u);
}

TEST(FrontEnd, SamplersAreI32) {
    LLVMContext sCtx;
    auto psModule = load(sCtx, "blur.cl");
    ASSERT_TRUE(psModule);
    Function *psBlur = psModule->getFunction("blur");
    ASSERT_NE(psBlur, nullptr);
    EXPECT_EQ(psBlur->getCallingConv(), CallingConv::SPIR_KERNEL);
    // clang gives a sampler parameter an opaque pointer type, so an i32 here shows that the
    // signature was rewritten.
    EXPECT_TRUE(psBlur->getArg(2)->getType()->isIntegerTy(32));
    EXPECT_EQ(psBlur->getArg(2)->getName(), "edge");
    // clang calls this helper to turn a sampler constant into a sampler object. With samplers as
    // plain integers neither a call nor the declaration may remain.
    EXPECT_EQ(psModule->getFunction("__translate_sampler_initializer"), nullptr);
    // Changing a parameter type normally means building a new function, so the kernel list must
    // point to the one now found under the name, not to a replaced one.
    EXPECT_EQ(mdconst::dyn_extract<Function>(
                  psModule->getNamedMetadata("opencl.kernels")->getOperand(0)->getOperand(0)),
              psBlur);

    std::vector<const CallInst *> apReads;
    // Collected in instruction order, which the indices below depend on: first the read with the
    // constant sampler, then the one with another i32 sampler.
    for (Instruction &sInst : instructions(*psBlur))
        if (auto *psCall = dyn_cast<CallInst>(&sInst))
            if (psCall->getCalledFunction()->getName().startswith("_Z11read_imagef"))
                apReads.push_back(psCall);
    ASSERT_EQ(apReads.size(), 2u);
    // The constant sampler is its value: unnormalised, clamp to edge, nearest.
    auto *psConst = dyn_cast<ConstantInt>(apReads[0]->getArgOperand(1));
    ASSERT_NE(psConst, nullptr);
    // 0x12 is 0x10 for nearest filtering plus 0x2 for clamp to edge, with the bit for normalised
    // coordinates clear.
    EXPECT_EQ(psConst->getZExtValue(), 0x12u);
    EXPECT_TRUE(apReads[1]->getArgOperand(1)->getType()->isIntegerTy(32));
    // In LLVM a call must use the calling convention of its callee, so the declaration has to
    // carry the SPIR one as well.
    EXPECT_EQ(apReads[1]->getCalledFunction()->getCallingConv(), CallingConv::SPIR_FUNC);
}

TEST(FrontEnd, LifetimeMarkersAndO0AttributesGo) {
    // The attributes sit on the kernel, on the helper and on the call, as each place has to be
    // cleaned separately. LLVM accepts optnone only together with noinline, hence the pair.
    const char *kIR = R"(
target triple = "spir-unknown-unknown"
define spir_kernel void @k(i32 addrspace(1)* %p) #0 !kernel_arg_addr_space !0 {
  %x = alloca i32
  %c = bitcast i32* %x to i8*
  call void @llvm.lifetime.start.p0i8(i64 4, i8* %c)
  call spir_func void @f() #0
  call void @llvm.lifetime.end.p0i8(i64 4, i8* %c)
  ret void
}
define spir_func void @f() #0 { ret void }
declare void @llvm.lifetime.start.p0i8(i64, i8*)
declare void @llvm.lifetime.end.p0i8(i64, i8*)
attributes #0 = { noinline optnone }
!0 = !{i32 1}
)";
    LLVMContext sCtx;
    SMDiagnostic sErr;
    std::unique_ptr<Module> psModule = parseAssemblyString(kIR, sErr, sCtx);
    ASSERT_TRUE(psModule);
    std::string sError;
    ASSERT_TRUE(kernc::presentAsSPIR12(*psModule, sError)) << sError;
    EXPECT_FALSE(verifyModule(*psModule, &errs()));
    for (Function &sFunc : *psModule) {
        // Intrinsic declarations are functions of the module too, so this also catches a
        // declaration left behind after its calls were removed.
        EXPECT_NE(sFunc.getIntrinsicID(), Intrinsic::lifetime_start);
        EXPECT_NE(sFunc.getIntrinsicID(), Intrinsic::lifetime_end);
        EXPECT_FALSE(sFunc.hasFnAttribute(Attribute::NoInline));
        // Declarations have no instructions, so the inner loop simply passes over them.
        for (Instruction &sInst : instructions(sFunc))
            if (auto *psCall = dyn_cast<CallBase>(&sInst)) {
                EXPECT_FALSE(psCall->hasFnAttr(Attribute::NoInline));
            }
    }
    NamedMDNode *psKernels = psModule->getNamedMetadata("opencl.kernels");
    ASSERT_NE(psKernels, nullptr);
    // The helper @f is no kernel and must not be listed.
    EXPECT_EQ(psKernels->getNumOperands(), 1u);
}

// A C99 inline definition is the program's only body for its function.
TEST(FrontEnd, InlineDefinitionsKeepTheirBodies) {
    // An available_externally body is only a copy for the optimiser, and LLVM may drop it on the
    // assumption that another module defines the function. Here no other module does, so the body
    // must survive as an internal function.
    const char *kIR = R"(
target triple = "spir-unknown-unknown"
define spir_kernel void @k(i32 addrspace(1)* %p) !kernel_arg_addr_space !0 {
  %x = alloca i32
  %c = bitcast i32* %x to i8*
  call void @llvm.lifetime.start.p0i8(i64 4, i8* %c)
  %v = call spir_func i32 @twice(i32 3)
  store i32 %v, i32 addrspace(1)* %p
  ret void
}
define available_externally spir_func i32 @twice(i32 %a) {
  %r = mul i32 %a, 2
  ret i32 %r
}
declare void @llvm.lifetime.start.p0i8(i64, i8*)
!0 = !{i32 1}
)";
    LLVMContext sCtx;
    SMDiagnostic sErr;
    std::unique_ptr<Module> psModule = parseAssemblyString(kIR, sErr, sCtx);
    ASSERT_TRUE(psModule);
    std::string sError;
    ASSERT_TRUE(kernc::presentAsSPIR12(*psModule, sError)) << sError;
    EXPECT_FALSE(verifyModule(*psModule, &errs()));
    Function *psTwice = psModule->getFunction("twice");
    ASSERT_NE(psTwice, nullptr);
    EXPECT_FALSE(psTwice->isDeclaration());
    // Internal linkage makes this definition the real one, which later passes may inline but not
    // discard while it is in use.
    EXPECT_TRUE(psTwice->hasInternalLinkage());
    // The cast that only fed the marker goes with it.
    for (Instruction &sInst : instructions(*psModule->getFunction("k")))
        EXPECT_FALSE(isa<BitCastInst>(sInst));
}

// clang is asked for the bodies of plain C99 inline definitions.
TEST(FrontEnd, PlainInlineHelpersCompile) {
    std::string sPath = ::testing::TempDir() + "inline_helper.cl";
    {
        // The second helper is noinline, so its call cannot be folded away and needs a body to
        // call.
        std::string sText = "inline int twice(int x) { return 2 * x; }\n"
                            "__attribute__((noinline)) inline int thrice(int x) { return 3 * x; }\n"
                            "__kernel void k(__global int *p) { p[0] = twice(p[1]) + thrice(p[2]); }\n";
        FILE *psFile = std::fopen(sPath.c_str(), "w");
        ASSERT_NE(psFile, nullptr);
        std::fputs(sText.c_str(), psFile);
        // Closing the file flushes the text; it has to happen before the front end opens the path.
        std::fclose(psFile);
    }
    LLVMContext sCtx;
    std::string sError;
    std::unique_ptr<Module> psModule = kernc::compileOpenCLSource(sPath, sCtx, sError);
    // Removed before the assertion, which would leave the test at once and the file behind.
    std::remove(sPath.c_str());
    ASSERT_TRUE(psModule) << sError;
    for (const char *pszName : {"twice", "thrice"}) {
        Function *psFunc = psModule->getFunction(pszName);
        ASSERT_NE(psFunc, nullptr) << pszName;
        // A mere declaration would mean that clang took the inline definition as a hint and
        // expected the body elsewhere.
        EXPECT_FALSE(psFunc->isDeclaration()) << pszName;
    }
}

TEST(FrontEnd, BadInputIsReported) {
    LLVMContext sCtx;
    std::string sError;
    EXPECT_FALSE(kernc::loadProgramModule("/nonexistent/k.cl", sCtx, sError));
    // The message is compared whole, so it must name the path as it was given.
    EXPECT_EQ(sError, "/nonexistent/k.cl: no such file");
    // Emptied so that the text of the first failure cannot satisfy the checks on the second.
    sError.clear();
    EXPECT_FALSE(kernc::loadProgramModule(std::string(KERNC_TEST_INPUTS) + "/broken.cl", sCtx, sError));
    EXPECT_NE(sError.find("rejected by the OpenCL C front end"), std::string::npos) << sError;
    // The compiler's own diagnostic has to be passed on, not just the summary checked above.
    EXPECT_NE(sError.find("error: expected"), std::string::npos) << sError;
}

} // namespace

namespace {

// Which build options set which target option.
TEST(BuildOptions, MathOptionsSetTheTargetOptionsTheyMean) {
    struct Row {
        const char *pszOptions;
        bool bUnsafe, bNoInfs;
    } const kRows[] = {
        {"", false, false},
        {"-cl-fast-relaxed-math", true, true},
        {"-cl-unsafe-math-optimizations", true, false},
        {"-cl-finite-math-only", false, true},
        {"-cl-mad-enable", false, false},
        {"-cl-no-signed-zeros", false, false},
        {"-cl-denorms-are-zero", false, false},
        {"-cl-mad-enable -cl-finite-math-only -cl-unsafe-math-optimizations", true, true},
        {"-w -Werror -D X=1 -I /tmp -cl-std=CL1.1", false, false},
    };
    for (const Row &sRow : kRows) {
        // Fresh objects for each row, so that no switch set by an earlier row carries over.
        kernc::BuildOptions sBuild;
        std::string sError;
        ASSERT_TRUE(kernc::parseBuildOptions(sRow.pszOptions, sBuild, sError)) << sRow.pszOptions << ": " << sError;
        kernc::CompileOptions sOptions;
        kernc::applyBuildOptions(sBuild, sOptions);
        EXPECT_EQ(sOptions.bUnsafeMath, sRow.bUnsafe) << sRow.pszOptions;
        EXPECT_EQ(sOptions.bNoInfs, sRow.bNoInfs) << sRow.pszOptions;
    }
}

TEST(BuildOptions, ValuesJoinedOrApart) {
    kernc::BuildOptions sBuild;
    std::string sError;
    // Values may be joined to the option or follow as the next word. "-DC=x=y" shows that a second
    // equals sign stays part of the value, and the lists keep the order of the command line.
    ASSERT_TRUE(kernc::parseBuildOptions("-DA -D B=2 -DC=x=y -I/a -I b -cl-std=CL1.1", sBuild, sError)) << sError;
    EXPECT_EQ(sBuild.asDefines, (std::vector<std::string>{"A", "B=2", "C=x=y"}));
    EXPECT_EQ(sBuild.asIncludeDirs, (std::vector<std::string>{"/a", "b"}));
    EXPECT_EQ(sBuild.sStd, "CL1.1");
    // Rejected are options with a missing value, a define without a name, a newer language
    // standard and options outside the accepted set.
    for (const char *pszBad : {"-D", "-I", "-D =1", "-cl-std=CL2.0", "-cl-opt-disable", "-O2"}) {
        kernc::BuildOptions sOther;
        EXPECT_FALSE(kernc::parseBuildOptions(pszBad, sOther, sError)) << pszBad;
    }
}

} // namespace
