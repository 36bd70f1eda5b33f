//===- MathTrigTest.cpp - tan, pi-scaled and inverse trigonometric --------===//
//
// The bodies swept against double-precision libm within the OpenCL 1.2
// bounds of the table, their special values, and the argument reduction of
// tan checked against the reduction glibc does in double precision, up to
// the largest floats.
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

// Compares trigonometric bodies with double-precision libm in two ways. MathTrig builds the listed
// functions once through a Suite and checks sweeps and fixed values; MathTrigAlone runs the scalar
// writers for tan, asin, acos and the argument reduction directly through an AloneJit. The helpers
// below supply references for the pi-scaled functions, reducing the argument before multiplying by
// pi so that rounding in the product does not spoil the exact zeros and poles.
typedef const std::vector<double> &A;
Ref R(double d) { return Ref{d}; }

// sin(pi x), cos(pi x) and tan(pi x) with x reduced exactly first.
double SinPi(double x) {
  // fmod is exact and sin(pi x) has period 2, so nothing is lost even for large x: 2.5 becomes
  // 0.5.
  double r = std::fmod(x, 2.0);
  // Integers are answered directly, because sin(M_PI) in double is about 1.2e-16 and the
  // comparison demands a true zero.
  if (r == std::trunc(r))
    return std::copysign(0.0, x);
  return std::sin(M_PI * r);
}
double CosPi(double x) {
  // Cosine is even, so the sign can go. The halves 0.5 and 1.5 are its zeros and are returned
  // exactly for the same reason as in SinPi.
  double r = std::fmod(std::fabs(x), 2.0);
  return r == 0.5 || r == 1.5 ? 0.0 : std::cos(M_PI * r);
}
double TanPi(double x) {
  // Ties round to even, so 0.5 gives r = 0.5 and 1.5 gives r = -0.5; both reach the pole test
  // through fabs.
  double r = x - std::nearbyint(x);
  if (r == 0)
    return 0.0;
  // The sign of the pole follows the parity of the integer below: 0.5 has floor 0 and gives +inf,
  // 1.5 has floor 1 and gives -inf, and -0.5 has floor -1 and gives -inf.
  if (std::fabs(r) == 0.5)
    return (int64_t)std::floor(x) % 2 == 0 ? INFINITY : -INFINITY;
  return std::tan(M_PI * r);
}

std::vector<Spec> Specs() {
  std::vector<Spec> a;
  auto Add = [&](const std::string &f, std::vector<Kind> k, double u, std::function<Ref(A)> r) {
    Spec s;
    s.sFn = f, s.eRet = K_F, s.aeArgs = k, s.dUlps = u, s.dStoredUlps = 0, s.pfnRef = r;
    a.push_back(s);
    // The pointer is valid until the next push_back may move the vector, so callers use it within
    // the same statement.
    return &a.back();
  };
  // The zeros at the integers may have either sign.
  Add("sinpi", {K_F}, 4, [](A x) { return R(SinPi(x[0])); })->bAnyZeroSign = true;
  Add("cospi", {K_F}, 4, [](A x) { return R(CosPi(x[0])); })->bAnyZeroSign = true;
  Add("tanpi", {K_F}, 6, [](A x) { return R(TanPi(x[0])); })->bAnyZeroSign = true;
  Add("asinpi", {K_F}, 5, [](A x) { return R(std::asin(x[0]) / M_PI); });
  Add("acospi", {K_F}, 5, [](A x) { return R(std::acos(x[0]) / M_PI); });
  Add("atanpi", {K_F}, 5, [](A x) { return R(std::atan(x[0]) / M_PI); });
  Add("atan2", {K_F, K_F}, 6, [](A x) { return R(std::atan2(x[0], x[1])); });
  Add("atan2pi", {K_F, K_F}, 6, [](A x) { return R(std::atan2(x[0], x[1]) / M_PI); });
  Add("tan", {K_F}, 5, [](A x) { return R(std::tan(x[0])); });
  Add("asin", {K_F}, 4, [](A x) { return R(std::asin(x[0])); });
  Add("acos", {K_F}, 4, [](A x) { return R(std::acos(x[0])); });
  // The half_ functions are defined for arguments within 2^16 of zero, so the draw stays in that
  // range and the bound is loose.
  Add("half_tan", {K_F}, 8192, [](A x) { return R(std::tan(x[0])); })->pfnDraw =
      [](std::mt19937 &g, unsigned) { return ModerateFloat(g, -65536.0f, 65536.0f); };
  // Most arguments inside the domain of the inverse functions.
  for (Spec &s : a)
    if (s.sFn.find("asin") == 0 || s.sFn.find("acos") == 0)
      s.pfnDraw = [](std::mt19937 &g, unsigned) {
        // A uniform draw over float patterns would often land outside [-1, 1], where the answer is
        // just NaN; a quarter of the draws still go there for coverage.
        return g() % 4 ? ModerateFloat(g, -1.0f, 1.0f) : DefaultFloat(g);
      };
  return a;
}

