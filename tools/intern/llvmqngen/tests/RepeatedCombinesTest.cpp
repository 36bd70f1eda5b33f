// The level-3 pipeline leaves out InstCombine runs on functions that are as
// the last run left them: the digest that tells must see every change, and
// the pipeline must give what it gives with every run made.
#include "IRTestSupport.h"
#include "ZSKPasses.h"

#include "llvm/ADT/Triple.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Metadata.h"
#include "llvm/Transforms/IPO.h"
#include "llvm/Transforms/IPO/PassManagerBuilder.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <dirent.h>
#include <fstream>
#include <sstream>

using namespace llvm;
using namespace zsktest;

namespace {

// The mutations below look up instructions of @f by these value names, so renaming or removing one
// breaks its row. The body must also stay free of what kAlways lists, such as globals and calls to
// other defined functions, because the test needs digestForCombine() to accept it before the
// change.
const char kBody[] = R"(
declare float @ext(float)
declare float @llvm.fabs.f32(float)

define spir_func float @f(float addrspace(1)* %p, i32 %n, <4 x float> %v, i1 %c) {
entry:
  %x = load float, float addrspace(1)* %p, align 4
  %a = add nsw i32 %n, 7
  %cmp = icmp slt i32 %a, 10
  %s = fadd fast float %x, 1.0
  %d = fdiv float %s, %x
  %e = call float @ext(float %d)
  %t = tail call float @llvm.fabs.f32(float %e)
  %q = getelementptr inbounds float, float addrspace(1)* %p, i32 %a
  %sh = shufflevector <4 x float> %v, <4 x float> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
  %el = extractelement <4 x float> %sh, i32 0
  %m = alloca float, align 4
  store float %t, float* %m, align 4
  br i1 %c, label %one, label %two
one:
  br label %join
two:
  br label %join
join:
  %ph = phi float [ %el, %one ], [ %t, %two ]
  %sel = select i1 %cmp, float %ph, float 2.0
  store float %sel, float addrspace(1)* %q, align 4
  ret float %sel
}
)";

// The cast states which kind of instruction the name must stand for; in a build with assertions a
// mismatch stops the test there.
template <typename T> T *Get(Module &sM, const char *pszName) {
  return cast<T>(Named(sM, "f", pszName));
}

// One small change to the module parsed from kBody. pfnApply is a plain function pointer, so the
// lambdas capture nothing and reach what they change through the module alone.
struct Mutation {
  const char *pszWhat;
  void (*pfnApply)(Module &sM);
};

