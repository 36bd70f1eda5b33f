//===- MathBuiltinsTest.cpp - Math built-ins on GPU operations ------------===//
//
// One kernel calls every math built-in that has a writer for every width;
// each body, run on the host, agrees with double-precision libm within the
// OpenCL 1.2 single-precision ULP limits (half_ and native_ forms: 8192).
// Denormals count as zeros where a body reads the exponent field, and a
// result below the smallest normal may be flushed.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"
#include "BuiltinsWriterPass.h"

#include "llvm/IR/Instructions.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

using namespace llvm;
using namespace coverage;

namespace {

// Each name here becomes one case per width in Cases, taking and returning the same float type. A
// name also needs a branch in Reference, because a name that function doesn't know has its lanes
// skipped rather than failed.
const char *const apszUnary[] = {"fabs",      "ceil",      "floor",     "trunc",       "rint",
                                 "round",     "sqrt",      "rsqrt",     "log2",        "log10",
                                 "exp2",      "logb",      "half_cos",  "half_sin",    "half_exp2",
                                 "half_log2", "half_log10", "half_log", "half_rsqrt",  "half_sqrt",
                                 "native_rsqrt", "native_exp"};
const char *const apszBinary[] = {"copysign", "fdim",     "fmax",     "fmin",
                                  "maxmag",   "minmag",   "nextafter", "half_divide"};

// The position of a case in this list is the index that Built::Call takes and that asCases and
// asCallee are read with. Every case returns as many lanes as its first argument, and
// BodiesAgreeWithLibm relies on this when it checks lane i of the result against lane i of the
// operands.
std::vector<Case> Cases() {
  std::vector<Case> a;
  for (unsigned w : auWidths) {
    Ty V = T("float", w), I = T("int", w), F = T("float");
    for (const char *f : apszUnary)
      a.push_back({f, V, {V}});
    for (const char *f : apszBinary)
      a.push_back({f, V, {V, V}});
    a.push_back({"fma", V, {V, V, V}});
    a.push_back({"mad", V, {V, V, V}});
    for (const char *f : {"fract", "modf", "sincos"})
      a.push_back({f, V, {V, Ptr("global", "float", w)}});
    a.push_back({"frexp", V, {V, Ptr("global", "int", w)}});
    a.push_back({"ldexp", V, {V, I}});
    a.push_back({"ilogb", I, {V}});
    a.push_back({"nan", V, {T("uint", w)}});
    // The forms with a scalar second operand are added for vectors only. At width 1, F equals V
    // and T("int") equals I, so they would repeat signatures already in the list.
    if (w != 1) {
      a.push_back({"fmax", V, {V, F}});
      a.push_back({"fmin", V, {V, F}});
      a.push_back({"ldexp", V, {V, T("int")}});
    }
  }
  return a;
}

TEST(MathNoInfs, SpecialValueBranchesAreLeftOut) {
  std::unique_ptr<TargetMachine> psTM = HostTargetMachine(false, true);
  ASSERT_TRUE(psTM);
  TargetMachine *psOld = BuiltinsWriterPass::m_TM;
  // The writer pass reads its target machine from a static pointer, so it is swapped just for the
  // construction of b. It is put back before the first ASSERT, since a failing ASSERT returns at
  // once and psTM is destroyed on the way out.
  BuiltinsWriterPass::m_TM = psTM.get();
  unsigned uFloorCalls = 0, uFloorInsts = 0;
  Built b({{"floor", T("float"), {T("float")}}, {"ilogb", T("int"), {T("float")}}},
          [&](Module &M) {
            // Both generated bodies share the name prefix. The float return type picks out floor,
            // as ilogb returns an int.
            for (Function &F : M)
              if (F.getName().startswith("GeneratedBuiltinFunction") &&
                  F.getReturnType()->isFloatTy())
                for (BasicBlock &BB : F)
                  for (Instruction &I : BB) {
                    ++uFloorInsts;
                    if (auto *psCall = dyn_cast<CallInst>(&I))
                      uFloorCalls += psCall->getCalledFunction()->getName().startswith("llvm.floor");
                  }
          });
  BuiltinsWriterPass::m_TM = psOld;
  ASSERT_FALSE(b.bBroken) << b.sErrors;
  ASSERT_TRUE(b.asUnwritten.empty());
  EXPECT_EQ(uFloorCalls, 1u);
  EXPECT_EQ(uFloorInsts, 2u) << "the floor and the return";
  alignas(64) unsigned char aIn[64] = {}, aOut[64] = {};
  float fInf = INFINITY;
  std::memcpy(aIn, &fInf, 4);
  // Index 1 is ilogb. With no branch for infinity, the exponent field comes straight through: 255
  // less the bias 127 is 128. The ordinary build, checked in BodiesAgreeWithLibm, has to return
  // INT32_MAX for the same input.
  b.Call(1, aOut, aIn);
  int32_t iGot;
  std::memcpy(&iGot, aOut, 4);
  EXPECT_EQ(iGot, 128);
}

// All tests of this fixture share one Built, made once per suite because it holds every case at
// every width. The tests only read its lists and call its bodies, so their order doesn't matter.
class Math : public ::testing::Test {
protected:
  static void SetUpTestSuite() { psBuilt = new Built(Cases()); }
  static void TearDownTestSuite() { delete psBuilt; }
  static Built *psBuilt;
};

Built *Math::psBuilt;

TEST_F(Math, EveryCalledBuiltinHasABody) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  for (const std::string &s : psBuilt->asUnwritten)
    ADD_FAILURE() << s << " has no body";
}

