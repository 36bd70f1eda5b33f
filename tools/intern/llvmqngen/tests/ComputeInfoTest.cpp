// Kernel list, work-group sizes, reachability, barriers, printf, stack
// sizes, spilling, alignment and integer coordinates over small modules.
#include "ComputeInfo.h"

#include "IRTestSupport.h"

#include "ZSKBackend.h"

#include "kernc/Compile.h"
#include "kernc/OCLProgram.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using zsktest::Named;
using zsktest::ParseIR;

namespace {

// Owns a parsed module together with its analysis. Members are destroyed in reverse order, so psCI
// goes before the module whose functions and values it was asked about. Both sit behind
// unique_ptr, so returning the struct by value leaves their addresses unchanged.
struct Analysed {
  std::unique_ptr<Module> psModule;
  std::unique_ptr<ComputeInfo> psCI;
  // Gives null for a name the module lacks, so a misspelt name in a case table hands a null
  // function to the query under test.
  Function *F(const char *pszName) { return psModule->getFunction(pszName); }
};

// Calls runOnModule directly instead of going through a pass manager. When the text does not
// parse, psModule stays null while psCI still exists but has not been run, so callers must check
// psModule before they ask anything.
Analysed Analyse(const std::string &sIR) {
  Analysed sResult;
  sResult.psModule = ParseIR(sIR);
  sResult.psCI.reset(new ComputeInfo());
  if (sResult.psModule) {
    // A false result tells LLVM that the pass left the module unchanged, which is what a pure
    // analysis has to report.
    EXPECT_FALSE(sResult.psCI->runOnModule(*sResult.psModule));
  }
  return sResult;
}

// Both kernels have the same signature, so the metadata appended by the tests can name either with
// one pointer type. The text ends in a newline, so appended nodes start on a line of their own.
const char *const kTwoKernels = R"(
define spir_kernel void @first(i32 addrspace(1)* %out) {
  ret void
}
define spir_kernel void @second(i32 addrspace(1)* %out) {
  ret void
}
define spir_func void @helper() {
  ret void
}
)";

// The kernel list comes from opencl.kernels and not from the calling convention: first and second
// are spir_kernel in every case, yet with no metadata or an empty list neither counts as a kernel.
TEST(ComputeInfoKernels, ListFollowsTheMetadata) {
  struct {
    const char *pszName, *pszMD;
    std::vector<const char *> apszKernels;
  } asCases[] = {
      {"no metadata", "", {}},
      {"empty list", "!opencl.kernels = !{}\n", {}},
      {"one kernel", "!opencl.kernels = !{!0}\n!0 = !{void (i32 addrspace(1)*)* @second}\n",
       {"second"}},
      {"two kernels",
       "!opencl.kernels = !{!0, !1}\n!0 = !{void (i32 addrspace(1)*)* @second}\n"
       "!1 = !{void (i32 addrspace(1)*)* @first}\n",
       {"second", "first"}},
      {"listed twice",
       "!opencl.kernels = !{!0, !0}\n!0 = !{void (i32 addrspace(1)*)* @first}\n",
       {"first", "first"}},
  };
  for (auto &c : asCases) {
    Analysed s = Analyse(std::string(kTwoKernels) + c.pszMD);
    ASSERT_TRUE(s.psModule) << c.pszName;
    std::vector<std::string> asGot;
    for (Function *psKernel : s.psCI->GetKernelList())
      asGot.push_back(psKernel->getName().str());
    // The comparison covers order and duplicates. Metadata naming second before first must give
    // that order, although the module defines first earlier, and a kernel listed twice must appear
    // twice.
    EXPECT_EQ(asGot, std::vector<std::string>(c.apszKernels.begin(), c.apszKernels.end()))
        << c.pszName;
    for (const char *pszFunc : {"first", "second", "helper"}) {
      // The name is wrapped in std::string so that std::find compares characters; two const char
      // pointers would be compared by address.
      bool bListed = std::find(c.apszKernels.begin(), c.apszKernels.end(),
                               std::string(pszFunc)) != c.apszKernels.end();
      EXPECT_EQ(s.psCI->IsKernelFunc(s.F(pszFunc)), bListed) << c.pszName << " " << pszFunc;
      // Zero means that no size is required. Asking about helper, which is never listed, must give
      // the same zero instead of failing.
      EXPECT_EQ(s.psCI->GetFlatRequiredWGSize(s.F(pszFunc)), 0u) << c.pszName;
    }
  }
}

// pszNodes is spliced into the kernel's metadata node right after the function operand, so it has
// to begin with a comma. auReqd and auHint hold the expected X, Y and Z, with zeros for an absent
// size, and bHint is the expected return value of GetWGSizeHint.
struct SizeCase {
  const char *pszName, *pszNodes;
  uint32_t auReqd[3], auHint[3];
  bool bHint;
};

class WGSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Checks that a required size is never reported as a hint or the reverse, whichever node comes
// first in the kernel's metadata.
TEST_P(WGSizeTest, RequiredSizeAndHintStayApart) {
  const SizeCase &c = GetParam();
  // Nodes 1 to 6 are defined for every case, but only those named by pszNodes hang on the kernel.
  // The rest must have no influence on the answer.
  Analysed s = Analyse(std::string(kTwoKernels) +
                       "!opencl.kernels = !{!0}\n!0 = !{void (i32 addrspace(1)*)* @first" +
                       c.pszNodes + "}\n"
                       "!1 = !{!\"reqd_work_group_size\", i32 8, i32 4, i32 1}\n"
                       "!2 = !{!\"work_group_size_hint\", i32 8, i32 8, i32 1}\n"
                       "!3 = !{!\"reqd_work_group_size\", i32 16, i32 1, i32 1}\n"
                       "!4 = !{!\"reqd_work_group_size\", i32 16, !\"x\", i32 1}\n"
                       "!5 = !{!\"reqd_work_group_size\", i32 2, i32 2}\n"
                       "!6 = !{!\"kernel_arg_addr_space\", i32 1}\n");
  ASSERT_TRUE(s.psModule);
  // The start value 99 is none of the expected sizes, so a query that leaves its outputs untouched
  // when it finds no size is caught.
  uint32_t uX = 99, uY = 99, uZ = 99;
  s.psCI->GetRequiredWGSize(s.F("first"), uX, uY, uZ);
  EXPECT_EQ(uX, c.auReqd[0]) << c.pszName;
  EXPECT_EQ(uY, c.auReqd[1]) << c.pszName;
  EXPECT_EQ(uZ, c.auReqd[2]) << c.pszName;
  // The flat size is the product of the three, for example 8 * 4 * 1 = 32, and becomes 0 when no
  // size is required.
  EXPECT_EQ(s.psCI->GetFlatRequiredWGSize(s.F("first")),
            c.auReqd[0] * c.auReqd[1] * c.auReqd[2])
      << c.pszName;
  // The variables still hold the required size here. In the case "required" they enter as 8, 4, 1
  // and must leave as 0, 0, 0 although the call returns false, so the outputs are written even
  // without a hint.
  EXPECT_EQ(s.psCI->GetWGSizeHint(s.F("first"), uX, uY, uZ), c.bHint) << c.pszName;
  EXPECT_EQ(uX, c.auHint[0]) << c.pszName;
  EXPECT_EQ(uY, c.auHint[1]) << c.pszName;
  EXPECT_EQ(uZ, c.auHint[2]) << c.pszName;
}

// Malformed nodes are dropped whole: one with a string in the middle does not yield 16 for X, and
// one with two numbers does not yield 2 and 2. With two valid required sizes the later one counts,
// so 8x4x1 followed by 16x1x1 gives 16x1x1.
INSTANTIATE_TEST_SUITE_P(
    Nodes, WGSizeTest,
    ::testing::Values(
        SizeCase{"none", ", !6", {0, 0, 0}, {0, 0, 0}, false},
        SizeCase{"required", ", !6, !1", {8, 4, 1}, {0, 0, 0}, false},
        SizeCase{"hint only", ", !6, !2", {0, 0, 0}, {8, 8, 1}, true},
        SizeCase{"required then hint", ", !3, !2", {16, 1, 1}, {8, 8, 1}, true},
        SizeCase{"hint then required", ", !2, !3", {16, 1, 1}, {8, 8, 1}, true},
        SizeCase{"later required wins", ", !1, !3", {16, 1, 1}, {0, 0, 0}, false},
        SizeCase{"not all integers", ", !4", {0, 0, 0}, {0, 0, 0}, false},
        SizeCase{"too short", ", !5", {0, 0, 0}, {0, 0, 0}, false}),
    [](const auto &sInfo) { return zsktest::CaseName(sInfo.index, sInfo.param.pszName); });

// Kernel a reaches the barrier and counter through mid and leaf, b reaches only lone, and c calls
// the barrier itself. Two globals are there for the walk over constants: table is used solely
// through the initializer of ref, and the initializer of self refers to self, so following users
// without remembering visited ones would not end.
const char *const kCallGraph = R"(
@counter = addrspace(3) global i32 0
@table = addrspace(2) constant [2 x i32] [i32 1, i32 2]
@ref = addrspace(2) constant i32 addrspace(2)* getelementptr ([2 x i32], [2 x i32] addrspace(2)* @table, i32 0, i32 1)
@self = addrspace(2) constant i8 addrspace(2)* bitcast (i8 addrspace(2)* addrspace(2)* @self to i8 addrspace(2)*)
declare spir_func void @_Z7barrierj(i32)
define spir_func void @leaf() {
  %v = load i32, i32 addrspace(3)* @counter
  call spir_func void @_Z7barrierj(i32 1)
  ret void
}
define spir_func void @mid() {
  call spir_func void @leaf()
  %t = load i32 addrspace(2)*, i32 addrspace(2)* addrspace(2)* @ref
  ret void
}
define spir_func void @lone() {
  %s = load i8 addrspace(2)*, i8 addrspace(2)* addrspace(2)* @self
  ret void
}
define spir_kernel void @a() {
  call spir_func void @mid()
  ret void
}
define spir_kernel void @b() {
  call spir_func void @lone()
  ret void
}
define spir_kernel void @c() {
  call spir_func void @_Z7barrierj(i32 1)
  ret void
}
!opencl.kernels = !{!0, !1, !2}
!0 = !{void ()* @a}
!1 = !{void ()* @b}
!2 = !{void ()* @c}
)";

// Reachability is transitive and has a direction: leaf is called from a by way of mid, but mid is
// not called from leaf.
TEST(ComputeInfoReachability, CallsGlobalsAndConstants) {
  Analysed s = Analyse(kCallGraph);
  ASSERT_TRUE(s.psModule);
  struct {
    const char *pszCallee, *pszCaller;
    bool bCalled;
  } asCalls[] = {{"leaf", "a", true},  {"mid", "a", true},   {"leaf", "mid", true},
                 {"leaf", "b", false}, {"lone", "b", true},  {"lone", "a", false},
                 {"mid", "leaf", false}, {"_Z7barrierj", "a", true},
                 {"_Z7barrierj", "c", true}, {"_Z7barrierj", "b", false}};
  for (auto &c : asCalls)
    EXPECT_EQ(s.psCI->IsCalledFromFunction(s.F(c.pszCallee), s.F(c.pszCaller)), c.bCalled)
        << c.pszCallee << " from " << c.pszCaller;

  // The pair table and a is the long path: table is used by a constant expression, that by the
  // initializer of ref, ref by a load in mid, and mid is called from a. The pair counter and leaf
  // shows that a use in the queried function itself counts too.
  struct {
    const char *pszGlobal, *pszFunc;
    bool bUsed;
  } asGlobals[] = {{"counter", "a", true}, {"counter", "b", false}, {"table", "a", true},
                   {"table", "b", false},  {"self", "b", true},     {"self", "a", false},
                   {"counter", "leaf", true}};
  for (auto &c : asGlobals)
    EXPECT_EQ(s.psCI->IsGlobalUsedBy(s.psModule->getGlobalVariable(c.pszGlobal),
                                     s.F(c.pszFunc)),
              c.bUsed)
        << c.pszGlobal << " in " << c.pszFunc;
}