const Mutation kMutations[] = {
    {"predicate", [](Module &sM) { Get<ICmpInst>(sM, "cmp")->setPredicate(CmpInst::ICMP_SLE); }},
    {"load alignment", [](Module &sM) { Get<LoadInst>(sM, "x")->setAlignment(Align(8)); }},
    {"volatile", [](Module &sM) { Get<LoadInst>(sM, "x")->setVolatile(true); }},
    {"wrap flag", [](Module &sM) { Get<BinaryOperator>(sM, "a")->setHasNoSignedWrap(false); }},
    {"fast-math flags",
     [](Module &sM) {
       // copyFastMathFlags() overwrites the whole set, so %s goes from "fast" to no-NaNs only. The
       // instruction keeps its opcode and operands, and only the flags can give the change away.
       FastMathFlags sFMF;
       sFMF.setNoNaNs();
       Get<Instruction>(sM, "s")->copyFastMathFlags(sFMF);
     }},
    {"operand", [](Module &sM) { Get<Instruction>(sM, "d")->setOperand(1, Get<Instruction>(sM, "s")); }},
    {"constant operand",
     [](Module &sM) {
       // Only the value of the constant changes, from 1.0 to 2.0; its type and the shape of the
       // instruction stay, so a digest of operand types alone would miss it.
       Get<Instruction>(sM, "s")->setOperand(1, ConstantFP::get(Type::getFloatTy(sM.getContext()), 2.0));
     }},
    {"call-site attribute", [](Module &sM) { Get<CallInst>(sM, "e")->addFnAttr(Attribute::ReadNone); }},
    {"callee attribute", [](Module &sM) { sM.getFunction("ext")->addFnAttr(Attribute::ReadNone); }},
    {"callee name", [](Module &sM) { sM.getFunction("ext")->setName("ext2"); }},
    {"tail-call kind", [](Module &sM) { Get<CallInst>(sM, "t")->setTailCall(false); }},
    {"calling convention", [](Module &sM) { Get<CallInst>(sM, "e")->setCallingConv(CallingConv::SPIR_FUNC); }},
    {"function attribute", [](Module &sM) { sM.getFunction("f")->addFnAttr(Attribute::NoUnwind); }},
    {"parameter attribute", [](Module &sM) { sM.getFunction("f")->addParamAttr(0, Attribute::NoAlias); }},
    {"metadata",
     [](Module &sM) {
       LLVMContext &sC = sM.getContext();
       Get<Instruction>(sM, "d")->setMetadata(
           LLVMContext::MD_fpmath, MDNode::get(sC, ConstantAsMetadata::get(ConstantFP::get(Type::getFloatTy(sC), 2.5))));
     }},
    {"in-bounds", [](Module &sM) { Get<GetElementPtrInst>(sM, "q")->setIsInBounds(false); }},
    {"shuffle mask", [](Module &sM) { Get<ShuffleVectorInst>(sM, "sh")->setShuffleMask({1, 1, 2, 3}); }},
    {"alloca alignment", [](Module &sM) { Get<AllocaInst>(sM, "m")->setAlignment(Align(16)); }},
    {"phi block",
     [](Module &sM) {
       // Swaps the incoming blocks but leaves the values in place: %el now arrives from %two and
       // %t from %one. The operand values are the same as before, so the digest has to take in the
       // blocks too.
       PHINode *psPhi = Get<PHINode>(sM, "ph");
       BasicBlock *psOne = psPhi->getIncomingBlock(0);
       psPhi->setIncomingBlock(0, psPhi->getIncomingBlock(1));
       psPhi->setIncomingBlock(1, psOne);
     }},
    {"instruction order",
     [](Module &sM) { Get<Instruction>(sM, "a")->moveBefore(Get<Instruction>(sM, "x")); }},
    {"erased instruction",
     [](Module &sM) {
       // The phi still uses %el, and an instruction must have no uses left when it is erased. %t
       // is also a float and is defined in the same block, so it can stand in.
       Instruction *psEl = Get<Instruction>(sM, "el");
       psEl->replaceAllUsesWith(Get<Instruction>(sM, "t"));
       psEl->eraseFromParent();
     }},
    {"branch target",
     [](Module &sM) {
       Function *psF = sM.getFunction("f");
       cast<BranchInst>(psF->getEntryBlock().getTerminator())->swapSuccessors();
     }},
};

class DigestSeesChange : public ::testing::TestWithParam<Mutation> {};

// Takes the digest twice before the change, since a digest that varied on an untouched function
// would pass the last check for the wrong reason.
TEST_P(DigestSeesChange, Differs) {
  std::unique_ptr<Module> psM = ParseIR(kBody);
  ASSERT_TRUE(psM);
  Function *psF = psM->getFunction("f");
  uint64_t uHash1, uHash2, uHash3;
  size_t uWords1, uWords2, uWords3;
  ASSERT_TRUE(digestForCombine(*psF, uHash1, uWords1));
  ASSERT_TRUE(digestForCombine(*psF, uHash2, uWords2));
  EXPECT_EQ(uHash1, uHash2);
  EXPECT_EQ(uWords1, uWords2);
  GetParam().pfnApply(*psM);
  digestForCombine(*psF, uHash3, uWords3);
  // Hash and word count together identify the function's state, so a difference in either one is
  // enough.
  EXPECT_TRUE(uHash3 != uHash1 || uWords3 != uWords1) << GetParam().pszWhat;
}

INSTANTIATE_TEST_SUITE_P(Table, DigestSeesChange, ::testing::ValuesIn(kMutations),
                         [](const ::testing::TestParamInfo<Mutation> &sInfo) {
                           // The index goes in with the text because gtest needs a distinct name
                           // for each instance of the suite.
                           return CaseName(sInfo.index, sInfo.param.pszWhat);
                         });

