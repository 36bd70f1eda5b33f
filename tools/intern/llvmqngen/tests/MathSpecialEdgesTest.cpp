//===- MathSpecialEdgesTest.cpp - Remainder, erf and lgamma edges --------===//
//
// Beside the sweeps of MathSpecialTest: the remainders over dividends and
// divisors of close magnitudes (exact, 0 ulps) and by divisors at the bottom
// of the normal range, remquo's stored quotients, the tail of erfc to the
// absolute error that erf's 16 ulps allow near 1, lgamma near its zeros to
// 2^-18 with its sign, and the bodies without their special branches under
// NoInfsFPMath.
//
//===----------------------------------------------------------------------===//
#include "MathTestSupport.h"

#include "BuiltinsWriterPass.h"

#include "llvm/Target/TargetMachine.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>

using namespace coverage;
using namespace mathtest;

namespace {

typedef const std::vector<double> &A;

// Dividends and divisors of close magnitudes as well as far apart.
uint32_t Operand(std::mt19937 &g, unsigned k) {
  if (g() % 2)
    return DefaultFloat(g);
  return k == 0 ? ModerateFloat(g, -100.0f, 100.0f) : ModerateFloat(g, -10.0f, 10.0f);
}

// The quotient's seven lowest bits with its sign, exactly: fmod by 128y and
// the remainder are exact for float operands in double.
Ref RemquoRef(double x, double y) {
  if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0)
    return Ref{NAN, 0.0};
  double r = std::remainder(x, y);
  if (std::isinf(y))
    return Ref{r, 0.0};
  double ax = std::fabs(x), ay = std::fabs(y);
  double xr = std::fmod(ax, 128 * ay);
  double n = (xr - std::remainder(xr, ay)) / ay;
  int q = (int)n & 127;
  return Ref{r, (double)((x < 0) != (y < 0) ? -q : q)};
}

std::vector<Spec> Specs() {
  std::vector<Spec> a;
  auto Add = [&](const std::string &f, std::vector<Kind> k, double u, std::function<Ref(A)> r) {
    Spec s;
    s.sFn = f, s.eRet = K_F, s.aeArgs = k, s.dUlps = u, s.dStoredUlps = 0, s.pfnRef = r;
    a.push_back(s);
    return &a.back();
  };
  Add("fmod", {K_F, K_F}, 0, [](A x) { return Ref{std::fmod(x[0], x[1])}; })->pfnDraw = Operand;
  Add("remainder", {K_F, K_F}, 0, [](A x) { return Ref{std::remainder(x[0], x[1])}; })
      ->pfnDraw = Operand;
  Add("remquo", {K_F, K_F, K_PI}, 0, [](A x) { return RemquoRef(x[0], x[1]); })->pfnDraw =
      Operand;
  // lgamma_r only to make its body; the accuracy has a test of its own.
  Spec *s = Add("lgamma_r", {K_F, K_PI}, 1e9, [](A x) {
    int iSign = 0;
    double d = ::lgamma_r(x[0], &iSign);
    if (x[0] == 0)
      iSign = std::signbit(x[0]) ? -1 : 1;
    else if (std::isnan(x[0]) || x[0] == -INFINITY || (x[0] < 0 && std::floor(x[0]) == x[0]))
      iSign = 0;
    return Ref{d, (double)iSign};
  });
  s->uSweep = 0;
  Add("erfc", {K_F}, 16, [](A x) { return Ref{std::erfc(x[0])}; })->uSweep = 0;
  Add("erf", {K_F}, 16, [](A x) { return Ref{std::erf(x[0])}; })->uSweep = 0;
  return a;
}

class MathSpecialEdges : public ::testing::Test {
protected:
  static void SetUpTestSuite() { psSuite = new Suite(Specs()); }
  static void TearDownTestSuite() { delete psSuite; }
  static Suite *psSuite;
};

Suite *MathSpecialEdges::psSuite;

