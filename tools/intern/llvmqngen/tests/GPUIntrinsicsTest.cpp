// The GPU and LLVM intrinsics other than the work-item reads: OpenCL C
// kernels that call them by name run in the simulator against the host's
// answers; .ll kernels pin the instruction shapes; the fatal texts.
#include "LoweringSupport.h"

#include <cmath>
#include <limits>

using namespace lowertest;

namespace {

//===----------------------------------------------------------------------===//
// The high, low and saturating integer families
//===----------------------------------------------------------------------===//

struct IntType {
  // The four members describe one type and must agree with each other and with the element type
  // given to RunFamilies: the kernel text uses the two names, the host's arithmetic uses the width
  // and the sign.
  const char *pszCL;     // OpenCL type
  const char *pszSuffix; // overload suffix
  unsigned uBits;
  bool bSigned;
};

// A name's place here is its slot k in each work item's results. The spelling matters too: a
// leading "mad" adds a third operand, a final 'h' takes the high part and a final "sat" clamps.
const char *const kFamilyOps[] = {"mulh", "mull", "addh", "addl", "subh", "subl",
                                  "madh", "madl", "addsat", "subsat", "madsat"};
// Also the stride of the output buffer, in the kernel text as well as in the host's comparison.
const unsigned kNumFamilyOps = sizeof(kFamilyOps) / sizeof(kFamilyOps[0]);

// out[i * 11 + k] = op k (a[i], b[i] [, c[i]]) widened to int.
std::string FamilyKernel(const IntType &t) {
  // The declarations and the assignments grow side by side, one of each per operation, so both can
  // be placed in the one kernel returned below.
  std::string sDecls, sBody;
  for (unsigned k = 0; k < kNumFamilyOps; ++k) {
    const std::string sOp = kFamilyOps[k];
    const bool bThree = sOp.compare(0, 3, "mad") == 0;
    const std::string sName = sOp + (t.bSigned ? "_s" : "_u");
    // The asm label makes a plain OpenCL call reach the intrinsic. For short and k = 0 the line
    // reads: short zsk_mulh_s(short, short) __asm("llvm.zsk.mulh_s.i16");
    sDecls += std::string(t.pszCL) + " zsk_" + sName + "(" + t.pszCL + ", " + t.pszCL +
              (bThree ? std::string(", ") + t.pszCL : "") + ") __asm(\"llvm.zsk." + sName +
              "." + t.pszSuffix + "\");\n";
    // The cast to int sign-extends the signed narrow results and zero-extends the unsigned ones,
    // which is the form HostFamily returns. A uchar 255 arrives as 255, a char -1 as -1.
    sBody += "  o[" + std::to_string(k) + "] = (int)zsk_" + sName + "(x, y" +
             (bThree ? ", z" : "") + ");\n";
  }
  // The parameter order a, b, c, out fixes the buffer indices 0 to 3 that RunFamilies binds.
  return sDecls + "__kernel void k(__global const " + t.pszCL + " *a, __global const " +
         t.pszCL + " *b, __global const " + t.pszCL + " *c, __global int *out) {\n" +
         "  uint i = get_global_id(0);\n  " + t.pszCL + " x = a[i], y = b[i], z = c[i];\n" +
         "  __global int *o = out + i * " + std::to_string(kNumFamilyOps) + ";\n" + sBody + "}\n";
}

// The host's answer: exact results of the extended operands, high parts
// shifted arithmetically, everything cut to the type's width.
int32_t HostFamily(const IntType &t, unsigned k, int64_t x, int64_t y, int64_t z) {
  // The limits are held in 64 bits so that the unsigned 32-bit maximum, 4294967295, fits. For 8
  // bits they are -128 and 127, or 0 and 255.
  const int64_t iMin = t.bSigned ? -(int64_t(1) << (t.uBits - 1)) : 0;
  const int64_t iMax = t.bSigned ? (int64_t(1) << (t.uBits - 1)) - 1 : (int64_t(1) << t.uBits) - 1;
  const std::string sOp = kFamilyOps[k];
  // 64 signed bits are too few: for uint, max * max + max is 2^64 - 2^32, which is beyond 2^63.
  __int128 r;
  if (sOp == "mulh" || sOp == "mull")
    r = __int128(x) * y;
  else if (sOp == "addh" || sOp == "addl" || sOp == "addsat")
    r = __int128(x) + y;
  else if (sOp == "subh" || sOp == "subl" || sOp == "subsat")
    r = __int128(x) - y;
  else
    r = __int128(x) * y + z;
  // For addh and subh the high part is the carry or borrow. As uchar, 255 + 1 = 256 gives 1, and 0
  // - 1 = -1 stays -1 after the shift, which the cut below turns into 255.
  if (sOp.back() == 'h')
    r >>= t.uBits;
  // The clamp has to come before the cut to the width. As char, 127 + 127 = 254 must become 127;
  // cut first, it would read back as -2.
  if (sOp.size() > 4 && sOp.compare(sOp.size() - 3, 3, "sat") == 0)
    r = r < iMin ? iMin : r > iMax ? iMax : r;
  // Cut to the width and read back with the type's signedness.
  const uint64_t uMask = t.uBits == 32 ? 0xFFFFFFFFull : (1ull << t.uBits) - 1;
  // The conversion keeps the low 64 bits of r, so a negative result enters the mask in two's
  // complement.
  uint64_t u = static_cast<uint64_t>(r) & uMask;
  // Fills the bits above the width with the sign: for char, 0x80 becomes -128. Unsigned results
  // keep zeros there.
  if (t.bSigned && (u >> (t.uBits - 1)) & 1)
    u |= ~uMask;
  return static_cast<int32_t>(u);
}

// T and the description must name the same type, since the limits come from t and the conversion
// from T.
template <typename T> std::vector<T> Edge(const IntType &t) {
  const int64_t iMin = t.bSigned ? -(int64_t(1) << (t.uBits - 1)) : 0;
  const int64_t iMax = t.bSigned ? (int64_t(1) << (t.uBits - 1)) - 1 : (int64_t(1) << t.uBits) - 1;
  // Not all of these fit the narrow types. The conversion to T below keeps their low bits, so
  // 0x1234567 becomes 0x67 for the 8-bit types and -1 becomes the maximum for the unsigned ones.
  // Some values then repeat, which only repeats a test case.
  std::vector<int64_t> ai = {0, 1, -1, 2, iMin, iMax, iMin + 1, iMax - 1, 0x5A, -0x33, 0x1234567, 77};
  std::vector<T> a;
  for (int64_t i : ai)
    a.push_back(static_cast<T>(i));
  return a;
}

// Runs all the operations for one type in a single launch, with one work item for each operand
// triple. A failed assertion leaves only this function, so the caller goes on to the next type.
template <typename T> void RunFamilies(const IntType &t) {
  SCOPED_TRACE(t.pszCL);
  auto psModule = WriteCL(FamilyKernel(t));
  ASSERT_TRUE(psModule);
  // Every pair of edge values, the third operand cycling through them.
  const std::vector<T> aEdge = Edge<T>(t);
  std::vector<T> a, b, c;
  for (size_t i = 0; i < aEdge.size(); ++i)
    for (size_t j = 0; j < aEdge.size(); ++j) {
      // Twelve edge values give 144 work items. Because c depends on i + j, it changes with either
      // operand: for i = j = 5, the maximum times itself, it is element 10.
      a.push_back(aEdge[i]);
      b.push_back(aEdge[j]);
      c.push_back(aEdge[(i + j) % aEdge.size()]);
    }
  const uint32_t n = static_cast<uint32_t>(a.size());
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, b);
  sL.Buffer(2, c);
  // The fill pattern makes a result slot that the kernel leaves unwritten stand out in the
  // comparison.
  sL.Buffer(3, std::vector<int32_t>(n * kNumFamilyOps, 0x5EEDBEEF));
  sL.Grid(1, {n}, {n});
  sL.Run(Kernel());
  const std::vector<int32_t> r = sL.Read<int32_t>(3);
  for (uint32_t i = 0; i < n; ++i)
    for (unsigned k = 0; k < kNumFamilyOps; ++k) {
      // The simulator's multiply-add keeps 64 signed bits; an unsigned
      // 32-bit saturating one beyond them is not modelled.
      if (!t.bSigned && t.uBits == 32 && std::string(kFamilyOps[k]) == "madsat" &&
          (__int128(uint64_t(a[i])) * b[i] + c[i]) >> 63)
        continue;
      // Widening through int64_t keeps the value that T gives the bits: a char -1 stays -1, while
      // a uint 0xFFFFFFFF becomes 4294967295. HostFamily relies on this for its exact results.
      EXPECT_EQ(r[i * kNumFamilyOps + k],
                HostFamily(t, k, int64_t(a[i]), int64_t(b[i]), int64_t(c[i])))
          << kFamilyOps[k] << "(" << int64_t(a[i]) << ", " << int64_t(b[i]) << ", "
          << int64_t(c[i]) << ")";
    }
  EXPECT_TRUE(sL.GuardsIntact(3));
}

