// A corpus of clang 14 kernels through the whole pipeline: what LLVM 14 and
// clang 14 create and LLVM 3.3 never did must not reach the writer. Each
// kernel is also shown to produce its constructs before the legalisation,
// so the corpus keeps testing something as LLVM's passes change.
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
#include "llvm/Pass.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace llvm;

namespace {

// The constructs in question, by LLVM 14 intrinsic base name, and "freeze".
std::set<std::string> ConstructsOf(const Module &sModule) {
  // An intrinsic in this table is reported as soon as its declaration is in the module, used or
  // not, and whatever the host's table says. The check further down is narrower: it wants a use
  // and no entry in the host's table.
  static const Intrinsic::ID kIDs[] = {
      Intrinsic::fshl,     Intrinsic::fshr,     Intrinsic::smax,
      Intrinsic::smin,     Intrinsic::umax,     Intrinsic::umin,
      Intrinsic::abs,      Intrinsic::sadd_sat, Intrinsic::uadd_sat,
      Intrinsic::ssub_sat, Intrinsic::usub_sat, Intrinsic::sshl_sat,
      Intrinsic::ushl_sat, Intrinsic::bswap,    Intrinsic::fmuladd,
      Intrinsic::assume,   Intrinsic::experimental_noalias_scope_decl};
  std::set<std::string> sFound;
  // Intrinsics are found by their declarations, not by their calls, and an overloaded one is
  // declared once per type. drop_front(5) takes off "llvm." and the base name has no type suffix,
  // so llvm.uadd.sat.i32 and llvm.uadd.sat.v4i32 both fold into "uadd.sat", the spelling the
  // corpus uses.
  for (const Function &sFunc : sModule) {
    for (Intrinsic::ID eID : kIDs)
      if (sFunc.getIntrinsicID() == eID)
        sFound.insert(Intrinsic::getBaseName(eID).drop_front(5).str());
    // Any LLVM intrinsic that the host's table does not have.
    if (sFunc.getIntrinsicID() != Intrinsic::not_intrinsic && !sFunc.use_empty() &&
        kernc::getIntrinsicNumber(&sFunc) == 0)
      sFound.insert(Intrinsic::getBaseName(sFunc.getIntrinsicID()).drop_front(5).str());
    for (const Instruction &sInst : instructions(sFunc)) {
      if (isa<FreezeInst>(sInst))
        sFound.insert("freeze");
      // Integer widths without registers.
      SmallVector<Type *, 4> apsTypes{sInst.getType()};
      // Operands are looked at as well because a function argument is no instruction, so this walk
      // would otherwise miss its type. Literal integers are passed over: an i64 length given as a
      // constant does not count as i64 arithmetic. A constant vector is not a ConstantInt, so its
      // element width does count.
      for (const Value *psOp : sInst.operands())
        if (!isa<BasicBlock>(psOp) && !isa<ConstantInt>(psOp))
          apsTypes.push_back(psOp->getType());
      // getScalarType turns a vector into its element, so <4 x i31> is reported as "i31". Pointers
      // fail the cast, whatever they point to.
      for (Type *psTy : apsTypes)
        if (auto *psInt = dyn_cast<IntegerType>(psTy->getScalarType()))
          if (psInt->getBitWidth() != 1 && psInt->getBitWidth() != 8 &&
              psInt->getBitWidth() != 16 && psInt->getBitWidth() != 32)
            sFound.insert("i" + std::to_string(psInt->getBitWidth()));
    }
  }
  return sFound;
}

// Takes a snapshot of ConstructsOf at the place in the pipeline where it is queued. The pass
// manager owns and deletes the pass, so the result goes to a set held by the caller, which has to
// live until the run is over.
class ScanPass : public ModulePass {
public:
  // The legacy pass manager identifies a pass by the address of ID, so its value means nothing.
  static char ID;
  explicit ScanPass(std::set<std::string> &sOut) : ModulePass(ID), sOut(sOut) {}
  StringRef getPassName() const override { return "construct scan"; }
  // Together with the false from runOnModule this says that the scan changes nothing, so analyses
  // computed before it stay valid for the passes behind it.
  void getAnalysisUsage(AnalysisUsage &sAU) const override { sAU.setPreservesAll(); }
  bool runOnModule(Module &sModule) override {
    sOut = ConstructsOf(sModule);
    return false;
  }

private:
  std::set<std::string> &sOut;
};
char ScanPass::ID = 0;

// Scans the module before the legalisation and again where the writer
// takes it: before the writer's step, or at the end while the writer is not there.
class ScanningPM : public legacy::PassManagerBase, public ZSKPipelineObserver {
public:
  // The writer itself is left out: what it is given is the question here,
  // and kernels with constructs it does not lower yet would stop it.
  void add(Pass *psPass) override {
    // add takes ownership, so a pass that is not forwarded has to be deleted here or it would
    // leak.
    if (bAtWriter) {
      delete psPass;
      return;
    }
    sPM.add(psPass);
  }
  // A scan lands behind everything queued so far and ahead of what is added after this call. The
  // legalisation is matched by its name: if the string no longer matched, sBefore would stay
  // empty, cases with expected constructs would fail, and those with an empty list would not
  // notice.
  void beginStep(unsigned uStep, StringRef sName) override {
    if (sName == "LegaliseLLVM14Constructs")
      sPM.add(new ScanPass(sBefore));
    if (uStep == kZSKWriterStep && !bWriterScanned) {
      sPM.add(new ScanPass(sAtWriter));
      bWriterScanned = true;
    }
    // Set again at the start of a step, so passes of a step that follows the writer's are
    // forwarded once more.
    bAtWriter = uStep == kZSKWriterStep;
  }
  // Call this after the pipeline is built and before sPM runs. If the writer's step never began,
  // the closing scan is queued here; without it sAtWriter would stay empty and the test would pass
  // with nothing looked at.
  void finish() {
    if (!bWriterScanned)
      sPM.add(new ScanPass(sAtWriter));
    bWriterScanned = true;
  }