TEST(MathRows, NoRowTakesALongerMissingName) {
  // Each longer name finds its own row before the shorter one.
  for (const char *pszName : {"sinhf", "sinpif", "coshf", "cospif", "atan2ff", "atanhf",
                              "atanpif", "log1pf", "expf", "exp10f", "expm1f", "powff"}) {
    // The literals end in one letter per argument, which is cut off to get the row name. Two
    // letters go when the last but one is 'f', as in "atan2ff" to "atan2", otherwise one, as in
    // "sinhf" to "sinh". A new literal whose base name ends in 'f' would be cut too far.
    std::string sWant(pszName, std::strlen(pszName) - (pszName[std::strlen(pszName) - 2] == 'f' ? 2 : 1));
    EXPECT_EQ(BuiltinsWriterPass::FindRow(pszName)->first, sWant) << pszName;
  }
  // "fma" is also a prefix of "fmaxff", so a lookup that stopped at the first matching prefix
  // could return the wrong row. The next three lines check the same kind of clash, such as "mad"
  // within "mad24iii".
  EXPECT_STREQ(BuiltinsWriterPass::FindRow("fmaxff")->first, "fmax");
  EXPECT_STREQ(BuiltinsWriterPass::FindRow("fmafff")->first, "fma");
  EXPECT_STREQ(BuiltinsWriterPass::FindRow("mad24iii")->first, "mad24");
  EXPECT_STREQ(BuiltinsWriterPass::FindRow("sincosfPf")->first, "sincos");
}

// The sign survives, so -1e-40f becomes -0.0f.
float Flush(float f) { return std::fpclassify(f) == FP_SUBNORMAL ? std::copysign(0.0f, f) : f; }

// One draw in four is a special value; the rest are a fraction in [-1, 1) scaled by a power of two
// from -iExpRange to iExpRange. Among the specials, the halves tell rint from round, 1e-40f is a
// denormal, and 0.49999997f catches rounding done as floor(x + 0.5), because that sum already
// rounds up to 1.0f.
float RandomFloat(std::mt19937 &sRng, bool bPositive, int iExpRange) {
  static const float afSpecial[] = {0.0f,  -0.0f, INFINITY, -INFINITY, NAN,  0.5f,  1.5f,
                                    2.5f,  -2.5f, -0.5f,    3.5f,      1.0f, -1.0f, 8.0f,
                                    1e-40f, FLT_MAX, FLT_MIN, -3.7f,  -0.2f, 0.49999997f};
  float f;
  if (sRng() % 4 == 0)
    f = afSpecial[sRng() % (sizeof afSpecial / sizeof *afSpecial)];
  else
    f = std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(sRng),
                   (int)(sRng() % (2 * iExpRange + 1)) - iExpRange);
  return bPositive ? std::fabs(f) : f;
}

