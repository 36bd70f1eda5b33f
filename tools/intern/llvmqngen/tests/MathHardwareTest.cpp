//===- MathHardwareTest.cpp - Math bodies on GPU operations and bit fields ===//
//
// One kernel calls each of these built-ins for every width (and address
// space of a pointer argument); each body, run on the host, agrees with
// double-precision libm within the OpenCL 1.2 bound stated in the table, and
// special values come out as the bodies define them. The GPU operations run
// on the host as IEEE operations, so the sweep measures the bodies' own
// arithmetic.
//
//===----------------------------------------------------------------------===//
#include "MathTestSupport.h"

#include "BuiltinsWriterPass.h"

#include "llvm/IR/Instructions.h"
#include "llvm/Target/TargetMachine.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <climits>
#include <cmath>

using namespace llvm;
using namespace coverage;
using namespace mathtest;

namespace {

// Arguments reach each reference as doubles whatever their Kind: ldexp's int exponent is x[1], and
// fract's pointer has no value that its reference reads.
typedef const std::vector<double> &A;

// Takes an argument back to single precision where the reference must round as float does. A
// double fma would round to 53 bits and then again to float, which can miss a 0-ulp match, and
// nextafter on doubles would step by a double's ulp.
float Fl(double d) { return (float)d; }
// For functions without a pointer argument; dStored keeps its default 0.
Ref R(double d) { return Ref{d}; }

// Magnitudes where the half_ trigonometric forms are defined.
uint32_t HalfTrigArg(std::mt19937 &sRng, unsigned) {
  uint32_t u = DefaultFloat(sRng);
  // Infinities and magnitudes above 65536 are replaced by a moderate draw. NaN needs its own test
  // to be kept, since NaN <= 65536 is false.
  return std::fabs(AsF(u)) <= 65536.0f || std::isnan(AsF(u)) ? u : ModerateFloat(sRng, -65536, 65536);
}

// A single NaN loses to the other operand. Equal magnitudes fall back to fmax or fmin, so
// minmag(-2, 2) has ax == ay == 2 and gives fmin(-2, 2) = -2.
double MagChoice(double x, double y, bool bMax) {
  if (std::isnan(x) || std::isnan(y))
    return std::isnan(x) ? y : x;
  double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == ay)
    return bMax ? std::fmax(x, y) : std::fmin(x, y);
  return (bMax ? ax > ay : ax < ay) ? x : y;
}