  // The test runs this member directly, since PassManagerBase offers add but no run.
  legacy::PassManager sPM;
  std::set<std::string> sBefore, sAtWriter;
  bool bWriterScanned = false;
  bool bAtWriter = false;
};

struct CorpusCase {
  // Also becomes the suffix of the test's name, so it must be unique in the corpus and consist of
  // letters, digits and underscores.
  const char *pszName;
  const char *pszSource;
  // Constructs that LLVM 14 makes of it before the legalisation.
  std::set<std::string> sExpected;
};

// The expected names are a lower bound: extra constructs before the legalisation are no failure,
// and an empty list leaves just the check at the writer. In rotate the constant shift counts add
// up to the width, 7 + 25 = 32 and 3 + 5 = 8. In saturate_and_swap, s < a holds exactly when the
// sum wrapped: 0xffffffff + 2 gives 1, so the result becomes 0xffffffff. bitreverse is not in kIDs
// and is found through the host's table; i4 and i31 come from the width check.
const CorpusCase kCorpus[] = {
    {"printf_float",
     "__kernel void k(__global float *p) {\n"
     "  printf(\"%f %v4f\\n\", p[0], vload4(0, p));\n"
     "}\n",
     {}},
    {"kernel_calls_kernel",
     "__kernel void inner(__global int *p, int v) { p[get_global_id(0)] = v * 3 + 1; }\n"
     "__kernel void outer(__global int *p) { inner(p, 7); inner(p + 64, 9); }\n",
     {}},
    {"images",
     "__constant sampler_t s = CLK_NORMALIZED_COORDS_FALSE | CLK_FILTER_NEAREST;\n"
     "__kernel void k(__read_only image2d_t in, __write_only image2d_t out) {\n"
     "  int2 c = (int2)(get_global_id(0), get_global_id(1));\n"
     "  float4 v = read_imagef(in, s, c);\n"
     "  write_imagef(out, c, v * 0.5f + 0.25f);\n"
     "}\n",
     {"fmuladd"}},
    {"rotate",
     "uint rotl(uint x, uint n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }\n"
     "__kernel void k(__global uint *p, __global uchar *q) {\n"
     "  size_t i = get_global_id(0);\n"
     "  p[i] = rotl(p[i], p[i + 1]) ^ ((p[i] << 7) | (p[i] >> 25)) ^ rotate(p[i], 3u);\n"
     "  q[i] = (uchar)((q[i] << 3) | (q[i] >> 5));\n"
     "}\n",
     {"fshl"}},
    {"min_max_abs",
     "__kernel void k(__global int *p, __global uint *u, __global int4 *v) {\n"
     "  size_t i = get_global_id(0);\n"
     "  int a = p[i], b = p[i + 1];\n"
     "  p[i] = (a > b ? a : b) + (a < b ? a : b) + (a < 0 ? -a : a);\n"
     "  uint x = u[i], y = u[i + 1];\n"
     "  u[i] = (x > y ? x : y) - (x < y ? x : y) + max(x, y);\n"
     "  int4 w = v[i];\n"
     "  v[i] = w < 0 ? -w : w;\n"
     "}\n",
     // LLVM 14 keeps selects for the min/max idioms without a library;
     // the intrinsics themselves are pinned by the lit cases.
     {"abs"}},
    {"saturate_and_swap",
     "__kernel void k(__global uint *p, __global ushort *h) {\n"
     "  size_t i = get_global_id(0);\n"
     "  uint a = p[i], b = p[i + 1];\n"
     "  uint s = a + b;\n"
     "  p[i] = s < a ? 0xffffffffu : s;\n"
     "  uint x = p[i + 2];\n"
     "  p[i + 2] = (x >> 24) | ((x >> 8) & 0xff00u) | ((x << 8) & 0xff0000u) | (x << 24);\n"
     "  ushort y = h[i];\n"
     "  h[i] = (ushort)((y >> 8) | (y << 8));\n"
     "}\n",
     {"uadd.sat", "bswap"}},
    {"restrict_helper",
     "void scale(__global float *restrict d, __global const float *restrict s, int n) {\n"
     "  for (int j = 0; j < n; j++) d[j] = s[j] * 2.0f;\n"
     "}\n"
     "__kernel void k(__global float *d, __global const float *s) {\n"
     "  scale(d, s, 4); scale(d + 8, s + 8, 4);\n"
     "}\n",
     {"experimental.noalias.scope.decl"}},
    {"char_or_self",
     "__kernel void k(__global int *a, __global char *o) {\n"
     "  size_t i = get_global_id(0);\n"
     "  char v = (char)(a[i] != 0);\n"
     "  v |= v;\n"
     "  o[i] = v;\n"
     "}\n",
     {"bitreverse"}},
    {"narrowed_switch",
     "__kernel void k(__global int *a, __global int *o) {\n"
     "  size_t i = get_global_id(0);\n"
     "  switch (a[i] & 7) { case 0: break; case 7: o[i] = a[i + 1]; }\n"
     "  switch ((uint)a[i] % 11u) { case 1: case 2: o[i] += 3; }\n"
     "}\n",
     {"i4"}},
    {"logb_vector",
     "__kernel void k(__global float4 *a) { a[get_global_id(0)] = logb(a[get_global_id(0)]); }\n",
     {"i31"}},
    {"struct_copies",
     "typedef struct { int x, y, z; } T;\n"
     "__kernel void k(__global int *a, __global int *o) {\n"
     "  size_t i = get_global_id(0);\n"
     "  T arr[4];\n"
     "  for (int k = 0; k < 4; k++) { arr[k].x = a[i + k]; arr[k].y = k; arr[k].z = a[i]; }\n"
     "  int j = a[i] & 3;\n"
     "  T t = arr[j];\n"
     "  arr[(j + 1) & 3] = t;\n"
     "  typedef struct { int x, y; } P;\n"
     "  P p[2] = {{a[i], 1}, {2, a[i + 1]}};\n"
     "  P q = p[a[i + 2] & 1];\n"
     "  o[i] = arr[a[i + 1] & 3].x + q.x + q.y;\n"
     "}\n",
     // The memmove and the 64-bit copy are gone before this pass runs.
     {}},
};

class LegaliseCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(LegaliseCorpus, NothingLLVM14OnlyReachesTheWriter) {
  const CorpusCase &sCase = GetParam();

