//===- MathHyperbolicTest.cpp - sinh, cosh, tanh and their inverses -------===//
//
// The bodies swept against double-precision libm within the OpenCL 1.2
// bounds of the table, over the bands where they change method, and their
// special values.
//
//===----------------------------------------------------------------------===//
#include "MathTestSupport.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>

using namespace coverage;
using namespace mathtest;

namespace {

typedef const std::vector<double> &A;

std::vector<Spec> Specs() {
  std::vector<Spec> a;
  auto Add = [&](const std::string &f, double u, double (*pfn)(double)) {
    Spec s;
    s.sFn = f, s.eRet = K_F, s.aeArgs = {K_F}, s.dUlps = u, s.dStoredUlps = 0;
    s.pfnRef = [pfn](A x) { return Ref{pfn(x[0])}; };
    // Often inside the bands of the polynomials and the exponentials.
    s.pfnDraw = [](std::mt19937 &g, unsigned) {
      switch (g() % 4) {
      case 0: return ModerateFloat(g, -2.0f, 2.0f);
      case 1: return ModerateFloat(g, -95.0f, 95.0f);
      default: return DefaultFloat(g);
      }
    };
    a.push_back(s);
  };
  Add("sinh", 4, [](double x) { return std::sinh(x); });
  Add("cosh", 4, [](double x) { return std::cosh(x); });
  Add("tanh", 5, [](double x) { return std::tanh(x); });
  Add("asinh", 4, [](double x) { return std::asinh(x); });
  Add("acosh", 4, [](double x) { return std::acosh(x); });
  Add("atanh", 5, [](double x) { return std::atanh(x); });
  return a;
}

class MathHyperbolic : public ::testing::Test {
protected:
  static void SetUpTestSuite() { psSuite = new Suite(Specs()); }
  static void TearDownTestSuite() { delete psSuite; }
  static Suite *psSuite;
};

Suite *MathHyperbolic::psSuite;

TEST_F(MathHyperbolic, BodiesAgreeWithLibmWithinTheBounds) { psSuite->CheckAll(60); }

TEST_F(MathHyperbolic, SpecialValues) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  const float fInf = INFINITY;
  EXPECT_TRUE(std::isfinite(s.RunF("sinh", {89.4f})));
  EXPECT_EQ(s.RunF("sinh", {89.5f}), fInf);
  EXPECT_EQ(s.RunF("sinh", {-89.5f}), -fInf);
  EXPECT_EQ(Bits(s.RunF("sinh", {-0.0f})), 0x80000000u);
  EXPECT_LE(UlpError(s.RunF("sinh", {8.0f}), std::sinh(8.0)), 4);
  EXPECT_EQ(s.RunF("cosh", {-0.0f}), 1.0f);
  EXPECT_LE(UlpError(s.RunF("cosh", {1.49f}), std::cosh((double)1.49f)), 4);
  EXPECT_LE(UlpError(s.RunF("cosh", {1.5f}), std::cosh(1.5)), 4);
  EXPECT_EQ(s.RunF("cosh", {-fInf}), fInf);
  EXPECT_EQ(s.RunF("tanh", {10.0f}), 1.0f);
  EXPECT_EQ(s.RunF("tanh", {-fInf}), -1.0f);
  EXPECT_LE(UlpError(s.RunF("tanh", {-0.5f}), std::tanh(-0.5)), 5);
  EXPECT_EQ(s.RunF("asinh", {fInf}), fInf);
  EXPECT_EQ(s.RunF("asinh", {-fInf}), -fInf);
  EXPECT_LE(UlpError(s.RunF("asinh", {2000.0f}), std::asinh(2000.0)), 4);
  EXPECT_LE(UlpError(s.RunF("asinh", {-1.0f}), -std::asinh(1.0)), 4);
  EXPECT_EQ(Bits(s.RunF("asinh", {-0.0f})), 0x80000000u);
  EXPECT_EQ(s.RunF("acosh", {1.0f}), 0.0f);
  EXPECT_TRUE(std::isnan(s.RunF("acosh", {0.5f})));
  EXPECT_TRUE(std::isnan(s.RunF("acosh", {NAN})));
  EXPECT_EQ(s.RunF("acosh", {fInf}), fInf);
  EXPECT_EQ(s.RunF("atanh", {-1.0f}), -fInf);
  EXPECT_TRUE(std::isnan(s.RunF("atanh", {1.5f})));
  EXPECT_TRUE(std::isnan(s.RunF("atanh", {fInf})));
  for (const char *f : {"sinh", "cosh", "tanh", "asinh", "atanh"})
    EXPECT_TRUE(std::isnan(s.RunF(f, {NAN}))) << f;
}

} // namespace
