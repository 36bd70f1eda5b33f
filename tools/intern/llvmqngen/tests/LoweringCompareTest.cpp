// Comparisons and their boolean forms, run in the simulator against the
// host's answer for every predicate: NaN, signed zeros and infinities for
// fcmp, both ends of the signed and unsigned ranges for icmp, each result
// read as zext, sext, a select condition and a branch condition, scalar and
// vector.
#include "LoweringSupport.h"

#include <cmath>
#include <limits>

using namespace lowertest;

namespace {

// Gives the host's answer under the LLVM rule that an "o" predicate is false and a "u" predicate
// true as soon as one operand is NaN. C++ comparisons with NaN are false except !=, which is true,
// so the two families need bOrd in different places.
bool HostFCmp(const std::string &sPred, float a, float b) {
  const bool bOrd = !std::isnan(a) && !std::isnan(b);
  if (sPred == "oeq") return bOrd && a == b;
  if (sPred == "ogt") return bOrd && a > b;
  if (sPred == "oge") return bOrd && a >= b;
  if (sPred == "olt") return bOrd && a < b;
  if (sPred == "ole") return bOrd && a <= b;
  // Here bOrd decides the result: NaN != 1 is true in C++, yet "one" has to be false for it.
  if (sPred == "one") return bOrd && a != b;
  if (sPred == "ord") return bOrd;
  // NaN == 1 is false in C++, so the true that "ueq" wants comes from !bOrd alone.
  if (sPred == "ueq") return !bOrd || a == b;
  if (sPred == "ugt") return !bOrd || a > b;
  if (sPred == "uge") return !bOrd || a >= b;
  if (sPred == "ult") return !bOrd || a < b;
  if (sPred == "ule") return !bOrd || a <= b;
  if (sPred == "une") return !bOrd || a != b;
  if (sPred == "uno") return !bOrd;
  // A misspelt predicate fails the test instead of passing as a comparison that is false.
  ADD_FAILURE() << sPred;
  return false;
}

bool HostICmp(const std::string &sPred, int32_t a, int32_t b) {
  // The unsigned predicates read the same bits as unsigned: -1 becomes 4294967295, so -1 is "ugt"
  // 1 although it is not "sgt" 1.
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  if (sPred == "eq") return a == b;
  if (sPred == "ne") return a != b;
  if (sPred == "sgt") return a > b;
  if (sPred == "sge") return a >= b;
  if (sPred == "slt") return a < b;
  if (sPred == "sle") return a <= b;
  if (sPred == "ugt") return ua > ub;
  if (sPred == "uge") return ua >= ub;
  if (sPred == "ult") return ua < ub;
  if (sPred == "ule") return ua <= ub;
  ADD_FAILURE() << sPred;
  return false;
}

// out[4i .. 4i+3] = zext, sext, select(7, 9), branch (1 or 2) of
// cmp(a[i], b[i]). Without the zext the comparison keeps its mask.
std::string CompareKernel(const std::string &sCmp, const std::string &sType,
                          bool bZExt) {
  std::string s = R"(
declare i32 @llvm.zsk.get_global_id(i32)
define spir_kernel void @k(TY addrspace(1)* %a, TY addrspace(1)* %b, i32 addrspace(1)* %out) {
entry:
  %i = call i32 @llvm.zsk.get_global_id(i32 0)
  %pa = getelementptr TY, TY addrspace(1)* %a, i32 %i
  %va = load TY, TY addrspace(1)* %pa
  %pb = getelementptr TY, TY addrspace(1)* %b, i32 %i
  %vb = load TY, TY addrspace(1)* %pb
  %c = CMP TY %va, %vb
  %i4 = shl i32 %i, 2
  %p0 = getelementptr i32, i32 addrspace(1)* %out, i32 %i4
  ZEXT
  %se = sext i1 %c to i32
  %p1 = getelementptr i32, i32 addrspace(1)* %p0, i32 1
  store i32 %se, i32 addrspace(1)* %p1
  %sl = select i1 %c, i32 7, i32 9
  %p2 = getelementptr i32, i32 addrspace(1)* %p0, i32 2
  store i32 %sl, i32 addrspace(1)* %p2
  %p3 = getelementptr i32, i32 addrspace(1)* %p0, i32 3
  br i1 %c, label %t, label %f
t:
  store i32 1, i32 addrspace(1)* %p3
  br label %e
f:
  store i32 2, i32 addrspace(1)* %p3
  br label %e
e:
  ret void
}
)";
  // Without the zext, slot 0 still gets a store, of 5, which is neither 0 nor 1. The layout of
  // four results per pair stays the same, and a stray boolean in that slot would show.
  zsktest::ReplaceAll(s, "ZEXT",
                      bZExt ? "%ze = zext i1 %c to i32\n"
                              "  store i32 %ze, i32 addrspace(1)* %p0"
                            : "store i32 5, i32 addrspace(1)* %p0");
  // sCmp carries the predicate with it: "fcmp oeq" and "float" turn the template line into "fcmp
  // oeq float %va, %vb". The placeholders are upper case and so do not clash with the lower-case
  // IR around them.
  zsktest::ReplaceAll(s, "CMP", sCmp);
  zsktest::ReplaceAll(s, "TY", sType);
  return s;
}