TEST(GPUIntrinsics, IntegerFamiliesAgainstTheHost) {
  // Signed and unsigned types of one width share a suffix because LLVM integers carry no sign; the
  // _s or _u in the intrinsic's name tells them apart.
  RunFamilies<int32_t>({"int", "i32", 32, true});
  RunFamilies<uint32_t>({"uint", "i32", 32, false});
  RunFamilies<int16_t>({"short", "i16", 16, true});
  RunFamilies<uint16_t>({"ushort", "i16", 16, false});
  RunFamilies<int8_t>({"char", "i8", 8, true});
  RunFamilies<uint8_t>({"uchar", "i8", 8, false});
}

// The unsigned carry of llvm.uadd.with.overflow, as __builtin_add_overflow
// writes it.
TEST(GPUIntrinsics, UnsignedAddOverflow) {
  auto psModule = WriteCL(R"(
__kernel void k(__global const uint *a, __global const uint *b, __global uint *out) {
  uint i = get_global_id(0), s;
  uint c = __builtin_add_overflow(a[i], b[i], &s);
  out[2 * i] = s;
  out[2 * i + 1] = c;
}
)");
  ASSERT_TRUE(psModule);
  // The pairs sit on both sides of the carry. 0xFFFFFFFF + 1 and 0x80000000 + 0x80000000 wrap to 0
  // with carry 1; 0x80000000 + 0x7FFFFFFF just fits; 0x7FFFFFFF + 1 overflows as a signed sum but
  // must give carry 0.
  const std::vector<uint32_t> a = {0xFFFFFFFF, 0x80000000, 0x80000000, 1, 0x7FFFFFFF, 0};
  const std::vector<uint32_t> b = {1, 0x80000000, 0x7FFFFFFF, 1, 1, 0};
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, b);
  // The initial 7 is neither a valid carry nor one of the expected sums, so a word left unwritten
  // fails.
  sL.Buffer(2, std::vector<uint32_t>(2 * a.size(), 7));
  sL.Grid(1, {uint32_t(a.size())}, {uint32_t(a.size())});
  sL.Run(Kernel());
  const std::vector<uint32_t> r = sL.Read<uint32_t>(2);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(r[2 * i], a[i] + b[i]) << i;
    // Only the left operand is widened explicitly, which is enough to do the addition in 64 bits
    // and keep the carry visible.
    EXPECT_EQ(r[2 * i + 1], uint64_t(a[i]) + b[i] > 0xFFFFFFFFull ? 1u : 0u) << a[i] << " + " << b[i];
  }
}