// A module whose @f must get no digest at all: digestForCombine() has to return false for it, so
// there is nothing to compare with an earlier run.
struct Always {
  const char *pszWhat;
  const char *pszBody;
};

const Always kAlways[] = {
    {"global variable", R"(
@g = internal global float 0.0
define spir_func float @f() {
  %x = load float, float* @g
  ret float %x
})"},
    {"defined callee", R"(
define internal spir_func float @h(float %x) {
  ret float %x
}
define spir_func float @f(float %x) {
  %y = call spir_func float @h(float %x)
  ret float %y
})"},
    {"constant expression", R"(
@g = internal constant [2 x float] [float 1.0, float 2.0]
define spir_func float @f(i32 %i) {
  %p = getelementptr [2 x float], [2 x float]* @g, i32 0, i32 %i
  %x = load float, float* %p
  ret float %x
})"},
    {"atomic", R"(
define spir_func i32 @f(i32 addrspace(1)* %p) {
  %o = atomicrmw add i32 addrspace(1)* %p, i32 1 seq_cst
  ret i32 %o
})"},
};

class DigestRefuses : public ::testing::TestWithParam<Always> {};

TEST_P(DigestRefuses, AlwaysCombined) {
  std::unique_ptr<Module> psM = ParseIR(GetParam().pszBody);
  ASSERT_TRUE(psM);
  uint64_t uHash;
  size_t uWords;
  EXPECT_FALSE(digestForCombine(*psM->getFunction("f"), uHash, uWords)) << GetParam().pszWhat;
}

INSTANTIATE_TEST_SUITE_P(Table, DigestRefuses, ::testing::ValuesIn(kAlways),
                         [](const ::testing::TestParamInfo<Always> &sInfo) {
                           return CaseName(sInfo.index, sInfo.param.pszWhat);
                         });

// The exception to the "defined callee" row: @f calls a function with a body, but that function is
// @f itself, so its digest already covers the callee.
TEST(DigestRefuses, SelfCallIsKnown) {
  std::unique_ptr<Module> psM = ParseIR(R"(
define spir_func float @f(float %x) {
  %y = call spir_func float @f(float %x)
  ret float %y
})");
  ASSERT_TRUE(psM);
  uint64_t uHash;
  size_t uWords;
  EXPECT_TRUE(digestForCombine(*psM->getFunction("f"), uHash, uWords));
}

// The level-3 pipeline as the compiler builds it, with or without the runs
// left out; the module's text afterwards.
std::string AfterLevel3(const Module &sIn, bool bLeaveOut) {
  // The passes rewrite the module in place. Working on a clone lets the caller run both variants
  // from the same input.
  std::unique_ptr<Module> psM = CloneModule(sIn);
  legacy::PassManager sPM;
  TargetLibraryInfoImpl sTLI(Triple(psM->getTargetTriple()));
  // With all library functions disabled, the passes do not treat a kernel function as a C library
  // call because of its name. The builder gets its own copy with the same setting below, as the
  // passes it adds read that one.
  sTLI.disableAllFunctions();
  sPM.add(new TargetLibraryInfoWrapperPass(sTLI));
  PassManagerBuilder sBuilder;
  sBuilder.OptLevel = 3;
  sBuilder.Inliner = createFunctionInliningPass(50);
  // Allocated with new because PassManagerBuilder deletes its LibraryInfo in its destructor.
  auto *psLibraryInfo = new TargetLibraryInfoImpl(Triple(psM->getTargetTriple()));
  psLibraryInfo->disableAllFunctions();
  sBuilder.LibraryInfo = psLibraryInfo;
  sBuilder.LoopVectorize = false;
  sBuilder.SLPVectorize = false;
  // The two variants share every builder setting and differ only in how the passes reach sPM, so a
  // difference in the text comes from the runs left out.
  if (bLeaveOut)
    addWithoutRepeatedCombines(sPM, [&](legacy::PassManagerBase &sTo) { sBuilder.populateModulePassManager(sTo); });
  else
    sBuilder.populateModulePassManager(sPM);
  sPM.run(*psM);
  std::string sText;
  raw_string_ostream sOut(sText);
  psM->print(sOut, nullptr);
  return sOut.str();
}