// A required size can turn the answer to false even though a still reaches the barrier. Products
// 17 and 32 (8x4x1) answer false while 16, 33 and 64 answer true, so the cases sit on both edges
// of the range. The size hangs on a alone, so b and c must keep their answers throughout.
TEST(ComputeInfoReachability, BarrierUseAndRequiredSizes) {
  struct {
    const char *pszName, *pszSize;
    bool bA, bB, bC;
  } asCases[] = {
      {"no sizes", "", true, false, true},
      {"8x4x1 is lock step", ", !9", false, false, true},
      {"8x8x1 is scanned", ", !10", true, false, true},
      {"16 is scanned", ", !11", true, false, true},
      {"17 is lock step", ", !12", false, false, true},
      {"33 is scanned", ", !13", true, false, true},
      {"a hint is no required size", ", !14", true, false, true},
  };
  for (auto &c : asCases) {
    std::string sIR = kCallGraph;
    const std::string sNode = "!0 = !{void ()* @a}";
    // Puts the size operand before the closing brace of the node for a. The searched text must
    // match kCallGraph exactly, since a failed find would make replace throw out_of_range.
    sIR.replace(sIR.find(sNode), sNode.size(), "!0 = !{void ()* @a" + std::string(c.pszSize) + "}");
    // The numbering starts at 9 to keep clear of nodes 0 to 2 in kCallGraph. Node 14 has the same
    // 8x4x1 as node 9 but as a hint, so only the node's name separates the two cases.
    sIR += "!9 = !{!\"reqd_work_group_size\", i32 8, i32 4, i32 1}\n"
           "!10 = !{!\"reqd_work_group_size\", i32 8, i32 8, i32 1}\n"
           "!11 = !{!\"reqd_work_group_size\", i32 16, i32 1, i32 1}\n"
           "!12 = !{!\"reqd_work_group_size\", i32 17, i32 1, i32 1}\n"
           "!13 = !{!\"reqd_work_group_size\", i32 33, i32 1, i32 1}\n"
           "!14 = !{!\"work_group_size_hint\", i32 8, i32 4, i32 1}\n";
    Analysed s = Analyse(sIR);
    ASSERT_TRUE(s.psModule) << c.pszName;
    EXPECT_EQ(s.psCI->FunctionUsesBarrier(s.F("a")), c.bA) << c.pszName;
    EXPECT_EQ(s.psCI->FunctionUsesBarrier(s.F("b")), c.bB) << c.pszName;
    EXPECT_EQ(s.psCI->FunctionUsesBarrier(s.F("c")), c.bC) << c.pszName;
  }
}

// Covers both questions about printf: whether a function gets to a call of it, directly as in say
// or through a callee as in talks, and whether a given string ends up as an argument of a call
// that the function can reach.
TEST(ComputeInfoPrintf, UseAndReachableStrings) {
  Analysed s = Analyse(R"(
@fmt = addrspace(2) constant [4 x i8] c"%d\0A\00"
@other = addrspace(2) constant [4 x i8] c"abc\00"
declare spir_func i32 @printf(i8 addrspace(2)*, ...)
define spir_func void @say(i1 %c) {
entry:
  br label %loop
loop:
  %p = phi i8 addrspace(2)* [ getelementptr ([4 x i8], [4 x i8] addrspace(2)* @fmt, i32 0, i32 0), %entry ], [ %q, %loop ]
  %q = getelementptr i8, i8 addrspace(2)* %p, i32 0
  br i1 %c, label %loop, label %done
done:
  %r = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %q, i32 1)
  ret void
}
define spir_kernel void @talks() {
  call spir_func void @say(i1 false)
  ret void
}
define spir_kernel void @quiet() {
  %v = load i8, i8 addrspace(2)* getelementptr ([4 x i8], [4 x i8] addrspace(2)* @other, i32 0, i32 1)
  ret void
}
!opencl.kernels = !{!0, !1}
!0 = !{void ()* @talks}
!1 = !{void ()* @quiet}
)");
  ASSERT_TRUE(s.psModule);
  EXPECT_TRUE(s.psCI->FunctionUsesPrintf(s.F("talks")));
  EXPECT_TRUE(s.psCI->FunctionUsesPrintf(s.F("say")));
  EXPECT_FALSE(s.psCI->FunctionUsesPrintf(s.F("quiet")));
  GlobalVariable *psFmt = s.psModule->getGlobalVariable("fmt");
  GlobalVariable *psOther = s.psModule->getGlobalVariable("other");
  // The format string reaches printf through a PHI that a GEP of itself feeds.
  EXPECT_TRUE(s.psCI->IsUsedByReachablePrintf(psFmt, s.F("talks")));
  // The string does reach a printf, but that call lies in say, which quiet never calls.
  EXPECT_FALSE(s.psCI->IsUsedByReachablePrintf(psFmt, s.F("quiet")));
  // The reverse case: quiet does read other, but through a plain load, and a load is not a printf.
  EXPECT_FALSE(s.psCI->IsUsedByReachablePrintf(psOther, s.F("quiet")));
}