class MathTrig : public ::testing::Test {
protected:
  // Building the module is shared by the tests of this class, which therefore run against the same
  // Suite.
  static void SetUpTestSuite() { psSuite = new Suite(Specs()); }
  static void TearDownTestSuite() { delete psSuite; }
  static Suite *psSuite;
};

Suite *MathTrig::psSuite;

TEST_F(MathTrig, BodiesAgreeWithLibmWithinTheBounds) { psSuite->CheckAll(50); }

TEST_F(MathTrig, SpecialValues) {
  ASSERT_FALSE(psSuite->psBuilt->bBroken) << psSuite->psBuilt->sErrors;
  Suite &s = *psSuite;
  const float fInf = INFINITY, fPi = (float)M_PI;
  struct Row {
    const char *pszFn;
    std::vector<float> afArgs;
    float fWant;
  };
  // Large inputs probe parity: 8388609 is 2^23 + 1, an odd integer, so cospi gives -1, while 3e7
  // is even and gives 1.
  const Row asRows[] = {
      {"sinpi", {1.0f}, -0.0f},           {"sinpi", {0.5f}, 0.99999994f},
      {"sinpi", {-0.0f}, -0.0f},          {"sinpi", {1e8f}, 0.0f},
      {"sinpi", {-1e8f}, -0.0f},          {"cospi", {0.5f}, 0.0f},
      {"cospi", {1.0f}, -0.99999994f},    {"cospi", {8388609.0f}, -1.0f},
      {"cospi", {3e7f}, 1.0f},            {"cospi", {-0.0f}, 1.0f},
      {"tanpi", {0.5f}, fInf},            {"tanpi", {1.5f}, -fInf},
      {"tanpi", {-3e7f}, -0.0f},          {"atan2", {0.0f, -1.0f}, fPi},
      {"atan2", {-0.0f, -1.0f}, -fPi},    {"atan2", {1.0f, 0.0f}, fPi / 2},
      {"atan2", {fInf, -fInf}, 3 * fPi / 4},
      {"atan2", {-fInf, fInf}, -fPi / 4}, {"atan2", {-fInf, 2.0f}, -fPi / 2},
      {"atan2", {3.0f, -fInf}, fPi},      {"atan2", {-3.0f, fInf}, -0.0f},
      {"acospi", {-1.0f}, 1.0f},          {"asinpi", {1.0f}, 0.5f},
  };
  for (const Row &r : asRows) {
    float fGot = s.RunF(r.pszFn, r.afArgs);
    // An expected zero must match in its sign bit too; other values may be 1 ulp off, so 1.0 is
    // accepted where 0.99999994 is listed.
    bool bOk = Bits(fGot) == Bits(r.fWant) || (r.fWant != 0 && UlpError(fGot, r.fWant) <= 1);
    EXPECT_TRUE(bOk) << r.pszFn << "(" << r.afArgs[0] << ") = " << fGot;
  }
  EXPECT_TRUE(std::isnan(s.RunF("atan2", {NAN, 1.0f})));
  EXPECT_TRUE(std::isnan(s.RunF("sinpi", {fInf})));
  EXPECT_TRUE(std::isnan(s.RunF("tanpi", {-fInf})));
  EXPECT_TRUE(std::isnan(s.RunF("asinpi", {1.0000001f})));
}

//===-- Writers reached only through their rows' longer names so far -------===//