//===----------------------------------------------------------------------===//
// Hardware operations
//===----------------------------------------------------------------------===//

TEST(GPUIntrinsics, FloatHardwareOperations) {
  auto psModule = WriteCL(R"(
float zsk_sqrt(float) __asm("llvm.sqrt.f32");
float zsk_exp2(float) __asm("llvm.exp2.f32");
float zsk_log2(float) __asm("llvm.log2.f32");
float zsk_floor(float) __asm("llvm.floor.f32");
float zsk_fabs(float) __asm("llvm.fabs.f32");
float zsk_sin(float) __asm("llvm.sin.f32");
float zsk_cos(float) __asm("llvm.cos.f32");
float zsk_fma(float, float, float) __asm("llvm.fma.f32");
float zsk_ceil(float) __asm("llvm.zsk.ceil.f32");
float zsk_frac(float) __asm("llvm.zsk.frac.f32");
float zsk_rsqrt(float) __asm("llvm.zsk.rsqrt.f32");
float zsk_recip(float) __asm("llvm.zsk.recip.f32");
float zsk_atan(float) __asm("llvm.zsk.atan.f32");
float zsk_maxf(float, float) __asm("llvm.zsk.max_s.f32");
float zsk_minf(float, float) __asm("llvm.zsk.min_s.f32");
float zsk_neg(float) __asm("llvm.zsk.neg.f32");
int zsk_isnan(float) __asm("llvm.zsk.isnan.f32");
__kernel void k(__global const float *a, __global float *out) {
  uint i = get_global_id(0);
  float x = a[i], y = a[i + 1];
  __global float *o = out + 17 * i;
  o[0] = zsk_sqrt(x);   o[1] = zsk_exp2(x);  o[2] = zsk_log2(x);
  o[3] = zsk_floor(x);  o[4] = zsk_fabs(x);  o[5] = zsk_sin(x);
  o[6] = zsk_cos(x);    o[7] = zsk_fma(x, y, 0.5f);
  o[8] = zsk_ceil(x);   o[9] = zsk_frac(x);  o[10] = zsk_rsqrt(x);
  o[11] = zsk_recip(x); o[12] = zsk_atan(x); o[13] = zsk_maxf(x, y);
  o[14] = zsk_minf(x, y); o[15] = zsk_neg(x); o[16] = zsk_isnan(x);
}
)");
  ASSERT_TRUE(psModule);
  // Neighbours form the operand pairs, so the order matters. NaN is y once and x once, and no pair
  // sets 0.0 against -0.0, where fmax and fmin may return either sign and a comparison of bits
  // could fail. Keep that when adding values.
  const std::vector<float> a = {2.25f, -1.5f, 0.0f, 3.75f, 100.0f, -0.0f, 0.3f,
                                std::numeric_limits<float>::quiet_NaN(), 8.0f};
  // One item fewer than there are values, as each item also reads a[i + 1]; the last value, 8.0,
  // serves only as y.
  const uint32_t n = uint32_t(a.size()) - 1;
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, std::vector<float>(17 * n, -7.0f));
  sL.Grid(1, {n}, {n});
  sL.Run(Kernel());
  const std::vector<float> r = sL.Read<float>(1);
  for (uint32_t i = 0; i < n; ++i) {
    const float x = a[i], y = a[i + 1];
    // The entries follow the slots o[0] to o[16]. Slot 9 is x minus its floor, so -1.5 gives 0.5
    // and not -0.5.
    const float afHost[17] = {std::sqrt(x), std::exp2(x), std::log2(x), std::floor(x),
                              std::fabs(x), std::sin(x), std::cos(x), std::fma(x, y, 0.5f),
                              std::ceil(x), x - std::floor(x), 1.0f / std::sqrt(x), 1.0f / x,
                              std::atan(x), std::fmax(x, y), std::fmin(x, y), -x,
                              std::isnan(x) ? 1.0f : 0.0f};
    for (unsigned k = 0; k < 17; ++k) {
      if (k == 16) {
        EXPECT_EQ(r[17 * i + k], std::isnan(x) ? 1.0f : 0.0f) << x;
        continue;
      }
      // The sign and payload of a NaN are not compared, only that both sides are NaN. The other
      // results are compared as bits, because a float comparison would accept 0.0 for -0.0.
      if (std::isnan(afHost[k]))
        EXPECT_TRUE(std::isnan(r[17 * i + k])) << "op " << k << " of " << x;
      else
        EXPECT_EQ(Bits(r[17 * i + k]), Bits(afHost[k])) << "op " << k << " of " << x;
    }
  }
}