// One query on one recursive module. pfnQuery is a plain function pointer, so the lambdas in the
// table must not capture anything.
struct RecursionCase {
  const char *pszName, *pszIR;
  void (*pfnQuery)(Analysed &);
};

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so the suffix matters
// if this class is renamed.
class RecursionDeathTest : public ::testing::TestWithParam<RecursionCase> {};

TEST_P(RecursionDeathTest, EndsWithTheRecursionReport) {
  const RecursionCase &c = GetParam();
  // The analysis is built inside the death statement, so the report may come from runOnModule or
  // from the query. If the IR fails to parse, the statement finishes without dying and the test
  // fails instead of passing by accident.
  EXPECT_DEATH(
      {
        Analysed s = Analyse(c.pszIR);
        if (s.psModule)
          c.pfnQuery(s);
      },
      "Function recursion is not allowed in OpenCL")
      << c.pszName;
}

// The cycle is one function calling itself, one level below what the kernel calls. The kernel
// lonely calls nothing, so asking whether self is called from lonely cannot be settled by an early
// yes.
const char *const kDirect = R"(
define spir_func i32 @self(i32 %n) {
  %r = call spir_func i32 @self(i32 %n)
  ret i32 %r
}
define spir_func void @user() {
  %r = call spir_func i32 @self(i32 1)
  ret void
}
define spir_kernel void @k() {
  call spir_func void @user()
  ret void
}
define spir_kernel void @lonely() {
  ret void
}
!opencl.kernels = !{!0, !1}
!0 = !{void ()* @k}
!1 = !{void ()* @lonely}
)";

// Here the cycle takes two functions, so comparing a callee with its direct caller does not find
// it. The barrier and printf are declared but never called, which leaves those two queries no hit
// that could end them before ping and pong.
const char *const kMutual = R"(
declare spir_func void @_Z7barrierj(i32)
declare spir_func i32 @printf(i8*, ...)
define spir_func void @ping(i32 %n) {
  call spir_func void @pong(i32 %n)
  ret void
}
define spir_func void @pong(i32 %n) {
  call spir_func void @ping(i32 %n)
  ret void
}
define spir_func void @tail() {
  ret void
}
define spir_kernel void @k() {
  call spir_func void @ping(i32 3)
  ret void
}
define spir_kernel void @other() {
  ret void
}
!opencl.kernels = !{!0, !1}
!0 = !{void ()* @k}
!1 = !{void ()* @other}
)";

INSTANTIATE_TEST_SUITE_P(
    Walks, RecursionDeathTest,
    ::testing::Values(
        RecursionCase{"direct stack", kDirect,
                      [](Analysed &s) { s.psCI->GetStackSizeRequirements(s.F("k")); }},
        RecursionCase{"direct called-from", kDirect,
                      [](Analysed &s) { s.psCI->IsCalledFromFunction(s.F("self"), s.F("lonely")); }},
        RecursionCase{"mutual stack", kMutual,
                      [](Analysed &s) { s.psCI->GetStackSizeRequirements(s.F("k")); }},
        RecursionCase{"mutual called-from", kMutual,
                      [](Analysed &s) { s.psCI->IsCalledFromFunction(s.F("ping"), s.F("other")); }},
        RecursionCase{"mutual reachability", kMutual,
                      [](Analysed &s) {
                        // This query takes an instruction instead of a function. The first one in
                        // ping is its call to pong, which lies on the cycle, while other reaches
                        // neither of them.
                        s.psCI->IsUserReachableFromFunction(
                            cast<Instruction>(&*s.F("ping")->getEntryBlock().begin()),
                            s.F("other"));
                      }},
        RecursionCase{"mutual barrier", kMutual,
                      [](Analysed &s) { s.psCI->FunctionUsesBarrier(s.F("k")); }},
        RecursionCase{"mutual printf", kMutual,
                      [](Analysed &s) { s.psCI->FunctionUsesPrintf(s.F("k")); }}),
    [](const auto &sInfo) { return zsktest::CaseName(sInfo.index, sInfo.param.pszName); });

// Checks both halves of the stack size: components taken by allocas along the deepest call path,
// and the widest vector indexed by a value not known at compile time.
TEST(ComputeInfoStack, ComponentsAndIndexedVectors) {
  Analysed s = Analyse(R"(
define spir_func void @callee() {
  %big = alloca [4 x <4 x float>]
  ret void
}
define spir_func void @dyn(<8 x float> %v, <4 x i32> %w, i32 %i) {
  %e = extractelement <8 x float> %v, i32 %i
  %c = extractelement <8 x float> %v, i32 2
  %k = extractelement <16 x float> zeroinitializer, i32 %i
  %n = insertelement <4 x i32> %w, i32 1, i32 %i
  ret void
}
define spir_kernel void @k(<8 x float> %v, <4 x i32> %w, i32 %i) {
  %a = alloca [4 x float]
  %b = alloca <3 x float>
  call spir_func void @callee()
  %late = alloca [32 x i32]
  call spir_func void @dyn(<8 x float> %v, <4 x i32> %w, i32 %i)
  ret void
}
define spir_kernel void @flat() {
  %a = alloca { i8, <3 x float> }
  %b = alloca float addrspace(1)*
  ret void
}
)");
  ASSERT_TRUE(s.psModule);
  struct {
    const char *pszFunc;
    // For k, 40 is 4 for %a, 4 for the three-element %b and 32 for %late. The 16 of callee is not
    // added, which would give 56, because that call comes before %late and its path needs just 4 +
    // 4 + 16 = 24. For dyn, 8 is the widest dynamically indexed vector: adding the four-wide
    // insert would give 12, and the constant 16-wide vector is left out.
    uint32_t uStack, uVector;
  } asCases[] = {{"callee", 16, 0}, {"dyn", 0, 8}, {"k", 40, 8}, {"flat", 7, 0}};
  for (auto &c : asCases) {
    const ComputeInfo::StackSize &sSize = s.psCI->GetStackSizeRequirements(s.F(c.pszFunc));
    EXPECT_EQ(sSize.first, c.uStack) << c.pszFunc;
    EXPECT_EQ(sSize.second, c.uVector) << c.pszFunc;
  }
}

