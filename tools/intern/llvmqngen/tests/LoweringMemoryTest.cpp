// Memory, conversions and vectors run in the simulator: narrow loads and
// stores that must leave their neighbours alone (guard bytes around every
// buffer), three-element vectors, bitcasts against the bytes in memory,
// private arrays indexed at run time, and the rounding of conversions.
#include "LoweringSupport.h"

#include <cmath>
#include <limits>

using namespace lowertest;

namespace {

// Runs kernels that load, convert and store data, and compares the buffers afterwards with values
// worked out on the host. The tests share one path: WriteCL or WriteIR must give a module, a
// Launch gets a buffer or scalar under each kernel argument's number and then a grid, Run executes
// Kernel(), and Read fetches the results. Output buffers start with a filler, so a store that is
// missing or goes astray shows up in the comparison. Where narrow or padded elements are written,
// GuardsIntact also checks the bytes around the buffer.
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
  // An odd count leaves the last chars and shorts in a partly used word, so a store of a whole
  // word there would run into the guard bytes.
  const unsigned n = 13;
  std::vector<int8_t> a(n);
  std::vector<uint16_t> c(n);
  for (unsigned i = 0; i < n; ++i) {
    a[i] = static_cast<int8_t>(i * 37 - 100);
    // The values pass 32767, so a wrong sign extension shows in the shift: the last one is 60043,
    // and 60043 >> 3 is 7505, while its bits stored as a short read -5493.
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
    // The sum is formed in int and then cut to a byte, as in the kernel: for i = 0, -100 * 3 is
    // -300, which is stored as -44.
    EXPECT_EQ(b[i], static_cast<int8_t>(a[i] * 3 + static_cast<int8_t>(i))) << i;
    EXPECT_EQ(d[i], static_cast<uint16_t>(c[i] ^ 0x8001)) << i;
    EXPECT_EQ(e[2 * i], static_cast<uint8_t>(a[i])) << i;
    EXPECT_EQ(e[2 * i + 1], static_cast<uint8_t>(a[i] + 1)) << i;
    EXPECT_EQ(f[4 * i], static_cast<int16_t>(c[i])) << i;
    EXPECT_EQ(f[4 * i + 1], -2) << i;
    EXPECT_EQ(f[4 * i + 2], static_cast<int16_t>(i)) << i;
    EXPECT_EQ(f[4 * i + 3], static_cast<int16_t>(c[i] >> 3)) << i;
  }
  // Arguments 1, 3 and 5, and then 4, are the buffers the kernel writes; 0 and 2 are only read.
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
  // The padding word holds 1e9, so a load or sum that takes in the fourth component gives a
  // plainly wrong result.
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
    // Elements are four floats apart on the host too. Element 0 is (1, 1.5, 2), so b gets z * 2 =
    // 4, x * 3 = 3 and y * 4 = 6, and c gets 4.5.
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
  // 0x81 and 0xF3 have their top bit set, so an extension with the sign would give 0xFFFFFF81 in
  // place of 0x81.
  const uint8_t acWord[4] = {0x81, 0x02, 0xF3, 0x7F};
  uint32_t uWord;
  // Copying the bytes gives the word as memory holds it, so the expected values do not depend on a
  // byte order written into a literal.
  std::memcpy(&uWord, acWord, 4);
  Launch sL;
  sL.Buffer(0, std::vector<uint32_t>{uWord});
  sL.Buffer(1, std::vector<uint32_t>(4, 0));
  // The kernel adds 1 to each char. 0xFF wraps to 0x00 and must not carry into its neighbour,
  // which becomes 0x11 and not 0x12.
  sL.Buffer(2, std::vector<uint8_t>{0xFF, 0x10, 0x7F, 0x00});
  sL.Buffer(3, std::vector<uint32_t>(2, 0));
  sL.Grid(1, {1}, {1});
  sL.Run(Kernel());
  EXPECT_EQ(sL.Read<uint32_t>(1), (std::vector<uint32_t>{0x81, 0x02, 0xF3, 0x7F}));
  std::vector<uint8_t> acPacked = sL.Read<uint8_t>(3);
  EXPECT_EQ(std::vector<uint8_t>(acPacked.begin(), acPacked.begin() + 4),
            (std::vector<uint8_t>{0x00, 0x11, 0x80, 0x01}));
  // The second word went from i32 through <2 x i16> and <4 x i8> back to i32, and must come out
  // unchanged.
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
  // n is the full length of t, so the loop sets all nine elements before sel, whose values run
  // from 0 to 8, picks among them.
  sL.Scalar(2, 9);
  sL.Grid(1, {n}, {1});
  sL.Run(Kernel());
  std::vector<int32_t> r = sL.Read<int32_t>(1);
  for (unsigned i = 0; i < n; ++i) {
    const int s = sel[i], h = sel[i] / 2;
    // The work-item number cancels only if both elements come from the item's own array. For i = 1
    // and sel 8, t[8] is 65 and t[4] is 17, which gives 48.
    EXPECT_EQ(r[i], (s * s + int(i)) - (h * h + int(i))) << i;
  }
}