struct Want {
  double d;      // the value; NaN for any NaN
  double dUlps;  // allowed error
  bool bFlushOk; // a result below the smallest normal may be a zero
};

// Lane references; ok is false when the lane is outside what is checked.
Want Reference(const std::string &f, float x, float y, float z, int n, bool &ok) {
  ok = true;
  double dx = x, dy = y;
  double dHalf = 8192.0;
  // The references with a zero tolerance have results that a float holds exactly, so computing
  // them in double adds no rounding of its own.
  if (f == "fabs") return {std::fabs(dx), 0, false};
  if (f == "ceil") return {std::ceil(dx), 0, false};
  if (f == "floor") return {std::floor(dx), 0, false};
  if (f == "trunc") return {std::trunc(dx), 0, false};
  if (f == "rint") return {std::nearbyint(dx), 0, false};
  if (f == "round") return {std::round(dx), 0, false};
  if (f == "sqrt") return {std::sqrt(dx), 3, false};
  if (f == "rsqrt") return {1.0 / std::sqrt(dx), 2, false};
  if (f == "log2") return {std::log2(dx), 3, false};
  if (f == "log10") return {std::log10(dx), 3, false};
  if (f == "exp2") return {std::exp2(dx), 3, true};
  if (f == "logb") {
    // Without the flush, the double logb of 1e-40 would be about -133, while a body that reads the
    // exponent field sees a zero and returns -infinity.
    float fx = Flush(x);
    return {fx == 0 ? -INFINITY : std::isinf(fx) ? INFINITY : std::logb((double)fx), 0, false};
  }
  if (f.rfind("half_", 0) == 0 || f.rfind("native_", 0) == 0) {
    std::string g = f.substr(f.find('_') + 1);
    bool bPos = g == "log2" || g == "log10" || g == "log" || g == "rsqrt" || g == "sqrt";
    // The loose forms are judged on a limited domain: finite and above 1e-30 for logarithms and
    // roots, magnitude below 100 for the others. The divide branch replaces this with limits on
    // both operands, which also rule out a zero divisor.
    ok = std::isfinite(x) && (!bPos || x > 1e-30f) && (bPos || std::fabs(x) < 100.0f);
    if (g == "divide") {
      ok = std::isfinite(x) && std::isfinite(y) && std::fabs(y) > 1e-30f && std::fabs(y) < 1e30f &&
           std::fabs(x) < 1e30f;
      return {dx / dy, dHalf, true};
    }
    // The chain ends in sqrt without testing the name, so a new half_ or native_ function needs
    // its own arm here or it is compared with a square root.
    double d = g == "cos" ? std::cos(dx) : g == "sin" ? std::sin(dx)
             : g == "exp2" ? std::exp2(dx) : g == "exp" ? std::exp(dx)
             : g == "log2" ? std::log2(dx) : g == "log10" ? std::log10(dx)
             : g == "log" ? std::log(dx) : g == "rsqrt" ? 1.0 / std::sqrt(dx) : std::sqrt(dx);
    return {d, dHalf, true};
  }
  if (f == "copysign") return {std::copysign(dx, dy), 0, false};
  // The subtraction is done in float on purpose. The body must match the singly rounded difference
  // bit for bit, and a double difference would usually hold more digits than a float can return.
  if (f == "fdim") return {std::isnan(dx) || std::isnan(dy) ? NAN : dx > dy ? (double)(x - y) : 0.0, 0, false};
  // Of +0 and -0 either may come back: the zero's sign is then free.
  double dZeros = dx == 0 && dy == 0 ? 1 : 0;
  if (f == "fmax") return {std::fmax(dx, dy), dZeros, false};
  if (f == "fmin") return {std::fmin(dx, dy), dZeros, false};
  if (f == "maxmag" || f == "minmag") {
    // A single NaN gives the other operand, and only two NaNs give NaN. Equal magnitudes fall back
    // to fmax or fmin, so minmag(-2, 2) is -2.
    if (std::isnan(dx) || std::isnan(dy))
      return {std::isnan(dx) && std::isnan(dy) ? NAN : std::isnan(dx) ? dy : dx, 0, false};
    double ax = std::fabs(dx), ay = std::fabs(dy);
    if (ax == ay) return {f == "maxmag" ? std::fmax(dx, dy) : std::fmin(dx, dy), dZeros, false};
    return {f == "maxmag" ? (ax > ay ? dx : dy) : (ax < ay ? dx : dy), 0, false};
  }
  if (f == "nextafter") {
    // Without denormal support a step from zero gives the smallest normal.
    if (x == 0.0f && !std::isnan(y) && y != 0.0f)
      return {std::copysign((double)FLT_MIN, dy), 0, false};
    // The float overload is needed, since a step in double would be far smaller than one float
    // ULP.
    return {std::nextafterf(x, y), 0, false};
  }
  // The product of two floats has at most 48 significant bits and is exact in double, so the
  // reference is rounded only once, at the addition.
  if (f == "fma" || f == "mad") return {std::fma(dx, dy, (double)z), f == "fma" ? 0.5 : 1, true};
  if (f == "ldexp") {
    float fx = Flush(x);
    return {std::ldexp((double)fx, n), 0.5, true};
  }
  ok = false;
  return {0, 0, false};
}

