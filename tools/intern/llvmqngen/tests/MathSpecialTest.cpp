//===- MathSpecialTest.cpp - Remainders, error and gamma functions --------===//
//
// fmod, remainder and remquo exactly as libm (remquo's seven quotient bits
// from an exact long division), erf, erfc and tgamma within the OpenCL 1.2
// bounds, lgamma and lgamma_r (no OpenCL bound: the table states ours) away
// from the zeros of lgamma, and the special values of each.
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

// Checks the remainder functions for exact results and the error and gamma functions within 16
// ulps. Remquo and LgammaSign supply the second, stored result that libm's plain value lacks, and
// LgammaArg steers the draws away from inputs where a relative bound means little. Specs() ties
// these together, and one Suite built from it serves both the sweep and the table of special
// values.
typedef const std::vector<double> &A;
Ref R(double d) { return Ref{d}; }

// remquo: the remainder and the seven lowest bits of the rounded quotient.
Ref Remquo(double x, double y) {
  // Invalid operands give NaN with a stored quotient of 0. The exits below for infinite y and zero
  // x return x itself, which keeps its sign, and leave the division only finite nonzero values.
  if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0)
    return Ref{NAN, 0};
  if (std::isinf(y))
    return Ref{x, 0};
  if (x == 0)
    return Ref{x, 0};
  double ax = std::fabs(x), ay = std::fabs(y);
  int iSign = std::signbit(x) != std::signbit(y) ? -1 : 1;
  int ex, ey;
  // frexp yields a fraction in [0.5, 1), so scaling by 2^24 gives an integer in [2^23, 2^24).
  // Nothing is lost, because the operands are floats with at most 24 significant bits.
  uint64_t mx = (uint64_t)std::ldexp(std::frexp(ax, &ex), 24);
  uint64_t my = (uint64_t)std::ldexp(std::frexp(ay, &ey), 24);
  unsigned q = 0;
  // A smaller exponent means ax < ay, so the quotient rounds to 0 or 1. The strict comparison
  // sends a tie to the even 0, as for 1 and 2.
  if (ex < ey) {
    q = 2 * ax > ay ? 1 : 0;
  } else {
    // Long division of mx * 2^(ex - ey) by my, bit by bit.
    uint64_t r = 0;
    // The dividend's bits below ex - ey are all zero and are fed in without being stored, so a
    // large exponent gap needs no wide integer. r stays below my between steps.
    for (int i = 23 + (ex - ey); i >= 0; --i) {
      uint64_t uBit = i >= ex - ey ? (mx >> (i - (ex - ey))) & 1 : 0;
      r = 2 * r + uBit;
      // Dropping high bits at each step is harmless: the low seven bits and the parity used for
      // rounding do not depend on them.
      q = (2 * q) & 127;
      if (r >= my)
        r -= my, q |= 1;
    }
    // Rounds to nearest, ties to even. For 7 and 2, the loop leaves q = 3 and r equal to half of
    // my; q is odd, so it becomes 4, matching the remainder 7 - 4 * 2 = -1.
    if (2 * r > my || (2 * r == my && (q & 1)))
      q = (q + 1) & 127;
  }
  return Ref{std::remainder(x, y), (double)(iSign * (int)(q & 127))};
}

// The sign of gamma as lgamma_r should store it: 0 for NaN, -inf and the poles at negative
// integers, and the sign of the zero itself at 0.
double LgammaSign(double x) {
  if (std::isnan(x) || x == -INFINITY)
    return 0;
  if (x > 0)
    return 1;
  if (x == 0)
    return std::signbit(x) ? -1 : 1;
  if (x == std::floor(x))
    return 0;
  // Between the poles the sign alternates with floor(x): -0.5 has floor -1 and gives -1, -1.5 has
  // floor -2 and gives 1. An odd negative value leaves -1 from %, which still counts as true.
  // Values too large for int64_t are integers and have already returned.
  return (int64_t)std::floor(x) % 2 ? -1 : 1;
}

