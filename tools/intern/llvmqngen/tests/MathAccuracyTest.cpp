//===- MathAccuracyTest.cpp - Every math built-in against MPFR ------------===//
//
// One test per built-in of OpenCL 1.2's accuracy table, scalar form: the
// body runs on the host (hardware functions exact, as in the simulator) over
// 2^18 arguments spread evenly over all 2^32 bit patterns, the special values
// (signed zeros, infinities, NaNs, denormals, the range limits, integers and
// half-integers) and chosen ranges per function, and each result is held to
// the table's bound against a correctly rounded MPFR reference.
//
// A result of the wrong kind fails whatever its distance: a NaN for a number,
// an infinity for a result that rounds to a finite float and the reverse, a
// zero of the wrong sign. What OpenCL allows
// without denormal support is counted apart as flushed: a denormal argument
// taken as the zero of its sign, and a result below the smallest normal number
// returned as a zero (of either sign: underflowing ldexp and pown give +0 on
// purpose), a denormal or the smallest normal number of its sign. Such
// results are not measured.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"
#include "MathTestSupport.h"

#include "gtest/gtest.h"

#include <mpfr.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

using namespace coverage;
using mathtest::K_F;
using mathtest::K_I;
using mathtest::K_PF;
using mathtest::K_PI;
using mathtest::K_U;
using mathtest::Kind;

namespace {

typedef const std::vector<double> &A;

// The exact result, correctly rounded to double, and what a pointer argument
// receives. bAnySign: a zero result may have either sign.
struct Exact {
  double d;
  double dStored = 0.0;
  bool bAnySign = false;
};

//===-- MPFR ---------------------------------------------------------------===//

// Double precision is enough: the error of a float result is measured to
// 2^-29 of its ulp.
struct Mp {
  mpfr_t a, b, c, r, s;
  Mp() {
    // Results far beyond double's range still have their sign and magnitude.
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    for (mpfr_ptr p : {a, b, c, r, s})
      mpfr_init2(p, 53);
  }
  ~Mp() {
    for (mpfr_ptr p : {a, b, c, r, s})
      mpfr_clear(p);
  }
};

Mp &M() {
  static Mp s;
  return s;
}

// A result too small for double keeps its sign and stays nonzero, so that
// it counts as an underflow and not as an exact zero.
double Get(mpfr_srcptr r) {
  double d = mpfr_get_d(r, MPFR_RNDN);
  if (d == 0 && mpfr_regular_p(r))
    return mpfr_signbit(r) ? -1e-300 : 1e-300;
  return d;
}

typedef int (*Un)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
typedef int (*Bin)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

double Mp1(Un pfn, double x) {
  Mp &m = M();
  mpfr_set_d(m.a, x, MPFR_RNDN);
  pfn(m.r, m.a, MPFR_RNDN);
  return Get(m.r);
}

double Mp2(Bin pfn, double x, double y) {
  Mp &m = M();
  mpfr_set_d(m.a, x, MPFR_RNDN);
  mpfr_set_d(m.b, y, MPFR_RNDN);
  pfn(m.r, m.a, m.b, MPFR_RNDN);
  return Get(m.r);
}

int Exp10(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t e) { return mpfr_exp10(r, a, e); }
int Gamma(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t e) { return mpfr_gamma(r, a, e); }
int Div(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b, mpfr_rnd_t e) { return mpfr_div(r, a, b, e); }

double Rsqrt(double x) {
  // MPFR gives +inf for both zeros; IEEE's reciprocal of -0 is -inf.
  if (x == 0)
    return 1.0 / x;
  return Mp1(mpfr_rec_sqrt, x);
}

double Pown(double x, double n) {
  Mp &m = M();
  mpfr_set_d(m.a, x, MPFR_RNDN);
  mpfr_pow_si(m.r, m.a, (long)n, MPFR_RNDN);
  return Get(m.r);
}

double Rootn(double x, double n) {
  Mp &m = M();
  mpfr_set_d(m.a, x, MPFR_RNDN);
  mpfr_rootn_si(m.r, m.a, (long)n, MPFR_RNDN);
  return Get(m.r);
}

double Fma(double x, double y, double z) {
  Mp &m = M();
  mpfr_set_d(m.a, x, MPFR_RNDN);
  mpfr_set_d(m.b, y, MPFR_RNDN);
  mpfr_set_d(m.c, z, MPFR_RNDN);
  mpfr_fma(m.r, m.a, m.b, m.c, MPFR_RNDN);
  return Get(m.r);
}

double Ldexp(double x, double n) {
  Mp &m = M();
  mpfr_set_d(m.a, x, MPFR_RNDN);
  mpfr_mul_2si(m.r, m.a, (long)n, MPFR_RNDN);
  return Get(m.r);
}

// OpenCL's powr is NaN for a NaN argument, 1^NaN included.
double Powr(double x, double y) {
  return std::isnan(x) || std::isnan(y) ? NAN : Mp2(mpfr_powr, x, y);
}

Exact SinCos(double x) {
  Mp &m = M();
  mpfr_set_d(m.a, x, MPFR_RNDN);
  mpfr_sin_cos(m.r, m.s, m.a, MPFR_RNDN);
  return {Get(m.r), Get(m.s)};
}

// remquo: the remainder and the quotient's seven lowest bits with its sign.
Exact Remquo(double x, double y) {
  if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0)
    return {NAN, 0};
  Mp &m = M();
  mpfr_set_d(m.a, x, MPFR_RNDN);
  mpfr_set_d(m.b, y, MPFR_RNDN);
  long q = 0;
  mpfr_remquo(m.r, &q, m.a, m.b, MPFR_RNDN);
  long k = (q < 0 ? -q : q) & 127;
  return {Get(m.r), (double)(q < 0 ? -k : k)};
}