// Each alloca is named after what happens to its address. What counts is where the pointer goes,
// not how it is indexed: a variable index followed by a load or store needs no spilling, while a
// constant index followed by ptrtoint does.
TEST(ComputeInfoSpilling, CallsCastsPhisSelectsAndLoadsOnly) {
  Analysed s = Analyse(R"(
declare spir_func void @use(float*)
declare spir_func float* @make()
define spir_kernel void @k(i1 %c, i32 %i, float* %arg) {
entry:
  %called = alloca [4 x float]
  %pc = getelementptr [4 x float], [4 x float]* %called, i32 0, i32 %i
  call spir_func void @use(float* %pc)
  %casted = alloca [4 x float]
  %pi = getelementptr [4 x float], [4 x float]* %casted, i32 0, i32 1
  %int = ptrtoint float* %pi to i32
  %loaded = alloca [4 x float]
  %pl = getelementptr [4 x float], [4 x float]* %loaded, i32 0, i32 %i
  %v = load float, float* %pl
  store float %v, float* %pl
  %stored = alloca [4 x float]
  %ps = getelementptr [4 x float], [4 x float]* %stored, i32 0, i32 %i
  store float 1.0, float* %ps
  %vec = alloca <4 x float>
  %vl = load <4 x float>, <4 x float>* %vec
  %ve = extractelement <4 x float> %vl, i32 %i
  %x = alloca [4 x float]
  %y = alloca [4 x float]
  %px = getelementptr [4 x float], [4 x float]* %x, i32 0, i32 0
  %py = getelementptr [4 x float], [4 x float]* %y, i32 0, i32 0
  %made = call spir_func float* @make()
  %looped = alloca [4 x float]
  %pq = getelementptr [4 x float], [4 x float]* %looped, i32 0, i32 0
  %sa = alloca [4 x float]
  %sb = alloca [4 x float]
  %psa = getelementptr [4 x float], [4 x float]* %sa, i32 0, i32 %i
  %psb = getelementptr [4 x float], [4 x float]* %sb, i32 0, i32 1
  %sel = select i1 %c, float* %psa, float* %psb
  %sv = load float, float* %sel
  %same = alloca [4 x float]
  %pm0 = getelementptr [4 x float], [4 x float]* %same, i32 0, i32 %i
  %pm1 = getelementptr [4 x float], [4 x float]* %same, i32 0, i32 2
  %selsame = select i1 %c, float* %pm0, float* %pm1
  %sm = load float, float* %selsame
  %kept = alloca [4 x float]
  %pk = getelementptr [4 x float], [4 x float]* %kept, i32 0, i32 %i
  %slot = alloca float*
  store float* %pk, float** %slot
  %back = load float*, float** %slot
  %bv = load float, float* %back
  br i1 %c, label %l, label %r
l:
  br label %j
r:
  br label %j
j:
  %m = phi float* [ %px, %l ], [ %py, %r ]
  %w = load float, float* %m
  br label %loop
loop:
  %q = phi float* [ %pq, %j ], [ %qn, %loop ]
  %qn = getelementptr float, float* %q, i32 1
  %lv = load float, float* %qn
  br i1 %c, label %loop, label %done
done:
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i1, i32, float*)* @k}
)");
  ASSERT_TRUE(s.psModule);
  // Merging pointers forces spilling when they come from different allocas, as with x and y in the
  // PHI or sa and sb in the select. When all inputs lead back to one alloca, as in looped and
  // same, it does not. Storing an address away spills the alloca it points into (kept) but not the
  // one it is stored in (slot). Pointers of unknown origin, such as arg, made and back, answer
  // true even if nothing uses them.
  struct {
    const char *pszValue;
    bool bSpill;
  } asCases[] = {{"called", true}, {"casted", true}, {"x", true},       {"y", true},
                 {"loaded", false}, {"stored", false}, {"vec", false},  {"looped", false},
                 {"arg", true},     {"made", true},     {"sa", true},   {"sb", true},
                 {"same", false},   {"kept", true},     {"back", true}, {"slot", false}};
  for (auto &c : asCases) {
    EXPECT_EQ(s.psCI->RangeNeedsSpilling(Named(*s.psModule, "k", c.pszValue)), c.bSpill)
        << c.pszValue;
    // A second query answers from the table.
    EXPECT_EQ(s.psCI->RangeNeedsSpilling(Named(*s.psModule, "k", c.pszValue)), c.bSpill)
        << c.pszValue;
  }
}

// A local buffer counts as spilled in a function when it is passed to POINTER_OFFSET there. The
// answer belongs to the pair of buffer and function, so buf is spilled for k but not for other.
TEST(ComputeInfoSpilling, LocalBuffersMovedByPointerOffset) {
  Analysed s = Analyse(R"(
declare float addrspace(1)* @POINTER_OFFSET(float addrspace(3)*, i32)
define spir_func void @mover(float addrspace(3)* %l) {
  %g = call float addrspace(1)* @POINTER_OFFSET(float addrspace(3)* %l, i32 0)
  ret void
}
define spir_kernel void @k(float addrspace(3)* %buf, float addrspace(3)* %kept) {
  %g = call float addrspace(1)* @POINTER_OFFSET(float addrspace(3)* %buf, i32 16)
  %v = load float, float addrspace(3)* %kept
  ret void
}
define spir_kernel void @other(float addrspace(3)* %x) {
  ret void
}
!opencl.kernels = !{!0, !1}
!0 = !{void (float addrspace(3)*, float addrspace(3)*)* @k}
!1 = !{void (float addrspace(3)*)* @other}
)");
  ASSERT_TRUE(s.psModule);
  EXPECT_TRUE(s.psCI->IsBufferSpilledForFunction(Named(*s.psModule, "k", "buf"), s.F("k")));
  EXPECT_FALSE(s.psCI->IsBufferSpilledForFunction(Named(*s.psModule, "k", "buf"), s.F("other")));
  EXPECT_FALSE(s.psCI->IsBufferSpilledForFunction(Named(*s.psModule, "k", "kept"), s.F("k")));
  // Neither an offset of 0 nor the fact that mover is not a listed kernel changes the answer.
  EXPECT_TRUE(s.psCI->IsBufferSpilledForFunction(Named(*s.psModule, "mover", "l"), s.F("mover")));
}

