// OpenCL C kernels through the whole pipeline up to the writer: the
// preparation passes leave the forms the writer expects (no memory
// intrinsics, bursts for neighbouring global words, word accesses for
// narrow global vectors, a sampler per image, GPU min/max), and the module
// stays valid.
#include "IRTestSupport.h"
#include "ZSKBackend.h"

#include "kernc/Compile.h"
#include "kernc/IntrinsicTable.h"
#include "kernc/OCLProgram.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>

using namespace llvm;

namespace {

// Everything but the writer.
class UpToTheWriter : public legacy::PassManagerBase, public ZSKPipelineObserver {
public:
  // Like any pass manager, this takes ownership of the pass on both paths: sPM owns those it
  // accepts, and a refused pass is deleted here because nobody else would free it.
  void add(Pass *psPass) override {
    if (bAtWriter)
      delete psPass;
    else
      sPM.add(psPass);
  }
  // The flag is worked out again at each step, so only passes added while the writer step is
  // current are dropped. It has to be set before the writer's own add calls arrive.
  void beginStep(unsigned uStep, StringRef) override { bAtWriter = uStep == kZSKWriterStep; }

  legacy::PassManager sPM;
  bool bAtWriter = false;
};

// What the prepared module holds: intrinsic roles called, and marks.
std::set<std::string> Summary(const Module &sModule) {
  // A set, so a role called many times is recorded once. Declarations have no instructions and add
  // nothing.
  std::set<std::string> sFound;
  for (const Function &sFunc : sModule) {
    for (const Instruction &sInst : instructions(sFunc)) {
      const auto *psCall = dyn_cast<CallInst>(&sInst);
      const Function *psCallee = psCall ? psCall->getCalledFunction() : nullptr;
      // Instructions that are not calls, and calls through a pointer, have no callee to look up.
      if (!psCallee)
        continue;
      // Functions without a table entry give null and leave no role. The strings in sPresent and
      // sAbsent must match the table's pszRole spelling exactly.
      if (const kernc::IntrinsicInfo *psInfo =
              kernc::lookupIntrinsic(kernc::getIntrinsicNumber(psCallee)))
        sFound.insert(psInfo->pszRole);
      // This helper is recognised by its name rather than by a table role, so it gets a mark of
      // its own for the two_images case.
      if (psCallee->getName() == "__DuplicateSampler")
        sFound.insert("__DuplicateSampler");
    }
  }
  return sFound;
}

// Both sets may be empty, as for narrow_vectors. Such a case still checks that the pipeline runs,
// that the result verifies and that the kernel metadata survives.
struct PrepCase {
  const char *pszName;
  const char *pszSource;
  std::set<std::string> sPresent; // intrinsic roles that must be called
  std::set<std::string> sAbsent;  // roles that must be gone
};

// Each kernel provokes one rewrite. In neighbours, four adjacent loads and three adjacent stores
// must give both burst roles; in min_max, the signed a < b ? b : a must become max_s and the
// unsigned x > y ? y : x must become min_u.
const PrepCase kCases[] = {
    {"struct_copy",
     "typedef struct { float4 a; int b[3]; } S;\n"
     "__kernel void k(__global S *out, __global const S *in, int n) {\n"
     "  S s = in[n];\n"
     "  S t = s; t.b[1] += n;\n"
     "  out[get_global_id(0)] = t;\n"
     "}\n",
     {},
     {"memcpy", "memset", "lifetime_start", "lifetime_end"}},
    {"zero_fill",
     "__kernel void k(__global int *out, int n) {\n"
     "  int a[8] = {0};\n"
     "  a[n & 7] = n;\n"
     "  out[get_global_id(0)] = a[(n + 1) & 7] + a[n & 7];\n"
     "}\n",
     {},
     {"memcpy", "memset"}},
    {"neighbours",
     "__kernel void k(__global const float *a, __global float *b) {\n"
     "  size_t i = get_global_id(0) * 4;\n"
     "  float s = a[i] + a[i + 1] + a[i + 2] + a[i + 3];\n"
     "  b[i] = s;\n"
     "  b[i + 1] = s * 2.0f;\n"
     "  b[i + 2] = s * 3.0f;\n"
     "}\n",
     {"burst_load", "burst_store"},
     {}},
    {"narrow_vectors",
     "__kernel void k(__global uchar4 *p, __global short4 *q) {\n"
     "  size_t i = get_global_id(0);\n"
     "  uchar4 v = p[i];\n"
     "  p[i] = v.wzyx;\n"
     "  q[i] = convert_short4(v) * (short)3;\n"
     "}\n",
     {},
     {}},
    {"local_reduce",
     "__kernel void k(__global const int *in, __global int *out, __local int *t) {\n"
     "  size_t l = get_local_id(0), n = get_local_size(0);\n"
     "  t[l] = in[get_global_id(0)];\n"
     "  barrier(CLK_LOCAL_MEM_FENCE);\n"
     "  for (size_t s = n / 2; s > 0; s >>= 1) {\n"
     "    if (l < s) t[l] = max(t[l], t[l + s]);\n"
     "    barrier(CLK_LOCAL_MEM_FENCE);\n"
     "  }\n"
     "  if (l == 0) out[get_group_id(0)] = t[0];\n"
     "}\n",
     {},
     {}},
    {"min_max",
     "__kernel void k(__global int *p, __global uint *u) {\n"
     "  size_t i = get_global_id(0);\n"
     "  int a = p[i], b = p[i + 64];\n"
     "  p[i] = a < b ? b : a;\n"
     "  uint x = u[i], y = u[i + 64];\n"
     "  u[i] = x > y ? y : x;\n"
     "}\n",
     {"max_s", "min_u"},
     {}},
    {"two_images",
     "__kernel void k(__read_only image2d_t a, __read_only image2d_t b,\n"
     "                sampler_t s, __global float4 *out) {\n"
     "  int2 c = (int2)(get_global_id(0), get_global_id(1));\n"
     "  out[c.x] = read_imagef(a, s, c) + read_imagef(b, s, c);\n"
     "}\n",
     {"__DuplicateSampler"},
     {}},
    {"char_view",
     "__kernel void k(__global uchar *out, __local uint *l, int n) {\n"
     "  uint w[4];\n"
     "  for (int j = 0; j < 4; j++) w[j] = n * (j + 1);\n"
     "  l[get_local_id(0)] = n;\n"
     "  barrier(CLK_LOCAL_MEM_FENCE);\n"
     "  __private uchar *pc = (__private uchar *)w;\n"
     "  __local uchar *lc = (__local uchar *)l;\n"
     "  out[get_global_id(0)] = pc[n & 15] + lc[n];\n"
     "}\n",
     {},
     {}},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of PrepCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const PrepCase &sCase, std::ostream *psOut) { *psOut << sCase.pszName; }

class IRPreparation : public ::testing::TestWithParam<PrepCase> {};

TEST_P(IRPreparation, LeavesTheFormsTheWriterTakes) {
  const PrepCase &sCase = GetParam();
  LLVMContext sCtx;
  std::string sError;
  // The case name also becomes the prefix of the temporary source file.
  std::unique_ptr<Module> psModule =
      zsktest::CompileCLText(sCase.pszSource, sCtx, sError, sCase.pszName);
  ASSERT_TRUE(psModule) << sError;

  // One object plays both parts, pass manager and observer. They must be the same object, or the
  // step notice would not reach the flag that add tests.
  UpToTheWriter sPM;
  SmallString<0> sSink;
  raw_svector_ostream sStream(sSink);
  // The passes keep using this target machine, so it must stay in scope until the run is over,
  // although the test never reads it again.
  std::unique_ptr<TargetMachine> psTM =
      zsktest::BuildFullPipeline(*psModule, sPM, &sPM, sStream);
  sPM.sPM.run(*psModule);
  // The program object is global and shared by the cases of this process, so what the run left in
  // it is released before the next one.
  OCLReleaseProgramContents(g_psOCLProgram);

  std::string sVerify;
  raw_string_ostream sVerifyOut(sVerify);
  // verifyModule returns true for a broken module. This is an EXPECT, so the role checks and the
  // dump below still follow a failure.
  EXPECT_FALSE(verifyModule(*psModule, &sVerifyOut)) << sVerifyOut.str();
  ASSERT_NE(psModule->getNamedMetadata("opencl.kernels"), nullptr);
  std::set<std::string> sFound = Summary(*psModule);
  for (const std::string &sRole : sCase.sPresent)
    EXPECT_TRUE(sFound.count(sRole)) << sRole << " is not called";
  for (const std::string &sRole : sCase.sAbsent)
    EXPECT_FALSE(sFound.count(sRole)) << sRole << " is still called";
  // Prints the module once, however many roles were wrong.
  if (::testing::Test::HasFailure())
    psModule->print(errs(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kernels, IRPreparation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PrepCase> &sInfo) {
                           // The name becomes part of the test's name, so it may hold only
                           // letters, digits and underscores and must be unique in kCases.
                           return std::string(sInfo.param.pszName);
                         });

} // namespace