//===-- The exactly defined functions ---------------------------------------===//

Exact MaxMag(double x, double y, bool bMax) {
  // maxmag replaces the NaN by a zero that loses: against a zero either zero
  // may come back (on purpose).
  if (std::isnan(x) || std::isnan(y))
    return {std::isnan(x) ? y : x, 0, bMax && (x == 0 || y == 0)};
  double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == ay)
    return {bMax ? std::fmax(x, y) : std::fmin(x, y), 0, x == 0};
  return {bMax == (ax > ay) ? x : y};
}

Exact Fract(double x) {
  if (std::isnan(x))
    return {NAN, NAN};
  double f = std::floor(x);
  if (std::isinf(x))
    return {std::copysign(0.0, x), f};
  if (x == 0)
    return {x, x};
  return {std::fmin(x - f, (double)0x1.fffffep-1f), f};
}

Exact Frexp(double x) {
  // A zero comes back as +0, the sign dropped (on purpose).
  if (x == 0)
    return {x, 0, true};
  if (!std::isfinite(x))
    return {x, 0};
  int e;
  double m = std::frexp(x, &e);
  return {m, (double)e};
}

Exact Modf(double x) {
  double i;
  double f = std::modf(x, &i);
  return {f, i};
}

double Ilogb(double x) {
  if (std::isnan(x) || std::isinf(x))
    return INT32_MAX;
  if (x == 0)
    return INT32_MIN;
  return std::ilogb(x);
}

double Logb(double x) {
  if (x == 0)
    return -INFINITY;
  if (std::isinf(x))
    return INFINITY;
  return std::logb(x);
}

// Without denormals a step away from zero reaches the smallest normal number.
double NextAfter(double x, double y) {
  if (x == 0 && !std::isnan(y) && y != 0)
    return std::copysign((double)FLT_MIN, y);
  return std::nextafterf((float)x, (float)y);
}

//===-- The table -----------------------------------------------------------===//

// Draws argument k of a chosen input.
typedef std::function<uint32_t(std::mt19937 &, unsigned k)> Draw;

struct Row {
  const char *pszFn;
  Kind eRet;
  std::vector<Kind> aeArgs;
  double dUlps; // OpenCL 1.2's bound; 0.5 is correctly rounded, 0 exact
  std::function<Exact(A)> pfnRef;
  double dStoredUlps = 0;
  Draw pfnChosen = nullptr;             // a quarter of the inputs, when set
  std::vector<std::vector<float>> aafExtra = {}; // given inputs (ints as floats)
  float fDomain = 0;                    // |first argument| at most this
};

uint32_t Rand(std::mt19937 &g, float lo, float hi) {
  return Bits(std::uniform_real_distribution<float>(lo, hi)(g));
}

// log2 of a moderate x, and a y putting y·log2(x) near the overflow and
// underflow limits.
void NearTheLimits(std::mt19937 &g, uint32_t &x, uint32_t &y, bool bNegativeX) {
  float fx;
  do {
    fx = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(g), (int)(g() % 61) - 30);
  } while (fx == 1.0f);
  double dTarget = g() % 2 ? std::uniform_real_distribution<double>(126.0, 128.5)(g)
                           : std::uniform_real_distribution<double>(-151.0, -124.0)(g);
  float fy = (float)(dTarget / std::log2((double)fx));
  if (g() % 2)
    fy = std::nearbyint(fy);
  x = Bits(bNegativeX && g() % 2 ? -fx : fx);
  y = Bits(fy);
}