// The order of the tests matters. NaN comes first as it equals nothing, then the flushed zero,
// which may have either sign. A tolerance of zero asks for the same value and the same zero sign;
// any other tolerance goes to UlpError, which is how a dZeros of 1 frees the sign.
bool Agrees(float fGot, const Want &w) {
  if (std::isnan(w.d))
    return std::isnan(fGot);
  if (w.bFlushOk && std::fabs(w.d) < FLT_MIN && fGot == 0.0f)
    return true;
  if (w.dUlps == 0)
    return std::isnan(fGot) ? false : (double)fGot == w.d && std::signbit(fGot) == std::signbit(w.d);
  return UlpError(fGot, w.d) <= w.dUlps;
}

TEST_F(Math, BodiesAgreeWithLibm) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  ASSERT_TRUE(psBuilt->asUnwritten.empty());
  std::mt19937 sRng(2024);
  unsigned uChecked = 0;
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c) {
    const Case &sCase = psBuilt->asCases[c];
    const std::string &f = sCase.sFn;
    unsigned n = sCase.sRet.uLanes;
    for (int iTrial = 0; iTrial < 64; ++iTrial) {
      // Each argument has its own 64-byte slot, enough for sixteen 4-byte lanes, with argument k
      // at offset 64 * k. There is room for three arguments, as fma needs; a case with four would
      // need a larger array.
      alignas(64) unsigned char aIn[64 * 3] = {}, aOut[64] = {};
      alignas(64) unsigned char aMem[64] = {};
      std::vector<Lanes> a(sCase.asArgs.size());
      for (size_t k = 0; k < sCase.asArgs.size(); ++k) {
        const Ty &t = sCase.asArgs[k];
        if (t.IsPointer()) {
          // The slot holds the address of aMem, where the body stores its second result. a[k]
          // stays empty for a pointer, which is why a[1] is tested with empty() further down.
          void *pv = aMem;
          std::memcpy(aIn + 64 * k, &pv, sizeof pv);
          continue;
        }
        for (unsigned i = 0; i < t.uLanes; ++i) {
          if (t.sScalar == "int")
            a[k].push_back((uint32_t)((int)(sRng() % 400) - 200));
          else if (t.sScalar == "uint")
            a[k].push_back(sRng() & 0x3fffff);
          else
            a[k].push_back(Bits(RandomFloat(sRng, false, f == "exp2" ? 7 : 60)));
        }
        // Random lanes are seldom equal, so every fifth trial copies operand 0 to reach the
        // equal-operand paths of functions such as nextafter and minmag. The lane counts must
        // match, or the copy would no longer fit the type being packed.
        if (k == 1 && t.sScalar == "float" && iTrial % 5 == 0 && t.uLanes == n)
          a[1] = a[0]; // equal operands
        Pack(t, a[k], aIn + 64 * k);
      }
      psBuilt->Call(c, aOut, aIn);
      Lanes sGot = Unpack(sCase.sRet, aOut);
      for (unsigned i = 0; i < n; ++i) {
        // A scalar operand has one element, which serves every lane of a vector call.
        auto Lane = [&](size_t k) { return a[k][a[k].size() == 1 ? 0 : i]; };
        float x = f == "nan" ? 0.0f : AsF(Lane(0));
        std::string sWhat;
        bool bOk = true;
        if (f == "ilogb") {
          float fx = Flush(x);
          int32_t iWant = fx == 0 ? INT32_MIN : !std::isfinite(fx) ? INT32_MAX : std::ilogb(fx);
          bOk = (int32_t)sGot[i] == iWant;
        } else if (f == "nan") {
          bOk = std::isnan(AsF(sGot[i])) && (sGot[i] & 0x00400000u);
        } else if (f == "frexp") {
          float fx = Flush(x);
          int32_t e = 0, eGot;
          // std::frexp leaves the exponent unspecified for infinities and NaN, so it isn't called
          // for them and the stored exponent is expected to be 0. A zero of either sign must come
          // back as +0, as the comparison is by bits.
          float m = std::isfinite(fx) ? std::frexp(fx, &e) : fx;
          if (fx == 0.0f)
            m = 0.0f;
          std::memcpy(&eGot, aMem + 4 * i, 4);
          bOk = (std::isnan(m) ? std::isnan(AsF(sGot[i])) : Bits(m) == sGot[i]) && eGot == e;
        } else if (f == "fract" || f == "modf" || f == "sincos") {
          float fx = f == "fract" ? Flush(x) : x, fWant, fStore, fStored;
          std::memcpy(&fStored, aMem + 4 * i, 4);
          if (f == "fract") {
            fStore = std::floor(fx);
            // For a tiny negative x such as -1e-10f the floor is -1 and x + 1 rounds to 1.0f, so
            // the result is capped at the largest float below 1.
            fWant = std::isinf(fx) ? std::copysign(0.0f, fx)
                    : fx == 0.0f   ? fx
                                   : std::fmin(fx - fStore, 0.99999994f);
            if (std::isnan(fx))
              fWant = fStore = NAN;
          } else if (f == "modf") {
            fWant = std::modf(fx, &fStore);
          } else {
            double dS = std::sin((double)x), dC = std::cos((double)x);
            // The error is absolute here, since near a zero of sine or cosine a small absolute
            // error is a large number of ULPs. Lanes beyond 1e4 or not finite pass without a
            // comparison.
            bOk = !std::isfinite(x) || std::fabs(x) > 1e4f ||
                  (std::fabs(AsF(sGot[i]) - dS) < 1e-6 && std::fabs(fStored - dC) < 1e-6);
            fWant = fStore = 0.0f;
          }
          if (f != "sincos")
            bOk = Agrees(AsF(sGot[i]), {fWant, 0, false}) && Agrees(fStored, {fStore, 0, false});
        } else {
          bool bIn = true;
          float y = a.size() > 1 && !a[1].empty() ? AsF(Lane(1)) : 0.0f;
          float z = a.size() > 2 ? AsF(Lane(2)) : 0.0f;
          int k = a.size() > 1 && !a[1].empty() ? (int)Lane(1) : 0;
          Want w = Reference(f, x, y, z, k, bIn);
          if (!bIn)
            continue;
          bOk = Agrees(AsF(sGot[i]), w);
          sWhat = " want " + std::to_string(w.d);
        }
        ++uChecked;
        if (!bOk) {
          ADD_FAILURE() << psBuilt->asCallee[c] << " lane " << i << " of " << x << " (0x"
                        << std::hex << Lane(0) << std::dec << "): got " << AsF(sGot[i]) << " (0x"
                        << std::hex << sGot[i] << ")" << sWhat;
          return;
        }
      }
    }
  }
  // Lanes outside a reference's domain are skipped without a message. This floor makes the test
  // fail if a change causes most of them to be skipped.
  EXPECT_GT(uChecked, 20000u);
}

} // namespace