// Alignment is tracked as the largest power of two known to divide the address, in bytes, starting
// from 64 for the global pointer argument.
TEST(ComputeInfoAlignment, PowersOfTwoFromTypesAndIndices) {
  Analysed s = Analyse(R"(
@arr = addrspace(2) constant [4 x float] zeroinitializer
define spir_kernel void @k(float addrspace(1)* %p, i32 %i, i1 %c) {
entry:
  %i4 = mul i32 %i, 4
  %g16 = getelementptr float, float addrspace(1)* %p, i32 %i4
  %g4 = getelementptr float, float addrspace(1)* %p, i32 %i
  %g6 = getelementptr float, float addrspace(1)* %p, i32 6
  %g0 = getelementptr float, float addrspace(1)* %p, i32 0
  %gneg = getelementptr float, float addrspace(1)* %p, i32 -2
  %i8 = mul i32 %i, 8
  %sum = add i32 %i8, 12
  %gsum = getelementptr float, float addrspace(1)* %p, i32 %sum
  %plus0 = add i32 %i, 0
  %gplus0 = getelementptr float, float addrspace(1)* %p, i32 %plus0
  %gg = getelementptr float, float addrspace(1)* %g16, i32 1
  %v4 = bitcast float addrspace(1)* %p to <4 x float> addrspace(1)*
  %v4g = getelementptr <4 x float>, <4 x float> addrspace(1)* %v4, i32 %i
  %priv = alloca <4 x float>
  %odd = alloca i24
  %two = getelementptr [4 x float], [4 x float] addrspace(2)* @arr, i32 0, i32 2
  br label %loop
loop:
  %phi = phi float addrspace(1)* [ %p, %entry ], [ %step, %loop ]
  %step = getelementptr float, float addrspace(1)* %phi, i32 1
  br i1 %c, label %loop, label %done
done:
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (float addrspace(1)*, i32, i1)* @k}
)");
  ASSERT_TRUE(s.psModule);
  // Index 6 moves a float pointer by 24 bytes, whose largest power of two is 8. For gsum the index
  // i * 8 + 12 gives 32 * i + 48 bytes, so 16 remains. Offset 0 keeps the full 64, but adding 0 to
  // an unknown index must not, so gplus0 stays at 4. For two, the 8-byte offset cannot raise the 4
  // of arr. The PHI starts at 64 but is fed by its own 4-byte step, which brings both down to 4.
  struct {
    const char *pszValue;
    uint32_t uAlign;
  } asCases[] = {{"p", 64},     {"g16", 16},   {"g4", 4},    {"g6", 8},     {"g0", 64},
                 {"gneg", 8},   {"gsum", 16},  {"gplus0", 4}, {"gg", 4},    {"v4", 64},
                 {"v4g", 16},   {"priv", 16},  {"odd", 1},    {"two", 4},   {"phi", 4},
                 {"step", 4}};
  for (auto &c : asCases)
    EXPECT_EQ(s.psCI->GetAlignment(Named(*s.psModule, "k", c.pszValue)), c.uAlign)
        << c.pszValue;
  EXPECT_EQ(s.psCI->GetAlignment(s.psModule->getGlobalVariable("arr")), 4u);
}

// Passing a value that is not a pointer breaks a precondition and ends the process.
TEST(ComputeInfoAlignmentDeathTest, PointersOnly) {
  Analysed s = Analyse("define spir_func void @f(i32 %x) {\n  ret void\n}\n");
  ASSERT_TRUE(s.psModule);
  // The pattern is the text of the failing condition, with its parentheses escaped because it is a
  // regular expression. Rewording that condition or renaming its variable breaks this test.
  EXPECT_DEATH(s.psCI->GetAlignment(Named(*s.psModule, "f", "x")),
               "psPtr->getType\\(\\)->isPointerTy\\(\\)");
}

// Each image argument stands for one situation: one read, two reads with different samplers, a
// sampler that is a kernel argument, no read at all, and a read without a sampler. The end of the
// mangled name gives the coordinate type, Dv2_i for integers and Dv2_f for floats.
const char *const kImages = R"(
%opencl.image2d_ro_t = type opaque
declare spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, i32, <2 x i32>)
declare spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(%opencl.image2d_ro_t addrspace(1)*, i32, <2 x float>)
declare spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)*, <2 x i32>)
declare spir_func i32 @__DuplicateSampler(i32)
define spir_kernel void @k(%opencl.image2d_ro_t addrspace(1)* %intimg, %opencl.image2d_ro_t addrspace(1)* %floatimg,
                           %opencl.image2d_ro_t addrspace(1)* %mixed, %opencl.image2d_ro_t addrspace(1)* %argimg,
                           %opencl.image2d_ro_t addrspace(1)* %unused, i32 %s,
                           %opencl.image2d_ro_t addrspace(1)* %nosampler) {
  %n = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %nosampler, <2 x i32> zeroinitializer)
  %a = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %intimg, i32 16, <2 x i32> zeroinitializer)
  %b = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(%opencl.image2d_ro_t addrspace(1)* %floatimg, i32 17, <2 x float> zeroinitializer)
  %dup = call spir_func i32 @__DuplicateSampler(i32 16)
  %c = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %mixed, i32 %dup, <2 x i32> zeroinitializer)
  %d = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %mixed, i32 32, <2 x i32> zeroinitializer)
  %e = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %argimg, i32 %s, <2 x i32> zeroinitializer)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (%opencl.image2d_ro_t addrspace(1)*, %opencl.image2d_ro_t addrspace(1)*, %opencl.image2d_ro_t addrspace(1)*, %opencl.image2d_ro_t addrspace(1)*, %opencl.image2d_ro_t addrspace(1)*, i32, %opencl.image2d_ro_t addrspace(1)*)* @k}
)";