// Away from the zeros at 1 and 2 and where lgamma crosses zero below 0.
uint32_t LgammaArg(std::mt19937 &g, unsigned) {
  // Draws again until lgamma is far enough from zero, where a small absolute error would be many
  // ulps. Integers and non-finite values pass at once, so the exact zeros at 1 and 2 can still be
  // drawn.
  for (;;) {
    uint32_t u = g() % 2 ? DefaultFloat(g) : ModerateFloat(g, -50.0f, 100.0f);
    float x = AsF(u);
    // Below 0 the error of sinpi counts absolutely.
    double dMin = x < 0 ? 0.5 : 0.05;
    if (!std::isfinite(x) || x == std::floor(x) || std::fabs(std::lgamma((double)x)) > dMin)
      return u;
  }
}

std::vector<Spec> Specs() {
  std::vector<Spec> a;
  auto Add = [&](const std::string &f, std::vector<Kind> k, double u, std::function<Ref(A)> r) {
    Spec s;
    s.sFn = f, s.eRet = K_F, s.aeArgs = k, s.dUlps = u, s.dStoredUlps = 0, s.pfnRef = r;
    a.push_back(s);
    return &a.back();
  };
  // Both remainders of two floats are exactly representable as floats, so a bound of 0 ulps is
  // attainable and the double reference adds no rounding.
  Add("fmod", {K_F, K_F}, 0, [](A x) { return R(std::fmod(x[0], x[1])); });
  Add("remainder", {K_F, K_F}, 0, [](A x) { return R(std::remainder(x[0], x[1])); });
  Add("remquo", {K_F, K_F, K_PI}, 0, [](A x) { return Remquo(x[0], x[1]); });
  auto Moderate = [](float lo, float hi) {
    // The bounds are captured by value, since the returned lambda outlives this call.
    return [lo, hi](std::mt19937 &g, unsigned) {
      return g() % 2 ? DefaultFloat(g) : ModerateFloat(g, lo, hi);
    };
  };
  Add("erf", {K_F}, 16, [](A x) { return R(std::erf(x[0])); })->pfnDraw = Moderate(-5, 5);
  Add("erfc", {K_F}, 16, [](A x) { return R(std::erfc(x[0])); })->pfnDraw = Moderate(-5, 10);
  // The band runs past both ends of tgamma's useful range; above about 35 the result overflows a
  // float.
  Add("tgamma", {K_F}, 16, [](A x) { return R(std::tgamma(x[0])); })->pfnDraw =
      Moderate(-45, 40);
  // No bound in OpenCL; these bodies keep to 16 ulps away from lgamma's zeros.
  Add("lgamma", {K_F}, 16, [](A x) { return R(std::lgamma(x[0])); })->pfnDraw = LgammaArg;
  // The pointer stays valid for the line that follows because no further Add can move the vector's
  // elements.
  Spec *s = Add("lgamma_r", {K_F, K_PI}, 16,
                [](A x) { return Ref{std::lgamma(x[0]), LgammaSign(x[0])}; });
  s->pfnDraw = LgammaArg;
  return a;
}

class MathSpecial : public ::testing::Test {
protected:
  static void SetUpTestSuite() { psSuite = new Suite(Specs()); }
  static void TearDownTestSuite() { delete psSuite; }
  static Suite *psSuite;
};

Suite *MathSpecial::psSuite;

TEST_F(MathSpecial, BodiesAgreeWithLibmWithinTheBounds) { psSuite->CheckAll(70); }

