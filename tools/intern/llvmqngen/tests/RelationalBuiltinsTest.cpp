//===- RelationalBuiltinsTest.cpp - Comparisons, select and shuffle -------===//
//
// One kernel calls every relational built-in for every type and width; each
// written body, run on the host, agrees lane by lane with the OpenCL
// definition (scalars 1/0, vector lanes -1/0).
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"
#include "BuiltinsWriterPass.h"

#include "llvm/IR/Instructions.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>
#include <random>

using namespace llvm;
using namespace coverage;

namespace {

// Each name here takes two float operands; Cases() turns it into a kernel call and Classify()
// computes its expected answer. A name added to either table therefore needs a branch in
// Classify(), or the comparison test ends up in that function's ADD_FAILURE.
const char *const apszBinary[] = {"isequal",   "isnotequal",  "isgreater",    "isgreaterequal",
                                  "isless",    "islessequal", "islessgreater", "isordered",
                                  "isunordered"};
const char *const apszUnary[] = {"isfinite", "isinf", "isnan", "isnormal", "signbit"};
const unsigned auShuffleWidths[] = {2, 4, 8, 16};

// Builds the full list of calls, each as a name, a result type and argument types. The tests refer
// to a case by its index in this list.
std::vector<Case> Cases() {
  std::vector<Case> a;
  for (unsigned w : auWidths) {
    Ty F = T("float", w), I = T("int", w);
    for (const char *f : apszBinary)
      a.push_back({f, I, {F, F}});
    for (const char *f : apszUnary)
      a.push_back({f, I, {F}});
    // any and all give one int whatever the width of their argument, so the result type is scalar
    // while the argument takes w lanes.
    for (const char *s : {"char", "short", "int"}) {
      a.push_back({"any", T("int"), {T(s, w)}});
      a.push_back({"all", T("int"), {T(s, w)}});
    }
  }
  std::vector<std::string> asTypes(std::begin(apszIntTypes), std::end(apszIntTypes));
  asTypes.push_back("float");
  for (const std::string &s : asTypes) {
    // The integer type with lanes as wide as those of s: "ushort" gives "short", "float" gives
    // "int", "char" stays. Selectors use it as it is and with "u" in front; shuffle masks use only
    // the unsigned form.
    std::string sSigned = s == "float" ? "int" : s[0] == 'u' ? s.substr(1) : s;
    for (unsigned w : auWidths) {
      Ty X = T(s, w);
      a.push_back({"bitselect", X, {X, X, X}});
      a.push_back({"select", X, {X, X, T(sSigned, w)}});
      a.push_back({"select", X, {X, X, T("u" + sSigned, w)}});
    }
    for (unsigned n : auShuffleWidths)
      for (unsigned m : auShuffleWidths) {
        // The mask's width m sets the width of the result, while n is that of the sources. All 16
        // pairs are called, so a shuffle can narrow or widen.
        Ty M = T("u" + sSigned, m);
        a.push_back({"shuffle", T(s, m), {T(s, n), M}});
        a.push_back({"shuffle2", T(s, m), {T(s, n), T(s, n), M}});
      }
  }
  return a;
}

class Relational : public ::testing::Test {
protected:
  // Building happens once for the suite, and the tests share psBuilt. The callback looks at the
  // module during that build and leaves its counts in the statics that EveryCalledBuiltinHasABody
  // checks.
  static void SetUpTestSuite() {
    psBuilt = new Built(Cases(), [](Module &M) {
      // isless on float4: one per-lane function, called once per lane.
      Function *psF = M.getFunction("_Z6islessDv4_fS_");
      std::map<Function *, unsigned> aCalls;
      if (psF && !psF->isDeclaration())
        for (BasicBlock &BB : *psF)
          for (Instruction &I : BB)
            if (auto *psCall = dyn_cast<CallInst>(&I))
              ++aCalls[psCall->getCalledFunction()];
      // Four calls to one function give one callee with a count of 4. A lane expanded by a
      // different function would raise the number of callees instead. If the body is missing, both
      // counts stay 0 and the test fails.
      for (auto &sCallee : aCalls)
        uPerLaneCalls = std::max(uPerLaneCalls, sCallee.second);
      uPerLaneCallees = aCalls.size();
    });
  }
  static void TearDownTestSuite() { delete psBuilt; }
  static Built *psBuilt;
  static unsigned uPerLaneCalls, uPerLaneCallees;
};

Built *Relational::psBuilt;
unsigned Relational::uPerLaneCalls, Relational::uPerLaneCallees;

TEST_F(Relational, EveryCalledBuiltinHasABody) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  for (const std::string &s : psBuilt->asUnwritten)
    ADD_FAILURE() << s << " has no body";
  EXPECT_EQ(uPerLaneCallees, 1u);
  EXPECT_EQ(uPerLaneCalls, 4u);
}

