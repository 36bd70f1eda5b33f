// Memory, conversions and vectors run in the simulator: narrow loads and
// stores that must leave their neighbours alone (guard bytes around every
// buffer), three-element vectors, bitcasts against the bytes in memory,
// private arrays indexed at run time, and the rounding of conversions.
#include "LoweringSupport.h"

#include <cmath>
#include <limits>

using namespace lowertest;

namespace {

TEST(LoweringMemory, CharAndShortElements) {
  auto psModule = WriteCL(R"(
kernel void k(global const char *a, global char *b, global const ushort *c,
              global ushort *d, global uchar2 *e, global short4 *f) {
  uint i = get_global_id(0);
  b[i] = a[i] * 3 + (char)i;
  d[i] = c[i] ^ 0x8001;
  e[i] = (uchar2)(a[i], a[i] + 1);
  f[i] = (short4)(c[i], -2, i, c[i] >> 3);
}
)");
  ASSERT_TRUE(psModule);
  const unsigned n = 13;
  std::vector<int8_t> a(n);
  std::vector<uint16_t> c(n);
  for (unsigned i = 0; i < n; ++i) {
    a[i] = static_cast<int8_t>(i * 37 - 100);
    c[i] = static_cast<uint16_t>(i * 5003 + 7);
  }
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, std::vector<int8_t>(n, 0x11));
  sL.Buffer(2, c);
  sL.Buffer(3, std::vector<uint16_t>(n, 0x2222));
  sL.Buffer(4, std::vector<uint8_t>(2 * n, 0x33));
  sL.Buffer(5, std::vector<int16_t>(4 * n, 0x4444));
  sL.Grid(1, {n}, {1});
  sL.Run(Kernel());
  std::vector<int8_t> b = sL.Read<int8_t>(1);
  std::vector<uint16_t> d = sL.Read<uint16_t>(3);
  std::vector<uint8_t> e = sL.Read<uint8_t>(4);
  std::vector<int16_t> f = sL.Read<int16_t>(5);
  for (unsigned i = 0; i < n; ++i) {
    EXPECT_EQ(b[i], static_cast<int8_t>(a[i] * 3 + static_cast<int8_t>(i))) << i;
    EXPECT_EQ(d[i], static_cast<uint16_t>(c[i] ^ 0x8001)) << i;
    EXPECT_EQ(e[2 * i], static_cast<uint8_t>(a[i])) << i;
    EXPECT_EQ(e[2 * i + 1], static_cast<uint8_t>(a[i] + 1)) << i;
    EXPECT_EQ(f[4 * i], static_cast<int16_t>(c[i])) << i;
    EXPECT_EQ(f[4 * i + 1], -2) << i;
    EXPECT_EQ(f[4 * i + 2], static_cast<int16_t>(i)) << i;
    EXPECT_EQ(f[4 * i + 3], static_cast<int16_t>(c[i] >> 3)) << i;
  }
  for (unsigned uArg = 1; uArg <= 5; uArg += 2)
    EXPECT_TRUE(sL.GuardsIntact(uArg)) << uArg;
  EXPECT_TRUE(sL.GuardsIntact(4));
}