TEST(GPUIntrinsics, IntegerHardwareOperations) {
  auto psModule = WriteCL(R"(
int zsk_max_s(int, int) __asm("llvm.zsk.max_s.i32");
uint zsk_max_u(uint, uint) __asm("llvm.zsk.max_u.i32");
int zsk_min_s(int, int) __asm("llvm.zsk.min_s.i32");
uint zsk_min_u(uint, uint) __asm("llvm.zsk.min_u.i32");
uint zsk_abs(int) __asm("llvm.zsk.abs.i32");
int zsk_ftb(int) __asm("llvm.zsk.ftb.i32");
char zsk_ftb8(char) __asm("llvm.zsk.ftb.i8");
char zsk_cbs8(char) __asm("llvm.ctpop.i8");
short zsk_cbs16(short) __asm("llvm.ctpop.i16");
uint zsk_bitrev(uint) __asm("llvm.zsk.bitrev.i32");
int zsk_ctlz_s(int) __asm("llvm.zsk.ctlz_s.i32");
uint zsk_ubfe(uint, uint, uint) __asm("llvm.zsk.bfe_u.i32");
int zsk_ibfe(int, int, int) __asm("llvm.zsk.bfe_s.i32");
uint zsk_bfi(uint, uint, uint, uint) __asm("llvm.zsk.bfi.i32");
uint zsk_rot32(uint, uint) __asm("llvm.zsk.rotate.i32");
ushort zsk_rot16(ushort, ushort) __asm("llvm.zsk.rotate.i16");
uchar zsk_rot8(uchar, uchar) __asm("llvm.zsk.rotate.i8");
int zsk_neg(int) __asm("llvm.zsk.neg.i32");
__kernel void k(__global const int *a, __global const int *b, __global int *out) {
  uint i = get_global_id(0);
  int x = a[i], y = b[i];
  __global int *o = out + 20 * i;
  o[0] = zsk_max_s(x, y);  o[1] = zsk_max_u(x, y);
  o[2] = zsk_min_s(x, y);  o[3] = zsk_min_u(x, y);
  o[4] = zsk_abs(x);       o[5] = zsk_ftb(x);
  o[6] = zsk_ftb8((char)(x + y));
  o[7] = zsk_cbs8((char)(x + y));
  o[8] = zsk_cbs16((short)(x + y));
  o[9] = __builtin_popcount(x);
  o[10] = __builtin_clz(x | 1);
  o[11] = __builtin_ctz(x | 0x40000000);
  o[12] = zsk_bitrev(x);    o[13] = zsk_ctlz_s(x);
  o[14] = zsk_ubfe(x, y & 31, 7);
  o[15] = zsk_ibfe(x, y & 31, 7);
  o[16] = zsk_bfi(x, y, 5, 9);
  o[17] = zsk_rot32(x, y);
  o[18] = zsk_rot16((ushort)x, (ushort)y);
  o[19] = zsk_rot8((uchar)x, (uchar)y) + zsk_neg(x) * 256;
}
)");
  ASSERT_TRUE(psModule);
  // With b these pairs reach zero, the most negative int, shift counts above the width (33) and
  // negative counts. No x + y overflows an int, which both the kernel and the host code depend on.
  const std::vector<int32_t> a = {0, 1, -1, 0x12345678, int32_t(0x80000000), 0x7FFFFFFF, -300, 0x00F0F0F1};
  const std::vector<int32_t> b = {5, -2, 3, 13, 33, -1, 0x7F, 0x1FF00};
  const uint32_t n = uint32_t(a.size());
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, b);
  sL.Buffer(2, std::vector<int32_t>(20 * n, 0x5EED));
  sL.Grid(1, {n}, {n});
  sL.Run(Kernel());
  const std::vector<int32_t> r = sL.Read<int32_t>(2);
  auto BitRev = [](uint32_t u) {
    uint32_t v = 0;
    for (unsigned j = 0; j < 32; ++j)
      v |= ((u >> j) & 1u) << (31 - j);
    return v;
  };
  // The index of the highest set bit, or -1 for zero, since __builtin_clz is undefined there.
  // 0x12345678 gives 28.
  auto Ftb = [](uint32_t u) { return u ? 31 - __builtin_clz(u) : -1; };
  // Counts the bits below the sign bit that repeat it: 1 gives 30 and the most negative int gives
  // 0. Both 0 and -1 leave v zero and give 31.
  auto Cls = [](uint32_t u) {
    const uint32_t v = (u >> 31) ? ~u : u;
    return v ? __builtin_clz(v) - 1 : 31;
  };
  // Rotates left within w bits. The full 32-bit count can be reduced here although the kernel
  // passes it cut to 16 or 8 bits, because w divides 2^w for these widths. A reduced count of 0
  // returns early, as shifting by w - 0 would be undefined for w = 32.
  auto Rot = [](uint32_t v, uint32_t s, unsigned w) {
    const uint32_t m = w == 32 ? 0xFFFFFFFF : (1u << w) - 1;
    v &= m;
    s %= w;
    return s ? ((v << s) | (v >> (w - s))) & m : v;
  };
  auto Bfe = [](uint32_t v, unsigned o, unsigned w, bool bSigned) -> int32_t {
    // A field that reaches the top bit needs only the shift, whose kind supplies the sign or the
    // zeros. For -300 at offset 31 this gives -1 signed and 1 unsigned.
    if (w + o >= 32)
      return bSigned ? int32_t(v) >> o : int32_t(v >> o);
    uint32_t f = (v >> o) & ((1u << w) - 1);
    // The field's own top bit is its sign: seven bits of -1 taken at offset 3 are 127 unsigned and
    // -1 signed.
    if (bSigned && (f >> (w - 1)) & 1)
      f |= ~((1u << w) - 1);
    return int32_t(f);
  };
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t x = a[i], y = b[i];
    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    const int8_t c8 = int8_t(x + y);
    const int16_t c16 = int16_t(x + y);
    // Bits 5 to 13, that is 0x3FE0. The low nine bits of y replace these in x: 0x00F0F0F1 with
    // 0x1FF00 gives 0x00F0E011.
    const uint32_t uBfiMask = ((1u << 9) - 1) << 5;
    // The order follows o[0] to o[19]. The byte passes through uint8_t before Ftb and popcount so
    // that its sign is not extended: for 0xFF the highest bit is then 7, not 31. Negation is
    // written 0u - ux because negating the most negative int would overflow. The last slot holds
    // two results, the 8-bit rotation in the low byte and the negation above it.
    const int32_t aiHost[20] = {
        std::max(x, y), int32_t(std::max(ux, uy)), std::min(x, y), int32_t(std::min(ux, uy)),
        int32_t(x < 0 ? 0u - ux : ux), Ftb(ux), int8_t(Ftb(uint8_t(c8))),
        int8_t(__builtin_popcount(uint8_t(c8))), int16_t(__builtin_popcount(uint16_t(c16))),
        __builtin_popcount(ux), __builtin_clz(ux | 1), __builtin_ctz(ux | 0x40000000),
        int32_t(BitRev(ux)), Cls(ux), Bfe(ux, uy & 31, 7, false),
        Bfe(ux, uy & 31, 7, true), int32_t(((uy << 5) & uBfiMask) | (ux & ~uBfiMask)),
        int32_t(Rot(ux, uy, 32)), int32_t(Rot(ux, uy, 16)),
        int32_t(Rot(ux, uy, 8) + (0u - ux) * 256u)};
    for (unsigned k = 0; k < 20; ++k)
      EXPECT_EQ(r[20 * i + k], aiHost[k]) << "op " << k << " of " << x << ", " << y;
  }
}