  // Declared ahead of the module so that it is destroyed after it: a module must not outlive its
  // context.
  LLVMContext sCtx;
  std::string sError;
  std::unique_ptr<Module> psModule =
      zsktest::CompileCLText(sCase.pszSource, sCtx, sError, sCase.pszName);
  ASSERT_TRUE(psModule) << sError;

  ScanningPM sPM;
  SmallString<0> sSink;
  raw_svector_ostream sStream(sSink);
  // sPM goes in twice, as the manager that receives the passes and as the observer that is told of
  // the steps. What lands in sStream is not looked at.
  std::unique_ptr<TargetMachine> psTM =
      zsktest::BuildFullPipeline(*psModule, sPM, &sPM, sStream);
  sPM.finish();
  sPM.sPM.run(*psModule);
  // The program is a global, so it is emptied ahead of the checks: ASSERT_NE returns from the test
  // when it fails and would skip a release placed after it.
  OCLReleaseProgramContents(g_psOCLProgram);

  EXPECT_FALSE(verifyModule(*psModule, &errs()));
  // If the kernel had not been picked up, an empty sAtWriter would say nothing about it and still
  // look like success.
  ASSERT_NE(psModule->getNamedMetadata("opencl.kernels"), nullptr)
      << "the corpus kernel was not taken";
  for (const std::string &sConstruct : sCase.sExpected)
    EXPECT_TRUE(sPM.sBefore.count(sConstruct))
        << sConstruct << " no longer appears before the legalisation";
  for (const std::string &sConstruct : sPM.sAtWriter)
    ADD_FAILURE() << sConstruct << " reaches the writer";
}

INSTANTIATE_TEST_SUITE_P(Kernels, LegaliseCorpus, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusCase> &sInfo) {
                           return std::string(sInfo.param.pszName);
                         });

} // namespace
