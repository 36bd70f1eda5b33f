//===- MathExpLogTest.cpp - Exponentials, logarithms, float-float helpers -===//
//
// exp, exp10, expm1 and log1p with their half_ forms, swept against double
// libm within the OpenCL 1.2 bounds of the table; the float-float helpers,
// the two-word logarithm and the halved exponential that other bodies use,
// written alone and checked for the exactness they promise.
//
//===----------------------------------------------------------------------===//
#include "MathTestSupport.h"
#include "MathWriters.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>

using namespace coverage;
using namespace mathtest;
using namespace LLVMIRWriter;

namespace {

typedef const std::vector<double> &A;
Ref R(double d) { return Ref{d}; }

// The draw functions below are attached by position: 0 is exp, 2 is exp10, 4 is expm1 and 5 is
// log1p. Inserting or reordering an Add call means changing those indices too.
std::vector<Spec> Specs() {
  std::vector<Spec> a;
  auto Add = [&](const std::string &f, double u, double (*pfn)(double)) {
    Spec s;
    s.sFn = f, s.eRet = K_F, s.aeArgs = {K_F}, s.dUlps = u, s.dStoredUlps = 0;
    // pfn is captured by value because the reference is called long after Add has returned.
    s.pfnRef = [pfn](A x) { return R(pfn(x[0])); };
    a.push_back(s);
  };
  // Static, so the lambdas below can use it without a capture. Only a lambda that captures nothing
  // converts to the plain function pointer Add takes.
  static auto Exp10 = [](double x) { return std::pow(10.0, x); };
  Add("exp", 3, [](double x) { return std::exp(x); });
  Add("half_exp", 8192, [](double x) { return std::exp(x); });
  Add("exp10", 3, [](double x) { return Exp10(x); });
  Add("half_exp10", 8192, [](double x) { return Exp10(x); });
  Add("expm1", 3, [](double x) { return std::expm1(x); });
  Add("log1p", 2, [](double x) { return std::log1p(x); });
  // Arguments near where each function changes method or range.
  a[0].pfnDraw = a[2].pfnDraw = a[4].pfnDraw = [](std::mt19937 &g, unsigned) {
    // Half the draws are spread over -110 to 95, which covers the overflow of exp near 88.7 and
    // its underflow near -87.3. The half_ forms keep the draw that Spec has by default.
    return g() % 2 ? DefaultFloat(g) : ModerateFloat(g, -110.0f, 95.0f);
  };
  a[5].pfnDraw = [](std::mt19937 &g, unsigned) {
    // log1p has its pole at -1, the lower end of this range.
    return g() % 2 ? DefaultFloat(g) : ModerateFloat(g, -1.0f, 3.0f);
  };
  return a;
}

class MathExpLog : public ::testing::Test {
protected:
  static void SetUpTestSuite() { psSuite = new Suite(Specs()); }
  static void TearDownTestSuite() { delete psSuite; }
  static Suite *psSuite;
};

Suite *MathExpLog::psSuite;

TEST_F(MathExpLog, BodiesAgreeWithLibmWithinTheBounds) { psSuite->CheckAll(30); }

TEST_F(MathExpLog, SpecialValues) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  EXPECT_TRUE(std::isfinite(s.RunF("exp", {88.7f})));
  EXPECT_EQ(s.RunF("exp", {88.73f}), INFINITY);
  // This and the next argument are neighbouring floats on either side of ln(FLT_MAX), about
  // 88.722839, so the switch to infinity must fall exactly between them. The exp10 pair does the
  // same around log10(FLT_MAX), about 38.531839.
  EXPECT_EQ(s.RunF("exp", {88.7228394f}), INFINITY);
  EXPECT_TRUE(std::isfinite(s.RunF("exp", {88.7228317f})));
  EXPECT_EQ(s.RunF("exp10", {38.5318413f}), INFINITY);
  EXPECT_TRUE(std::isfinite(s.RunF("exp10", {38.5318375f})));
  // No denormal results.
  EXPECT_EQ(Bits(s.RunF("exp", {-88.0f})), 0u);
  EXPECT_EQ(Bits(s.RunF("exp", {-100.0f})), 0u);
  EXPECT_TRUE(std::isnan(s.RunF("exp", {NAN})));
  EXPECT_EQ(s.RunF("exp", {-INFINITY}), 0.0f);
  EXPECT_EQ(s.RunF("exp", {0.0f}), 1.0f);
  // n = -64: both table reads give 1.0.
  EXPECT_LE(UlpError(s.RunF("exp", {-0.7f}), std::exp(-0.7)), 3.0);
  EXPECT_EQ(s.RunF("exp10", {38.6f}), INFINITY);
  EXPECT_LE(UlpError(s.RunF("exp10", {2.0f}), 100.0), 3.0);
  // e^-20 is about 2e-9, less than half an ULP of 1, so the correct float is exactly -1.
  EXPECT_EQ(s.RunF("expm1", {-20.0f}), -1.0f);
  EXPECT_EQ(s.RunF("expm1", {INFINITY}), INFINITY);
  EXPECT_EQ(Bits(s.RunF("expm1", {-0.0f})), 0x80000000u);
  EXPECT_LE(UlpError(s.RunF("expm1", {1.6f}), std::expm1(1.6)), 3.0);
  EXPECT_LE(UlpError(s.RunF("expm1", {2.0f}), std::expm1(2.0)), 3.0);
  EXPECT_EQ(s.RunF("log1p", {-1.0f}), -INFINITY);
  EXPECT_TRUE(std::isnan(s.RunF("log1p", {-2.0f})));
  // The next term of the series, x * x / 2, is about 5e-19 and far below an ULP of x, so x itself
  // must come back.
  EXPECT_EQ(s.RunF("log1p", {1e-9f}), 1e-9f);
  EXPECT_TRUE(std::isnan(s.RunF("log1p", {NAN})));
  EXPECT_EQ(s.RunF("log1p", {INFINITY}), INFINITY);
}

