//===- IntegerBuiltinsTest.cpp - OpenCL integer functions -----------------===//
//
// One kernel calls every integer built-in for every type and width; each
// written body, run on the host, agrees lane by lane with the OpenCL
// definition computed in 64 or 128 bits.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"

#include "llvm/IR/Instructions.h"

#include "gtest/gtest.h"

#include <random>

using namespace llvm;
using namespace coverage;

namespace {

// "char" becomes "uchar", while "uint" is returned unchanged.
std::string Unsigned(const std::string &s) { return s[0] == 'u' ? s : "u" + s; }

// Each entry is a function name, its result type and its argument types. The position in this list
// is the index later passed to Built::Call and asCallee.
std::vector<Case> Cases() {
  std::vector<Case> a;
  for (const char *pszS : apszIntTypes) {
    std::string s = pszS;
    for (unsigned w : auWidths) {
      Ty X = T(s, w), U = T(Unsigned(s), w);
      a.push_back({"abs", U, {X}});
      a.push_back({"abs_diff", U, {X, X}});
      for (const char *f : {"add_sat", "sub_sat", "hadd", "rhadd", "mul_hi", "rotate"})
        a.push_back({f, X, {X, X}});
      for (const char *f : {"clz", "popcount"})
        a.push_back({f, X, {X}});
      for (const char *f : {"mad_hi", "mad_sat"})
        a.push_back({f, X, {X, X, X}});
      // The 24-bit functions are listed for the 32-bit types only. The narrower types get
      // upsample, whose doubled result still fits a 32-bit lane.
      if (s == "int" || s == "uint") {
        a.push_back({"mul24", X, {X, X}});
        a.push_back({"mad24", X, {X, X, X}});
      } else {
        std::string sWide = s == "char" ? "short" : s == "uchar" ? "ushort"
                          : s == "short" ? "int" : "uint";
        // The low half is unsigned even when the high half is signed: char with uchar gives short.
        a.push_back({"upsample", T(sWide, w), {X, U}});
      }
    }
  }
  return a;
}

class Integer : public ::testing::Test {
protected:
  // Built once for the suite and shared by both tests. The callback counts the calls to non-LLVM
  // functions inside two add_sat bodies.
  static void SetUpTestSuite() {
    psBuilt = new Built(Cases(), [](Module &M) {
      for (const char *pszName : {"_Z7add_satDv4_iS_", "_Z7add_satDv4_jS_"}) {
        Function *psF = M.getFunction(pszName);
        unsigned uCalls = 0;
        if (psF && !psF->isDeclaration())
          for (BasicBlock &BB : *psF)
            for (Instruction &I : BB)
              if (auto *psCall = dyn_cast<CallInst>(&I))
                if (!psCall->getCalledFunction()->getName().startswith("llvm."))
                  ++uCalls;
        // A function that is absent or has no body counts as 0, so there is one entry per name,
        // int4 first and uint4 second.
        auCallsOfAddSat4.push_back(uCalls);
      }
    });
  }
  static void TearDownTestSuite() { delete psBuilt; }
  static Built *psBuilt;
  static std::vector<unsigned> auCallsOfAddSat4;
};

Built *Integer::psBuilt;
std::vector<unsigned> Integer::auCallsOfAddSat4;

TEST_F(Integer, EveryCalledBuiltinHasABody) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  for (const std::string &s : psBuilt->asUnwritten)
    ADD_FAILURE() << s << " has no body";
  // int4 goes lane by lane through one function; uint4 is written on the vector.
  EXPECT_EQ(auCallsOfAddSat4, std::vector<unsigned>({4u, 0u}));
}

// 64 signed bits would not do: the largest uint mad_sat value before clamping is 2^64 - 2^32.
typedef __int128 Wide;

// For char this is -128. The cast must come before the shift, because Hi shifts by 32 for uint,
// which a plain int cannot hold.
Wide Lo(const Ty &t) { return t.IsSigned() ? -((Wide)1 << (8 * t.Bytes() - 1)) : 0; }
Wide Hi(const Ty &t) {
  return t.IsSigned() ? ((Wide)1 << (8 * t.Bytes() - 1)) - 1 : ((Wide)1 << (8 * t.Bytes())) - 1;
}
// For char, 100 + 100 = 200 clamps to 127.
Wide Sat(Wide v, const Ty &t) { return v < Lo(t) ? Lo(t) : v > Hi(t) ? Hi(t) : v; }