TEST_F(MathSpecialEdges, BodiesAgreeWithLibmWithinTheBounds) { psSuite->CheckAll(41); }

TEST_F(MathSpecialEdges, SpecialValues) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  const float fInf = INFINITY, fNaN = NAN;
  // y at the bottom of the normal range takes remainder's small-divisor path.
  const float fTiny = 1.5f * FLT_MIN;
  struct Row {
    const char *pszFn;
    float fX, fY;
    float fWant;
  };
  const Row asRows[] = {
      {"fmod", 5.5f, 2.0f, 1.5f},          {"fmod", -5.5f, 2.0f, -1.5f},
      {"fmod", 4.0f, 2.0f, 0.0f},          {"fmod", -4.0f, 2.0f, -0.0f},
      {"fmod", 1.0f, 3.0f, 1.0f},          {"fmod", 1.0f, 0.0f, fNaN},
      {"fmod", 1.0f, -fInf, 1.0f},         {"fmod", fInf, 1.0f, fNaN},
      {"fmod", 1.0f, fNaN, fNaN},          {"fmod", -0.0f, 3.0f, -0.0f},
      {"fmod", FLT_MAX, 3.0f, std::fmod(FLT_MAX, 3.0f)},       {"fmod", 3.0f, FLT_MIN, 0.0f},
      {"remainder", 5.0f, 2.0f, 1.0f},     {"remainder", 7.0f, 2.0f, -1.0f},
      {"remainder", 3.0f, 3.0f, 0.0f},     {"remainder", -3.0f, 3.0f, -0.0f},
      {"remainder", 1.0f, 0.0f, fNaN},     {"remainder", fInf, 2.0f, fNaN},
      {"remainder", 2.5f, fInf, 2.5f},     {"remainder", -0.0f, 1.0f, -0.0f},
      {"remainder", 0.75f * fTiny, fTiny, -0.25f * fTiny},
      {"remainder", 1.5f * fTiny, fTiny, -0.5f * fTiny},
      {"remainder", 3.5f * fTiny, fTiny, -0.5f * fTiny},
      {"remainder", FLT_MAX, FLT_MAX / 3, std::remainder(FLT_MAX, FLT_MAX / 3)},
      {"erf", fInf, 0, 1.0f},              {"erf", -fInf, 0, -1.0f},
      {"erf", -0.0f, 0, -0.0f},            {"erf", 1e-20f, 0, 1.12837899e-20f},
      {"erf", fNaN, 0, fNaN},              {"erfc", fInf, 0, 0.0f},
      {"erfc", -fInf, 0, 2.0f},            {"erfc", 0.0f, 0, 1.0f},
      {"erfc", fNaN, 0, fNaN},
  };
  for (const Row &r : asRows) {
    std::vector<float> af = {r.fX};
    if (std::string(r.pszFn) == "fmod" || std::string(r.pszFn) == "remainder")
      af.push_back(r.fY);
    float fGot = s.RunF(r.pszFn, af);
    bool bOk = std::isnan(r.fWant) ? std::isnan(fGot) : Bits(fGot) == Bits(r.fWant);
    EXPECT_TRUE(bOk) << r.pszFn << "(" << r.fX << ", " << r.fY << ") = " << fGot;
  }
  struct QuoRow {
    float fX, fY, fWant;
    int32_t iQuo;
  };
  const QuoRow asQuo[] = {
      {7.0f, 2.0f, -1.0f, 4},  {-7.0f, 2.0f, 1.0f, -4}, {1.0f, 0.0f, fNaN, 0},
      {5.0f, 2.0f, 1.0f, 2},   {3.0f, 3.0f, 0.0f, 1},   {-3.0f, 3.0f, -0.0f, -1},
      {fInf, 1.0f, fNaN, 0},   {2.0f, fNaN, fNaN, 0},   {-0.0f, 5.0f, -0.0f, 0},
      {1000.0f, 3.0f, 1.0f, 333 & 127},
  };
  for (const QuoRow &r : asQuo) {
    uint32_t uStored = 0xdeadbeef;
    float fGot = s.RunF("remquo", {r.fX, r.fY}, &uStored);
    bool bOk = std::isnan(r.fWant) ? std::isnan(fGot) : Bits(fGot) == Bits(r.fWant);
    EXPECT_TRUE(bOk) << "remquo(" << r.fX << ", " << r.fY << ") = " << fGot;
    EXPECT_EQ((int32_t)uStored, r.iQuo) << "remquo(" << r.fX << ", " << r.fY << ")";
  }
}