std::vector<Spec> Specs() {
  std::vector<Spec> a;
  // Stored values must match exactly unless the caller raises dStoredUlps on the returned Spec.
  auto Add = [&](const std::string &f, Kind r, std::vector<Kind> k, double u,
                 std::function<Ref(A)> ref) {
    Spec s;
    s.sFn = f, s.eRet = r, s.aeArgs = k, s.dUlps = u, s.dStoredUlps = 0, s.pfnRef = ref;
    a.push_back(s);
    // The pointer holds only until the next Add, because push_back may move the elements; callers
    // set their extra fields at once.
    return &a.back();
  };
  // Exact functions.
  Add("copysign", K_F, {K_F, K_F}, 0, [](A x) { return R(std::copysign(x[0], x[1])); });
  Add("fabs", K_F, {K_F}, 0, [](A x) { return R(std::fabs(x[0])); });
  for (const char *f : {"fmin", "fmax"}) {
    // The third letter tells the two apart: 'a' in fmax, 'i' in fmin.
    bool bMax = f[2] == 'a';
    Spec *s = Add(f, K_F, {K_F, K_F}, 0, [bMax](A x) {
      return R(bMax ? std::fmax(x[0], x[1]) : std::fmin(x[0], x[1]));
    });
    s->bScalarSecond = true, s->bAnyZeroSign = true;
  }
  for (const char *f : {"minmag", "maxmag"}) {
    bool bMax = f[1] == 'a';
    Add(f, K_F, {K_F, K_F}, 0, [bMax](A x) { return R(MagChoice(x[0], x[1], bMax)); })
        ->bAnyZeroSign = true;
  }
  // The host's multiply-add is fused, so mad is fma here.
  for (const char *f : {"fma", "mad"})
    Add(f, K_F, {K_F, K_F, K_F}, 0,
        [](A x) { return R(std::fma(Fl(x[0]), Fl(x[1]), Fl(x[2]))); });
  Add("fdim", K_F, {K_F, K_F}, 0, [](A x) {
    // Without this test a NaN operand would make x > y false and the reference would be 0 instead
    // of NaN.
    if (std::isnan(x[0]) || std::isnan(x[1]))
      return R(NAN);
    return R(x[0] > x[1] ? (double)(Fl(x[0]) - Fl(x[1])) : 0.0);
  });
  Add("ceil", K_F, {K_F}, 0, [](A x) { return R(std::ceil(x[0])); });
  Add("floor", K_F, {K_F}, 0, [](A x) { return R(std::floor(x[0])); });
  Add("trunc", K_F, {K_F}, 0, [](A x) { return R(std::trunc(x[0])); });
  // nearbyint follows the rounding mode, by default to nearest even, so 2.5 gives 2 and 3.5 gives
  // 4; round below takes halves away from zero, so 2.5 gives 3.
  Add("rint", K_F, {K_F}, 0, [](A x) { return R(std::nearbyint(x[0])); });
  Add("round", K_F, {K_F}, 0, [](A x) { return R(std::round(x[0])); });
  Add("fract", K_F, {K_F, K_PF}, 0, [](A x) {
    double fl = std::floor(x[0]);
    if (std::isnan(x[0]))
      return Ref{NAN, NAN};
    // Both cases need their own result: inf - floor(inf) is NaN, and -0 - (-0) is +0, which would
    // lose the sign.
    if (std::isinf(x[0]) || x[0] == 0.0)
      return Ref{std::copysign(0.0, x[0]), x[0]};
    // The cap is the largest float below 1. For x = -1e-9 the floor is -1 and the float difference
    // rounds to 1.0, which fmin brings down to 0.99999994.
    return Ref{std::fmin((double)(Fl(x[0]) - Fl(fl)), 0x1.fffffep-1), fl};
  });
  Add("modf", K_F, {K_F, K_PF}, 0, [](A x) {
    double i;
    double f = std::modf(x[0], &i);
    return Ref{f, i};
  });
  // Zeros come back as +0 with the exponent 0, the sign dropped.
  Add("frexp", K_F, {K_F, K_PI}, 0, [](A x) {
    if (!std::isfinite(x[0]))
      return Ref{x[0], 0};
    if (x[0] == 0.0)
      return Ref{0.0, 0};
    int e;
    double m = std::frexp(x[0], &e);
    return Ref{m, (double)e};
  });
  Add("ldexp", K_F, {K_F, K_I}, 0, [](A x) {
    // The exponent can be any int. At 400 even the smallest denormal, 2^-149, becomes 2^251, past
    // the float range, and at -400 the largest float falls below it, so clamping there changes no
    // float result.
    return R(std::ldexp(x[0], (int)std::max(-400.0, std::min(400.0, x[1]))));
  })->bScalarSecond = true;
  Add("logb", K_F, {K_F}, 0, [](A x) { return R(x[0] == 0.0 ? -INFINITY : std::logb(x[0])); });
  Add("ilogb", K_I, {K_F}, 0, [](A x) {
    // What std::ilogb returns for NaN and zero is left to the C library, so the reference fixes
    // both: INT_MAX for NaN and either infinity, INT_MIN for zero.
    if (std::isnan(x[0]) || std::isinf(x[0]))
      return R(INT_MAX);
    return R(x[0] == 0.0 ? INT_MIN : std::ilogb(x[0]));
  });
  // The sweep takes all NaNs as alike, so the payload is checked only in SpecialValues.
  Add("nan", K_F, {K_U}, 0, [](A) { return R(NAN); });
  Add("nextafter", K_F, {K_F, K_F}, 0,
      [](A x) { return R(std::nextafter(Fl(x[0]), Fl(x[1]))); });
  // Bounded functions.
  for (const char *f : {"sin", "cos", "half_sin", "half_cos"}) {
    bool bSin = std::string(f).find("sin") != std::string::npos;
    Spec *s = Add(f, K_F, {K_F}, f[0] == 'h' ? 8192 : 4,
                  [bSin](A x) { return R(bSin ? std::sin(x[0]) : std::cos(x[0])); });
    // Only the half_ forms have a limited domain; sin and cos keep the default draw over the full
    // range.
    if (f[0] == 'h')
      s->pfnDraw = HalfTrigArg;
  }
  Add("atan", K_F, {K_F}, 5, [](A x) { return R(std::atan(x[0])); });
  // The sine is returned and the cosine stored, so the stored value needs a bound of its own in
  // place of the exact match.
  Add("sincos", K_F, {K_F, K_PF}, 4, [](A x) { return Ref{std::sin(x[0]), std::cos(x[0])}; })
      ->dStoredUlps = 4;
  for (const char *f : {"sqrt", "half_sqrt"})
    Add(f, K_F, {K_F}, f[0] == 'h' ? 8192 : 3, [](A x) { return R(std::sqrt(x[0])); });
  for (const char *f : {"rsqrt", "half_rsqrt", "native_rsqrt"})
    Add(f, K_F, {K_F}, f[0] == 'r' ? 2 : 8192, [](A x) { return R(1.0 / std::sqrt(x[0])); });
  for (const char *f : {"log2", "half_log2"})
    Add(f, K_F, {K_F}, f[0] == 'h' ? 8192 : 3, [](A x) { return R(std::log2(x[0])); });
  for (const char *f : {"log", "half_log"})
    Add(f, K_F, {K_F}, f[0] == 'h' ? 8192 : 3, [](A x) { return R(std::log(x[0])); });
  for (const char *f : {"log10", "half_log10"})
    Add(f, K_F, {K_F}, f[0] == 'h' ? 8192 : 3, [](A x) { return R(std::log10(x[0])); });
  for (const char *f : {"exp2", "half_exp2", "native_exp2"})
    Add(f, K_F, {K_F}, f[0] == 'h' ? 8192 : 3, [](A x) { return R(std::exp2(x[0])); });
  // The native forms have no bound of their own; that of the half_ forms.
  Add("native_exp", K_F, {K_F}, 8192, [](A x) { return R(std::exp(x[0])); });
  Add("native_exp10", K_F, {K_F}, 8192, [](A x) { return R(std::pow(10.0, x[0])); });
  Add("half_divide", K_F, {K_F, K_F}, 8192, [](A x) { return R(x[0] / x[1]); });
  return a;
}