Draw PowDraw(bool bNegative) {
  return [bNegative](std::mt19937 &g, unsigned k) -> uint32_t {
    static thread_local uint32_t uY;
    if (k == 1)
      return uY;
    uint32_t x, y;
    switch (g() % 4) {
    case 0:
      NearTheLimits(g, x, y, bNegative);
      break;
    case 1:
      // The largest floats to small powers.
      x = 0x7f7fffffu - (g() % 4096);
      y = Bits((float)(g() % 4 + 1) * (g() % 2 ? 0.5f : 1.0f));
      x = Bits(std::pow(AsF(x), 1.0f / AsF(y)));
      x += (uint32_t)((int)(g() % 64) - 32);
      break;
    case 2:
      x = Rand(g, 0.0f, 4.0f) | (bNegative && g() % 4 == 0 ? 0x80000000u : 0u);
      y = Bits((float)((int)(g() % 81) - 40) * (g() % 2 ? 0.5f : 1.0f));
      break;
    default:
      x = Rand(g, 0.0f, 1000.0f);
      y = Rand(g, -30.0f, 30.0f);
    }
    uY = y;
    return x;
  };
}

// Integers near the overflow and underflow of x^n.
Draw PownDraw() {
  return [](std::mt19937 &g, unsigned k) -> uint32_t {
    static thread_local uint32_t uN;
    if (k == 1)
      return uN;
    int n = (int)(g() % 300) + 1;
    if (g() % 3 == 0)
      n = (int)(g() % 41);
    if (g() % 2)
      n = -n;
    double dTarget = g() % 2 ? std::uniform_real_distribution<double>(125.0, 128.2)(g)
                             : std::uniform_real_distribution<double>(-152.0, -124.0)(g);
    float x = n ? (float)std::exp2(dTarget / n) : 3.0f;
    if (g() % 2)
      x = -x;
    uN = (uint32_t)n;
    return Bits(x);
  };
}

// Roots of the largest and the smallest normal numbers, and of their
// neighbours.
Draw RootnDraw() {
  return [](std::mt19937 &g, unsigned k) -> uint32_t {
    static thread_local uint32_t uN;
    if (k == 1)
      return uN;
    static const int aiN[] = {1, -1, 2, -2, 3, -3, 4, -5, 7, -127};
    uN = (uint32_t)aiN[g() % (sizeof aiN / sizeof *aiN)];
    uint32_t x = g() % 2 ? 0x7f7fffffu - g() % 512 : 0x00800000u + g() % 512;
    return x | (g() % 2 ? 0x80000000u : 0u);
  };
}

Draw Moderate(float lo, float hi) {
  return [lo, hi](std::mt19937 &g, unsigned) { return Rand(g, lo, hi); };
}

