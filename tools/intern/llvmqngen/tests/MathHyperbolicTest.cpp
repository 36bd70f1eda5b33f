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

// Checks six hyperbolic functions as generated single-precision bodies against double-precision
// libm. Specs() gives each one an error bound, a reference and a way to draw inputs. The fixture
// builds one Suite from that table, and the tests share it. The first test sweeps drawn inputs
// through CheckAll, while the other two run chosen inputs through RunF and stop first if the build
// was broken.
typedef const std::vector<double> &A;

std::vector<Spec> Specs() {
  std::vector<Spec> a;
  // The table-filling lambda captures pfn by value in pfnRef, because the stored reference is
  // called long after Add has returned. A lambda without captures converts to the plain function
  // pointer expected here, and its double parameter picks the double overload of libm.
  auto Add = [&](const std::string &f, double u, double (*pfn)(double)) {
    Spec s;
    s.sFn = f, s.eRet = K_F, s.aeArgs = {K_F}, s.dUlps = u, s.dStoredUlps = 0;
    s.pfnRef = [pfn](A x) { return Ref{pfn(x[0])}; };
    // Often inside the bands of the polynomials and the exponentials.
    s.pfnDraw = [](std::mt19937 &g, unsigned) {
      // Remainders 2 and 3 both reach the default, so about half the draws are DefaultFloat and a
      // quarter go to each band. The band to 95 reaches past 89.5, where sinh and cosh no longer
      // fit a float.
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
  // Runs once before the first test of the fixture, so the bodies are built a single time. The
  // static pointer owns the Suite until TearDownTestSuite deletes it.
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
  // sinh is about e^x / 2, so it overflows ln 2 later than e^x does: near 88.72 + 0.69 = 89.42.
  // Hence 89.4 must still be finite although e^89.4 is not a float, and 89.5 must be infinite.
  EXPECT_TRUE(std::isfinite(s.RunF("sinh", {89.4f})));
  EXPECT_EQ(s.RunF("sinh", {89.5f}), fInf);
  EXPECT_EQ(s.RunF("sinh", {-89.5f}), -fInf);
  // The bits are compared because -0.0f == 0.0f holds, so a plain EXPECT_EQ would accept a lost
  // sign.
  EXPECT_EQ(Bits(s.RunF("sinh", {-0.0f})), 0x80000000u);
  EXPECT_LE(UlpError(s.RunF("sinh", {8.0f}), std::sinh(8.0)), 4);
  EXPECT_EQ(s.RunF("cosh", {-0.0f}), 1.0f);
  // 1.49 has no exact float, so the reference must start from the rounded float widened to double.
  // 1.5 and 8.0 are exact and need no cast.
  EXPECT_LE(UlpError(s.RunF("cosh", {1.49f}), std::cosh((double)1.49f)), 4);
  EXPECT_LE(UlpError(s.RunF("cosh", {1.5f}), std::cosh(1.5)), 4);
  EXPECT_EQ(s.RunF("cosh", {-fInf}), fInf);
  // 1 - tanh(10) is about 2e^-20 = 4e-9, less than half the float spacing below 1 (3e-8), so
  // exactly 1 is the rounded result.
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
  // acosh is left out of this list because its NaN input is checked above.
  for (const char *f : {"sinh", "cosh", "tanh", "asinh", "atanh"})
    EXPECT_TRUE(std::isnan(s.RunF(f, {NAN}))) << f;
}

// Both sides of each branch edge, the range limits and NaN in every body.
TEST_F(MathHyperbolic, BranchEdgesAndLimits) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  const float fInf = INFINITY, fNaN = NAN;
  // fWant is an exact expectation: the sign of a zero counts, and a NaN stands for any NaN.
  struct Row {
    const char *pszFn;
    float fX, fWant;
  };
  const Row asRows[] = {
      {"sinh", -0.0f, -0.0f},  {"sinh", 89.5f, fInf},     {"sinh", -89.5f, -fInf},
      {"sinh", fNaN, fNaN},    {"sinh", -fInf, -fInf},    {"cosh", -0.0f, 1.0f},
      {"cosh", fInf, fInf},    {"cosh", -fInf, fInf},     {"cosh", fNaN, fNaN},
      {"tanh", 10.0f, 1.0f},   {"tanh", -fInf, -1.0f},    {"tanh", -0.0f, -0.0f},
      {"tanh", fNaN, fNaN},    {"asinh", fInf, fInf},     {"asinh", -fInf, -fInf},
      {"asinh", -0.0f, -0.0f}, {"asinh", fNaN, fNaN},     {"acosh", 1.0f, 0.0f},
      {"acosh", 0.5f, fNaN},   {"acosh", fNaN, fNaN},     {"acosh", fInf, fInf},
      {"acosh", -fInf, fNaN},  {"atanh", -1.0f, -fInf},   {"atanh", 1.0f, fInf},
      {"atanh", 1.5f, fNaN},   {"atanh", fInf, fNaN},     {"atanh", -0.0f, -0.0f},
      {"atanh", fNaN, fNaN},
  };
  for (const Row &r : asRows) {
    float fGot = s.RunF(r.pszFn, {r.fX});
    // NaN never equals itself and its payload is not fixed, so it is tested by class; everything
    // else must match bit for bit.
    bool bOk = std::isnan(r.fWant) ? std::isnan(fGot) : Bits(fGot) == Bits(r.fWant);
    EXPECT_TRUE(bOk) << r.pszFn << "(" << r.fX << ") = " << fGot;
  }
  // Finite just past the overflow of e^x; both sides of each branch edge.
  struct Near {
    const char *pszFn;
    // The member's type selects the double overload when a name such as std::sinh is stored in a
    // row.
    double (*pfn)(double);
    float fX;
    double dUlps;
  };
  // FLT_MAX has a finite asinh and acosh, about 89.4, although its square overflows a float.
  // 0.99999994f is 1 - 2^-24, the last float before atanh's pole, where the result is only about
  // 8.66.
  const Near asNear[] = {
      {"sinh", std::sinh, 89.4f, 4},       {"sinh", std::sinh, 8.0f, 4},
      {"sinh", std::sinh, 1.49f, 4},       {"sinh", std::sinh, 1.5f, 4},
      {"cosh", std::cosh, 89.4f, 4},       {"cosh", std::cosh, 1.49f, 4},
      {"cosh", std::cosh, 1.5f, 4},        {"cosh", std::cosh, -8.0f, 4},
      {"tanh", std::tanh, -0.5f, 5},       {"tanh", std::tanh, 0.35f, 5},
      {"tanh", std::tanh, 9.5f, 5},        {"asinh", std::asinh, 2000.0f, 4},
      {"asinh", std::asinh, -1.0f, 4},     {"asinh", std::asinh, 1750.0f, 4},
      {"asinh", std::asinh, 0.35f, 4},     {"asinh", std::asinh, FLT_MAX, 4},
      {"acosh", std::acosh, 1750.5f, 4},   {"acosh", std::acosh, 1.0000001f, 4},
      {"acosh", std::acosh, FLT_MAX, 4},   {"atanh", std::atanh, 0.99999994f, 5},
      {"atanh", std::atanh, -1e-5f, 5},
  };
  for (const Near &r : asNear) {
    float fGot = s.RunF(r.pszFn, {r.fX});
    // r.fX widens to double without loss, so the reference is taken at exactly the input the body
    // received.
    EXPECT_LE(UlpError(fGot, r.pfn(r.fX)), r.dUlps) << r.pszFn << "(" << r.fX << ") = " << fGot;
  }
}

} // namespace