// Lane i of the OpenCL definition, before truncation to the result type.
Wide Reference(const Case &c, const std::vector<Lanes> &a, unsigned i) {
  const Ty &t = c.asArgs[0];
  unsigned uBits = 8 * t.Bytes();
  // Reads an operand with the sign of its own type. The bitwise functions below use the raw masked
  // lane instead.
  auto V = [&](size_t k) { return (Wide)AsInt(a[k][i], c.asArgs[k]); };
  Wide x = V(0);
  const std::string &f = c.sFn;
  if (f == "abs") return x < 0 ? -x : x;
  if (f == "popcount") return __builtin_popcount(a[0][i] & Mask(t));
  if (f == "clz") {
    uint32_t u = a[0][i] & Mask(t);
    // __builtin_clz is undefined for 0, so zero returns the width. For an 8-bit 1 it gives 31,
    // less 24 is 7.
    return u ? __builtin_clz(u) - (32 - uBits) : uBits;
  }
  // Read only after the one-argument functions have returned, since the vector holds just the
  // operands the case has; z below waits for the same reason.
  Wide y = V(1);
  if (f == "abs_diff") return x > y ? x - y : y - x;
  if (f == "add_sat") return Sat(x + y, t);
  if (f == "sub_sat") return Sat(x - y, t);
  // The shift rounds towards minus infinity: -1 and -2 give -3 >> 1 = -2.
  if (f == "hadd") return (x + y) >> 1;
  if (f == "rhadd") return (x + y + 1) >> 1;
  if (f == "mul_hi") return (x * y) >> uBits;
  if (f == "mul24") return x * y;
  if (f == "rotate") {
    // A char count of -1 is masked to 255, and 255 % 8 = 7, a rotation right by one. Zero is split
    // off below because shifting a 32-bit value by 32 is undefined.
    unsigned n = (unsigned)(a[1][i] & Mask(t)) % uBits;
    uint32_t u = a[0][i] & Mask(t);
    return n ? (u << n) | (u >> (uBits - n)) : u;
  }
  if (f == "upsample") return ((Wide)(a[0][i] & Mask(t)) << uBits) | (a[1][i] & Mask(t));
  Wide z = V(2);
  if (f == "mad_hi") return ((x * y) >> uBits) + z;
  if (f == "mad_sat") return Sat(x * y + z, t);
  if (f == "mad24") return x * y + z;
  ADD_FAILURE() << f;
  return 0;
}

// Returns raw bits for operand k. Five draws in eight are corner values, one is usually small and
// two are arbitrary.
uint32_t RandomLane(const Case &c, size_t k, std::mt19937 &sRng) {
  const Ty &t = c.asArgs[k];
  uint32_t m = Mask(t);
  if (c.sFn == "mul24" || c.sFn == "mad24") {
    // Defined for 24-bit operands only; the addend is any value.
    if (k == 2)
      return sRng();
    uint32_t u = sRng() & 0xffffff;
    // Sign-extends from bit 23: 0x800000 becomes 0xff800000, which is -8388608.
    return t.IsSigned() ? (uint32_t)((int32_t)(u << 8) >> 8) : u;
  }
  switch (sRng() % 8) {
  case 0: return 0;
  case 1: return m;                          // -1 or the unsigned maximum
  case 2: return m >> 1;                     // the signed maximum
  // For an 8-bit type m is 0xff, so this is 0x7f + 1 = 0x80.
  case 3: return (m >> 1) + 1;               // the signed minimum
  case 4: return 1;
  case 5: return sRng() & (m >> (sRng() % (8 * t.Bytes())));  // small
  default: return sRng() & m;
  }
}

TEST_F(Integer, BodiesAgreeWithTheDefinitions) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  ASSERT_TRUE(psBuilt->asUnwritten.empty());
  // The fixed seed gives every run the same operands, so a failure can be repeated.
  std::mt19937 sRng(4242);
  unsigned uChecked = 0;
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c) {
    const Case &sCase = psBuilt->asCases[c];
    for (int iTrial = 0; iTrial < 64; ++iTrial) {
      std::vector<Lanes> a;
      // Operand k occupies the 64 bytes at aIn + 64 * k, room for sixteen 32-bit lanes. No case
      // has more than three operands.
      alignas(64) unsigned char aIn[64 * 3] = {}, aOut[64] = {};
      for (size_t k = 0; k < sCase.asArgs.size(); ++k) {
        Lanes l;
        for (unsigned i = 0; i < sCase.asArgs[k].uLanes; ++i)
          l.push_back(RandomLane(sCase, k, sRng) & Mask(sCase.asArgs[k]));
        Pack(sCase.asArgs[k], l, aIn + 64 * k);
        a.push_back(l);
      }
      psBuilt->Call(c, aOut, aIn);
      Lanes sGot = Unpack(sCase.sRet, aOut);
      for (unsigned i = 0; i < sGot.size(); ++i) {
        ++uChecked;
        // Reference may exceed the result type, as mad24 can, so it is cut to the lane's bits and
        // compared as a raw pattern.
        uint32_t uWant = (uint32_t)Reference(sCase, a, i) & Mask(sCase.sRet);
        if (sGot[i] != uWant) {
          ADD_FAILURE() << psBuilt->asCallee[c] << " lane " << i << ": got 0x" << std::hex
                        << sGot[i] << ", want 0x" << uWant << " for 0x" << a[0][i] << ", 0x"
                        << (a.size() > 1 ? a[1][i] : 0) << ", 0x" << (a.size() > 2 ? a[2][i] : 0);
          // Stops at the first wrong lane, so one bad body does not bury the report under
          // thousands of messages.
          return;
        }
      }
    }
  }
  // Keeps the test from passing when the case list has become empty or nearly so.
  EXPECT_GT(uChecked, 50000u);
}

} // namespace