//===----------------------------------------------------------------------===//
// Vectors, memory views, bursts and pointer offsets
//===----------------------------------------------------------------------===//

TEST(GPUIntrinsics, ProductsPackAndUnpack) {
  auto psModule = WriteCL(R"(
float zsk_dot1(float, float) __asm("llvm.zsk.dot.f32");
float zsk_dot2(float2, float2) __asm("llvm.zsk.dot.v2f32");
float zsk_dot3(float3, float3) __asm("llvm.zsk.dot.v3f32");
float zsk_dot4(float4, float4) __asm("llvm.zsk.dot.v4f32");
float4 zsk_cross(float4, float4) __asm("llvm.zsk.cross.v4f32");
uint zsk_pack_u8(float4, int) __asm("llvm.zsk.pack_u.i32.v4f32");
uint2 zsk_pack_s16(float4, int) __asm("llvm.zsk.pack_s.v2i32.v4f32");
float4 zsk_unpack_s8(uint, int) __asm("llvm.zsk.unpack_s.v4f32.i32");
float2 zsk_unpack_u16(uint, int) __asm("llvm.zsk.unpack_u.v2f32.i32");
__kernel void k(__global const float4 *a, __global const float4 *b,
                __global const uint *w, __global float *out, __global uint *packed) {
  uint i = get_global_id(0);
  float4 x = a[i], y = b[i];
  __global float *o = out + 14 * i;
  o[0] = zsk_dot1(x.x, y.x);
  o[1] = zsk_dot2(x.xy, y.xy);
  o[2] = zsk_dot3(x.xyz, y.xyz);
  o[3] = zsk_dot4(x, y);
  float4 c = zsk_cross(x, y);
  o[4] = c.x; o[5] = c.y; o[6] = c.z; o[7] = c.w;
  float4 u = zsk_unpack_s8(w[i], 8);
  o[8] = u.x; o[9] = u.y; o[10] = u.z; o[11] = u.w;
  float2 v = zsk_unpack_u16(w[i], 16);
  o[12] = v.x;
  o[13] = v.y;
  packed[3 * i] = zsk_pack_u8(x, 8);
  uint2 p = zsk_pack_s16(y, 16);
  packed[3 * i + 1] = p.x;
  packed[3 * i + 2] = p.y;
}
)");
  ASSERT_TRUE(psModule);
  // Four floats make one work item's vector. The second row exercises the byte packing: -1.5
  // clamps to 0, 250.5 rounds to the even 250, 0.25 goes to 0 and 300 clamps to 255, packed as
  // 0xFF00FA00.
  const std::vector<float> a = {1, 2, 3, 4, -1.5f, 250.5f, 0.25f, 300, 7, -8, 9, 10.5f};
  const std::vector<float> b = {5, -6, 7, 8, 2, 3, -4, 0.5f, -40000, 1.5f, 2.5f, 32767.4f};
  // The first word holds the signed bytes 127, 1, -1 and -128, lowest byte first; the last has
  // both 16-bit halves at or above 0x8000, which must stay positive when unpacked unsigned.
  const std::vector<uint32_t> w = {0x80FF017F, 0x00010002, 0xFFFF8000};
  const uint32_t n = 3;
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, b);
  sL.Buffer(2, w);
  sL.Buffer(3, std::vector<float>(14 * n, -7.0f));
  sL.Buffer(4, std::vector<uint32_t>(3 * n, 0x5EED));
  sL.Grid(1, {n}, {n});
  sL.Run(Kernel());
  const std::vector<float> r = sL.Read<float>(3);
  const std::vector<uint32_t> p = sL.Read<uint32_t>(4);
  // Rounds to nearest, ties to even in the default rounding mode, then clamps. The step through
  // int64_t gives negative values their two's complement bits; converting a negative double
  // straight to unsigned is undefined.
  auto Sat = [](float f, double lo, double hi) {
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmin(std::fmax(std::nearbyint(f), lo), hi)));
  };
  for (uint32_t i = 0; i < n; ++i) {
    const float *x = &a[4 * i], *y = &b[4 * i];
    const float *o = &r[14 * i];
    EXPECT_EQ(o[0], x[0] * y[0]);
    EXPECT_EQ(o[1], x[0] * y[0] + x[1] * y[1]);
    EXPECT_EQ(o[2], x[0] * y[0] + x[1] * y[1] + x[2] * y[2]);
    EXPECT_EQ(o[3], x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + x[3] * y[3]);
    // For the first row the cross product's x is 2 * 7 - 3 * -6 = 32. The fourth component is
    // expected to be 0, whatever the w inputs are.
    EXPECT_EQ(o[4], x[1] * y[2] - x[2] * y[1]);
    EXPECT_EQ(o[5], x[2] * y[0] - x[0] * y[2]);
    EXPECT_EQ(o[6], x[0] * y[1] - x[1] * y[0]);
    EXPECT_EQ(o[7], 0.0f);
    for (unsigned j = 0; j < 4; ++j)
      EXPECT_EQ(o[8 + j], float(int8_t(w[i] >> (8 * j)))) << i << " " << j;
    EXPECT_EQ(o[12], float(w[i] & 0xFFFF));
    EXPECT_EQ(o[13], float(w[i] >> 16));
    uint32_t uPacked8 = 0;
    for (unsigned j = 0; j < 4; ++j)
      uPacked8 |= Sat(x[j], 0, 255) << (8 * j);
    EXPECT_EQ(p[3 * i], uPacked8) << i;
    // The low half needs the mask because a negative value has ones above bit 15 that would spill
    // into its neighbour: -40000 clamps to 0xFFFF8000. In the high half the shift drops them.
    EXPECT_EQ(p[3 * i + 1], (Sat(y[0], -32768, 32767) & 0xFFFF) | (Sat(y[1], -32768, 32767) << 16)) << i;
    EXPECT_EQ(p[3 * i + 2], (Sat(y[2], -32768, 32767) & 0xFFFF) | (Sat(y[3], -32768, 32767) << 16)) << i;
  }
}