// "sign" is also the start of "signbit", so a lookup that settled for the shorter name would give
// signbit the wrong row.
TEST(RelationalRows, SignbitIsNotTheCommonSign) {
  const BuiltinRow *psRow = BuiltinsWriterPass::FindRow("signbitf");
  ASSERT_TRUE(psRow);
  EXPECT_STREQ(psRow->first, "signbit");
  EXPECT_STREQ(BuiltinsWriterPass::FindRow("signbitDv8_f")->first, "signbitDv");
  EXPECT_STREQ(BuiltinsWriterPass::FindRow("signDv8_f")->first, "sign");
}

// The values where the built-ins part ways: -0.0f equals 0.0f but has its sign bit set, 1e-40f is
// finite but below FLT_MIN and so not normal, and NaN comes with both signs.
const float afSpecial[] = {0.0f,  -0.0f,    1.0f,     -1.0f,    INFINITY, -INFINITY,
                           NAN,   -NAN,     1e-40f,   -1e-40f,  FLT_MIN,  -FLT_MIN,
                           FLT_MAX, -FLT_MAX, 2.5f,   -2.5f};

// Lanes travel as raw bits, which keeps NaN and -0.0f distinct. About half of the float lanes come
// from afSpecial, because the uniform range would never yield NaN or infinity.
uint32_t RandomLane(const Ty &sTy, std::mt19937 &sRng) {
  if (!sTy.IsFloat())
    return sRng() & Mask(sTy);
  if (sRng() % 2)
    return Bits(afSpecial[sRng() % (sizeof afSpecial / sizeof *afSpecial)]);
  return Bits(std::uniform_real_distribution<float>(-100.0f, 100.0f)(sRng));
}

int64_t Classify(const std::string &f, float x, float y) {
  if (f == "isequal") return x == y;
  if (f == "isnotequal") return x != y;
  if (f == "isgreater") return x > y;
  if (f == "isgreaterequal") return x >= y;
  if (f == "isless") return x < y;
  if (f == "islessequal") return x <= y;
  // Not the same as isnotequal: with a NaN operand both comparisons are false and this gives 0,
  // where x != y gives 1.
  if (f == "islessgreater") return x < y || x > y;
  if (f == "isordered") return !std::isnan(x) && !std::isnan(y);
  if (f == "isunordered") return std::isnan(x) || std::isnan(y);
  if (f == "isfinite") return std::isfinite(x);
  if (f == "isinf") return std::isinf(x);
  if (f == "isnan") return std::isnan(x);
  if (f == "isnormal") return std::isnormal(x);
  if (f == "signbit") return std::signbit(x);
  ADD_FAILURE() << f;
  return 0;
}