// One Suite is built before the first test of the fixture and freed after the last, so the tests
// share its compiled module.
class MathHardware : public ::testing::Test {
protected:
  static void SetUpTestSuite() { psSuite = new Suite(Specs()); }
  static void TearDownTestSuite() { delete psSuite; }
  static Suite *psSuite;
};

Suite *MathHardware::psSuite;

// The argument seeds the random draws; keeping it fixed makes a disagreement repeatable.
TEST_F(MathHardware, BodiesAgreeWithLibmWithinTheBounds) { psSuite->CheckAll(20); }

uint32_t U(float f) { return Bits(f); }

TEST_F(MathHardware, SpecialValues) {
  // Stops here with the collected errors, since a broken module has no bodies to run.
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  // 1e-40 is below FLT_MIN, about 1.18e-38, and so is a denormal.
  const float fInf = INFINITY, fNaN = NAN, fDen = 1e-40f;
  struct Row {
    const char *pszFn;
    std::vector<float> afArgs;
    float fWant;
  };
  // The nextafter rows fix how denormals are treated: a step away from zero skips them and lands
  // on FLT_MIN, while a step from FLT_MIN towards zero gives the largest denormal.
  const Row asRows[] = {
      {"copysign", {3.0f, -0.0f}, -3.0f},
      {"rint", {2.5f}, 2.0f},         {"rint", {3.5f}, 4.0f},
      {"rint", {-0.5f}, -0.0f},       {"rint", {0.5f}, 0.0f},
      {"round", {2.5f}, 3.0f},        {"round", {-2.5f}, -3.0f},
      {"round", {0.49999997f}, 0.0f}, {"trunc", {-3.7f}, -3.0f},
      {"trunc", {-0.2f}, -0.0f},      {"logb", {-fInf}, fInf},
      {"logb", {0.0f}, -fInf},        {"logb", {fDen}, -fInf},
      {"nextafter", {0.0f, 1.0f}, FLT_MIN},
      {"nextafter", {0.0f, -1.0f}, -FLT_MIN},
      {"nextafter", {1.0f, 2.0f}, 1.00000012f},
      {"nextafter", {2.0f, 2.0f}, 2.0f},
      {"nextafter", {0.0f, -0.0f}, -0.0f},
      {"nextafter", {-0.0f, 0.0f}, 0.0f},
      {"nextafter", {FLT_MIN, 0.0f}, std::nextafter(FLT_MIN, 0.0f)},
      {"minmag", {fNaN, 3.0f}, 3.0f}, {"minmag", {-2.0f, 2.0f}, -2.0f},
      {"maxmag", {fNaN, -3.0f}, -3.0f},
      {"fdim", {1.0f, 2.0f}, 0.0f},   {"fdim", {fNaN, 2.0f}, fNaN},
      {"sqrt", {0.0f}, 0.0f},         {"sqrt", {-0.0f}, -0.0f},
      {"sqrt", {fInf}, fInf},         {"half_divide", {1.0f, 0.0f}, fInf},
      {"half_divide", {-6.0f, 3.0f}, -2.0f},
      {"half_divide", {3e38f, 2e38f}, 1.5f},
  };
  for (const Row &r : asRows) {
    float fGot = s.RunF(r.pszFn, r.afArgs);
    // Bits are compared because as floats -0 equals +0 and NaN differs from itself.
    EXPECT_EQ(Bits(fGot), Bits(r.fWant)) << r.pszFn << "(" << r.afArgs[0] << ") = " << fGot;
  }
  uint32_t uStored;
  // The second value only fills the pointer's place; what the body stores comes back in uStored.
  EXPECT_EQ(s.RunF("fract", {-1e-9f, 0}, &uStored), 0.99999994f);
  EXPECT_EQ(AsF(uStored), -1.0f);
  // The denormal counts as -0, so fraction and floor are both -0; taken at its value, its floor
  // would be -1.
  EXPECT_EQ(Bits(s.RunF("fract", {-fDen, 0}, &uStored)), 0x80000000u);
  EXPECT_EQ(uStored, 0x80000000u);
  EXPECT_EQ(Bits(s.RunF("fract", {fInf, 0}, &uStored)), 0u);
  EXPECT_EQ(AsF(uStored), fInf);
  EXPECT_EQ(s.RunF("frexp", {8.0f, 0}, &uStored), 0.5f);
  EXPECT_EQ(uStored, 4u);
  for (float f : {-0.0f, fDen}) {
    // A preset that is not the expected 0 shows up a body that stores nothing.
    uStored = 7;
    EXPECT_EQ(Bits(s.RunF("frexp", {f, 0}, &uStored)), 0u) << f;
    EXPECT_EQ(uStored, 0u);
  }
  EXPECT_EQ(s.Run("ldexp", {U(1.0f), 200}), U(fInf));
  // An underflow gives +0 even for a negative argument: -2^-200 comes back as all zero bits.
  EXPECT_EQ(s.Run("ldexp", {U(-1.0f), (uint32_t)-200}), U(0.0f));
  EXPECT_EQ(s.Run("ldexp", {U(1.5f), 10000}), U(fInf));
  EXPECT_EQ(s.Run("ldexp", {U(-1.5f), 3}), U(-12.0f));
  EXPECT_EQ(s.Run("ilogb", {0}), 0x80000000u);
  EXPECT_EQ(s.Run("ilogb", {0x80000000u}), 0x80000000u);
  EXPECT_EQ(s.Run("ilogb", {U(fDen)}), 0x80000000u);
  EXPECT_EQ(s.Run("ilogb", {U(fNaN)}), 0x7fffffffu);
  EXPECT_EQ(s.Run("ilogb", {U(-fInf)}), 0x7fffffffu);
  EXPECT_EQ(s.Run("ilogb", {U(1.0f)}), 0u);
  // The code is the payload of a quiet NaN.
  EXPECT_EQ(s.Run("nan", {0x1234}), 0x7fc01234u);
  float fCos = 0;
  // 1e-6 is looser than the sweep's bound: the sine of 1 is about 0.84, where 4 ulps are 4 *
  // 2^-24, about 2.4e-7.
  EXPECT_NEAR(s.RunF("sincos", {1.0f, 0}, &uStored), std::sin(1.0f), 1e-6);
  fCos = AsF(uStored);
  EXPECT_NEAR(fCos, std::cos(1.0f), 1e-6);
}