std::vector<Row> Table() {
  std::vector<Row> a;
  auto U = [&](const char *f, double u, std::function<double(double)> r) -> Row & {
    a.push_back({f, K_F, {K_F}, u, [r](A x) { return Exact{r(x[0])}; }});
    return a.back();
  };
  auto B = [&](const char *f, double u, std::function<double(double, double)> r) -> Row & {
    a.push_back({f, K_F, {K_F, K_F}, u, [r](A x) { return Exact{r(x[0], x[1])}; }});
    return a.back();
  };
  auto MpU = [](Un pfn) { return [pfn](double x) { return Mp1(pfn, x); }; };
  auto MpB = [](Bin pfn) { return [pfn](double x, double y) { return Mp2(pfn, x, y); }; };

  U("acos", 4, MpU(mpfr_acos)).pfnChosen = Moderate(-1, 1);
  U("acosh", 4, MpU(mpfr_acosh)).pfnChosen = Moderate(1, 3000);
  U("acospi", 5, MpU(mpfr_acospi)).pfnChosen = Moderate(-1, 1);
  U("asin", 4, MpU(mpfr_asin)).pfnChosen = Moderate(-1, 1);
  U("asinh", 4, MpU(mpfr_asinh)).pfnChosen = Moderate(-3000, 3000);
  U("asinpi", 5, MpU(mpfr_asinpi)).pfnChosen = Moderate(-1, 1);
  U("atan", 5, MpU(mpfr_atan));
  B("atan2", 6, MpB(mpfr_atan2));
  U("atanh", 5, MpU(mpfr_atanh)).pfnChosen = Moderate(-1, 1);
  U("atanpi", 5, MpU(mpfr_atanpi));
  B("atan2pi", 6, MpB(mpfr_atan2pi));
  // A zero comes back as +0, the sign dropped (on purpose).
  U("cbrt", 2, [](double x) { return x == 0 ? 0.0 : Mp1(mpfr_cbrt, x); });
  U("ceil", 0, [](double x) { return std::ceil(x); });
  B("copysign", 0, [](double x, double y) { return std::copysign(x, y); });
  U("cos", 4, MpU(mpfr_cos)).pfnChosen = Moderate(-100, 100);
  U("cosh", 4, MpU(mpfr_cosh)).pfnChosen = Moderate(-95, 95);
  U("cospi", 4, MpU(mpfr_cospi)).pfnChosen = Moderate(-4, 4);
  U("erfc", 16, MpU(mpfr_erfc)).pfnChosen = Moderate(-5, 11);
  U("erf", 16, MpU(mpfr_erf)).pfnChosen = Moderate(-5, 5);
  U("exp", 3, MpU(mpfr_exp)).pfnChosen = Moderate(-104, 89);
  U("exp2", 3, MpU(mpfr_exp2)).pfnChosen = Moderate(-150, 129);
  U("exp10", 3, MpU(Exp10)).pfnChosen = Moderate(-46, 39);
  U("expm1", 3, MpU(mpfr_expm1)).pfnChosen = Moderate(-16, 89);
  U("fabs", 0, [](double x) { return std::fabs(x); });
  B("fdim", 0.5, [](double x, double y) {
    return std::isnan(x) || std::isnan(y) ? NAN : x > y ? Mp2(mpfr_sub, x, y) : 0.0;
  });
  U("floor", 0, [](double x) { return std::floor(x); });
  a.push_back({"fma", K_F, {K_F, K_F, K_F}, 0.5, [](A x) { return Exact{Fma(x[0], x[1], x[2])}; }});
  // Of +0 and -0 either may come back.
  a.push_back({"fmax", K_F, {K_F, K_F}, 0, [](A x) { return Exact{std::fmax(x[0], x[1]), 0, x[0] == 0 && x[1] == 0}; }});
  a.push_back({"fmin", K_F, {K_F, K_F}, 0, [](A x) { return Exact{std::fmin(x[0], x[1]), 0, x[0] == 0 && x[1] == 0}; }});
  B("fmod", 0, MpB(mpfr_fmod));
  a.push_back({"fract", K_F, {K_F, K_PF}, 0.5, [](A x) { return Fract(x[0]); }});
  a.push_back({"frexp", K_F, {K_F, K_PI}, 0, [](A x) { return Frexp(x[0]); }});
  B("hypot", 4, MpB(mpfr_hypot));
  a.push_back({"ilogb", K_I, {K_F}, 0, [](A x) { return Exact{Ilogb(x[0])}; }});
  a.push_back({"ldexp", K_F, {K_F, K_I}, 0.5, [](A x) { return Exact{Ldexp(x[0], x[1])}; }});
  U("log", 3, MpU(mpfr_log)).pfnChosen = Moderate(0.5f, 2);
  U("log2", 3, MpU(mpfr_log2)).pfnChosen = Moderate(0.5f, 2);
  U("log10", 3, MpU(mpfr_log10)).pfnChosen = Moderate(0.5f, 2);
  U("log1p", 2, MpU(mpfr_log1p)).pfnChosen = Moderate(-1, 3);
  U("logb", 0, Logb);
  a.push_back({"maxmag", K_F, {K_F, K_F}, 0, [](A x) { return MaxMag(x[0], x[1], true); }});
  a.push_back({"minmag", K_F, {K_F, K_F}, 0, [](A x) { return MaxMag(x[0], x[1], false); }});
  a.push_back({"modf", K_F, {K_F, K_PF}, 0, [](A x) { return Modf(x[0]); }});
  a.push_back({"nan", K_F, {K_U}, 0, [](A) { return Exact{NAN}; }});
  // A step from -2^-149 towards zero gives +0 (on purpose).
  a.push_back({"nextafter", K_F, {K_F, K_F}, 0, [](A x) {
                 double d = NextAfter(x[0], x[1]);
                 return Exact{d, 0, d == 0 && x[0] != 0};
               }});
  B("pow", 16, MpB(mpfr_pow)).pfnChosen = PowDraw(true);
  a.push_back({"pown", K_F, {K_F, K_I}, 16, [](A x) { return Exact{Pown(x[0], x[1])}; }});
  a.back().pfnChosen = PownDraw();
  B("powr", 16, Powr).pfnChosen = PowDraw(false);
  B("remainder", 0, MpB(mpfr_remainder));
  a.push_back({"remquo", K_F, {K_F, K_F, K_PI}, 0, [](A x) { return Remquo(x[0], x[1]); }});
  U("rint", 0, [](double x) { return std::nearbyint(x); });
  a.push_back({"rootn", K_F, {K_F, K_I}, 16, [](A x) { return Exact{Rootn(x[0], x[1])}; }});
  a.back().pfnChosen = RootnDraw();
  U("round", 0, [](double x) { return std::round(x); });
  U("rsqrt", 2, Rsqrt);
  U("sin", 4, MpU(mpfr_sin)).pfnChosen = Moderate(-100, 100);
  a.push_back({"sincos", K_F, {K_F, K_PF}, 4, [](A x) { return SinCos(x[0]); }, 4});
  a.back().pfnChosen = Moderate(-100, 100);
  U("sinh", 4, MpU(mpfr_sinh)).pfnChosen = Moderate(-95, 95);
  U("sinpi", 4, MpU(mpfr_sinpi)).pfnChosen = Moderate(-4, 4);
  U("sqrt", 3, MpU(mpfr_sqrt));
  U("tan", 5, MpU(mpfr_tan)).pfnChosen = Moderate(-100, 100);
  U("tanh", 5, MpU(mpfr_tanh)).pfnChosen = Moderate(-10, 10);
  U("tanpi", 6, MpU(mpfr_tanpi)).pfnChosen = Moderate(-4, 4);
  U("tgamma", 16, MpU(Gamma)).pfnChosen = Moderate(-45, 40);
  U("trunc", 0, [](double x) { return std::trunc(x); });
  // The half_ forms: 8192 ulps; sin, cos and tan for |x| up to 2^16.
  U("half_cos", 8192, MpU(mpfr_cos)).fDomain = 65536;
  B("half_divide", 8192, MpB(Div));
  U("half_exp", 8192, MpU(mpfr_exp));
  U("half_exp2", 8192, MpU(mpfr_exp2));
  U("half_exp10", 8192, MpU(Exp10));
  U("half_log", 8192, MpU(mpfr_log));
  U("half_log2", 8192, MpU(mpfr_log2));
  U("half_log10", 8192, MpU(mpfr_log10));
  B("half_powr", 8192, Powr).pfnChosen = PowDraw(false);
  U("half_rsqrt", 8192, Rsqrt);
  U("half_sin", 8192, MpU(mpfr_sin)).fDomain = 65536;
  U("half_sqrt", 8192, MpU(mpfr_sqrt));
  U("half_tan", 8192, MpU(mpfr_tan)).fDomain = 65536;

  // Zeros of cospi and sinpi at half-integers and integers may have either sign.
  for (Row &r : a) {
    std::string s = r.pszFn;
    if (s == "sinpi" || s == "cospi" || s == "tanpi") {
      auto pfn = r.pfnRef;
      r.pfnRef = [pfn](A x) {
        Exact e = pfn(x);
        e.bAnySign = true;
        return e;
      };
    }
  }
  // The inputs the faults were found at.
  auto Find = [&](const char *f) -> Row & {
    for (Row &r : a)
      if (std::string(r.pszFn) == f)
        return r;
    return a.front();
  };
  Find("acos").aafExtra = {{AsF(0x3f622400u)}};
  Find("tanh").aafExtra = {{AsF(0xbef78000u)}};
  Find("expm1").aafExtra = {{AsF(0x3fc54e00u)}};
  Find("rootn").aafExtra = {{FLT_MAX, 3}, {-FLT_MAX, -3}, {AsF(0x7f7ff000u), 3},
                            {AsF(0x00800100u), -3}, {AsF(0x80800100u), -3}};
  for (const char *f : {"pow", "powr", "half_powr"})
    Find(f).aafExtra = {{FLT_MAX, 1.0f}, {AsF(0x5f7ffff0u), 2.0f}, {AsF(0x7f7fffd0u), 1.0f},
                        {1.0f, NAN}, {1.0f, INFINITY}, {NAN, 0.0f}};
  return a;
}