// The default decides only where the code cannot tell: argimg is read with the kernel argument s,
// so both follow bDefault. An image that is never read answers true even when the default is
// false.
TEST(ComputeInfoCoordinates, ImagesAndSamplers) {
  // Integer coordinates in the call are not enough for an image: both reads of mixed take an
  // integer vector, yet the expected answer is false even with a default of true, because the
  // samplers count as well.
  struct {
    const char *pszValue;
    bool bImage, bDefault, bExpected;
  } asCases[] = {
      {"intimg", true, false, true},   {"floatimg", true, true, false},
      {"mixed", true, true, false},    {"argimg", true, true, true},
      {"argimg", true, false, false},  {"unused", true, false, true},
      {"dup", false, false, false},    {"s", false, true, true},
      {"s", false, false, false},
      // A read without a sampler has nothing but the coordinate after the image.
      {"nosampler", true, false, true},
  };
  for (auto &c : asCases) {
    // Answers are kept per value, so every case gets a fresh analysis.
    Analysed s = Analyse(kImages);
    ASSERT_TRUE(s.psModule);
    Value *psValue = Named(*s.psModule, "k", c.pszValue);
    // bImage picks the query, since images and samplers are both plain values of the same kernel
    // and are looked up in the same way.
    bool bGot = c.bImage ? s.psCI->ImageUsesIntCoords(psValue, c.bDefault)
                         : s.psCI->SamplerUsesIntCoords(psValue, c.bDefault);
    EXPECT_EQ(bGot, c.bExpected) << c.pszValue << " default " << c.bDefault;
  }
  Analysed s = Analyse(kImages);
  ASSERT_TRUE(s.psModule);
  Type *psI32 = Type::getInt32Ty(zsktest::Context());
  // A literal sampler overrides the default, so each of these calls passes the default opposite to
  // the expected answer. Otherwise a query that merely returned its default would pass.
  EXPECT_TRUE(s.psCI->SamplerUsesIntCoords(ConstantInt::get(psI32, 0x10), false));
  EXPECT_FALSE(s.psCI->SamplerUsesIntCoords(ConstantInt::get(psI32, 0x20), true));
  EXPECT_FALSE(s.psCI->SamplerUsesIntCoords(ConstantInt::get(psI32, 17), true));
}

// A constant has dynamic uses when something indexes it with a value not known at compile time, as
// i does in dyn. The initializer of a global array counts too, although nothing here indexes it.
TEST(ComputeInfoConstants, DynamicUses) {
  Analysed s = Analyse(R"(
define spir_func void @f(i32 %i) {
  %dyn = extractelement <4 x float> <float 1.0, float 2.0, float 3.0, float 4.0>, i32 %i
  %fix = extractelement <4 x float> <float 5.0, float 6.0, float 7.0, float 8.0>, i32 1
  ret void
}
@g = addrspace(2) constant [2 x i32] [i32 9, i32 10]
)");
  ASSERT_TRUE(s.psModule);
  // Fetches the vector operand of an extractelement. LLVM keeps a single object for equal
  // constants in a context, so the two vectors must differ in their elements; with equal ones, dyn
  // and fix would share one constant and one list of users.
  auto Vector = [&](const char *pszName) {
    return cast<Constant>(cast<Instruction>(Named(*s.psModule, "f", pszName))->getOperand(0));
  };
  EXPECT_TRUE(s.psCI->ConstantHasDynamicUses(Vector("dyn")));
  EXPECT_FALSE(s.psCI->ConstantHasDynamicUses(Vector("fix")));
  Constant *psInit = s.psModule->getGlobalVariable("g")->getInitializer();
  EXPECT_TRUE(s.psCI->ConstantHasDynamicUses(psInit));
  Type *psI32 = Type::getInt32Ty(zsktest::Context());
  // A scalar integer that the module does not contain has no such use, so the query has to cope
  // with a constant it has not met before.
  EXPECT_FALSE(s.psCI->ConstantHasDynamicUses(ConstantInt::get(psI32, 12345)));
}

// Stand-ins for the passes of the pipeline that ask the analysis: one at
// module level that, as the writer does, asks every kernel's stack needs, and
// one at function level.
struct ModuleProbe : public ModulePass {
  // The legacy pass manager identifies a pass by the address of this member, so its value does not
  // matter but each pass needs its own.
  static char ID;
  // The vector belongs to the test and not to the probe, because the pass manager owns the probe
  // and deletes it. It has to outlive the run.
  std::vector<std::string> *pasKernels;
  explicit ModuleProbe(std::vector<std::string> *pasOut) : ModulePass(ID), pasKernels(pasOut) {}
  void getAnalysisUsage(AnalysisUsage &sAU) const override {
    // Makes the pass manager run ComputeInfo first; without it getAnalysis would not find the
    // analysis in runOnModule.
    sAU.addRequired<ComputeInfo>();
    // Keeps ComputeInfo valid after this pass, so that a probe scheduled later can use the same
    // result.
    sAU.setPreservesAll();
  }
  bool runOnModule(Module &) override {
    ComputeInfo &sCI = getAnalysis<ComputeInfo>();
    for (Function *psKernel : sCI.GetKernelList()) {
      pasKernels->push_back(psKernel->getName().str());
      // The result is dropped on purpose, as the call matters for its side effect: a recursive
      // kernel ends the process with the recursion report here at the latest.
      sCI.GetStackSizeRequirements(psKernel);
    }
    return false;
  }
};
char ModuleProbe::ID = 0;