// These two differ only in how they read the word: -1 becomes -1.0f here, but 4294967296.0f once
// it is taken as unsigned.
float HostSIToFP(int32_t x) { return static_cast<float>(x); }
float HostUIToFP(uint32_t x) { return static_cast<float>(x); }

// Integer to float rounds to nearest even (as sitofp and uitofp are
// defined); float to integer rounds toward zero, also under UnsafeFPMath.
TEST(LoweringMemory, ConversionsRound) {
  // Several values lie halfway between two floats: 16777217 goes down to 16777216 and 16777219
  // goes up to 16777220, the even neighbour each time. 0x7FFFFFC0 is halfway too and rounds up to
  // 2^31.
  const std::vector<int32_t> aInts = {16777217, 16777219, -16777219, 33554435,
                                      std::numeric_limits<int32_t>::max(),
                                      std::numeric_limits<int32_t>::min(), -1, 0,
                                      7, 0x7FFFFFC0, -0x7FFFFFC1};
  // 3.5 tells truncation, which gives 3, from rounding to nearest even, which gives 4. 2147483520
  // is the largest float below 2^31, and 4.0e9 fits only the unsigned result.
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
    // One index reads both inputs, so the shorter list is padded with zeros: there are 11 integers
    // and 10 floats.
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
      // A float outside the target's range has no defined conversion in IR or on the host, so such
      // results are not compared. 4.0e9 is checked only as unsigned and -2.5 only as signed.
      if (floats[i] > -2147483648.0f && floats[i] < 2147483648.0f) {
        EXPECT_EQ(fs[i], static_cast<int32_t>(floats[i])) << floats[i];
      }
      if (floats[i] >= 0.0f && floats[i] < 4294967296.0f) {
        EXPECT_EQ(fu[i], static_cast<uint32_t>(floats[i])) << floats[i];
      }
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
  // 3 and 2 make the comparison true and 12 makes it false. 2 is also a nonzero word with bit 0
  // clear, so its trunc to i1 must give 0.
  for (int32_t x : {3, 2, 12}) {
    Launch sL;
    sL.Buffer(0, std::vector<int32_t>{x});
    // 99 is none of the expected values, so a store that does not happen is noticed.
    sL.Buffer(1, std::vector<int32_t>(6, 99));
    sL.Grid(1, {1}, {1});
    sL.Run(Kernel());
    const bool c = x < 10;
    // The single bit of an i1 is its sign bit when read as signed, so true converts to 1.0 with
    // uitofp and to -1.0 with sitofp. For x = 3 the first four words are 1, -1, -1 and 1.
    EXPECT_EQ(sL.Read<int32_t>(1),
              (std::vector<int32_t>{c, -int(c), -int(c), x & 1,
                                    static_cast<int32_t>(Bits(c ? 1.0f : 0.0f)),
                                    static_cast<int32_t>(Bits(c ? -1.0f : 0.0f))}))
        << x;
  }
}