class MathTrigAlone : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    psJit = new AloneJit({{"tan", Math::Tan_Scalar, "float", {"float"}},
                          {"asin", Math::Asin_Scalar, "float", {"float"}},
                          {"acos", Math::Acos_Scalar, "float", {"float"}},
                          {"reduce", Math::TrigReduce, "float2", {"float"}}});
  }
  static void TearDownTestSuite() { delete psJit; }
  static AloneJit *psJit;
};

AloneJit *MathTrigAlone::psJit;

TEST_F(MathTrigAlone, ReductionAgreesWithLibmUpToTheLargestFloats) {
  std::mt19937 g(11);
  for (int i = 0; i < 4000; ++i) {
    float x = AsF(i % 2 ? DefaultFloat(g) : ModerateFloat(g, -20.0f, 20.0f));
    if (!std::isfinite(x))
      continue;
    std::vector<float> v = psJit->CallF("reduce", {x});
    // The second lane carries the quarter-turn count as integer bits, not as a float value.
    int32_t q = (int32_t)Bits(v[1]);
    double s = std::sin((double)x), c = std::cos((double)x);
    // Rotated back by q quarter turns.
    double rs[4] = {s, -c, -s, c}, rc[4] = {c, s, -c, -s};
    // atan2 recovers r over the full circle, so a wrong quarter turn shows up as an error of about
    // pi/2.
    double dWant = std::atan2(rs[q & 3], rc[q & 3]);
    // The slack covers rounding at the edge, where r may land just past pi/4.
    ASSERT_LE(std::fabs(v[0]), M_PI / 4 * (1 + 1e-6)) << x;
    // Near a multiple of pi/2, relative to pi/4 rather than to r.
    ASSERT_TRUE(UlpError(v[0], dWant) <= 1.0 || std::fabs(v[0] - dWant) <= 1e-15)
        << "reduce(" << x << ") = " << v[0] << " + " << q << " pi/2, want " << dWant;
  }
  // Short path: 1 * 2/pi rounds to 1.
  std::vector<float> v = psJit->CallF("reduce", {1.0f});
  // 2/pi is about 0.637, so one quarter turn is removed and r is about -0.571.
  EXPECT_EQ((int32_t)Bits(v[1]), 1);
  EXPECT_NEAR(v[0], 1.0 - M_PI / 2, 1e-7);
}

TEST_F(MathTrigAlone, TanAsinAcosWithinTheirBounds) {
  std::mt19937 g(12);
  for (int i = 0; i < 6000; ++i) {
    float x = AsF(i % 3 ? DefaultFloat(g) : ModerateFloat(g, -1.0f, 1.0f));
    struct {
      const char *psz;
      double dWant, dBound;
    } aChecks[] = {{"tan", std::tan((double)x), 5},
                   {"asin", std::asin((double)x), 4},
                   {"acos", std::acos((double)x), 4}};
    for (auto &c : aChecks) {
      float fGot = psJit->CallF(c.psz, {x})[0];
      // Denormal arguments may count as zeros.
      bool bOk = UlpError(fGot, c.dWant) <= c.dBound ||
                 (IsDenormal(x) && (fGot == x || std::fabs(fGot) == 0.0f || c.psz[1] == 'c'));
      ASSERT_TRUE(bOk) << c.psz << "(" << x << ") = " << fGot << ", want " << c.dWant << " ("
                       << UlpError(fGot, c.dWant) << " ulp)";
    }
  }
  // Compared as bits, since -0.0f == 0.0f would hide a lost sign.
  EXPECT_EQ(Bits(psJit->CallF("tan", {-0.0f})[0]), 0x80000000u);
  EXPECT_TRUE(std::isnan(psJit->CallF("tan", {INFINITY})[0]));
  EXPECT_EQ(psJit->CallF("asin", {1.0f})[0], (float)(M_PI / 2));
  EXPECT_TRUE(std::isnan(psJit->CallF("asin", {1.0000001f})[0]));
  EXPECT_EQ(psJit->CallF("acos", {-1.0f})[0], (float)M_PI);
  EXPECT_EQ(psJit->CallF("acos", {1.0f})[0], 0.0f);
  EXPECT_LE(UlpError(psJit->CallF("tan", {1e30f})[0], std::tan((double)1e30f)), 5);
}

} // namespace
