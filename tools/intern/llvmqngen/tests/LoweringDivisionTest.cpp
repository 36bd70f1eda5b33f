// Division and remainder run in the simulator against the host: constant
// divisors that are powers of two (shifts), others and variables (the
// division instructions), signed and unsigned, 32-bit and narrow; fdiv by
// huge divisors whose reciprocal flushes to zero.
#include "LoweringSupport.h"

#include <cmath>
#include <limits>

using namespace lowertest;

namespace {

// Builds kernels as IR text, runs them over a one-dimensional grid and compares what they store
// with the same arithmetic done by the host. IntKernel makes the text for the integer tests;
// HostIntOp gives the expected value for 32-bit operands, while the char test works it out in int.
// In each test the module must be written before Kernel() is launched, with operands in buffers 0
// and 1 and results read from buffer 2. The float test wants equal bits where the quotient is
// exact and allows a small distance elsewhere.
const int32_t kMin = std::numeric_limits<int32_t>::min();
const int32_t kMax = std::numeric_limits<int32_t>::max();

// Any name but the first three is taken as urem. The unsigned operators see the same bits as
// uint32_t, so -1 udiv 2 gives 2147483647 where sdiv gives 0. The caller must keep out b == 0 and,
// for the signed operators, kMin with -1, which are undefined in C++.
int32_t HostIntOp(const std::string &sOp, int32_t a, int32_t b) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  if (sOp == "sdiv") return a / b;
  if (sOp == "srem") return a % b;
  if (sOp == "udiv") return static_cast<int32_t>(ua / ub);
  return static_cast<int32_t>(ua % ub);
}

// out[i] = a[i] op DIVISOR (a constant) or a[i] op b[i].
std::string IntKernel(const std::string &sOp, const std::string &sType,
                      const std::string &sDivisor) {
  // The text loads %vb even when the divisor is a constant, so callers bind buffer 1 with one
  // element per work-item in either case.
  std::string s = R"(
declare i32 @llvm.zsk.get_global_id(i32)
define spir_kernel void @k(TY addrspace(1)* %a, TY addrspace(1)* %b, TY addrspace(1)* %out) {
  %i = call i32 @llvm.zsk.get_global_id(i32 0)
  %pa = getelementptr TY, TY addrspace(1)* %a, i32 %i
  %va = load TY, TY addrspace(1)* %pa
  %pb = getelementptr TY, TY addrspace(1)* %b, i32 %i
  %vb = load TY, TY addrspace(1)* %pb
  %r = OP TY %va, DIVISOR
  %po = getelementptr TY, TY addrspace(1)* %out, i32 %i
  store TY %r, TY addrspace(1)* %po
  ret void
}
)";
  zsktest::ReplaceAll(s, "OP", sOp);
  zsktest::ReplaceAll(s, "DIVISOR", sDivisor);
  zsktest::ReplaceAll(s, "TY", sType);
  return s;
}

// Both signs matter because sdiv rounds toward zero and a plain arithmetic shift rounds down: -7 /
// 4 is -1, but -7 >> 2 is -2.
const std::vector<int32_t> kDividends = {
    0, 1, -1, 2, -2, 3, -3, 5, -5, 6, -6, 7, -7, 8, -8, 9, -9, 100, -100,
    123456789, -123456789, kMin, kMax, kMin + 1, kMax - 1, 0x40000000, -0x40000000};

TEST(LoweringDivision, ConstantDivisors) {
  // The unsigned operators read the negative divisors as large numbers: kMin is 2^31, again a
  // power of two, and -4 is 4294967292. There is no -1 here, since kMin is among the dividends.
  for (const char *pszOp : {"sdiv", "udiv", "srem", "urem"})
    for (int32_t d : {1, 2, 4, 8, 6, kMin, 3, -4, 0x10000, 7}) {
      SCOPED_TRACE(std::string(pszOp) + " by " + std::to_string(d));
      auto psModule = WriteIR(IntKernel(pszOp, "i32", std::to_string(d)));
      ASSERT_TRUE(psModule);
      Launch sL;
      sL.Buffer(0, kDividends);
      sL.Buffer(1, std::vector<int32_t>(kDividends.size(), 1));
      sL.Buffer(2, std::vector<int32_t>(kDividends.size(), 0));
      sL.Grid(1, {static_cast<uint32_t>(kDividends.size())}, {1});
      sL.Run(Kernel());
      std::vector<int32_t> r = sL.Read<int32_t>(2);
      for (size_t i = 0; i < kDividends.size(); ++i)
        EXPECT_EQ(r[i], HostIntOp(pszOp, kDividends[i], d)) << kDividends[i];
    }
}

TEST(LoweringDivision, VariableDivisors) {
  std::vector<int32_t> a, b;
  for (int32_t x : kDividends)
    for (int32_t y : {1, -1, 2, -3, 4, 7, -8, 1000, kMin, kMax}) {
      // The quotient 2^31 does not fit in int32_t, so the signed operators have no defined result
      // on the host or in IR. All four operators share the lists, so the unsigned ones go without
      // this pair too.
      if (x == kMin && y == -1)
        continue;
      a.push_back(x);
      b.push_back(y);
    }
  for (const char *pszOp : {"sdiv", "udiv", "srem", "urem"}) {
    SCOPED_TRACE(pszOp);
    auto psModule = WriteIR(IntKernel(pszOp, "i32", "%vb"));
    ASSERT_TRUE(psModule);
    Launch sL;
    sL.Buffer(0, a);
    sL.Buffer(1, b);
    sL.Buffer(2, std::vector<int32_t>(a.size(), 0));
    sL.Grid(1, {static_cast<uint32_t>(a.size())}, {1});
    sL.Run(Kernel());
    std::vector<int32_t> r = sL.Read<int32_t>(2);
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(r[i], HostIntOp(pszOp, a[i], b[i])) << a[i] << " " << b[i];
  }
}