// Vector elements chosen at run time by a kernel argument (a constant
// register, copied into a temporary to index with).
TEST(LoweringMemory, VectorElementsAtRunTimeIndices) {
  auto psModule = WriteIR(R"(
define spir_kernel void @k(<4 x float> addrspace(1)* %io, i32 %i, i32 %j, float %f) {
  %v = load <4 x float>, <4 x float> addrspace(1)* %io
  %w = insertelement <4 x float> %v, float %f, i32 %i
  %e = extractelement <4 x float> %w, i32 %j
  %x = insertelement <4 x float> %w, float %e, i32 0
  store <4 x float> %x, <4 x float> addrspace(1)* %io
  ret void
}
)");
  ASSERT_TRUE(psModule);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      float v[4] = {1.0f, 2.0f, 3.0f, 4.0f};
      // The host follows the kernel's order: insert at i, then copy element j to 0. The copy must
      // see the insertion, so i = 2 and j = 2 give {9.5, 2, 9.5, 4}.
      v[i] = 9.5f;
      v[0] = v[j];
      Launch sL;
      // The kernel overwrites this buffer, so each pair of indices starts from a fresh launch.
      sL.Buffer(0, std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f});
      sL.Scalar(1, i);
      sL.Scalar(2, j);
      sL.Scalar(3, 9.5f);
      sL.Grid(1, {1}, {1});
      sL.Run(Kernel());
      EXPECT_EQ(sL.Read<float>(0), std::vector<float>(v, v + 4)) << i << " " << j;
    }
}

// Local arrays live in the work-group's coefficient registers: scalars one
// per component, float4 and float3 elements four apart (also when read
// through a float pointer); the array's pointer is an immediate that
// indexing copies into a temporary first.
TEST(LoweringMemory, LocalArrays) {
  auto psModule = WriteIR(R"(
@s = internal addrspace(3) global [8 x i32] undef
@v = internal addrspace(3) global [4 x <4 x float>] undef
@t = internal addrspace(3) global [4 x <3 x float>] undef
declare i32 @llvm.zsk.get_local_id(i32)
define spir_kernel void @k(i32 addrspace(1)* %out, <4 x float> addrspace(1)* %vout,
                           <3 x float> addrspace(1)* %tout) {
  %l = call i32 @llvm.zsk.get_local_id(i32 0)
  %pt = getelementptr [4 x <3 x float>], [4 x <3 x float>] addrspace(3)* @t, i32 0, i32 %l
  %lf = uitofp i32 %l to float
  %t3 = insertelement <3 x float> <float 7.0, float 8.0, float 9.0>, float %lf, i32 1
  store <3 x float> %t3, <3 x float> addrspace(3)* %pt
  %t3r = load <3 x float>, <3 x float> addrspace(3)* %pt
  %pf = bitcast <3 x float> addrspace(3)* %pt to float addrspace(3)*
  %pfy = getelementptr float, float addrspace(3)* %pf, i32 1
  %ty = load float, float addrspace(3)* %pfy
  %t3w = insertelement <3 x float> %t3r, float %ty, i32 2
  %pto = getelementptr <3 x float>, <3 x float> addrspace(1)* %tout, i32 %l
  store <3 x float> %t3w, <3 x float> addrspace(1)* %pto
  %p = getelementptr [8 x i32], [8 x i32] addrspace(3)* @s, i32 0, i32 %l
  %m = mul i32 %l, 10
  store i32 %m, i32 addrspace(3)* %p
  %q = getelementptr [4 x <4 x float>], [4 x <4 x float>] addrspace(3)* @v, i32 0, i32 %l
  %f = sitofp i32 %l to float
  %vec = insertelement <4 x float> <float 0.5, float 1.5, float 2.5, float 3.5>, float %f, i32 3
  store <4 x float> %vec, <4 x float> addrspace(3)* %q
  %r = load i32, i32 addrspace(3)* %p
  %o = getelementptr i32, i32 addrspace(1)* %out, i32 %l
  store i32 %r, i32 addrspace(1)* %o
  %e = getelementptr [4 x <4 x float>], [4 x <4 x float>] addrspace(3)* @v, i32 0, i32 %l, i32 2
  %g = load float, float addrspace(3)* %e
  %w = load <4 x float>, <4 x float> addrspace(3)* %q
  %w2 = insertelement <4 x float> %w, float %g, i32 0
  %vo = getelementptr <4 x float>, <4 x float> addrspace(1)* %vout, i32 %l
  store <4 x float> %w2, <4 x float> addrspace(1)* %vo
  ret void
}
)");
  ASSERT_TRUE(psModule);
  Launch sL;
  sL.Buffer(0, std::vector<int32_t>(4, -1));
  sL.Buffer(1, std::vector<float>(16, -1.0f));
  sL.Buffer(2, std::vector<float>(16, -1.0f));
  // All four work-items form one group and so share the local arrays. Each touches only the
  // elements at its own local id, so they need no barrier.
  sL.Grid(1, {4}, {4});
  sL.Run(Kernel());
  EXPECT_EQ(sL.Read<int32_t>(0), (std::vector<int32_t>{0, 10, 20, 30}));
  std::vector<float> v = sL.Read<float>(1);
  // The kernel stores (0.5, 1.5, 2.5, l), reads element 2 back through a scalar pointer and puts
  // it in place 0, hence 2.5 twice.
  for (unsigned l = 0; l < 4; ++l)
    EXPECT_EQ(std::vector<float>(v.begin() + 4 * l, v.begin() + 4 * l + 4),
              (std::vector<float>{2.5f, 1.5f, 2.5f, float(l)}))
        << l;
  std::vector<float> t = sL.Read<float>(2);
  // (7, l, 9) was stored, then y was read again through a float pointer and written over z. A 9 in
  // the last place would mean that this second read went missing. The fourth float is padding and
  // is not compared.
  for (unsigned l = 0; l < 4; ++l)
    EXPECT_EQ(std::vector<float>(t.begin() + 4 * l, t.begin() + 4 * l + 3),
              (std::vector<float>{7.0f, float(l), float(l)}))
        << l;
}