// float3 elements are 16 bytes apart; the stores write x, y and z and may
// write the padding word, never the next element.
TEST(LoweringMemory, Float3Elements) {
  auto psModule = WriteCL(R"(
kernel void k(global const float3 *a, global float3 *b, global float *c) {
  uint i = get_global_id(0);
  float3 v = a[i];
  b[i] = v.zxy * (float3)(2.0f, 3.0f, 4.0f);
  c[i] = v.x + v.y + v.z;
}
)");
  ASSERT_TRUE(psModule);
  const unsigned n = 5;
  std::vector<float> a(4 * n), b(4 * n, -7.0f);
  for (unsigned i = 0; i < 4 * n; ++i)
    a[i] = i % 4 == 3 ? 1e9f : 0.5f * i + 1.0f;
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, b);
  sL.Buffer(2, std::vector<float>(n, 0.0f));
  sL.Grid(1, {n}, {1});
  sL.Run(Kernel());
  std::vector<float> rb = sL.Read<float>(1), rc = sL.Read<float>(2);
  for (unsigned i = 0; i < n; ++i) {
    const float *v = &a[4 * i];
    EXPECT_EQ(rb[4 * i + 0], v[2] * 2.0f) << i;
    EXPECT_EQ(rb[4 * i + 1], v[0] * 3.0f) << i;
    EXPECT_EQ(rb[4 * i + 2], v[1] * 4.0f) << i;
    EXPECT_EQ(rc[i], v[0] + v[1] + v[2]) << i;
  }
  EXPECT_TRUE(sL.GuardsIntact(1));
  EXPECT_TRUE(sL.GuardsIntact(2));
}

// A word read as four chars and four chars stored as a word agree with the
// bytes in memory: element 0 is the byte at the lowest address.
TEST(LoweringMemory, BitcastCharsAndWords) {
  auto psModule = WriteIR(R"(
define spir_kernel void @k(i32 addrspace(1)* %words, i32 addrspace(1)* %elems,
                           <4 x i8> addrspace(1)* %chars, i32 addrspace(1)* %packed) {
  %w = load i32, i32 addrspace(1)* %words
  %v = bitcast i32 %w to <4 x i8>
  %e0 = extractelement <4 x i8> %v, i32 0
  %e1 = extractelement <4 x i8> %v, i32 1
  %e2 = extractelement <4 x i8> %v, i32 2
  %e3 = extractelement <4 x i8> %v, i32 3
  %z0 = zext i8 %e0 to i32
  %z1 = zext i8 %e1 to i32
  %z2 = zext i8 %e2 to i32
  %z3 = zext i8 %e3 to i32
  store i32 %z0, i32 addrspace(1)* %elems
  %q1 = getelementptr i32, i32 addrspace(1)* %elems, i32 1
  store i32 %z1, i32 addrspace(1)* %q1
  %q2 = getelementptr i32, i32 addrspace(1)* %elems, i32 2
  store i32 %z2, i32 addrspace(1)* %q2
  %q3 = getelementptr i32, i32 addrspace(1)* %elems, i32 3
  store i32 %z3, i32 addrspace(1)* %q3
  %c = load <4 x i8>, <4 x i8> addrspace(1)* %chars
  %s = add <4 x i8> %c, <i8 1, i8 1, i8 1, i8 1>
  %p = bitcast <4 x i8> %s to i32
  store i32 %p, i32 addrspace(1)* %packed
  %h = bitcast i32 %w to <2 x i16>
  %hv = bitcast <2 x i16> %h to <4 x i8>
  %hp = bitcast <4 x i8> %hv to i32
  %r1 = getelementptr i32, i32 addrspace(1)* %packed, i32 1
  store i32 %hp, i32 addrspace(1)* %r1
  ret void
}
)");
  ASSERT_TRUE(psModule);
  const uint8_t acWord[4] = {0x81, 0x02, 0xF3, 0x7F};
  uint32_t uWord;
  std::memcpy(&uWord, acWord, 4);
  Launch sL;
  sL.Buffer(0, std::vector<uint32_t>{uWord});
  sL.Buffer(1, std::vector<uint32_t>(4, 0));
  sL.Buffer(2, std::vector<uint8_t>{0xFF, 0x10, 0x7F, 0x00});
  sL.Buffer(3, std::vector<uint32_t>(2, 0));
  sL.Grid(1, {1}, {1});
  sL.Run(Kernel());
  EXPECT_EQ(sL.Read<uint32_t>(1), (std::vector<uint32_t>{0x81, 0x02, 0xF3, 0x7F}));
  std::vector<uint8_t> acPacked = sL.Read<uint8_t>(3);
  EXPECT_EQ(std::vector<uint8_t>(acPacked.begin(), acPacked.begin() + 4),
            (std::vector<uint8_t>{0x00, 0x11, 0x80, 0x01}));
  EXPECT_EQ(sL.Read<uint32_t>(3)[1], uWord);
}