template <typename T>
void CheckPredicate(const std::string &sCmp, const std::string &sPred,
                    const std::string &sType, const std::vector<T> &aValues,
                    bool (*pfnHost)(const std::string &, T, T)) {
  std::vector<T> a, b;
  // Pairs each value with all of them, itself included, so both orders of a pair are tested: 9
  // floats give 81 pairs and 324 results.
  for (T x : aValues)
    for (T y : aValues) {
      a.push_back(x);
      b.push_back(y);
    }
  for (bool bZExt : {true, false}) {
    SCOPED_TRACE(sCmp + " " + sPred + (bZExt ? " with zext" : " without zext"));
    auto psModule = WriteIR(CompareKernel(sCmp + " " + sPred, sType, bZExt));
    // A failure here leaves CheckPredicate but not the test that called it, so the remaining
    // predicates still run.
    ASSERT_TRUE(psModule);
    Launch sL;
    sL.Buffer(0, a);
    sL.Buffer(1, b);
    // No expected result is -100, so a slot that the kernel did not write shows up as a mismatch.
    sL.Buffer(2, std::vector<int32_t>(4 * a.size(), -100));
    sL.Grid(1, {static_cast<uint32_t>(a.size())}, {1});
    sL.Run(Kernel());
    std::vector<int32_t> r = sL.Read<int32_t>(2);
    for (size_t i = 0; i < a.size(); ++i) {
      const bool bTrue = pfnHost(sPred, a[i], b[i]);
      EXPECT_EQ(r[4 * i + 0], bZExt ? (bTrue ? 1 : 0) : 5) << a[i] << " " << b[i];
      // Sign extension of a true i1 sets all 32 bits, hence -1 where the zext gives 1.
      EXPECT_EQ(r[4 * i + 1], bTrue ? -1 : 0) << a[i] << " " << b[i];
      EXPECT_EQ(r[4 * i + 2], bTrue ? 7 : 9) << a[i] << " " << b[i];
      EXPECT_EQ(r[4 * i + 3], bTrue ? 1 : 2) << a[i] << " " << b[i];
    }
  }
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LoweringCompare, EveryFloatPredicate) {
  // The two zeros must compare equal. 1e-40f is subnormal and the host keeps it apart from zero,
  // so a comparison that flushed it would fail, for instance 0.0 "olt" 1e-40, which has to be
  // true.
  const std::vector<float> aValues = {0.0f, -0.0f, 1.0f,   -1.5f, kInf,
                                      -kInf, kNaN,  3e38f, 1e-40f};
  for (const char *pszPred : {"oeq", "ogt", "oge", "olt", "ole", "one", "ord",
                              "ueq", "ugt", "uge", "ult", "ule", "une", "uno"})
    CheckPredicate<float>("fcmp", pszPred, "float", aValues, HostFCmp);
}

TEST(LoweringCompare, EveryIntegerPredicate) {
  // The minimum and maximum swap order between the two readings: as signed the minimum is the
  // smaller, as unsigned it is 2147483648 against 2147483647.
  const std::vector<int32_t> aValues = {0, 1, -1, 5, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max(), -6};
  for (const char *pszPred :
       {"eq", "ne", "sgt", "sge", "slt", "sle", "ugt", "uge", "ult", "ule"})
    CheckPredicate<int32_t>("icmp", pszPred, "i32", aValues, HostICmp);
}

// A vector comparison keeps its mask in every component; zext must still
// give 1 and sext -1, as must a scalar comparison whose register was made
// numeric for another user.
TEST(LoweringCompare, VectorBooleans) {
  auto psModule = WriteIR(R"(
define spir_kernel void @k(<4 x float> addrspace(1)* %a, <4 x float> addrspace(1)* %b,
                           <4 x i32> addrspace(1)* %out) {
  %va = load <4 x float>, <4 x float> addrspace(1)* %a
  %vb = load <4 x float>, <4 x float> addrspace(1)* %b
  %c = fcmp ult <4 x float> %va, %vb
  %z = zext <4 x i1> %c to <4 x i32>
  store <4 x i32> %z, <4 x i32> addrspace(1)* %out
  %s = sext <4 x i1> %c to <4 x i32>
  %p1 = getelementptr <4 x i32>, <4 x i32> addrspace(1)* %out, i32 1
  store <4 x i32> %s, <4 x i32> addrspace(1)* %p1
  %n = xor <4 x i1> %c, <i1 true, i1 true, i1 true, i1 true>
  %sl = select <4 x i1> %n, <4 x i32> <i32 10, i32 11, i32 12, i32 13>, <4 x i32> zeroinitializer
  %p2 = getelementptr <4 x i32>, <4 x i32> addrspace(1)* %out, i32 2
  store <4 x i32> %sl, <4 x i32> addrspace(1)* %p2
  %e = extractelement <4 x i1> %c, i32 1
  %ez = zext i1 %e to i32
  %v = insertelement <4 x i32> zeroinitializer, i32 %ez, i32 0
  %p3 = getelementptr <4 x i32>, <4 x i32> addrspace(1)* %out, i32 3
  store <4 x i32> %v, <4 x i32> addrspace(1)* %p3
  ret void
}
)");
  ASSERT_TRUE(psModule);
  Launch sL;
  // Under "ult" the components give 1 < 2 true, 5 < 4 false, NaN against 0 true because it is
  // unordered, and -0.0 < 0.0 false, so the mask is 1, 0, 1, 0.
  sL.Buffer(0, std::vector<float>{1.0f, 5.0f, kNaN, -0.0f});
  sL.Buffer(1, std::vector<float>{2.0f, 4.0f, 0.0f, 0.0f});
  sL.Buffer(2, std::vector<int32_t>(16, -100));
  sL.Grid(1, {1}, {1});
  sL.Run(Kernel());
  // Four vectors in a row: the zext, the sext, the select on the inverted mask, which takes 11 and
  // 13 from components 1 and 3, and component 1 extracted. That one is false, so the last vector
  // is all zeros.
  EXPECT_EQ(sL.Read<int32_t>(2),
            (std::vector<int32_t>{1, 0, 1, 0, -1, 0, -1, 0, 0, 11, 0, 13, 0, 0, 0, 0}));
}

} // namespace