//===-- Helpers written alone ----------------------------------------------===//

void ReturnPair(const Internal::Register &h, const Internal::Register &l) {
  // The high word goes first, so the tests read it as element 0 of the float2 and the low word as
  // element 1.
  vector v;
  v[0] = h;
  v[1] = l;
  Inst::Return(v);
}

// The pair helpers hand back their result through h and l, while AloneJit wants a writer that
// takes the argument list and returns a value. The macro bridges the two; its call text is
// expanded in the body, so it can name h, l and a directly.
#define PAIR_WRITER(name, call)                                                                \
  void name(std::vector<var> &a) {                                                             \
    var h, l;                                                                                  \
    call;                                                                                      \
    ReturnPair(h, l);                                                                          \
  }
PAIR_WRITER(Mul12W, Math::Mul12(h, l, a[0], a[1]))
PAIR_WRITER(Add12W, Math::Add12(h, l, a[0], a[1]))
PAIR_WRITER(Mul22W, Math::Mul22(h, l, a[0], a[1], a[2], a[3]))
PAIR_WRITER(Add22W, Math::Add22(h, l, a[0], a[1], a[2], a[3]))
PAIR_WRITER(Add22CondW, Math::Add22Cond(h, l, a[0], a[1], a[2], a[3]))
PAIR_WRITER(Mul122W, Math::Mul122(h, l, a[0], a[1], a[2]))
#undef PAIR_WRITER

void ScaleW(std::vector<var> &a) { Inst::Return(Math::ScaleByPow2(a[0], a[1])); }
void TruncW(std::vector<var> &a) { Inst::Return(Math::IntTrunc(a[0])); }

class MathHelpers : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::vector<std::string> f2 = {"float", "float"}, f3 = {"float", "float", "float"},
                                   f4 = {"float", "float", "float", "float"};
    // Each row gives the name used with CallF, the writer, the return type and the argument types.
    // LogLong is listed twice, with one float and with a high and low word, to check both ways of
    // calling it.
    psJit = new AloneJit({{"mul12", Mul12W, "float2", f2},
                          {"add12", Add12W, "float2", f2},
                          {"mul22", Mul22W, "float2", f4},
                          {"add22", Add22W, "float2", f4},
                          {"add22cond", Add22CondW, "float2", f4},
                          {"mul122", Mul122W, "float2", f3},
                          {"scale", ScaleW, "float", {"float", "float"}},
                          {"trunc", TruncW, "float", {"float"}},
                          {"log2acc", Math::Log2_Accurate, "float2", {"float"}},
                          {"loglong", Math::LogLong, "float", {"float"}},
                          {"loglong2", Math::LogLong, "float", f2},
                          {"expdiv2", Math::Exp_div_2, "float", {"float"}}});
  }
  static void TearDownTestSuite() { delete psJit; }
  static AloneJit *psJit;
};