// A burst load of 16 words at word offset 2, a burst store of 16 words at
// word offset 0 and at 3, a byte offset on a pointer and a view of local
// memory.
TEST(GPUIntrinsics, BurstsOffsetsAndLocalViews) {
  auto psModule = WriteCL(R"(
float16 zsk_bload(__global const float *, int, int) __asm("llvm.zsk.burst_load.v16f32.p1f32");
void zsk_bstore(__global float *, int, int, float16) __asm("llvm.zsk.burst_store.p1f32.v16f32");
__global const float *zsk_offset(__global const float *, int) __asm("llvm.zsk.pointer_offset.p1f32.p1f32");
float zsk_alias(__local float *) __asm("llvm.zsk.load_alias.f32.p3f32");
__kernel void k(__global const float *in, __global float *out, __global float *out2,
                __global float *views) {
  __local float l[8];
  uint i = get_local_id(0);
  float16 v = zsk_bload(in, 16, 2);
  if (i == 0) {
    zsk_bstore(out, 16, 0, v * 2.0f);
    zsk_bstore(out2, 5, 3, v);
  }
  l[i] = in[i] + 100.0f;
  views[2 * i] = zsk_alias(&l[i]);
  views[2 * i + 1] = *zsk_offset(in, 4 * i + 8);
}
)");
  ASSERT_TRUE(psModule);
  // The 16-word burst at offset 2 reads elements 2 to 17, so 20 values contain it. They are all
  // different, so a load from a wrong offset shows.
  std::vector<float> in(20);
  for (unsigned i = 0; i < in.size(); ++i)
    in[i] = 1.0f + i;
  Launch sL;
  sL.Buffer(0, in);
  sL.Buffer(1, std::vector<float>(16, -1.0f));
  // The second store writes 5 words at offset 3, elements 3 to 7. The three values before them and
  // the one after must keep their -1.
  sL.Buffer(2, std::vector<float>(9, -1.0f));
  sL.Buffer(3, std::vector<float>(16, -1.0f));
  sL.Grid(1, {8}, {8});
  sL.Run(Kernel());
  const std::vector<float> r = sL.Read<float>(1), r2 = sL.Read<float>(2), rv = sL.Read<float>(3);
  for (unsigned j = 0; j < 16; ++j)
    EXPECT_EQ(r[j], 2.0f * in[j + 2]) << j;
  for (unsigned j = 0; j < 9; ++j)
    EXPECT_EQ(r2[j], j < 3 || j > 7 ? -1.0f : in[j - 3 + 2]) << j;
  for (unsigned i = 0; i < 8; ++i) {
    EXPECT_EQ(rv[2 * i], in[i] + 100.0f) << i;
    // The pointer offset counts bytes: 4 * i + 8 bytes is i + 2 floats.
    EXPECT_EQ(rv[2 * i + 1], in[i + 2]) << i;
  }
  EXPECT_TRUE(sL.GuardsIntact(1));
  EXPECT_TRUE(sL.GuardsIntact(2));
}

