//===- GeometricBuiltinsTest.cpp - cross, dot, length, distance, normalize ===//
//
// One kernel calls every geometric built-in for every width; each body, run
// on the host, agrees with the double-precision definition within the
// accuracy allowed (fast forms: that of half_sqrt), also for magnitudes whose
// squares would overflow or vanish in single precision.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"
#include "BuiltinsWriterPass.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/Host.h"
#include "llvm/Support/TargetSelect.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>
#include <random>

using namespace llvm;
using namespace coverage;

namespace {

// Builds one module that calls cross, dot, length, distance and normalize, runs each body on the
// host and compares it with a reference computed in double precision. The case table made by
// Cases() serves both as the list of calls to build and, by position, as the index used to run a
// body. The Geometric suite builds that module once and its tests share it, so a test that runs
// bodies first asserts that the build is not broken. Two further tests build modules of their own:
// one under a different target machine, one from hand-written IR for vec_step.
const unsigned auGeoWidths[] = {1, 2, 3, 4};

// The table has 30 cases: two of cross, then seven for each of the four widths (dot, and length,
// distance and normalize with and without the prefix).
std::vector<Case> Cases() {
  std::vector<Case> a;
  for (unsigned w : {3u, 4u})
    a.push_back({"cross", T("float", w), {T("float", w), T("float", w)}});
  for (unsigned w : auGeoWidths) {
    Ty V = T("float", w), F = T("float");
    a.push_back({"dot", F, {V, V}});
    for (const char *p : {"", "fast_"}) {
      a.push_back({std::string(p) + "length", F, {V}});
      a.push_back({std::string(p) + "distance", F, {V, V}});
      a.push_back({std::string(p) + "normalize", V, {V}});
    }
  }
  return a;
}

class Geometric : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    psBuilt = new Built(Cases(), [](Module &M) {
      // fast_distance on four lanes is distance's body: a call of lengthDv4.
      Function *psF = M.getFunction("_Z13fast_distanceDv4_fS_");
      // If the function is absent or makes no call, the name stays empty and the prefix check in
      // EveryCalledBuiltinHasABody fails.
      if (psF)
        for (BasicBlock &BB : *psF)
          for (Instruction &I : BB)
            if (auto *psCall = dyn_cast<CallInst>(&I))
              sFastDistanceCallee = psCall->getCalledFunction()->getName().str();
    });
  }
  static void TearDownTestSuite() { delete psBuilt; }
  static Built *psBuilt;
  static std::string sFastDistanceCallee;
};

Built *Geometric::psBuilt;
std::string Geometric::sFastDistanceCallee;

TEST_F(Geometric, EveryCalledBuiltinHasABody) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  for (const std::string &s : psBuilt->asUnwritten)
    ADD_FAILURE() << s << " has no body";
  // Only the ten characters up to and including the dot are compared, so whatever follows the dot
  // may change freely.
  EXPECT_EQ(sFastDistanceCallee.substr(0, 10), "lengthDv4.") << sFastDistanceCallee;
}

// A lane of magnitude about 2^e, e drawn per vector from a wide range.
Lanes RandomVector(unsigned n, int e, std::mt19937 &sRng) {
  Lanes l;
  for (unsigned i = 0; i < n; ++i) {
    // All lanes of a vector share e. About one lane in three is shifted down by up to 29 more
    // binary places, so large and tiny lanes meet in one vector, and about one lane in eleven is
    // exactly zero. For f = 0.5, e = 10 and d = -3 the lane is 64.
    float f = std::uniform_real_distribution<float>(-1.0f, 1.0f)(sRng);
    int d = sRng() % 3 ? 0 : -(int)(sRng() % 30);
    l.push_back(Bits(sRng() % 11 ? std::ldexp(f, e + d) : 0.0f));
  }
  return l;
}

// No rescaling is needed in double: the square of the largest float is near 2^256 and that of the
// smallest near 2^-298, both well inside the range.
double Length(const std::vector<double> &v) {
  double s = 0;
  for (double d : v)
    s += d * d;
  return std::sqrt(s);
}