const std::vector<Row> &TheTable() {
  static const std::vector<Row> a = Table();
  return a;
}

//===-- The sweep -----------------------------------------------------------===//

bool IsPointer(Kind e) { return e == K_PF || e == K_PI; }

Ty TypeOf(Kind e) {
  switch (e) {
  case K_F: return T("float");
  case K_I: return T("int");
  case K_U: return T("uint");
  case K_PF: return Ptr("global", "float");
  case K_PI: return Ptr("global", "int");
  }
  return T("float");
}

bool Denormal(float f) { return f != 0.0f && std::fabs(f) < FLT_MIN; }

// The special values every float argument takes, and the integers and
// half-integers where many functions are exact.
std::vector<uint32_t> SpecialFloats() {
  std::vector<uint32_t> a = {
      0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00000, 0x7f800001,
      0x7fffffff, 0x00000001, 0x80000001, 0x007fffff, 0x807fffff, 0x00400000, 0x00800000,
      0x80800000, 0x00800001, 0x7f7fffff, 0xff7fffff, 0x7f7ffffe, 0x7f000000, 0x3f7fffff,
      0x3f800001, 0xbf7fffff, 0xbf800001, 0x33800000, 0x34000000, 0x4b000000, 0x4b000001,
      0x4b7fffff, 0x4b800000, 0xcb800001, 0x4f000000, 0x4effffff, 0x42b17218, 0x42b17217,
      0xc2aeac50, 0xc2ce8f49, 0x421a209b, 0xc23369f3, 0x42fe0000, 0x43000000, 0xc3150000,
      0xc3160000, 0x40490fdb, 0x3fc90fdb, 0xc0c90fdb, 0x3f490fdb, 0x1e3ce508, 0x60ad78ec};
  for (int k = 0; k <= 40; ++k)
    for (float f : {(float)k, k + 0.5f, (float)(k * 1000 + 1), std::ldexp(1.0f, k * 3)}) {
      a.push_back(Bits(f));
      a.push_back(Bits(-f));
    }
  return a;
}