// Under NoInfsFPMath the NaN and infinity branches are not written at all.
TEST(MathHardwareOptions, NoInfsLeavesOutTheSpecialBranches) {
  std::unique_ptr<TargetMachine> psTM = HostTargetMachine(false, true);
  ASSERT_TRUE(psTM);
  // m_TM is static and outlives this test, while psTM does not, so the old pointer is kept to be
  // put back.
  TargetMachine *psOld = BuiltinsWriterPass::m_TM;
  BuiltinsWriterPass::m_TM = psTM.get();
  unsigned uFloorBlocks = 0, uFloorCalls = 0;
  Built b({{"floor", T("float"), {T("float")}}, {"ilogb", T("int"), {T("float")}}},
          [&](Module &M) {
            // The mangled name of floor(float). Its entry block calls the function that holds the
            // body for one lane, and that callee is what gets measured.
            Function *psW = M.getFunction("_Z5floorf");
            for (Instruction &I : psW->getEntryBlock())
              if (auto *psCall = dyn_cast<CallInst>(&I)) {
                Function *psLane = psCall->getCalledFunction();
                uFloorBlocks = (unsigned)psLane->size();
                for (BasicBlock &BB : *psLane)
                  for (Instruction &J : BB)
                    uFloorCalls += isa<CallInst>(J);
              }
          });
  // Restored ahead of the assertion, which returns from the test on failure and would leave m_TM
  // pointing at a freed machine.
  BuiltinsWriterPass::m_TM = psOld;
  ASSERT_FALSE(b.bBroken) << b.sErrors;
  // A single block means no branch was written, and a single call leaves just the floor operation.
  EXPECT_EQ(uFloorBlocks, 1u);
  EXPECT_EQ(uFloorCalls, 1u);
  // The exponent field of an infinity, 255 - 127.
  EXPECT_EQ(RunScalar(b, 1, {Bits(INFINITY)}), 128u);
}