TEST_F(Geometric, BodiesAgreeWithTheDefinitions) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  ASSERT_TRUE(psBuilt->asUnwritten.empty());
  // The fixed seed makes a failure repeatable, but adding a case or a draw shifts the values that
  // later cases see.
  std::mt19937 sRng(31);
  unsigned uChecked = 0;
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c) {
    const Case &sCase = psBuilt->asCases[c];
    const std::string &f = sCase.sFn;
    unsigned n = sCase.asArgs[0].uLanes;
    bool bFast = f.rfind("fast_", 0) == 0;
    for (int iTrial = 0; iTrial < 300; ++iTrial) {
      // Mostly moderate, also near the overflow and underflow of squares.
      int e = iTrial % 3 ? (int)(sRng() % 40) - 20 : (int)(sRng() % 200) - 100;
      // Lanes stay below 2^39 here, so products stay below 2^78 and cannot overflow in single
      // precision.
      if (f == "dot" || f == "cross")
        e = (int)(sRng() % 80) - 40;
      std::vector<Lanes> a;
      // Each argument has its own 64-byte slot, so the second starts at byte 64 whatever its
      // width.
      alignas(64) unsigned char aIn[128] = {}, aOut[64] = {};
      for (size_t k = 0; k < sCase.asArgs.size(); ++k) {
        a.push_back(RandomVector(n, e, sRng));
        Pack(sCase.asArgs[k], a[k], aIn + 64 * k);
      }
      psBuilt->Call(c, aOut, aIn);
      Lanes sGot = Unpack(sCase.sRet, aOut);
      std::vector<double> x, y;
      for (unsigned i = 0; i < n; ++i) {
        x.push_back(AsF(a[0][i]));
        y.push_back(a.size() > 1 ? AsF(a[1][i]) : 0.0);
      }
      std::vector<double> want;
      // These are the limits for length and distance, for example 3 + 0.5 * 4 = 5 ulp at four
      // lanes. The other branches set dAbsTol or replace dUlpTol.
      double dAbsTol = 0.0, dUlpTol = bFast ? 8192.0 : 3.0 + 0.5 * n;
      if (f == "dot") {
        double s = 0, sAbs = 0;
        for (unsigned i = 0; i < n; ++i) {
          s += x[i] * y[i];
          sAbs += std::fabs(x[i] * y[i]);
        }
        want = {s};
        // The limit scales with the sum of absolute products, because cancellation can leave a
        // result far smaller than its rounding errors. For products 1 and -1 the sum is 0, yet 2 *
        // 2 * 2^-23 = 2^-21 is allowed. The last term covers results near zero.
        dAbsTol = n * sAbs * std::ldexp(1.0, -23) + std::ldexp(1.0, -149);
      } else if (f == "cross") {
        want = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        if (n == 4)
          want.push_back(0.0);
        // The largest of all nine products bounds the error of each lane, since any lane may
        // cancel to almost nothing.
        double sAbs = 0;
        for (unsigned i = 0; i < 3; ++i)
          for (unsigned j = 0; j < 3; ++j)
            sAbs = std::max(sAbs, std::fabs(x[i] * y[j]));
        dAbsTol = 4 * sAbs * std::ldexp(1.0, -24) + std::ldexp(1.0, -149);
      } else if (f.find("length") != std::string::npos) {
        want = {Length(x)};
      } else if (f.find("distance") != std::string::npos) {
        std::vector<double> d;
        // The difference is rounded to single first, so the rounding of a float subtraction is not
        // counted as an error of the length.
        for (unsigned i = 0; i < n; ++i)
          d.push_back((double)(float)(x[i] - y[i]));
        want = {Length(d)};
      } else {
        // A zero vector is expected back unchanged; dividing by its length would give NaN.
        double l = Length(x);
        for (unsigned i = 0; i < n; ++i)
          want.push_back(l == 0.0 ? x[i] : x[i] / l);
        dUlpTol = bFast ? 8192.0 : 2.0 + n;
        // A lane far below the length keeps an error relative to the length.
        dAbsTol = std::ldexp(1.0, -22);
      }
      for (unsigned i = 0; i < want.size(); ++i, ++uChecked) {
        float fGot = AsF(sGot[i]);
        // Dot and cross are judged by the absolute limit alone. The others pass on either limit;
        // with dAbsTol at zero, the second test accepts only an exact match.
        bool bOk = dAbsTol > 0.0 && (f == "dot" || f == "cross")
                       ? std::fabs(fGot - want[i]) <= dAbsTol
                       : UlpError(fGot, want[i]) <= dUlpTol ||
                             std::fabs(fGot - want[i]) <= dAbsTol;
        if (!bOk) {
          ADD_FAILURE() << psBuilt->asCallee[c] << " lane " << i << ": got " << fGot
                        << ", want " << want[i] << " (" << UlpError(fGot, want[i])
                        << " ulp) for x0 " << x[0];
          // Stops at the first wrong lane, so one bad body does not flood the log with hundreds of
          // failures.
          return;
        }
      }
    }
  }
  // Guards against loops that check nothing. A full run compares 47 lanes per trial number over
  // all cases, 47 * 300 = 14100.
  EXPECT_GT(uChecked, 10000u);
}