// The private array is written and read with indices known only at run
// time; the stack pointer places it.
TEST(LoweringMemory, PrivateArrayDynamicIndex) {
  auto psModule = WriteCL(R"(
kernel void k(global const int *sel, global int *out, int n) {
  uint i = get_global_id(0);
  int t[9];
  for (int j = 0; j < n; ++j)
    t[j] = j * j + (int)i;
  out[i] = t[sel[i]] - t[sel[i] / 2];
}
)");
  ASSERT_TRUE(psModule);
  EXPECT_GT(Count(Kernel(), QNOP_MOV), 0u);
  const unsigned n = 7;
  std::vector<int32_t> sel = {0, 8, 3, 5, 1, 7, 2};
  Launch sL;
  sL.Buffer(0, sel);
  sL.Buffer(1, std::vector<int32_t>(n, 0));
  sL.Scalar(2, 9);
  sL.Grid(1, {n}, {1});
  sL.Run(Kernel());
  std::vector<int32_t> r = sL.Read<int32_t>(1);
  for (unsigned i = 0; i < n; ++i) {
    const int s = sel[i], h = sel[i] / 2;
    EXPECT_EQ(r[i], (s * s + int(i)) - (h * h + int(i))) << i;
  }
}

float HostSIToFP(int32_t x) { return static_cast<float>(x); }
float HostUIToFP(uint32_t x) { return static_cast<float>(x); }

// Integer to float rounds to nearest even (as sitofp and uitofp are
// defined); float to integer rounds toward zero, also under UnsafeFPMath.
TEST(LoweringMemory, ConversionsRound) {
  const std::vector<int32_t> aInts = {16777217, 16777219, -16777219, 33554435,
                                      std::numeric_limits<int32_t>::max(),
                                      std::numeric_limits<int32_t>::min(), -1, 0,
                                      7, 0x7FFFFFC0, -0x7FFFFFC1};
  const std::vector<float> aFloats = {2.5f, 3.5f, -2.5f, 0.99f, 1e9f, 4.0e9f,
                                      -0.7f, 2147483520.0f, 0.0f, 123.75f};
  for (bool bUnsafe : {false, true}) {
    SCOPED_TRACE(bUnsafe ? "UnsafeFPMath" : "default");
    Options sOpt;
    sOpt.bUnsafeMath = bUnsafe;
    auto psModule = WriteIR(R"(
declare i32 @llvm.zsk.get_global_id(i32)
define spir_kernel void @k(i32 addrspace(1)* %ints, float addrspace(1)* %floats,
                           float addrspace(1)* %sf, float addrspace(1)* %uf,
                           i32 addrspace(1)* %fs, i32 addrspace(1)* %fu) {
  %i = call i32 @llvm.zsk.get_global_id(i32 0)
  %pi = getelementptr i32, i32 addrspace(1)* %ints, i32 %i
  %x = load i32, i32 addrspace(1)* %pi
  %pf = getelementptr float, float addrspace(1)* %floats, i32 %i
  %f = load float, float addrspace(1)* %pf
  %a = sitofp i32 %x to float
  %b = uitofp i32 %x to float
  %c = fptosi float %f to i32
  %d = fptoui float %f to i32
  %p1 = getelementptr float, float addrspace(1)* %sf, i32 %i
  store float %a, float addrspace(1)* %p1
  %p2 = getelementptr float, float addrspace(1)* %uf, i32 %i
  store float %b, float addrspace(1)* %p2
  %p3 = getelementptr i32, i32 addrspace(1)* %fs, i32 %i
  store i32 %c, i32 addrspace(1)* %p3
  %p4 = getelementptr i32, i32 addrspace(1)* %fu, i32 %i
  store i32 %d, i32 addrspace(1)* %p4
  ret void
}
)",
                            sOpt);
    ASSERT_TRUE(psModule);
    const size_t n = std::max(aInts.size(), aFloats.size());
    std::vector<int32_t> ints(aInts);
    std::vector<float> floats(aFloats);
    ints.resize(n, 0);
    floats.resize(n, 0.0f);
    Launch sL;
    sL.Buffer(0, ints);
    sL.Buffer(1, floats);
    for (unsigned uArg = 2; uArg < 6; ++uArg)
      sL.Buffer(uArg, std::vector<uint32_t>(n, 0));
    sL.Grid(1, {static_cast<uint32_t>(n)}, {1});
    sL.Run(Kernel());
    std::vector<float> sf = sL.Read<float>(2), uf = sL.Read<float>(3);
    std::vector<int32_t> fs = sL.Read<int32_t>(4);
    std::vector<uint32_t> fu = sL.Read<uint32_t>(5);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(sf[i], HostSIToFP(ints[i])) << ints[i];
      EXPECT_EQ(uf[i], HostUIToFP(static_cast<uint32_t>(ints[i]))) << ints[i];
      if (floats[i] > -2147483648.0f && floats[i] < 2147483648.0f)
        EXPECT_EQ(fs[i], static_cast<int32_t>(floats[i])) << floats[i];
      if (floats[i] >= 0.0f && floats[i] < 4294967296.0f)
        EXPECT_EQ(fu[i], static_cast<uint32_t>(floats[i])) << floats[i];
    }
  }
}