AloneJit *MathHelpers::psJit;

// The magnitude lies from 2^-iExp up to 2^(iExp + 1), so the result is never zero.
float Rand(std::mt19937 &g, int iExp) {
  float f = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(g),
                       (int)(g() % (2 * iExp + 1)) - iExp);
  return g() % 2 ? -f : f;
}

// A float-float pair of magnitude about 2^e.
std::pair<float, float> RandPair(std::mt19937 &g, int iExp) {
  // The low word is at most 2^-25 of the high one, which is within half an ULP of it. The pair is
  // therefore normalised: h is the sum rounded to float.
  float h = Rand(g, iExp);
  float l = (float)((double)h * std::ldexp(std::uniform_real_distribution<double>(-1, 1)(g), -25));
  return {h, l};
}

TEST_F(MathHelpers, ExactProductsAndSums) {
  std::mt19937 g(5);
  for (int i = 0; i < 2000; ++i) {
    // The limit of 40 keeps the low word of the product out of the denormals. At 2^-40 a float has
    // an ULP of 2^-63, so every product is a multiple of 2^-126, the smallest normal.
    float a = Rand(g, 40), b = Rand(g, 40);
    std::vector<float> p = psJit->CallF("mul12", {a, b});
    ASSERT_EQ((double)p[0] + (double)p[1], (double)a * (double)b) << a << " * " << b;
    ASSERT_EQ(p[0], a * b);
    // Add12 is tested with the operand of larger magnitude first, so the two are swapped when
    // needed.
    if (std::fabs(a) < std::fabs(b))
      std::swap(a, b);
    std::vector<float> s = psJit->CallF("add12", {a, b});
    // The rounding error of a float sum is a float: the pair is exact.
    ASSERT_EQ((long double)s[0] + s[1], (long double)a + b) << a << " + " << b;
  }
}

TEST_F(MathHelpers, PairArithmeticKeepsFortyBits) {
  std::mt19937 g(6);
  for (int i = 0; i < 2000; ++i) {
    auto x = RandPair(g, 20), y = RandPair(g, 20);
    long double X = (long double)x.first + x.second, Y = (long double)y.first + y.second;
    // The error may be at most 2^-42 of Scale. For sums, Scale is the larger operand and not the
    // result, because operands that nearly cancel leave a small result with the same absolute
    // error.
    auto Check = [&](const char *psz, std::vector<float> r, long double W, long double Scale) {
      long double Got = (long double)r[0] + r[1];
      ASSERT_LE(std::fabs((double)(Got - W)), std::ldexp((double)Scale, -42))
          << psz << " of " << x.first << "," << x.second << " and " << y.first << "," << y.second;
    };
    Check("mul22", psJit->CallF("mul22", {x.first, x.second, y.first, y.second}), X * Y,
          std::fabs(X * Y));
    Check("mul122", psJit->CallF("mul122", {x.first, y.first, y.second}),
          (long double)x.first * Y, std::fabs((long double)x.first * Y));
    // Sums are exact to the larger operand's precision.
    long double M = std::max(std::fabs(X), std::fabs(Y));
    Check("add22cond", psJit->CallF("add22cond", {x.first, x.second, y.first, y.second}), X + Y, M);
    // Add22 is tried only when the first pair is the larger. Add22Cond has no such condition and
    // is checked for both orders.
    if (std::fabs(x.first) >= std::fabs(y.first))
      Check("add22", psJit->CallF("add22", {x.first, x.second, y.first, y.second}), X + Y, M);
  }
}