// Unpacking bytes into sixteen components (the listing, one instruction per
// four words, is in lit/QNWriter/gpu-intrinsics.ll).
TEST(GPUIntrinsics, UnpackOfFourWords) {
  auto psModule = WriteIR(R"(
declare <16 x float> @llvm.zsk.unpack_u.v16f32.v4i32(<4 x i32>, i32)
define spir_kernel void @k(<16 x float> addrspace(1)* %out, <4 x i32> %w) {
entry:
  %r = call <16 x float> @llvm.zsk.unpack_u.v16f32.v4i32(<4 x i32> %w, i32 8)
  store <16 x float> %r, <16 x float> addrspace(1)* %out
  ret void
}
)");
  ASSERT_TRUE(psModule);
  Launch sL;
  sL.Buffer(0, std::vector<float>(16, -1.0f));
  // Byte number j has the value j, counting from the low byte of the first word, so component j
  // must come out as j. The vector is passed by value and takes four argument words; the kernel
  // reads no work-item id, so no grid is set.
  sL.sDispatch.asArgWords[1] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
  sL.Run(Kernel());
  const std::vector<float> r = sL.Read<float>(0);
  for (unsigned j = 0; j < 16; ++j)
    EXPECT_EQ(r[j], float(j)) << j;
}

//===----------------------------------------------------------------------===//
// Fatal texts
//===----------------------------------------------------------------------===//