namespace {

// The expected value is a bit pattern, so the sign of a zero and a denormal result are both
// checked. y is ignored for functions of one operand.
struct Edge {
  const char *pszFn;
  float x, y;
  uint32_t uWant;
};

const Edge asEdges[] = {
    {"copysign", 3.0f, -0.0f, 0xc0400000u},
    {"rint", 2.5f, 0, 0x40000000u},
    {"rint", 3.5f, 0, 0x40800000u},
    {"rint", -0.5f, 0, 0x80000000u},
    {"rint", 0.5f, 0, 0x00000000u},
    {"round", 2.5f, 0, 0x40400000u},
    {"round", -2.5f, 0, 0xc0400000u},
    {"trunc", -3.7f, 0, 0xc0400000u},
    {"trunc", -0.2f, 0, 0x80000000u},
    {"logb", -INFINITY, 0, 0x7f800000u},
    {"logb", 0.0f, 0, 0xff800000u},
    {"nextafter", 0.0f, 1.0f, 0x00800000u},
    {"nextafter", 0.0f, -1.0f, 0x80800000u},
    {"nextafter", 1.0f, 2.0f, 0x3f800001u},
    {"nextafter", 0.0f, -0.0f, 0x80000000u},
    {"nextafter", FLT_MIN, 0.0f, 0x007fffffu},
    {"minmag", NAN, 3.0f, 0x40400000u},
    {"minmag", -2.0f, 2.0f, 0xc0000000u},
    {"maxmag", NAN, -3.0f, 0xc0400000u},
    {"fdim", 1.0f, 2.0f, 0x00000000u},
    {"sqrt", 0.0f, 0, 0x00000000u},
};


class MathEdges : public ::testing::TestWithParam<size_t> {};

TEST_P(MathEdges, ScalarValue) {
  // Built on the first parameter and shared by the rest. Case c must stay row c of asEdges,
  // because GetParam() indexes both.
  static Built *psBuilt = [] {
    std::vector<Case> a;
    for (const Edge &e : asEdges)
      a.push_back({e.pszFn, T("float"), {T("float"), T("float")}});
    // Every row starts with two float operands, and the second is dropped unless the function is
    // named here. A new two-operand function in the table has to be added to this condition.
    for (Case &c : a)
      if (c.sFn != "copysign" && c.sFn != "nextafter" && c.sFn != "minmag" &&
          c.sFn != "maxmag" && c.sFn != "fdim")
        c.asArgs.pop_back();
    return new Built(a);
  }();
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  size_t c = GetParam();
  const Edge &e = asEdges[c];
  alignas(64) unsigned char aIn[128] = {}, aOut[64] = {};
  std::memcpy(aIn, &e.x, 4);
  std::memcpy(aIn + 64, &e.y, 4);
  psBuilt->Call(c, aOut, aIn);
  uint32_t uGot;
  std::memcpy(&uGot, aOut, 4);
  EXPECT_EQ(uGot, e.uWant) << e.pszFn << "(" << e.x << ", " << e.y << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, MathEdges,
                         ::testing::Range<size_t>(0, sizeof asEdges / sizeof *asEdges));

} // namespace