// A structure loaded from memory takes each field from where memory holds
// it, after the padding of its alignment.
TEST(LoweringMemory, StructureLoadsFollowTheLayout) {
  auto psModule = WriteIR(R"(
%S = type { i8, <4 x float>, i16, i8, i32 }
define spir_kernel void @k(%S addrspace(1)* %in, float addrspace(1)* %out) {
  %s = load %S, %S addrspace(1)* %in
  %c = extractvalue %S %s, 0
  %v = extractvalue %S %s, 1
  %h = extractvalue %S %s, 2
  %b = extractvalue %S %s, 3
  %i = extractvalue %S %s, 4
  %cf = sitofp i8 %c to float
  store float %cf, float addrspace(1)* %out
  %p1 = getelementptr float, float addrspace(1)* %out, i32 1
  %p = bitcast float addrspace(1)* %p1 to <4 x float> addrspace(1)*
  store <4 x float> %v, <4 x float> addrspace(1)* %p
  %hf = uitofp i16 %h to float
  %p5 = getelementptr float, float addrspace(1)* %out, i32 5
  store float %hf, float addrspace(1)* %p5
  %bf = sitofp i8 %b to float
  %p6 = getelementptr float, float addrspace(1)* %out, i32 6
  store float %bf, float addrspace(1)* %p6
  %if = sitofp i32 %i to float
  %p7 = getelementptr float, float addrspace(1)* %out, i32 7
  store float %if, float addrspace(1)* %p7
  ret void
}
)");
  ASSERT_TRUE(psModule);
  // The layout: char at 0, float4 at 16, short at 32, char at 34, int at 36.
  std::vector<uint8_t> acIn(48, 0xEE);
  // Bytes that no field covers keep the filler 0xEE, so a field read from a wrong offset picks up
  // a value that does not match.
  acIn[0] = static_cast<uint8_t>(-5);
  const float afV[4] = {1.25f, -2.0f, 3e10f, 0.5f};
  std::memcpy(&acIn[16], afV, 16);
  // Above 32767 on purpose: the kernel converts this field as unsigned, and a signed reading would
  // give -5536.
  const uint16_t uH = 60000;
  std::memcpy(&acIn[32], &uH, 2);
  acIn[34] = 100;
  // Small enough for a float to hold exactly, as are the other integer fields, so the comparison
  // below can ask for equality.
  const int32_t iI = -123456;
  std::memcpy(&acIn[36], &iI, 4);
  Launch sL;
  sL.Buffer(0, acIn);
  sL.Buffer(1, std::vector<float>(8, 0.0f));
  sL.Grid(1, {1}, {1});
  sL.Run(Kernel());
  EXPECT_EQ(sL.Read<float>(1), (std::vector<float>{-5.0f, 1.25f, -2.0f, 3e10f, 0.5f,
                                                   60000.0f, 100.0f, -123456.0f}));
}