std::vector<uint32_t> SpecialInts() {
  return {0, 1, (uint32_t)-1, 2, (uint32_t)-2, 3, (uint32_t)-3, 4, 5, 7, (uint32_t)-7, 24,
          127, 128, (uint32_t)-126, (uint32_t)-127, (uint32_t)-149, (uint32_t)-150, 149, 255,
          256, 277, (uint32_t)-277, 0x7fffffff, 0x80000000, 0x80000001};
}

struct Tally {
  unsigned uInputs = 0, uFlushed = 0;
  double dWorst = 0;
  std::string sWorst;
  std::string sFirstFailure;
  unsigned uFailures = 0;
};

// |got - exact| in ulps of the exact value; infinite for a result of the
// wrong kind, an infinity included when the exact value rounds otherwise.
double Ulps(float fGot, double dWant) {
  if (std::isnan(dWant) || std::isnan(fGot))
    return std::isnan(dWant) && std::isnan(fGot) ? 0.0 : INFINITY;
  float fWant = (float)dWant;
  if (std::isinf(fGot))
    return fGot == fWant ? 0.0 : INFINITY;
  if (std::isinf(fWant))
    return INFINITY;
  int iExp = dWant == 0 ? -126 : std::max(std::min(std::ilogb(dWant), 127), -126);
  return std::fabs((double)fGot - dWant) / std::ldexp(1.0, iExp - 23);
}

bool SameZero(float fGot, double dWant, bool bAnySign) {
  return fGot == 0.0f && (bAnySign || std::signbit(fGot) == std::signbit(dWant));
}

// The error of one value, or infinity.
double ValueError(Kind e, double dWant, uint32_t uGot, bool bAnySign) {
  if (e == K_I || e == K_PI || e == K_U)
    return (int64_t)(int32_t)uGot == (int64_t)dWant ? 0.0 : INFINITY;
  float fGot = AsF(uGot);
  if (dWant == 0)
    return SameZero(fGot, dWant, bAnySign) ? 0.0 : INFINITY;
  if (fGot == 0.0f && dWant != 0 && !std::isnan(dWant) && std::fabs(dWant) >= FLT_MIN)
    return INFINITY;
  return Ulps(fGot, dWant);
}

// A result OpenCL lets a device without denormals give.
bool FlushedOk(Kind e, double dWant, uint32_t uGot) {
  if (e != K_F && e != K_PF)
    return false;
  float fGot = AsF(uGot);
  return dWant != 0 && std::fabs(dWant) < FLT_MIN && std::fabs(fGot) <= FLT_MIN &&
         (fGot == 0.0f || std::signbit(fGot) == std::signbit(dWant));
}

std::string Show(const Row &r, const std::vector<uint32_t> &au) {
  std::ostringstream s;
  s.precision(9);
  s << r.pszFn << "(";
  for (size_t k = 0; k < au.size(); ++k) {
    s << (k ? ", " : "");
    if (IsPointer(r.aeArgs[k]))
      s << "ptr";
    else if (r.aeArgs[k] == K_F)
      s << AsF(au[k]) << " [0x" << std::hex << au[k] << std::dec << "]";
    else
      s << (int32_t)au[k];
  }
  s << ")";
  return s.str();
}

class Sweeper {
public:
  explicit Sweeper(const Row &r) : r(r) {
    std::vector<Case> asCases = {{r.pszFn, TypeOf(r.eRet), {}}};
    for (Kind e : r.aeArgs)
      asCases[0].asArgs.push_back(TypeOf(e));
    b = std::make_unique<Built>(asCases);
    for (size_t k = 0; k < r.aeArgs.size(); ++k)
      if (IsPointer(r.aeArgs[k]))
        iPointer = (int)k;
  }