// Runs case c of psB on the float lanes of one or two arguments.
std::vector<float> RunCase(Built &sB, size_t c, std::vector<float> x, std::vector<float> y = {}) {
  // Lanes not given stay zero. Four floats are always read back, so a caller must look only at the
  // lanes its result type has.
  alignas(64) unsigned char aIn[128] = {}, aOut[64] = {};
  // An empty vector may hand out a null pointer, which memcpy must not receive even for zero
  // bytes.
  if (!x.empty()) std::memcpy(aIn, x.data(), 4 * x.size());
  if (!y.empty()) std::memcpy(aIn + 64, y.data(), 4 * y.size());
  sB.Call(c, aOut, aIn);
  std::vector<float> r(4);
  std::memcpy(r.data(), aOut, 16);
  return r;
}

size_t Find(Built &sB, const std::string &sFn, unsigned n) {
  for (size_t c = 0; c < sB.asCases.size(); ++c)
    if (sB.asCases[c].sFn == sFn && sB.asCases[c].asArgs[0].uLanes == n)
      return c;
  // A miss is recorded as a failure, and index 0 keeps the caller within the table.
  ADD_FAILURE() << sFn << n;
  return 0;
}

TEST_F(Geometric, SpecialVectors) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  Built &b = *psBuilt;
  EXPECT_EQ(RunCase(b, Find(b, "length", 4), {3, 4, 0, 0})[0], 5.0f);
  EXPECT_NEAR(RunCase(b, Find(b, "length", 4), {1e30f, 1e30f, 0, 0})[0], 1.41421356e30f, 1e24f);
  EXPECT_NEAR(RunCase(b, Find(b, "length", 2), {1e-30f, 1e-30f})[0], 1.41421356e-30f, 1e-36f);
  EXPECT_EQ(RunCase(b, Find(b, "length", 3), {0, 0, 0})[0], 0.0f);
  EXPECT_EQ(RunCase(b, Find(b, "fast_length", 2), {0, 0})[0], 0.0f);
  std::vector<float> z = RunCase(b, Find(b, "normalize", 3), {0, 0, 0});
  EXPECT_EQ(std::vector<float>(z.begin(), z.begin() + 3), std::vector<float>({0, 0, 0}));
  std::vector<float> u = RunCase(b, Find(b, "normalize", 3), {2, 0, 0});
  EXPECT_EQ(std::vector<float>(u.begin(), u.begin() + 3), std::vector<float>({1, 0, 0}));
  EXPECT_EQ(RunCase(b, Find(b, "normalize", 1), {-3})[0], -1.0f);
  EXPECT_EQ(RunCase(b, Find(b, "normalize", 1), {0})[0], 0.0f);
  EXPECT_EQ(RunCase(b, Find(b, "distance", 1), {5}, {2})[0], 3.0f);
}