// 1 - erf: within the absolute error that erf's 16 ulps below 1 allow.
TEST_F(MathSpecialEdges, ErfcTailIsOneLessErf) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  for (float x = 1.0f; x < 10.0f; x += 0.0625f) {
    float fGot = psSuite->RunF("erfc", {x});
    EXPECT_NEAR(fGot, std::erfc((double)x), 16 * FLT_EPSILON / 2) << "erfc(" << x << ")";
    EXPECT_GE(fGot, 0.0f) << "erfc(" << x << ")";
  }
}

// log|gamma| to 2^-18 relative, or absolute near its zeros at 1 and 2: the
// one-word logarithm in Stirling's series costs that much.
TEST_F(MathSpecialEdges, LgammaAccuracy) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  std::mt19937 g(43);
  for (int i = 0; i < 4000; ++i) {
    float x = i % 2 ? AsF(ModerateFloat(g, -30.0f, 40.0f)) : AsF(DefaultFloat(g));
    if (!std::isfinite(x) || (x <= 0 && std::floor(x) == x) || IsDenormal(x))
      continue;
    uint32_t uSign = 0;
    float fGot = psSuite->RunF("lgamma_r", {x}, &uSign);
    int iSign = 0;
    double dWant = ::lgamma_r((double)x, &iSign);
    EXPECT_EQ((int32_t)uSign, iSign) << "lgamma_r(" << x << ")";
    if (std::isinf((float)dWant)) {
      EXPECT_EQ(fGot, INFINITY) << "lgamma_r(" << x << ")";
      continue;
    }
    double dTol = std::ldexp(std::max(1.0, std::fabs(dWant)), -18);
    // Next to a negative pole the rounding of x itself dominates.
    if (x < 0)
      dTol *= 1 + std::fabs(x);
    EXPECT_NEAR(fGot, dWant, dTol) << "lgamma_r(" << x << ")";
  }
}

// Under NoInfsFPMath the NaN and infinity branches are not written: an
// infinite dividend runs through the integer steps and ends finite.
TEST(MathSpecialEdgesOptions, NoInfsLeavesOutTheSpecialBranches) {
  std::unique_ptr<llvm::TargetMachine> psTM = HostTargetMachine(false, true);
  ASSERT_TRUE(psTM);
  llvm::TargetMachine *psOld = llvm::BuiltinsWriterPass::m_TM;
  llvm::BuiltinsWriterPass::m_TM = psTM.get();
  const Ty F = T("float");
  Built b({{"fmod", F, {F, F}},
           {"remainder", F, {F, F}},
           {"remquo", F, {F, F, Ptr("global", "int")}},
           {"lgamma", F, {F}}});
  llvm::BuiltinsWriterPass::m_TM = psOld;
  ASSERT_FALSE(b.bBroken) << b.sErrors;
  for (size_t c = 0; c < 3; ++c)
    EXPECT_FALSE(std::isnan(AsF(RunScalar(b, c, {Bits(INFINITY), Bits(2.0f), 0}))))
        << b.asCases[c].sFn;
  // The body's finite steps are unchanged.
  EXPECT_EQ(AsF(RunScalar(b, 0, {Bits(5.5f), Bits(2.0f)})), 1.5f);
  EXPECT_FALSE(std::isnan(AsF(RunScalar(b, 3, {Bits(2.0f)}))));
}

} // namespace