  void Run(const std::vector<uint32_t> &auArgs, Tally &t) {
    alignas(64) unsigned char aIn[64 * 3] = {}, aOut[64] = {}, aStore[64];
    std::memset(aStore, 0xa5, sizeof aStore);
    for (size_t k = 0; k < auArgs.size(); ++k) {
      if (IsPointer(r.aeArgs[k])) {
        void *pv = aStore;
        std::memcpy(aIn + 64 * k, &pv, sizeof pv);
      } else {
        std::memcpy(aIn + 64 * k, &auArgs[k], 4);
      }
    }
    b->Call(0, aOut, aIn);
    uint32_t uGot, uStored;
    std::memcpy(&uGot, aOut, 4);
    std::memcpy(&uStored, aStore, 4);
    Judge(auArgs, uGot, uStored, t);
  }

  std::unique_ptr<Built> b;

private:
  void Judge(const std::vector<uint32_t> &auArgs, uint32_t uGot, uint32_t uStored, Tally &t) {
    ++t.uInputs;
    Kind eStored = iPointer >= 0 ? r.aeArgs[iPointer] : K_F;
    std::vector<size_t> aDenormal;
    std::vector<double> adArgs;
    for (size_t k = 0; k < auArgs.size(); ++k) {
      Kind e = r.aeArgs[k];
      adArgs.push_back(e == K_I ? (double)(int32_t)auArgs[k]
                       : e == K_U ? (double)auArgs[k]
                                  : (double)AsF(auArgs[k]));
      if (e == K_F && Denormal(AsF(auArgs[k])))
        aDenormal.push_back(k);
    }
    // The arguments as they are, then with denormals taken as zeros: the
    // reading that fits best counts. Only the arguments as they are, with a
    // result that is not flushed, are measured.
    bool bFlushed = false, bMeasured = false;
    double dMeasured = INFINITY;
    Exact sFirst{0};
    for (unsigned uMask = 0; uMask < (1u << aDenormal.size()); ++uMask) {
      std::vector<double> ad = adArgs;
      for (size_t d = 0; d < aDenormal.size(); ++d)
        if (uMask & (1u << d))
          ad[aDenormal[d]] = std::copysign(0.0, ad[aDenormal[d]]);
      Exact e = r.pfnRef(ad);
      if (uMask == 0)
        sFirst = e;
      // Results below the smallest normal number are not measured unless
      // correctly rounded.
      bool bVFlush = FlushedOk(r.eRet, e.d, uGot) &&
                     ValueError(r.eRet, e.d, uGot, e.bAnySign) > 0.5;
      bool bSFlush = iPointer >= 0 && FlushedOk(eStored, e.dStored, uStored) &&
                     ValueError(eStored, e.dStored, uStored, e.bAnySign) > 0.5;
      double dV = bVFlush ? 0.0 : ValueError(r.eRet, e.d, uGot, e.bAnySign);
      double dS = iPointer >= 0 && !bSFlush ? ValueError(eStored, e.dStored, uStored, e.bAnySign) : 0.0;
      bool bOk = (dV <= r.dUlps || bVFlush) && (dS <= r.dStoredUlps || bSFlush);
      if (!bOk)
        continue;
      if (uMask == 0 && !bVFlush && !bSFlush) {
        bMeasured = true;
        dMeasured = std::max(dV, dS);
        // Exact as read: no other reading fits better.
        if (dMeasured == 0)
          break;
      } else if (!bMeasured || std::max(dV, dS) < dMeasured) {
        bFlushed = true;
      }
    }
    if (bFlushed) {
      ++t.uFlushed;
      return;
    }
    if (bMeasured) {
      if (dMeasured > t.dWorst) {
        t.dWorst = dMeasured;
        t.sWorst = Show(r, auArgs);
      }
      return;
    }
    ++t.uFailures;
    if (t.sFirstFailure.empty()) {
      std::ostringstream s;
      s.precision(9);
      s << Show(r, auArgs) << " = ";
      if (r.eRet == K_F)
        s << AsF(uGot) << " [0x" << std::hex << uGot << std::dec << "], want " << sFirst.d
          << " (" << ValueError(r.eRet, sFirst.d, uGot, sFirst.bAnySign) << " ulp)";
      else
        s << (int32_t)uGot << ", want " << sFirst.d;
      if (iPointer >= 0)
        s << "; stored " << (eStored == K_PI ? (double)(int32_t)uStored : (double)AsF(uStored))
          << ", want " << sFirst.dStored;
      t.sFirstFailure = s.str();
    }
  }

  const Row &r;
  int iPointer = -1;
};

class MathAccuracy : public ::testing::TestWithParam<size_t> {};