TEST_F(MathHelpers, ScaleByPow2SetsTheExponentField) {
  // Adding 3 to the exponent field of 1.5 gives 1.5 * 8 = 12. In the next line -3.9 is cut to -3,
  // so -1.5 / 8 = -0.1875.
  EXPECT_EQ(psJit->CallF("scale", {1.5f, 3.0f})[0], 12.0f);
  EXPECT_EQ(psJit->CallF("scale", {-1.5f, -3.9f})[0], -0.1875f) << "the count is truncated";
  EXPECT_EQ(psJit->CallF("scale", {1.0f, 127.0f})[0], std::ldexp(1.0f, 127));
  // Leaving the field's range gives all ones with sign and fraction kept.
  EXPECT_EQ(psJit->CallF("scale", {-1.0f, 128.0f})[0], -INFINITY);
  // A count that is far too low also ends in all ones and not in zero: the fraction of 1.5 is
  // kept, which makes a NaN. A caller has to keep the resulting exponent in range itself.
  EXPECT_TRUE(std::isnan(psJit->CallF("scale", {1.5f, -200.0f})[0]));
  EXPECT_EQ(psJit->CallF("trunc", {-2.7f})[0], -2.0f);
  EXPECT_EQ(psJit->CallF("trunc", {1e9f})[0], 1e9f);
}

TEST_F(MathHelpers, TwoWordLogarithm) {
  std::vector<float> r = psJit->CallF("log2acc", {8.0f});
  EXPECT_EQ(r[0], 3.0f);
  EXPECT_EQ(r[1], 0.0f);
  EXPECT_EQ(psJit->CallF("log2acc", {0.0f})[0], -INFINITY);
  // A denormal counts as zero here, so the result is -infinity and not about -133.
  EXPECT_EQ(psJit->CallF("log2acc", {1e-40f})[0], -INFINITY);
  EXPECT_EQ(psJit->CallF("log2acc", {INFINITY})[0], INFINITY);
  EXPECT_TRUE(std::isnan(psJit->CallF("log2acc", {-1.0f})[0]));
  std::mt19937 g(7);
  for (int i = 0; i < 3000; ++i) {
    // With exponents from -126 to 126 every x is a normal float.
    float x = std::fabs(Rand(g, 126));
    std::vector<float> p = psJit->CallF("log2acc", {x});
    long double W = std::log2((long double)x);
    long double Got = (long double)p[0] + p[1];
    // The polynomial is summed in single precision: 2^-29 absolute.
    ASSERT_LE(std::fabs((double)(Got - W)), std::ldexp(1.0, -29) + std::ldexp(std::fabs((double)W), -36))
        << "log2 of " << x << " = " << (double)W;
    // The high word alone must be almost the correctly rounded logarithm, which leaves the low
    // word to carry just the remainder.
    ASSERT_LE(UlpError(p[0], (double)W), 0.5001) << "log2 of " << x;
  }
}

TEST_F(MathHelpers, NaturalLogarithmOfOneOrTwoWords) {
  EXPECT_EQ(Bits(psJit->CallF("loglong", {1.0f})[0]), 0u);
  EXPECT_EQ(psJit->CallF("loglong", {0.0f})[0], -INFINITY);
  EXPECT_TRUE(std::isnan(psJit->CallF("loglong", {-1.0f})[0]));
  EXPECT_EQ(psJit->CallF("loglong", {INFINITY})[0], INFINITY);
  std::mt19937 g(8);
  for (int i = 0; i < 3000; ++i) {
    auto x = RandPair(g, 60);
    // Only the high word is made positive. It outweighs the low word by far, so the sum stays
    // positive whichever sign the low word has.
    x.first = std::fabs(x.first);
    long double X = (long double)x.first + x.second;
    ASSERT_LE(UlpError(psJit->CallF("loglong", {x.first})[0], std::log((double)x.first)), 1.0)
        << x.first;
    ASSERT_LE(UlpError(psJit->CallF("loglong2", {x.first, x.second})[0], (double)std::log(X)), 1.0)
        << x.first << " + " << x.second;
  }
}

TEST_F(MathHelpers, HalvedExponential) {
  EXPECT_EQ(psJit->CallF("expdiv2", {0.0f})[0], 0.5f);
  // Both ends keep the halved result a normal float: about 2.2e-38 at -86 and about 3.35e38 just
  // below 89.4, against a largest float of 3.40e38.
  for (float x = -86.0f; x < 89.4f; x += 0.173f)
    ASSERT_LE(UlpError(psJit->CallF("expdiv2", {x})[0], std::exp((double)x) / 2), 3.0) << x;
  // e^89 overflows a float; half of it does not.
  EXPECT_TRUE(std::isfinite(psJit->CallF("expdiv2", {89.0f})[0]));
}

} // namespace