// zext and sext of booleans give 1 and -1 whatever form the comparison's
// register holds; trunc to i1 keeps bit 0 only.
TEST(LoweringMemory, BooleanExtensions) {
  auto psModule = WriteIR(R"(
define spir_kernel void @k(i32 addrspace(1)* %in, i32 addrspace(1)* %out) {
  %x = load i32, i32 addrspace(1)* %in
  %c = icmp slt i32 %x, 10
  %z = zext i1 %c to i32
  %s = sext i1 %c to i32
  %s8 = sext i1 %c to i8
  %s8w = sext i8 %s8 to i32
  %t = trunc i32 %x to i1
  %tz = zext i1 %t to i32
  %tf = uitofp i1 %c to float
  %tfs = sitofp i1 %c to float
  %tfb = bitcast float %tf to i32
  %tfsb = bitcast float %tfs to i32
  store i32 %z, i32 addrspace(1)* %out
  %p1 = getelementptr i32, i32 addrspace(1)* %out, i32 1
  store i32 %s, i32 addrspace(1)* %p1
  %p2 = getelementptr i32, i32 addrspace(1)* %out, i32 2
  store i32 %s8w, i32 addrspace(1)* %p2
  %p3 = getelementptr i32, i32 addrspace(1)* %out, i32 3
  store i32 %tz, i32 addrspace(1)* %p3
  %p4 = getelementptr i32, i32 addrspace(1)* %out, i32 4
  store i32 %tfb, i32 addrspace(1)* %p4
  %p5 = getelementptr i32, i32 addrspace(1)* %out, i32 5
  store i32 %tfsb, i32 addrspace(1)* %p5
  ret void
}
)");
  ASSERT_TRUE(psModule);
  for (int32_t x : {3, 2, 12}) {
    Launch sL;
    sL.Buffer(0, std::vector<int32_t>{x});
    sL.Buffer(1, std::vector<int32_t>(6, 99));
    sL.Grid(1, {1}, {1});
    sL.Run(Kernel());
    const bool c = x < 10;
    EXPECT_EQ(sL.Read<int32_t>(1),
              (std::vector<int32_t>{c, -int(c), -int(c), x & 1,
                                    static_cast<int32_t>(Bits(c ? 1.0f : 0.0f)),
                                    static_cast<int32_t>(Bits(c ? -1.0f : 0.0f))}))
        << x;
  }
}

} // namespace