// Constant data indexed at run time lives in a constant range: a table in
// the constant address space, and a constant vector read with a run-time
// element number.
TEST(LoweringMemory, ConstantRanges) {
  auto psModule = WriteIR(R"(
@tab = internal addrspace(2) constant [5 x i32] [i32 10, i32 20, i32 30, i32 40, i32 50]
declare i32 @llvm.zsk.get_global_id(i32)
define spir_kernel void @k(i32 addrspace(1)* %in, i32 addrspace(1)* %out) {
  %i = call i32 @llvm.zsk.get_global_id(i32 0)
  %pi = getelementptr i32, i32 addrspace(1)* %in, i32 %i
  %x = load i32, i32 addrspace(1)* %pi
  %p = getelementptr [5 x i32], [5 x i32] addrspace(2)* @tab, i32 0, i32 %x
  %v = load i32, i32 addrspace(2)* %p
  %j = and i32 %x, 3
  %e = extractelement <4 x i32> <i32 7, i32 8, i32 9, i32 6>, i32 %j
  %s = mul i32 %e, 1000
  %r = add i32 %v, %s
  %po = getelementptr i32, i32 addrspace(1)* %out, i32 %i
  store i32 %r, i32 addrspace(1)* %po
  ret void
}
)");
  ASSERT_TRUE(psModule);
  // Each value must be a valid index into the five-element table. 4 matters most, since the vector
  // index x & 3 then becomes 0 and differs from the table index.
  const std::vector<int32_t> aIn = {0, 4, 2, 1, 3, 2};
  Launch sL;
  sL.Buffer(0, aIn);
  sL.Buffer(1, std::vector<int32_t>(aIn.size(), 0));
  sL.Grid(1, {static_cast<uint32_t>(aIn.size())}, {1});
  sL.Run(Kernel());
  // Host copies of the constants in the IR text, to be changed along with them. The factor 1000
  // keeps the two lookups apart in one number: x = 4 gives 50 + 7000 = 7050.
  const int32_t aiTab[5] = {10, 20, 30, 40, 50}, aiVec[4] = {7, 8, 9, 6};
  std::vector<int32_t> r = sL.Read<int32_t>(1);
  for (size_t i = 0; i < aIn.size(); ++i)
    EXPECT_EQ(r[i], aiTab[aIn[i]] + 1000 * aiVec[aIn[i] & 3]) << aIn[i];
}

// Narrow vectors of several words: each word holds its elements from the
// lowest address up.
TEST(LoweringMemory, WideNarrowVectors) {
  auto psModule = WriteCL(R"(
kernel void k(global const short8 *a, global short8 *b, global const uchar16 *c,
              global uchar16 *d) {
  uint i = get_global_id(0);
  b[i] = a[i] + (short8)(1, 2, 3, 4, 5, 6, 7, -32768);
  d[i] = c[i].s0123456789abcdef * (uchar)3;
}
)");
  ASSERT_TRUE(psModule);
  const unsigned n = 3;
  std::vector<int16_t> a(8 * n);
  std::vector<uint8_t> c(16 * n);
  // The index is unsigned, so the sum wraps and the cast keeps its low 16 bits; the values cover
  // both signs.
  for (unsigned i = 0; i < a.size(); ++i)
    a[i] = static_cast<int16_t>(i * 4099 - 30000);
  for (unsigned i = 0; i < c.size(); ++i)
    c[i] = static_cast<uint8_t>(i * 37 + 11);
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, std::vector<int16_t>(8 * n, 0));
  sL.Buffer(2, c);
  sL.Buffer(3, std::vector<uint8_t>(16 * n, 0));
  sL.Grid(1, {n}, {1});
  sL.Run(Kernel());
  // Must match the vector in the kernel. Adding -32768 in the last lane overflows there for
  // negative values: a[7] is -1307 and becomes 31461, and nothing may spill into another lane.
  const int16_t aiAdd[8] = {1, 2, 3, 4, 5, 6, 7, -32768};
  std::vector<int16_t> b = sL.Read<int16_t>(1);
  std::vector<uint8_t> d = sL.Read<uint8_t>(3);
  for (unsigned i = 0; i < a.size(); ++i)
    EXPECT_EQ(b[i], static_cast<int16_t>(a[i] + aiAdd[i % 8])) << i;
  // Most products pass 255 and must wrap within their own byte: c[6] is 233, and 699 is stored as
  // 187, with no carry into c[7].
  for (unsigned i = 0; i < c.size(); ++i)
    EXPECT_EQ(d[i], static_cast<uint8_t>(c[i] * 3)) << i;
  EXPECT_TRUE(sL.GuardsIntact(1));
  EXPECT_TRUE(sL.GuardsIntact(3));
}

} // namespace
