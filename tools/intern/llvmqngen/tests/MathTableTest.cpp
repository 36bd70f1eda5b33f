//===- MathTableTest.cpp - The math table and the per-lane wrapper --------===//
//
// Which row a demangled name takes, and what Scalarised<W> writes: one call
// of one shared per-lane function per lane, in lane order.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"
#include "BuiltinsWriterPass.h"

#include "llvm/IR/Instructions.h"

#include "gtest/gtest.h"

#include <set>

using namespace llvm;
using namespace coverage;

namespace {

// Checks the lookup from a demangled name to its table row, then the vector wrappers written
// around a per-lane body. The first test needs no module: it calls the static lookup and reads the
// math table directly. The second builds a small module, gathers callees in a callback, and
// afterwards compares those pointers and runs one of the built functions on real data.
TEST(MathTable, NamesTakeTheirOwnRows) {
  const std::pair<const char *, const char *> asCases[] = {
      {"exp2f", "exp2"},           {"exp10Dv4_f", "exp10"},      {"expm1f", "expm1"},
      {"expf", "exp"},             {"sincosfPf", "sincos"},      {"sinhf", "sinh"},
      {"sinf", "sin"},             {"tanpif", "tanpi"},          {"tanhf", "tanh"},
      {"fmaxff", "fmax"},          {"fmafff", "fma"},            {"lgamma_rfPi", "lgamma_r"},
      {"lgammaf", "lgamma"},       {"native_exp2f", "native_exp2"},
      {"native_exp10f", "native_exp10"}, {"native_expf", "native_exp"},
      {"half_exp10f", "half_exp10"}, {"acoshf", "acosh"},        {"acospif", "acospi"},
      {"atan2piff", "atan2pi"},    {"powrff", "powr"},           {"pownfi", "pown"},
      {"remquoffPi", "remquo"},    {"log1pf", "log1p"},          {"logbf", "logb"},
      {"erfcf", "erfc"},           {"maxmagff", "maxmag"},       {"madfff", "mad"},
  };
  for (auto &c : asCases) {
    const BuiltinRow *psRow = BuiltinsWriterPass::FindRow(c.first);
    ASSERT_TRUE(psRow) << c.first;
    EXPECT_STREQ(psRow->first, c.second) << c.first;
  }
  // The integer table is searched first.
  EXPECT_STREQ(BuiltinsWriterPass::FindRow("mad24iii")->first, "mad24");
  // mad_hi also begins with mad, so a lookup that settled for the shorter name would hand it the
  // row of mad.
  EXPECT_STRNE(BuiltinsWriterPass::FindRow("mad_hiiii")->first, "mad");
  // Other native_ forms are left to the code generator.
  EXPECT_EQ(BuiltinsWriterPass::FindRow("native_sinf"), nullptr);
  // The count pins the table size, so adding or removing a row means changing this number too.
  EXPECT_EQ(asMathBuiltins.size(), 85u);
  for (const BuiltinRow &r : asMathBuiltins)
    EXPECT_TRUE(r.second.bAlwaysInline == 0 && r.second.bUnsignedArgs == 0) << r.first;
}

// The callees of the calls in F, in order.
std::vector<Function *> Callees(Function &F) {
  // Intrinsics are left out of the list. The result of getCalledFunction is dereferenced
  // unchecked, so F must hold direct calls alone.
  std::vector<Function *> apsOut;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      if (auto *psCall = dyn_cast<CallInst>(&I))
        if (!psCall->getCalledFunction()->isIntrinsic())
          apsOut.push_back(psCall->getCalledFunction());
  return apsOut;
}

TEST(MathTable, WrapperCallsOneSharedPerLaneFunction) {
  std::vector<Function *> apsScalar, apsVector, apsExp, apsHalfExp;
  Built b({{"fmod", T("float"), {T("float"), T("float")}},
           {"fmod", T("float", 4), {T("float", 4), T("float", 4)}},
           {"exp", T("float", 2), {T("float", 2)}},
           {"half_exp", T("float", 3), {T("float", 3)}}},
          [&](Module &M) {
            // In the mangled float4 name, S_ repeats the vector type of the first argument.
            apsScalar = Callees(*M.getFunction("_Z4fmodff"));
            apsVector = Callees(*M.getFunction("_Z4fmodDv4_fS_"));
            apsExp = Callees(*M.getFunction("_Z3expDv2_f"));
            apsHalfExp = Callees(*M.getFunction("_Z8half_expDv3_f"));
          });
  ASSERT_FALSE(b.bBroken) << b.sErrors;
  ASSERT_EQ(apsScalar.size(), 1u);
  ASSERT_EQ(apsVector.size(), 4u);
  EXPECT_EQ(std::set<Function *>(apsVector.begin(), apsVector.end()).size(), 1u);
  EXPECT_EQ(apsVector[0], apsScalar[0]);
  ASSERT_EQ(apsExp.size(), 2u);
  ASSERT_EQ(apsHalfExp.size(), 3u);
  EXPECT_EQ(apsExp[0], apsHalfExp[0]) << "exp and half_exp share the per-lane exp";
  // Lane i of the result is the call on lane i of the arguments.
  alignas(64) unsigned char aIn[128] = {}, aOut[64] = {};
  // fmod keeps the sign of the dividend: -5.5 is -2 * 2 - 1.5, giving -1.5, while 1 is below 3 and
  // comes back unchanged. These values are exact in float, so plain equality will do.
  float afX[4] = {5.5f, -5.5f, 7.0f, 1.0f}, afY[4] = {2.0f, 2.0f, 3.0f, 3.0f}, afR[4];
  std::memcpy(aIn, afX, 16);
  std::memcpy(aIn + 64, afY, 16);
  // Case 1 is the float4 fmod of the list above; its second argument starts 64 bytes after the
  // first.
  b.Call(1, aOut, aIn);
  std::memcpy(afR, aOut, 16);
  EXPECT_EQ(std::vector<float>(afR, afR + 4), std::vector<float>({1.5f, -1.5f, 1.0f, 1.0f}));
}

} // namespace
