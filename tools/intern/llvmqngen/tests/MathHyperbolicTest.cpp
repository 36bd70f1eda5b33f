//===- MathHyperbolicTest.cpp - sinh, cosh, tanh, asinh, acosh, atanh -----===//
//
// Each body, for every width, swept against double-precision libm within the
// OpenCL 1.2 bounds: 4 ulps for sinh, cosh, asinh and acosh, 5 for tanh and
// atanh; then the special values and the edges between the branches.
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

// Arguments about the branch edges (small, 0.35, 1.5, 8, 89.4) and anything.
uint32_t Hyperbolic(std::mt19937 &g, unsigned) {
  uint32_t s = g() % 2 ? 0x80000000u : 0u;
  switch (g() % 4) {
  case 0: return ModerateFloat(g, 0.0f, 2.0f) ^ s;
  case 1: return ModerateFloat(g, 2.0f, 90.0f) ^ s;
  default: return DefaultFloat(g);
  }
}

uint32_t Acosh(std::mt19937 &g, unsigned) {
  switch (g() % 4) {
  case 0: return ModerateFloat(g, 1.0f, 1.01f);
  case 1: return ModerateFloat(g, 1.0f, 3000.0f);
  default: return DefaultFloat(g);
  }
}

uint32_t Atanh(std::mt19937 &g, unsigned) {
  if (g() % 4 == 0)
    return DefaultFloat(g);
  return ModerateFloat(g, -1.0f, 1.0f);
}

std::vector<Spec> Specs() {
  std::vector<Spec> a;
  auto Add = [&](const std::string &f, double u, double (*pfn)(double), Draw d) {
    Spec s;
    s.sFn = f, s.eRet = K_F, s.aeArgs = {K_F}, s.dUlps = u, s.dStoredUlps = 0;
    s.pfnRef = [pfn](A x) { return Ref{pfn(x[0])}; };
    s.pfnDraw = d;
    a.push_back(s);
  };
  Add("sinh", 4, std::sinh, Hyperbolic);
  Add("cosh", 4, std::cosh, Hyperbolic);
  Add("tanh", 5, std::tanh, Hyperbolic);
  Add("asinh", 4, std::asinh, Hyperbolic);
  Add("acosh", 4, std::acosh, Acosh);
  Add("atanh", 5, std::atanh, Atanh);
  return a;
}

class MathHyperbolic : public ::testing::Test {
protected:
  static void SetUpTestSuite() { psSuite = new Suite(Specs()); }
  static void TearDownTestSuite() { delete psSuite; }
  static Suite *psSuite;
};

Suite *MathHyperbolic::psSuite;

TEST_F(MathHyperbolic, BodiesAgreeWithLibmWithinTheBounds) { psSuite->CheckAll(42); }

TEST_F(MathHyperbolic, SpecialValues) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  const float fInf = INFINITY, fNaN = NAN;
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
    bool bOk = std::isnan(r.fWant) ? std::isnan(fGot) : Bits(fGot) == Bits(r.fWant);
    EXPECT_TRUE(bOk) << r.pszFn << "(" << r.fX << ") = " << fGot;
  }
  // Finite just past the overflow of e^x; both sides of each branch edge.
  struct Near {
    const char *pszFn;
    double (*pfn)(double);
    float fX;
    double dUlps;
  };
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
    EXPECT_LE(UlpError(fGot, r.pfn(r.fX)), r.dUlps) << r.pszFn << "(" << r.fX << ") = " << fGot;
  }
}

} // namespace