struct FunctionProbe : public FunctionPass {
  static char ID;
  std::vector<std::string> *pasKernels;
  explicit FunctionProbe(std::vector<std::string> *pasOut) : FunctionPass(ID), pasKernels(pasOut) {}
  void getAnalysisUsage(AnalysisUsage &sAU) const override {
    // A function pass may require a module-level analysis; the pass manager completes it for the
    // whole module before the first function is visited.
    sAU.addRequired<ComputeInfo>();
    sAU.setPreservesAll();
  }
  // Runs once for each function with a body, in module order, and records those the analysis calls
  // kernels. The names therefore follow the module, while those of ModuleProbe follow the kernel
  // list.
  bool runOnFunction(Function &sFunc) override {
    if (getAnalysis<ComputeInfo>().IsKernelFunc(&sFunc))
      pasKernels->push_back(sFunc.getName().str());
    return false;
  }
};
char FunctionProbe::ID = 0;

// The host's pipeline up to the writer, whose place the probes take: the
// writer needs the built-in library for what these kernels call.
class UpToTheWriter : public legacy::PassManagerBase, public ZSKPipelineObserver {
public:
  explicit UpToTheWriter(legacy::PassManagerBase &sInner) : sInner(sInner) {}
  // Taking a pass means taking ownership of it, so one that is not forwarded must be deleted here
  // or it would leak.
  void add(Pass *psPass) override {
    if (bStopped)
      delete psPass;
    else
      sInner.add(psPass);
  }
  // Expected before the passes of each step. From the writer's step onwards whatever is added gets
  // discarded, which depends on the step numbers rising along the pipeline.
  void beginStep(unsigned uStep, StringRef) override { bStopped = uStep >= kZSKWriterStep; }

private:
  legacy::PassManagerBase &sInner;
  // Starts as false so that passes added before the first step is announced are kept.
  bool bStopped = false;
};

// The compiler's program state is a global shared between tests. It is emptied before and after
// each test so that kernels from one cannot show up in the next.
struct PipelineAnalysisTest : ::testing::Test {
  void SetUp() override {
    OCLReleaseProgramContents(g_psOCLProgram);
    g_psOCLProgram->bCompileKernels = 1;
    // createTargetMachine returns null when no constructor is registered for the target. The cast
    // keeps null as null, so the assertion below catches it. The static_cast is valid only as long
    // as this target creates a ZSKTargetMachine.
    psTM.reset(static_cast<ZSKTargetMachine *>(
        TheZSKTarget.createTargetMachine("zsk", "", "", TargetOptions(), None)));
    ASSERT_TRUE(psTM);
  }
  void TearDown() override { OCLReleaseProgramContents(g_psOCLProgram); }

  // OpenCL C through the host's front end, then the whole pipeline, then
  // the probes.
  void Run(const char *pszSource) {
    std::string sError;
    std::unique_ptr<Module> psModule = zsktest::CompileCLText(pszSource, sContext, sError, "analysis");
    // A failed assertion leaves just this function, not the test that called it. The result lists
    // then stay empty and the comparisons in the caller fail too; in a death test, the normal
    // return counts as a failure to die.
    ASSERT_TRUE(psModule) << sError;

    legacy::PassManager sPM;
    SmallString<0> sSink;
    raw_svector_ostream sStream(sSink);
    UpToTheWriter sUpTo(sPM);
    // The same object is passed as pass manager and as observer, since the step announcements
    // decide what its add method does with the passes that follow.
    addZSKPipeline(sUpTo, *psTM, sStream, &sUpTo);
    // The probes go straight into sPM. By now sUpTo has reached the writer's step and would delete
    // them.
    sPM.add(new ModuleProbe(&asFromModulePass));
    sPM.add(new FunctionProbe(&asFromFunctionPass));
    sPM.run(*psModule);
  }

  // Separate from the context behind zsktest::Context, and a member so that it outlives the module
  // that each Run creates in it.
  LLVMContext sContext;
  std::unique_ptr<ZSKTargetMachine> psTM;
  std::vector<std::string> asFromModulePass, asFromFunctionPass;
};

TEST_F(PipelineAnalysisTest, PassesObtainTheAnalysis) {
  // Bodies the writer at the end of the pipeline can already write.
  Run(R"(
__kernel void first(__global int *p) { }
__kernel void second(__global float *q) { }
)");
  // Both lists must hold each kernel once and in source order, which shows that a module pass and
  // a function pass can both obtain the analysis after the real pipeline.
  EXPECT_EQ(asFromModulePass, std::vector<std::string>({"first", "second"}));
  EXPECT_EQ(asFromFunctionPass, std::vector<std::string>({"first", "second"}));
}

// Takes the recursion check through real OpenCL C, once with a function calling itself and once
// with a pair calling each other. Both recursions stop at run time for small n, but a cycle in the
// call graph is enough for the report.
TEST_F(PipelineAnalysisTest, RecursiveKernelsEndWithTheReport) {
  const char *apszSources[] = {
      R"(
int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
__kernel void k(__global int *p) { p[0] = fib(p[1]); }
)",
      R"(
int down(int n);
int up(int n) { return n <= 0 ? 1 : 1 + down(n - 1); }
int down(int n) { return n <= 0 ? 2 : 2 * up(n - 1); }
__kernel void k(__global int *p) { p[0] = up(p[1]); }
)"};
  for (const char *pszSource : apszSources)
    EXPECT_DEATH(Run(pszSource), "Function recursion is not allowed in OpenCL")
        << pszSource;
}

} // namespace