TEST(GeometricUnsafe, LengthsSkipTheRescaling) {
  std::unique_ptr<TargetMachine> psTM = HostTargetMachine(true, false);
  ASSERT_TRUE(psTM);
  TargetMachine *psOld = BuiltinsWriterPass::m_TM;
  // The pass reads its target machine from a static pointer. The old one is put back before the
  // first assertion on the result can return, so no later test sees a pointer to the machine freed
  // here.
  BuiltinsWriterPass::m_TM = psTM.get();
  Built b({{"length", T("float"), {T("float", 4)}}, {"fast_length", T("float"), {T("float", 2)}}});
  BuiltinsWriterPass::m_TM = psOld;
  ASSERT_FALSE(b.bBroken) << b.sErrors;
  ASSERT_TRUE(b.asUnwritten.empty());
  // The infinity is the proof that no rescaling takes place: the squares overflow and the root
  // keeps the infinity.
  EXPECT_EQ(RunCase(b, 0, {1e30f, 1e30f, 0, 0})[0], INFINITY);
  EXPECT_EQ(RunCase(b, 0, {3, 4, 0, 0})[0], 5.0f);
  EXPECT_EQ(RunCase(b, 1, {1e30f, 1e30f})[0], INFINITY);
}

// vec_step is folded by the OpenCL front end; these stand for a producer
// that calls it.
TEST(GeometricVecStep, ThreeLanesCountAsFour) {
  auto C = std::make_unique<LLVMContext>();
  auto M = harness::ParseIR(R"(
target triple = "spir-unknown-unknown"
declare spir_func i32 @_Z8vec_stepf(float)
declare spir_func i32 @_Z8vec_stepDv2_f(<2 x float>)
declare spir_func i32 @_Z8vec_stepDv3_f(<3 x float>)
declare spir_func i32 @_Z8vec_stepDv4_i(<4 x i32>)
declare spir_func i32 @_Z8vec_stepDv8_c(<8 x i8>)
declare spir_func i32 @_Z8vec_stepDv16_h(<16 x i8>)
define void @user() {
  call spir_func i32 @_Z8vec_stepf(float 0.0)
  call spir_func i32 @_Z8vec_stepDv2_f(<2 x float> zeroinitializer)
  call spir_func i32 @_Z8vec_stepDv3_f(<3 x float> zeroinitializer)
  call spir_func i32 @_Z8vec_stepDv4_i(<4 x i32> zeroinitializer)
  call spir_func i32 @_Z8vec_stepDv8_c(<8 x i8> zeroinitializer)
  call spir_func i32 @_Z8vec_stepDv16_h(<16 x i8> zeroinitializer)
  ret void
}
)", *C);
  BuiltinsWriterPass::sFunctionStack.Construct();
  {
    BuiltinsWriterPass sPass;
    EXPECT_TRUE(sPass.runOnModule(*M));
  }
  ASSERT_FALSE(verifyModule(*M, &errs()));
  // The calls in user were needed only while the pass ran; from here on the wrappers call the
  // bodies.
  M->getFunction("user")->eraseFromParent();
  const std::pair<const char *, int> asWant[] = {
      {"_Z8vec_stepf", 1},      {"_Z8vec_stepDv2_f", 2}, {"_Z8vec_stepDv3_f", 4},
      {"_Z8vec_stepDv4_i", 4},  {"_Z8vec_stepDv8_c", 8}, {"_Z8vec_stepDv16_h", 16}};
  for (auto &w : asWant)
    harness::AddCallWrapper(*M, *M->getFunction(w.first), std::string(w.first) + "_w");
  harness::HostJit sJit(std::move(M), std::move(C));
  for (auto &w : asWant) {
    // Zero arguments are enough, as the answer depends on the type of the argument and not on its
    // value.
    alignas(64) unsigned char aIn[64] = {}, aOut[64] = {};
    sJit.Wrapper(std::string(w.first) + "_w")(aOut, aIn);
    int32_t iGot;
    std::memcpy(&iGot, aOut, 4);
    EXPECT_EQ(iGot, w.second) << w.first;
  }
}

} // namespace