// Narrow operands: every char by powers of two and by 3, through byte loads
// and stores.
TEST(LoweringDivision, CharOperands) {
  std::vector<int8_t> a;
  // The counter is an int because an int8_t could never reach 128 and end the loop.
  for (int v = -128; v < 128; ++v)
    a.push_back(static_cast<int8_t>(v));
  for (const char *pszOp : {"sdiv", "udiv", "srem", "urem"})
    for (int d : {1, 2, 4, 64, 3}) {
      SCOPED_TRACE(std::string(pszOp) + " i8 by " + std::to_string(d));
      auto psModule = WriteIR(IntKernel(pszOp, "i8", std::to_string(d)));
      ASSERT_TRUE(psModule);
      Launch sL;
      sL.Buffer(0, a);
      sL.Buffer(1, a);
      sL.Buffer(2, std::vector<int8_t>(a.size(), 0));
      sL.Grid(1, {static_cast<uint32_t>(a.size())}, {1});
      sL.Run(Kernel());
      std::vector<int8_t> r = sL.Read<int8_t>(2);
      for (size_t i = 0; i < a.size(); ++i) {
        const bool bSigned = pszOp[0] == 's';
        // The first letter of the operator picks the extension, the second picks quotient or
        // remainder. For the byte 0x80 divided by 4, sdiv starts from -128 and gives -32, udiv
        // starts from 128 and gives 32.
        const int x = bSigned ? a[i] : static_cast<uint8_t>(a[i]);
        const int q = pszOp[1] == 'd' ? x / d : x % d;
        EXPECT_EQ(r[i], static_cast<int8_t>(q)) << int(a[i]);
      }
      EXPECT_TRUE(sL.GuardsIntact(2));
    }
}

// Counts the representable floats between a and b. Negative values are remapped so that the
// integers rise with the floats: -0.0 has the bits of kMin and becomes 0, like +0.0, and the
// smallest negative denormal becomes -1. The subtraction is done in 64 bits because values of
// opposite sign can lie more than INT32_MAX apart.
uint32_t UlpDistance(float a, float b) {
  int32_t ia = static_cast<int32_t>(Bits(a)), ib = static_cast<int32_t>(Bits(b));
  if (ia < 0) ia = kMin - ia;
  if (ib < 0) ib = kMin - ib;
  return static_cast<uint32_t>(std::abs(static_cast<int64_t>(ia) - ib));
}

// A divisor of 2^127 or more has a reciprocal below the normal range, which
// flushes to zero; that component is divided through the scaled branch.
TEST(LoweringDivision, FloatDivision) {
  const std::vector<float> aDividends = {7.0f, -3e35f, 0x1p127f, 1e30f, 2.0f,
                                         -0.0f, 1.0f, 0.75f, 3e38f};
  const std::vector<float> aDivisors = {0x1p127f, -0x1p127f, 3e38f, 0x1p126f,
                                        3.0f, -0.1f, 1.0f, 2.0f};
  for (const char *pszType : {"float", "<4 x float>"}) {
    SCOPED_TRACE(pszType);
    std::string sIR = R"(
declare i32 @llvm.zsk.get_global_id(i32)
define spir_kernel void @k(TY addrspace(1)* %a, TY addrspace(1)* %b, TY addrspace(1)* %out) {
  %i = call i32 @llvm.zsk.get_global_id(i32 0)
  %pa = getelementptr TY, TY addrspace(1)* %a, i32 %i
  %va = load TY, TY addrspace(1)* %pa
  %pb = getelementptr TY, TY addrspace(1)* %b, i32 %i
  %vb = load TY, TY addrspace(1)* %pb
  %r = fdiv TY %va, %vb
  %po = getelementptr TY, TY addrspace(1)* %out, i32 %i
  store TY %r, TY addrspace(1)* %po
  ret void
}
)";
    zsktest::ReplaceAll(sIR, "TY", pszType);
    auto psModule = WriteIR(sIR);
    ASSERT_TRUE(psModule);
    std::vector<float> a, b;
    // The divisor varies fastest, so one float4 mixes divisors whose reciprocals flush (2^127,
    // -2^127, 3e38) with one whose reciprocal is still normal (2^126).
    for (float x : aDividends)
      for (float y : aDivisors) {
        a.push_back(x);
        b.push_back(y);
      }
    // The vector kernel needs whole groups of four. The 9 x 8 pairs make 72, so nothing is added
    // until a list changes length.
    while (a.size() % 4) {
      a.push_back(1.0f);
      b.push_back(1.0f);
    }
    const bool bVector = pszType[0] == '<';
    Launch sL;
    sL.Buffer(0, a);
    sL.Buffer(1, b);
    sL.Buffer(2, std::vector<float>(a.size(), 0.0f));
    sL.Grid(1, {static_cast<uint32_t>(bVector ? a.size() / 4 : a.size())}, {1});
    sL.Run(Kernel());
    std::vector<float> r = sL.Read<float>(2);
    for (size_t i = 0; i < a.size(); ++i) {
      const float fHost = a[i] / b[i];
      int iExp;
      // frexp returns a fraction from 0.5 up to 1, and exactly 0.5 only for powers of two: 2 is
      // 0.5 * 2^2, 3 is 0.75 * 2^2.
      if (std::frexp(std::fabs(b[i]), &iExp) == 0.5f) // a power of two: exact
        EXPECT_EQ(Bits(r[i]), Bits(fHost)) << a[i] << " / " << b[i];
      else
        EXPECT_LE(UlpDistance(r[i], fHost), 2u) << a[i] << " / " << b[i] << " = " << r[i];
    }
  }
}

} // namespace