TEST(GPUIntrinsicsDeath, UnsupportedFormsAreFatal) {
  // Each row gives a declaration, the instructions for the kernel body and the text expected on
  // stderr. The instructions may first derive a narrower or float operand from %a, the kernel's
  // only parameter.
  const struct {
    const char *pszDecl, *pszCall, *pszText;
  } asRows[] = {
      {"declare i8* @llvm.stacksave()", "%r = call i8* @llvm.stacksave()",
       "Unimplemented intrinsic"},
      {"declare float @llvm.zsk.dot.v8f32(<8 x float>, <8 x float>)",
       "%r = call float @llvm.zsk.dot.v8f32(<8 x float> undef, <8 x float> undef)",
       "Invalid vector size for dot!"},
      {"declare <4 x float> @llvm.zsk.unpack_u.v4f32.i32(i32, i32)",
       "%r = call <4 x float> @llvm.zsk.unpack_u.v4f32.i32(i32 %a, i32 12)",
       "Bad unpack size argument"},
      {"declare i32 @llvm.zsk.pack_u.i32.v4f32(<4 x float>, i32)",
       "%r = call i32 @llvm.zsk.pack_u.i32.v4f32(<4 x float> undef, i32 4)", "Invalid format"},
      {"declare i16 @llvm.zsk.bfe_s.i16(i16, i16, i16)",
       "%t = trunc i32 %a to i16\n  %r = call i16 @llvm.zsk.bfe_s.i16(i16 %t, i16 1, i16 2)",
       "Unsupported Format for IBFE"},
      {"declare i16 @llvm.zsk.bfe_u.i16(i16, i16, i16)",
       "%t = trunc i32 %a to i16\n  %r = call i16 @llvm.zsk.bfe_u.i16(i16 %t, i16 1, i16 2)",
       "Unsupported Format for UBFE"},
      {"declare i8 @llvm.zsk.bfi.i8(i8, i8, i8, i8)",
       "%t = trunc i32 %a to i8\n  %r = call i8 @llvm.zsk.bfi.i8(i8 %t, i8 1, i8 2, i8 3)",
       "Unsupported Format for BFI"},
      {"declare i16 @llvm.ctlz.i16(i16, i1)",
       "%t = trunc i32 %a to i16\n  %r = call i16 @llvm.ctlz.i16(i16 %t, i1 false)",
       "Unsupported Format for CTLZ"},
      {"declare i16 @llvm.cttz.i16(i16, i1)",
       "%t = trunc i32 %a to i16\n  %r = call i16 @llvm.cttz.i16(i16 %t, i1 false)",
       "Unsupported Format for CTTZ"},
      {"declare i8 @llvm.zsk.ctlz_s.i8(i8)",
       "%t = trunc i32 %a to i8\n  %r = call i8 @llvm.zsk.ctlz_s.i8(i8 %t)",
       "Unsupported Format for CTLZS"},
      {"declare i8 @llvm.zsk.bitrev.i8(i8)",
       "%t = trunc i32 %a to i8\n  %r = call i8 @llvm.zsk.bitrev.i8(i8 %t)",
       "Unsupported Format for BITREV"},
      {"declare float @llvm.zsk.ftb.f32(float)",
       "%f = bitcast i32 %a to float\n  %r = call float @llvm.zsk.ftb.f32(float %f)",
       "Unsupported format"},
      {"declare float @llvm.zsk.rotate.f32(float, float)",
       "%f = bitcast i32 %a to float\n  %r = call float @llvm.zsk.rotate.f32(float %f, float %f)",
       "Unsupported format"},
      {"declare float @llvm.zsk.addl_s.f32(float, float)",
       "%f = bitcast i32 %a to float\n  %r = call float @llvm.zsk.addl_s.f32(float %f, float %f)",
       "Unhandled format"},
      {"declare float @llvm.zsk.mulh_u.f32(float, float)",
       "%f = bitcast i32 %a to float\n  %r = call float @llvm.zsk.mulh_u.f32(float %f, float %f)",
       "Invalid type for MulH"},
  };
  for (const auto &sRow : asRows) {
    const std::string s = std::string(sRow.pszDecl) +
                          "\ndefine spir_kernel void @k(i32 %a) {\nentry:\n  " + sRow.pszCall +
                          "\n  ret void\n}\n";
    // EXPECT_DEATH runs the statement in a child process, so a fatal error ends only the child and
    // the loop reaches the next row. The call is printed on failure because some rows expect the
    // same text.
    EXPECT_DEATH(WriteIR(s), sRow.pszText) << sRow.pszCall;
  }
}

} // namespace