TEST(MathHardwareOptions, UnsafeFdimHasNoNaNTests) {
  std::unique_ptr<TargetMachine> psTM = HostTargetMachine(true, false);
  ASSERT_TRUE(psTM);
  TargetMachine *psOld = BuiltinsWriterPass::m_TM;
  BuiltinsWriterPass::m_TM = psTM.get();
  Built b({{"fdim", T("float"), {T("float"), T("float")}}});
  // The option matters while Built writes the bodies; the runs below use code that is already
  // made.
  BuiltinsWriterPass::m_TM = psOld;
  ASSERT_FALSE(b.bBroken) << b.sErrors;
  EXPECT_EQ(AsF(RunScalar(b, 0, {Bits(5.0f), Bits(2.0f)})), 3.0f);
  EXPECT_EQ(AsF(RunScalar(b, 0, {Bits(1.0f), Bits(2.0f)})), 0.0f);
  // NaN <= 2 is false and NaN - 2 is NaN, without a test of its own.
  EXPECT_TRUE(std::isnan(AsF(RunScalar(b, 0, {Bits(NAN), Bits(2.0f)}))));
  // A NaN on the right takes the same way: 1 <= NaN is false, so the difference 1 - NaN is
  // returned.
  EXPECT_TRUE(std::isnan(AsF(RunScalar(b, 0, {Bits(1.0f), Bits(NAN)}))));
}

} // namespace
