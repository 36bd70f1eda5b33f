//===- MathPowersTest.cpp - pow, powr, pown, rootn, cbrt and hypot --------===//
//
// Each body, for every width, swept against double-precision libm within the
// OpenCL 1.2 bounds of the table, and the special values of the C99 and
// OpenCL definitions.
//
//===----------------------------------------------------------------------===//
#include "MathTestSupport.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <climits>
#include <cmath>

using namespace coverage;
using namespace mathtest;

namespace {

// Checks the power, root and hypot bodies against double-precision libm, with references written
// here where the OpenCL rules differ from C's. Specs() pairs each function with its bound and
// reference, and the fixture builds one Suite from it for both tests. One test sweeps drawn
// arguments; the other runs tables of special values, through RunF for float arguments and through
// Run, which takes raw words, where the second argument is an integer.
typedef const std::vector<double> &A;
Ref R(double d) { return Ref{d}; }

// Exponents: small integers and halves, moderate reals, anything.
uint32_t Exponent(std::mt19937 &g, unsigned k) {
  // Argument 0 is the base: two draws in three come from the 0 to 4 band, and flipping the top bit
  // makes a quarter of those negative. Negative bases matter because pow is defined there only for
  // integer exponents.
  if (k == 0)
    return g() % 3 ? ModerateFloat(g, 0.0f, 4.0f) ^ (g() % 4 ? 0u : 0x80000000u) : DefaultFloat(g);
  switch (g() % 4) {
  // The cast to int comes before the subtraction, since unsigned arithmetic would wrap below 20.
  // Half the draws are then halved, so a 7 may become 3.5, which gives both integer and
  // non-integer exponents.
  case 0: return Bits((float)((int)(g() % 41) - 20) * (g() % 2 ? 0.5f : 1.0f));
  case 1: return ModerateFloat(g, -40.0f, 40.0f);
  case 2: return ModerateFloat(g, -3.0f, 3.0f);
  default: return DefaultFloat(g);
  }
}

// powr is defined for x >= 0 only and returns NaN where pow would settle on 1: 0^0, inf^0, 1^inf
// and anything with a NaN. These cases must be taken before std::pow is reached.
double Powr(double x, double y) {
  if (std::isnan(x) || std::isnan(y) || x < 0)
    return NAN;
  // -0.0 is not below 0, so it arrives here and is treated as +0: a negative y gives +inf, where
  // pow(-0.0, -1) gives -inf.
  if (x == 0)
    return y == 0 ? NAN : y < 0 ? INFINITY : 0.0;
  if (std::isinf(x) && y == 0)
    return NAN;
  if (x == 1)
    return std::isinf(y) ? NAN : 1.0;
  return std::pow(x, y);
}

double Rootn(double x, double n) {
  if (n == 0 || std::isnan(x))
    return NAN;
  // n is a double here, so even INT_MIN has an exact magnitude and fmod gives its parity without
  // integer overflow.
  bool bOdd = std::fmod(std::fabs(n), 2.0) == 1.0;
  if (x < 0 && !bOdd)
    return NAN;
  // The root is taken of the magnitude and the sign put back for odd n: -8 with n = 3 gives 2,
  // then -2. For -0.0 with n = -3, pow(0, -1/3) is +inf and becomes -inf, while an even n leaves
  // it positive.
  double r = std::pow(std::fabs(x), 1.0 / n);
  return x < 0 || (x == 0 && std::signbit(x) && bOdd) ? -r : r;
}

std::vector<Spec> Specs() {
  std::vector<Spec> a;
  auto Add = [&](const std::string &f, std::vector<Kind> k, double u, std::function<Ref(A)> r) {
    Spec s;
    s.sFn = f, s.eRet = K_F, s.aeArgs = k, s.dUlps = u, s.dStoredUlps = 0, s.pfnRef = r;
    a.push_back(s);
    // The pointer is good only until the next Add, as push_back may move the elements; callers use
    // it at once to set pfnDraw.
    return &a.back();
  };
  Add("pow", {K_F, K_F}, 16, [](A x) { return R(std::pow(x[0], x[1])); })->pfnDraw = Exponent;
  Add("powr", {K_F, K_F}, 16, [](A x) { return R(Powr(x[0], x[1])); })->pfnDraw = Exponent;
  Add("half_powr", {K_F, K_F}, 8192, [](A x) { return R(Powr(x[0], x[1])); })->pfnDraw = Exponent;
  // No bound of its own: that of the half_ form.
  Add("native_powr", {K_F, K_F}, 8192, [](A x) { return R(Powr(x[0], x[1])); })->pfnDraw =
      Exponent;
  // A power too small for double is still not zero, and may flush to +0.
  Add("pown", {K_F, K_I}, 16, [](A x) {
    double r = std::pow(x[0], x[1]);
    return R(r == 0 && x[0] != 0 ? std::copysign(1e-300, r) : r);
  });
  Add("rootn", {K_F, K_I}, 16, [](A x) { return R(Rootn(x[0], x[1])); });
  // A zero comes back as +0, the sign dropped.
  Add("cbrt", {K_F}, 2, [](A x) { return R(x[0] == 0 ? 0.0 : std::cbrt(x[0])); });
  Add("hypot", {K_F, K_F}, 4, [](A x) { return R(std::hypot(x[0], x[1])); });
  return a;
}

class MathPowers : public ::testing::Test {
protected:
  static void SetUpTestSuite() { psSuite = new Suite(Specs()); }
  static void TearDownTestSuite() { delete psSuite; }
  static Suite *psSuite;
};

Suite *MathPowers::psSuite;

TEST_F(MathPowers, BodiesAgreeWithLibmWithinTheBounds) { psSuite->CheckAll(40); }

TEST_F(MathPowers, SpecialValues) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  const float fInf = INFINITY, fNaN = NAN;
  struct Row {
    const char *pszFn;
    float fX, fY;
    float fWant;
  };
  // The hypot rows at 3e30 and 3e-30 have results that fit a float although the squares of their
  // arguments overflow or vanish. For cbrt, fY is only a filler.
  const Row asRows[] = {
      {"pow", -8.0f, 1.0f / 3, fNaN}, {"pow", -2.0f, 3.0f, -8.0f},
      {"pow", -fInf, 3.0f, -fInf},    {"pow", -fInf, 2.0f, fInf},
      {"pow", 0.0f, -1.0f, fInf},     {"pow", -0.0f, -1.0f, -fInf},
      {"pow", fNaN, 0.0f, 1.0f},      {"pow", 1.0f, fNaN, 1.0f},
      {"pow", -1.0f, fInf, 1.0f},     {"pow", 0.5f, -fInf, fInf},
      {"pow", -fInf, -3.0f, -0.0f},   {"pow", 2.0f, 0.5f, std::sqrt(2.0f)},
      {"powr", -1.0f, 2.0f, fNaN},    {"powr", 0.0f, 0.0f, fNaN},
      {"powr", fInf, 0.0f, fNaN},     {"powr", 1.0f, fInf, fNaN},
      {"powr", 2.0f, -fInf, 0.0f},    {"powr", -0.0f, 2.0f, 0.0f},
      {"powr", 0.0f, -2.0f, fInf},    {"powr", 4.0f, 0.5f, 2.0f},
      {"hypot", 3e30f, 4e30f, 5e30f}, {"hypot", 1.0f, 1e-5f, 1.0f},
      {"hypot", fInf, fNaN, fInf},    {"hypot", fNaN, 1.0f, fNaN},
      {"hypot", 3e-30f, 4e-30f, 5e-30f},
      {"cbrt", -27.0f, 0, -3.0f},     {"cbrt", -0.0f, 0, 0.0f},
      {"cbrt", -fInf, 0, -fInf},
  };
  for (const Row &r : asRows) {
    std::vector<float> af = {r.fX};
    if (std::string(r.pszFn) != "cbrt")
      af.push_back(r.fY);
    float fGot = s.RunF(r.pszFn, af);
    // Equal bits settle infinities and signed zeros; the 1 ulp allowance is for rounded results
    // such as sqrt(2).
    bool bOk = std::isnan(r.fWant) ? std::isnan(fGot)
                                   : Bits(fGot) == Bits(r.fWant) || UlpError(fGot, r.fWant) <= 1;
    EXPECT_TRUE(bOk) << r.pszFn << "(" << r.fX << ", " << r.fY << ") = " << fGot;
  }
  // Just below 1.0 a large negative exponent still gives a finite power.
  float fNear = std::nextafter(1.0f, 0.0f);
  EXPECT_LE(UlpError(s.RunF("pow", {fNear, -9e8f}), std::pow((double)fNear, -9e8)), 16.0);
  EXPECT_EQ(s.RunF("pow", {fNear, -1.7e9f}), fInf);
  EXPECT_EQ(s.RunF("pow", {1.00000012f, -9e8f}), 0.0f);
  struct IntRow {
    const char *pszFn;
    float fX;
    int32_t iN;
    float fWant;
  };
  // INT_MIN has no positive counterpart in 32 bits, so its rows check that the exponent's
  // magnitude is handled. It is also even, and INT_MAX odd, which decides the sign for -1. The
  // FLT_MIN row is exact: the cube root of 2^-126 is 2^-42.
  const IntRow asIntRows[] = {
      {"pown", 2.0f, 10, 1024.0f},    {"pown", -2.0f, 3, -8.0f},
      {"pown", 2.0f, -2, 0.25f},      {"pown", 10.0f, 200, fInf},
      {"pown", 0.0f, -2, fInf},       {"pown", -0.0f, -3, -fInf},
      {"pown", fNaN, 0, 1.0f},        {"pown", -fInf, 3, -fInf},
      {"pown", -fInf, -2, 0.0f},      {"pown", 1.0f, INT_MIN, 1.0f},
      {"pown", 0.5f, INT_MIN, fInf},  {"pown", -1.0f, INT_MAX, -1.0f},
      {"pown", 3.0f, -100, 0.0f},
      {"rootn", -8.0f, 3, -2.0f},     {"rootn", -8.0f, 2, fNaN},
      {"rootn", 5.0f, 0, fNaN},       {"rootn", FLT_MIN, 3, 2.27373675e-13f},
      {"rootn", -0.0f, -3, -fInf},    {"rootn", -fInf, 3, -fInf},
      {"rootn", fInf, -2, 0.0f},      {"rootn", 16.0f, 4, 2.0f},
  };
  // Exponents with many bits set multiply the accumulator often.
  for (int k = 3; k < 31; ++k)
    for (double dScale : {-3.0, 2.0, 40.0}) {
      int32_t n = (int32_t)((1u << k) - 1);
      // Choosing x = e^(dScale / n) keeps x^n and its reciprocal in range for every n. Rounding x
      // shifts the power, so the reference uses the rounded x: with k = 29 and dScale = 40, x
      // becomes 1 + 2^-23 and the power is near e^64.
      float x = (float)std::exp(dScale / n);
      float fGot = AsF(s.Run("pown", {Bits(x), (uint32_t)n}));
      EXPECT_LE(UlpError(fGot, std::pow((double)x, n)), 16.0) << "pown(" << x << ", " << n << ")";
      fGot = AsF(s.Run("pown", {Bits(x), (uint32_t)-n}));
      EXPECT_LE(UlpError(fGot, std::pow((double)x, -n)), 16.0) << "pown(" << x << ", " << -n << ")";
    }
  for (const IntRow &r : asIntRows) {
    float fGot = AsF(s.Run(r.pszFn, {Bits(r.fX), (uint32_t)r.iN}));
    bool bOk = std::isnan(r.fWant) ? std::isnan(fGot)
                                   : Bits(fGot) == Bits(r.fWant) || UlpError(fGot, r.fWant) <= 1;
    EXPECT_TRUE(bOk) << r.pszFn << "(" << r.fX << ", " << r.iN << ") = " << fGot;
  }
}

} // namespace
