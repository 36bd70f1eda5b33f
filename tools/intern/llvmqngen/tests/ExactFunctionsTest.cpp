//===- ExactFunctionsTest.cpp - The function instructions, exactly --------===//
//
// The simulator and the host harness compute SIN, COS, EXP2, LOG2, ATAN and
// RSQRT as the exact result rounded to the nearest float: checked bit for
// bit against MPFR over arguments spread over all bit patterns; the bodies
// of the built-ins that are one such instruction give the same bits on the
// host.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"
#include "zsk/ExactMath.h"

#include "gtest/gtest.h"

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

typedef int (*MpfrFn)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

int RecSqrt(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t m) { return mpfr_rec_sqrt(r, a, m); }

// Rounded to float by MPFR itself, subnormals included.
float Nearest(MpfrFn pfn, float x) {
  mpfr_exp_t eMin = mpfr_get_emin(), eMax = mpfr_get_emax();
  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  mpfr_t a, r;
  mpfr_init2(a, 24);
  mpfr_init2(r, 24);
  mpfr_set_flt(a, x, MPFR_RNDN);
  int i = pfn(r, a, MPFR_RNDN);
  i = mpfr_check_range(r, i, MPFR_RNDN);
  mpfr_subnormalize(r, i, MPFR_RNDN);
  float f = mpfr_get_flt(r, MPFR_RNDN);
  mpfr_clear(a);
  mpfr_clear(r);
  mpfr_set_emin(eMin);
  mpfr_set_emax(eMax);
  return f;
}

using coverage::AsF;
using coverage::Bits;

struct Fn {
  const char *pszName;
  float (*pfnExact)(float);
  MpfrFn pfnRef;
};

const Fn asFns[] = {{"sin", zsk_exact_sin, mpfr_sin},     {"cos", zsk_exact_cos, mpfr_cos},
                    {"exp2", zsk_exact_exp2, mpfr_exp2},  {"log2", zsk_exact_log2, mpfr_log2},
                    {"atan", zsk_exact_atan, mpfr_atan},  {"rsqrt", zsk_exact_rsqrt, RecSqrt}};

TEST(ExactFunctions, CorrectlyRoundedOverAllPatterns) {
  std::mt19937 g(19);
  for (const Fn &f : asFns) {
    unsigned uWrong = 0;
    uint32_t uFirst = 0;
    for (uint32_t i = 0; i < (1u << 16); ++i) {
      float x = AsF((i << 16) | (g() & 0xffffu));
      // Moderate arguments as often, where the results are not trivial.
      if (i % 2)
        x = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(g), (int)(g() % 17) - 8);
      float fGot = f.pfnExact(x), fWant = Nearest(f.pfnRef, x);
      bool bOk = std::isnan(fWant) ? std::isnan(fGot) : Bits(fGot) == Bits(fWant);
      if (!bOk && uWrong++ == 0)
        uFirst = Bits(x);
    }
    EXPECT_EQ(uWrong, 0u) << f.pszName << " first wrong at 0x" << std::hex << uFirst;
  }
}

TEST(ExactFunctions, TheHostHarnessUsesThem) {
  using coverage::T;
  coverage::Built b({{"sin", T("float"), {T("float")}},
                     {"cos", T("float"), {T("float")}},
                     {"exp2", T("float"), {T("float")}},
                     {"log2", T("float"), {T("float")}},
                     {"atan", T("float"), {T("float")}},
                     {"rsqrt", T("float"), {T("float")}}});
  ASSERT_FALSE(b.bBroken) << b.sErrors;
  ASSERT_TRUE(b.asUnwritten.empty());
  std::mt19937 g(20);
  // The first arguments where the host's float library is not correctly
  // rounded for sin, exp2 and rsqrt, then any.
  std::vector<uint32_t> au = {0x3eeeefa2u, 0x3ef2864au, 0x3ef11ba5u};
  for (int i = 0; i < 20000; ++i)
    au.push_back(Bits(std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(g),
                                 (int)(g() % 17) - 8)));
  for (size_t c = 0; c < 6; ++c)
    for (uint32_t u : au) {
      alignas(64) unsigned char aIn[64] = {}, aOut[64] = {};
      std::memcpy(aIn, &u, 4);
      b.Call(c, aOut, aIn);
      float fGot;
      std::memcpy(&fGot, aOut, 4);
      float fWant = asFns[c].pfnExact(AsF(u));
      ASSERT_EQ(Bits(fGot), Bits(fWant)) << asFns[c].pszName << "(0x" << std::hex << u << ")";
    }
}

TEST(ExactFunctions, SpecialValues) {
  EXPECT_EQ(zsk_exact_rsqrt(-0.0f), -INFINITY);
  EXPECT_EQ(zsk_exact_rsqrt(0.0f), INFINITY);
  EXPECT_TRUE(std::isnan(zsk_exact_rsqrt(-1.0f)));
  EXPECT_EQ(zsk_exact_rsqrt(4.0f), 0.5f);
  EXPECT_EQ(zsk_exact_exp2(128.0f), INFINITY);
  EXPECT_EQ(zsk_exact_exp2(-149.0f), AsF(1));
  EXPECT_EQ(Bits(zsk_exact_exp2(-151.0f)), 0u);
  EXPECT_EQ(zsk_exact_log2(0.0f), -INFINITY);
  EXPECT_EQ(zsk_exact_log2(8.0f), 3.0f);
  EXPECT_EQ(Bits(zsk_exact_sin(-0.0f)), 0x80000000u);
  EXPECT_TRUE(std::isnan(zsk_exact_cos(INFINITY)));
  EXPECT_EQ(zsk_exact_atan(INFINITY), AsF(0x3fc90fdbu));
}

} // namespace