TEST_F(MathSpecial, SpecialValues) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  const float fInf = INFINITY, fNaN = NAN;
  struct Row {
    const char *pszFn;
    std::vector<float> afArgs;
    float fWant;
  };
  const Row asRows[] = {
      {"fmod", {5.5f, 2.0f}, 1.5f},       {"fmod", {-5.5f, 2.0f}, -1.5f},
      {"fmod", {4.0f, 2.0f}, 0.0f},       {"fmod", {-4.0f, 2.0f}, -0.0f},
      {"fmod", {1.0f, 3.0f}, 1.0f},       {"fmod", {3.0f, 0.0f}, fNaN},
      {"fmod", {3.0f, -fInf}, 3.0f},      {"fmod", {fInf, 2.0f}, fNaN},
      {"remainder", {5.0f, 2.0f}, 1.0f},  {"remainder", {7.0f, 2.0f}, -1.0f},
      {"remainder", {3.0f, 3.0f}, 0.0f},  {"remainder", {-3.0f, 3.0f}, -0.0f},
      {"remainder", {3.0f, fInf}, 3.0f},  {"remainder", {3.0f, 0.0f}, fNaN},
      {"erf", {fInf}, 1.0f},              {"erf", {-fInf}, -1.0f},
      {"erf", {-0.0f}, -0.0f},            {"erfc", {fInf}, 0.0f},
      {"erfc", {-fInf}, 2.0f},            {"erfc", {0.0f}, 1.0f},
      {"tgamma", {5.0f}, 24.0f},          {"tgamma", {0.5f}, 1.77245385f},
      {"tgamma", {-0.0f}, -fInf},         {"tgamma", {-2.0f}, fNaN},
      {"tgamma", {40.0f}, fInf},          {"tgamma", {-fInf}, fNaN},
      {"lgamma", {1.0f}, 0.0f},           {"lgamma", {2.0f}, 0.0f},
      {"lgamma", {-3.0f}, fInf},          {"lgamma", {-fInf}, fInf},
  };
  for (const Row &r : asRows) {
    float fGot = s.RunF(r.pszFn, r.afArgs);
    // Equal bits accept infinities and exact values; up to 2 ulps is allowed for rounded ones such
    // as tgamma(0.5), the square root of pi.
    bool bOk = std::isnan(r.fWant) ? std::isnan(fGot)
                                   : Bits(fGot) == Bits(r.fWant) || UlpError(fGot, r.fWant) <= 2;
    EXPECT_TRUE(bOk) << r.pszFn << "(" << r.afArgs[0] << ") = " << fGot;
  }
  // For tiny x, erf(x) is 2x / sqrt(pi). The tolerance of 1e-26 is about 12 ulps at this size.
  EXPECT_NEAR(s.RunF("erf", {1e-20f}), 1.12837917e-20f, 1e-26f);
  EXPECT_LE(UlpError(s.RunF("erfc", {4.0f}), std::erfc(4.0)), 16);
  // Starting from 99, which no case here expects, shows that the body really stored a quotient. It
  // is set again before the NaN case, where the stored value must be 0.
  uint32_t uQuo = 99;
  EXPECT_EQ(s.RunF("remquo", {7.0f, 2.0f, 0}, &uQuo), -1.0f);
  EXPECT_EQ((int32_t)uQuo, 4);
  EXPECT_EQ(s.RunF("remquo", {-7.0f, 2.0f, 0}, &uQuo), 1.0f);
  EXPECT_EQ((int32_t)uQuo, -4);
  uQuo = 99;
  EXPECT_TRUE(std::isnan(s.RunF("remquo", {7.0f, 0.0f, 0}, &uQuo)));
  EXPECT_EQ(uQuo, 0u);
  EXPECT_EQ(s.RunF("remquo", {-3.0f, -3.0f, 0}, &uQuo), -0.0f);
  EXPECT_EQ((int32_t)uQuo, 1);
  uint32_t uSign = 99;
  EXPECT_LE(UlpError(s.RunF("lgamma_r", {-0.5f, 0}, &uSign), std::lgamma(-0.5)), 16);
  // gamma(-0.5) is about -3.54, so the stored sign is negative while the returned logarithm is
  // that of the magnitude.
  EXPECT_EQ((int32_t)uSign, -1);
  EXPECT_TRUE(std::isnan(s.RunF("lgamma_r", {fNaN, 0}, &uSign)));
  EXPECT_EQ(uSign, 0u);
  EXPECT_EQ(s.RunF("lgamma_r", {-0.0f, 0}, &uSign), fInf);
  EXPECT_EQ((int32_t)uSign, -1);
}

} // namespace