TEST_P(MathAccuracy, WithinTheBoundOverTheSweep) {
  const Row &r = TheTable()[GetParam()];
  Sweeper s(r);
  ASSERT_FALSE(s.b->bBroken) << s.b->sErrors;
  ASSERT_TRUE(s.b->asUnwritten.empty()) << r.pszFn << " has no body";
  std::mt19937 g(1000 + (unsigned)GetParam());
  std::vector<uint32_t> auFloats = SpecialFloats(), auInts = SpecialInts();
  size_t uArgs = r.aeArgs.size();
  Tally t;
  auto Clip = [&](std::vector<uint32_t> &au) {
    if (r.fDomain > 0 && !(std::fabs(AsF(au[0])) <= r.fDomain))
      au[0] = Bits(std::fmod(AsF(au[0]), r.fDomain));
  };
  auto Other = [&](size_t k, uint32_t uFirst) -> uint32_t {
    if (r.aeArgs[k] == K_I) {
      switch (g() % 4) {
      case 0: return auInts[g() % auInts.size()];
      case 1: return (uint32_t)((int)(g() % 41) - 20);
      case 2: return (uint32_t)((int)(g() % 601) - 300);
      default: return g();
      }
    }
    if (r.aeArgs[k] == K_U)
      return g();
    switch (g() % 4) {
    case 0: return auFloats[g() % auFloats.size()];
    case 1: {
      // Near the first argument's magnitude.
      int iShift = (int)(g() % 9) - 4;
      uint32_t uExp = (uFirst >> 23) & 0xff;
      uint32_t uNew = (uint32_t)std::min(254, std::max(1, (int)uExp + iShift));
      return (g() & 0x807fffffu) | (uNew << 23);
    }
    default: return g();
    }
  };
  // 2^18 first arguments, one in each run of 2^14 bit patterns.
  const unsigned uSweep = 1u << 18;
  for (unsigned i = 0; i < uSweep; ++i) {
    std::vector<uint32_t> au(uArgs, 0);
    bool bChosen = r.pfnChosen && i % 4 == 3;
    for (size_t k = 0; k < uArgs; ++k) {
      if (IsPointer(r.aeArgs[k]))
        continue;
      if (bChosen)
        au[k] = r.pfnChosen(g, (unsigned)k);
      else if (k == 0)
        au[k] = r.aeArgs[0] == K_F || r.aeArgs[0] == K_U ? (i << 14) | (g() & 0x3fffu) : g();
      else
        au[k] = Other(k, au[0]);
    }
    // fma: a sum that cancels the product now and then.
    if (uArgs == 3 && !IsPointer(r.aeArgs[2]) && g() % 4 == 0)
      au[2] = Bits(-(AsF(au[0]) * AsF(au[1])) * (1.0f + std::ldexp((float)(int)(g() % 64), -20)));
    Clip(au);
    s.Run(au, t);
  }
  // Every special value in each float argument position, the others drawn.
  for (size_t k = 0; k < uArgs; ++k) {
    if (IsPointer(r.aeArgs[k]))
      continue;
    const std::vector<uint32_t> &auSpecial = r.aeArgs[k] == K_I ? auInts : auFloats;
    for (uint32_t uSpecial : auSpecial)
      for (unsigned j = 0; j < (uArgs > 1 ? 8u : 1u); ++j) {
        std::vector<uint32_t> au(uArgs, 0);
        for (size_t m = 0; m < uArgs; ++m)
          if (!IsPointer(r.aeArgs[m]))
            au[m] = m == k ? uSpecial
                    : r.aeArgs[m] == K_F && j % 2 ? auFloats[g() % auFloats.size()]
                                                  : Other(m, uSpecial);
        Clip(au);
        s.Run(au, t);
      }
  }
  for (const std::vector<float> &af : r.aafExtra) {
    std::vector<uint32_t> au;
    for (size_t k = 0; k < af.size(); ++k)
      au.push_back(r.aeArgs[k] == K_I ? (uint32_t)(int32_t)af[k] : Bits(af[k]));
    for (size_t k = af.size(); k < uArgs; ++k)
      au.push_back(0);
    s.Run(au, t);
  }
  std::printf("%-12s %7u inputs, worst %.6g ulp (bound %g) at %s; %u flushed\n", r.pszFn,
              t.uInputs, t.dWorst, r.dUlps, t.sWorst.empty() ? "-" : t.sWorst.c_str(),
              t.uFlushed);
  EXPECT_EQ(t.uFailures, 0u) << t.uFailures << " of " << t.uInputs << " inputs over the bound "
                             << r.dUlps << "; first: " << t.sFirstFailure;
}

std::string Name(const ::testing::TestParamInfo<size_t> &sInfo) {
  return TheTable()[sInfo.param].pszFn;
}

INSTANTIATE_TEST_SUITE_P(Table, MathAccuracy, ::testing::Range<size_t>(0, TheTable().size()),
                         Name);

} // namespace