std::vector<std::string> KernelFiles() {
  std::vector<std::string> asFiles;
  for (std::string sDir : {std::string(ZORVI_EXAMPLES_DIR), std::string(ZORVI_EXAMPLES_DIR) + "/../tools/kernc/tests/run"}) {
    // A directory that cannot be opened is skipped here; the test itself fails if neither yields a
    // kernel.
    DIR *psDir = opendir(sDir.c_str());
    if (!psDir)
      continue;
    while (dirent *psEnt = readdir(psDir)) {
      std::string sName = psEnt->d_name;
      // The length test comes first because size() - 3 would wrap around for shorter names. It
      // also drops a file named just ".cl".
      if (sName.size() > 3 && sName.compare(sName.size() - 3, 3, ".cl") == 0)
        asFiles.push_back(sDir + "/" + sName);
    }
    closedir(psDir);
  }
  // readdir() promises no order, so sorting keeps the order of the kernels the same between runs
  // and machines.
  std::sort(asFiles.begin(), asFiles.end());
  return asFiles;
}

// A long block of integer and float statements, where most runs find nothing.
std::string LongBlock() {
  std::ostringstream s;
  s << "__kernel void k(__global const float *a, __global const int *b, __global float *o, __global int *p)\n{\n"
       "  size_t i = get_global_id(0);\n  float f0 = a[i], f1 = a[i + 1], f2 = a[i + 2];\n"
       "  int n0 = b[i], n1 = b[i + 1], n2 = b[i + 2];\n";
  const char *ops[] = {"+", "-", "*"};
  // The numbers of the next float and int variable. They start at 3 because each statement reads
  // back as far as three variables, and f0 to f2 and n0 to n2 are declared above.
  int nf = 3, nn = 3;
  for (int k = 0; k < 200; ++k) {
    // Even steps write an int statement, odd ones a float statement. Step 0 gives "int n3 = (n1 +
    // n0) ^ (n2 >> 0);" and step 1 gives "float f3 = f2 - f0 * 2.5f;".
    if (k % 2)
      s << "  float f" << nf << " = f" << nf - 1 << " " << ops[k % 3] << " f" << nf - 3 << " * " << 1 + k % 7 << ".5f;\n", ++nf;
    else
      s << "  int n" << nn << " = (n" << nn - 2 << " " << ops[k % 3] << " n" << nn - 3 << ") ^ (n" << nn - 1 << " >> " << k % 5
        << ");\n", ++nn;
  }
  // Stores the last variable of each chain, f102 and n102 after 200 steps. Without these stores
  // the whole block would be dead code and the passes would delete it.
  s << "  o[i] = f" << nf - 1 << ";\n  p[i] = n" << nn - 1 << ";\n}\n";
  return s.str();
}

TEST(RepeatedCombines, SameModuleAsEveryRun) {
  std::vector<std::pair<std::string, std::string>> asSources;
  for (const std::string &sFile : KernelFiles()) {
    std::ifstream sIn(sFile);
    std::stringstream sText;
    sText << sIn.rdbuf();
    asSources.emplace_back(sFile, sText.str());
  }
  // Checked before the generated kernel is added, since that one would hide a wrong directory and
  // leave the test with almost nothing to compare.
  ASSERT_FALSE(asSources.empty()) << "no kernels under " << ZORVI_EXAMPLES_DIR;
  asSources.emplace_back("long block", LongBlock());
  for (const auto &sSource : asSources) {
    std::string sError;
    std::unique_ptr<Module> psM = CompileCLText(sSource.second, Context(), sError);
    // Kernels that need build options of their own are no matter here.
    if (!psM)
      continue;
    // The module texts are long: only the kernel is named.
    EXPECT_TRUE(AfterLevel3(*psM, false) == AfterLevel3(*psM, true)) << sSource.first;
  }
}

} // namespace