// The expected result lanes of case c.
Lanes Reference(const Case &c, const std::vector<Lanes> &a) {
  const std::string &f = c.sFn;
  Lanes r(c.sRet.uLanes);
  bool bVec = c.asArgs[0].uLanes > 1;
  // Top bit of a lane at its own width: for a char lane the shift is 7, so 0x80 gives 1 and 0x7f
  // gives 0.
  auto Top = [](uint32_t u, const Ty &t) { return (u >> (8 * t.Bytes() - 1)) & 1; };
  for (unsigned i = 0; i < r.size(); ++i) {
    if (f == "any" || f == "all") {
      bool bAny = false, bAll = true;
      for (uint32_t u : a[0]) {
        bAny |= Top(u, c.asArgs[0]);
        bAll &= Top(u, c.asArgs[0]);
      }
      r[i] = f == "any" ? bAny : bAll;
    } else if (f == "bitselect") {
      // Works on bits, not lanes: with a = 0x0f, b = 0xf0 and mask 0x3c the result is 0x30 | 0x03
      // = 0x33.
      r[i] = (a[1][i] & a[2][i]) | (a[0][i] & ~a[2][i]);
    } else if (f == "select") {
      // A vector selector counts by its top bit, a scalar one by being non-zero. A char selector
      // of 0x01 thus takes the second operand as a scalar but the first as a vector lane.
      bool bTake = bVec ? Top(a[2][i], c.asArgs[2]) : a[2][i] != 0;
      r[i] = bTake ? a[1][i] : a[0][i];
    } else if (f == "shuffle") {
      unsigned n = c.asArgs[0].uLanes;
      r[i] = a[0][a[1][i] % n];
    } else if (f == "shuffle2") {
      // Indices wrap over both sources together: with n = 4, a mask lane of 13 becomes 5, which is
      // lane 1 of the second source.
      unsigned n = c.asArgs[0].uLanes, k = a[2][i] % (2 * n);
      r[i] = k < n ? a[0][k] : a[1][k - n];
    } else {
      float y = a.size() > 1 ? AsF(a[1][i]) : 0.0f;
      int64_t v = Classify(f, AsF(a[0][i]), y);
      r[i] = (uint32_t)(bVec ? -v : v);
    }
    r[i] &= Mask(c.sRet);
  }
  return r;
}

TEST_F(Relational, BodiesAgreeWithTheDefinitions) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  ASSERT_TRUE(psBuilt->asUnwritten.empty());
  std::mt19937 sRng(77);
  unsigned uChecked = 0;
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c) {
    const Case &sCase = psBuilt->asCases[c];
    for (int iTrial = 0; iTrial < 24; ++iTrial) {
      std::vector<Lanes> a;
      // One 64-byte slot for each argument, enough for 16 lanes of 4 bytes; Call() gets the
      // arguments at this fixed spacing.
      alignas(64) unsigned char aIn[64 * 3] = {}, aOut[64] = {};
      for (size_t k = 0; k < sCase.asArgs.size(); ++k) {
        Lanes l;
        for (unsigned i = 0; i < sCase.asArgs[k].uLanes; ++i)
          l.push_back(RandomLane(sCase.asArgs[k], sRng));
        // Equal operands now and then, so == and <= see both answers.
        if (k == 1 && sCase.asArgs[1].sScalar == sCase.asArgs[0].sScalar &&
            l.size() == a[0].size() && iTrial % 4 == 0)
          l = a[0];
        Pack(sCase.asArgs[k], l, aIn + 64 * k);
        a.push_back(l);
      }
      // Lanes of any/all mostly with the same sign, so both answers come up.
      if (sCase.sFn == "any" || sCase.sFn == "all") {
        // Trials divisible by 3 keep their random lanes; of the rest, odd ones get all zeros and
        // even ones all ones. Trial 1 then flips the top bit of the last lane, so with several
        // lanes any gives 1 and all gives 0.
        for (uint32_t &u : a[0])
          u = iTrial % 3 ? (iTrial % 2 ? 0 : Mask(sCase.asArgs[0])) : u;
        if (!a[0].empty() && iTrial % 5 == 1)
          a[0].back() ^= 1u << (8 * sCase.asArgs[0].Bytes() - 1);
        // The lanes changed after they were packed, so they are packed again; otherwise the body
        // and Reference() would work on different input.
        Pack(sCase.asArgs[0], a[0], aIn);
      }
      psBuilt->Call(c, aOut, aIn);
      Lanes sGot = Unpack(sCase.sRet, aOut), sWant = Reference(sCase, a);
      ++uChecked;
      for (unsigned i = 0; i < sGot.size(); ++i)
        if (sGot[i] != sWant[i]) {
          ADD_FAILURE() << psBuilt->asCallee[c] << " lane " << i << " of trial " << iTrial
                        << ": got 0x" << std::hex << sGot[i] << ", want 0x" << sWant[i]
                        << " (first argument lane 0x" << a[0][i % a[0].size()] << ")";
          return;
        }
    }
  }
  // Guards against a case list that has shrunk: at 24 trials each, passing takes at least 417
  // cases.
  EXPECT_GT(uChecked, 10000u);
}

} // namespace
