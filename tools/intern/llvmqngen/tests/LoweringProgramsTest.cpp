// Small OpenCL C programs through the host's front end, LLVM's optimiser,
// the writer and the simulator, against the same computation on the host.
#include "LoweringSupport.h"

#include <cmath>

using namespace lowertest;

namespace {

// Each test compiles one kernel k with WriteCL, binds its arguments by index on a Launch, sets the
// grid, runs Kernel() and compares the output buffer with the same formula evaluated in C++.
// WriteCL has to come before Kernel(), which returns the record of the last compile, and the
// arguments and the grid have to be set before Run. Expected values use the same integer widths
// and wrap-around as the kernel. Apart from the loop test, the grids have kItems work-items, so
// kItems must stay divisible by the local sizes 1, 2 and 4.
const unsigned kItems = 16;

// Each element is computed from its index and cast back to T, so narrow and unsigned types wrap:
// Ramp<uint8_t>(200, 7, 64) gives 200, 207 and so on to 249, then 0. Signed 32-bit ramps must stay
// in range.
template <typename T> std::vector<T> Ramp(T first, T step, unsigned n = kItems) {
  std::vector<T> a;
  for (unsigned i = 0; i < n; ++i)
    a.push_back(static_cast<T>(first + step * static_cast<T>(i)));
  return a;
}

TEST(LoweringPrograms, LoopWithBranches) {
  auto psModule = WriteCL(R"(
kernel void k(global int *o, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) {
    if (i & 1)
      s += i * 3;
    else
      s ^= i;
  }
  o[get_global_id(0)] = s + (int)get_global_id(0);
}
)");
  ASSERT_TRUE(psModule);
  // 0 skips the loop, 1 takes only the even arm once, and both leave s at 0. With 11 the arms
  // alternate and s ends at 89, so the four items must return 89 to 92.
  for (int n : {0, 1, 11}) {
    int s = 0;
    for (int i = 0; i < n; ++i)
      s = (i & 1) ? s + i * 3 : s ^ i;
    Launch sL;
    sL.Buffer(0, std::vector<int32_t>(4, 0));
    sL.Scalar(1, n);
    sL.Grid(1, {4}, {2});
    sL.Run(Kernel());
    EXPECT_EQ(sL.Read<int32_t>(0), (std::vector<int32_t>{s, s + 1, s + 2, s + 3})) << n;
  }
}

TEST(LoweringPrograms, NestedConditionals) {
  auto psModule = WriteCL(R"(
kernel void k(global int *o, global const int *in) {
  uint i = get_global_id(0);
  int x = in[i];
  o[i] = x > 5 ? x * 2 : (x < -5 ? -x : 7);
}
)");
  ASSERT_TRUE(psModule);
  // The ramp -9, -7, ..., 21 hits both limits exactly: -5 and 5 must give 7, while -7 gives 7 by
  // negation and 7 gives 14.
  const std::vector<int32_t> aIn = Ramp<int32_t>(-9, 2);
  Launch sL;
  sL.Buffer(0, std::vector<int32_t>(kItems, 0));
  sL.Buffer(1, aIn);
  sL.Grid(1, {kItems}, {4});
  sL.Run(Kernel());
  std::vector<int32_t> r = sL.Read<int32_t>(0);
  for (unsigned i = 0; i < kItems; ++i) {
    const int x = aIn[i];
    EXPECT_EQ(r[i], x > 5 ? x * 2 : (x < -5 ? -x : 7)) << x;
  }
}

TEST(LoweringPrograms, UnsignedArithmetic) {
  auto psModule = WriteCL(R"(
kernel void k(global uint *o, global const uint *in) {
  uint i = get_global_id(0);
  uint x = in[i];
  o[i] = (x << 3) | (x >> 29) ^ (x / 7u) + (x % 13u);
}
)");
  ASSERT_TRUE(psModule);
  // Only the first value, 0xFFFFFF00, has any of its top three bits set, so it alone makes x >> 29
  // nonzero (7). The second wraps to 0x01234467.
  const std::vector<uint32_t> aIn = Ramp<uint32_t>(0xFFFFFF00u, 0x1234567u);
  Launch sL;
  sL.Buffer(0, std::vector<uint32_t>(kItems, 0));
  sL.Buffer(1, aIn);
  sL.Grid(1, {kItems}, {1});
  sL.Run(Kernel());
  std::vector<uint32_t> r = sL.Read<uint32_t>(0);
  for (unsigned i = 0; i < kItems; ++i) {
    const uint32_t x = aIn[i];
    // The parentheses spell out how the kernel's expression parses: + binds tighter than ^, and ^
    // tighter than |.
    EXPECT_EQ(r[i], (x << 3) | ((x >> 29) ^ ((x / 7u) + (x % 13u)))) << x;
  }
}

TEST(LoweringPrograms, ShortArithmetic) {
  auto psModule = WriteCL(R"(
kernel void k(global short *o, global const short *in) {
  uint i = get_global_id(0);
  short x = in[i];
  o[i] = (short)(x >> 2) + (short)(x / 4) + (short)((ushort)x >> 3);
}
)");
  ASSERT_TRUE(psModule);
  const std::vector<int16_t> aIn = Ramp<int16_t>(-32768, 4321);
  Launch sL;
  sL.Buffer(0, std::vector<int16_t>(kItems, 0));
  sL.Buffer(1, aIn);
  sL.Grid(1, {kItems}, {1});
  sL.Run(Kernel());
  std::vector<int16_t> r = sL.Read<int16_t>(0);
  for (unsigned i = 0; i < kItems; ++i) {
    const int16_t x = aIn[i];
    // The three terms need different treatment of the sign. For x = -28447 the arithmetic shift
    // rounds down to -7112, the division rounds toward zero to -7111, and the unsigned shift of
    // 37089 gives 4636, in total -9587.
    const int iSum = int16_t(x >> 2) + int16_t(x / 4) + int16_t(uint16_t(x) >> 3);
    EXPECT_EQ(r[i], static_cast<int16_t>(iSum)) << x;
  }
  // A 32-bit store for the last short would cover bytes 30 to 33 of a 32-byte buffer and so change
  // the guard behind it.
  EXPECT_TRUE(sL.GuardsIntact(0));
}

TEST(LoweringPrograms, CharVectorSwizzle) {
  auto psModule = WriteCL(R"(
kernel void k(global uchar4 *o, global const uchar4 *in) {
  uint i = get_global_id(0);
  uchar4 v = in[i];
  o[i] = (uchar4)(v.w, v.z, v.y, v.x) + (uchar)1;
}
)");
  ASSERT_TRUE(psModule);
  const std::vector<uint8_t> aIn = Ramp<uint8_t>(200, 7, 4 * kItems);
  Launch sL;
  sL.Buffer(0, std::vector<uint8_t>(4 * kItems, 0));
  sL.Buffer(1, aIn);
  sL.Grid(1, {kItems}, {1});
  sL.Run(Kernel());
  std::vector<uint8_t> r = sL.Read<uint8_t>(0);
  // The index mirrors the position within each group of four: i = 5 reads element 4 + 3 - 1 = 6,
  // which is 242, and expects 243.
  for (unsigned i = 0; i < 4 * kItems; ++i)
    EXPECT_EQ(r[i], static_cast<uint8_t>(aIn[(i & ~3u) + 3 - (i & 3)] + 1)) << i;
}

TEST(LoweringPrograms, PrivateTable) {
  auto psModule = WriteCL(R"(
kernel void k(global int *o, global const int *in, int n) {
  uint i = get_global_id(0);
  int a[16];
  for (int j = 0; j < 16; ++j)
    a[j] = in[j] * (int)i;
  int s = 0;
  for (int j = 0; j < n; ++j)
    s += a[(j * 7) & 15];
  o[i] = s;
}
)");
  ASSERT_TRUE(psModule);
  // Every work-item reads in[0] to in[15] to fill its table, whatever its own ID, so the input
  // needs at least 16 elements.
  const std::vector<int32_t> aIn = Ramp<int32_t>(-20, 3);
  Launch sL;
  sL.Buffer(0, std::vector<int32_t>(kItems, 0));
  sL.Buffer(1, aIn);
  // 21 is more than the table length, so the masked index wraps. Steps 0 to 15 visit each slot
  // once, as 7 is odd, and steps 16 to 20 revisit slots 0, 7, 14, 5 and 12. The sum is 54 * i.
  sL.Scalar(2, 21);
  sL.Grid(1, {kItems}, {4});
  sL.Run(Kernel());
  std::vector<int32_t> r = sL.Read<int32_t>(0);
  for (unsigned i = 0; i < kItems; ++i) {
    int s = 0;
    for (int j = 0; j < 21; ++j)
      s += aIn[(j * 7) & 15] * int(i);
    EXPECT_EQ(r[i], s) << i;
  }
}

TEST(LoweringPrograms, SwitchOnInput) {
  auto psModule = WriteCL(R"(
kernel void k(global float *o, global const int *in) {
  uint i = get_global_id(0);
  int x = in[i];
  switch (x) {
  case 0: o[i] = 1.0f; break;
  case 3: o[i] = 2.0f; break;
  case 9: o[i] = (float)x; break;
  default: o[i] = -1.0f;
  }
}
)");
  ASSERT_TRUE(psModule);
  // The values -3 to 12 reach each case once and the default from below, between and above the
  // case labels.
  const std::vector<int32_t> aIn = Ramp<int32_t>(-3, 1);
  Launch sL;
  sL.Buffer(0, std::vector<float>(kItems, 0.0f));
  sL.Buffer(1, aIn);
  sL.Grid(1, {kItems}, {1});
  sL.Run(Kernel());
  std::vector<float> r = sL.Read<float>(0);
  for (unsigned i = 0; i < kItems; ++i) {
    const int x = aIn[i];
    EXPECT_EQ(r[i], x == 0 ? 1.0f : x == 3 ? 2.0f : x == 9 ? 9.0f : -1.0f) << x;
  }
}

TEST(LoweringPrograms, FloatDivisionsAndConversions) {
  auto psModule = WriteCL(R"(
kernel void k(global float2 *o, global const float2 *in, global int *c) {
  uint i = get_global_id(0);
  float2 v = in[i];
  o[i] = (float2)(v.y - v.x, v.x * v.y) / v;
  float f = v.x;
  c[i] = (int)f + (uint)(f * 2.0f) + (f != f);
}
)");
  ASSERT_TRUE(psModule);
  std::vector<float> aIn;
  for (unsigned i = 0; i < kItems; ++i) {
    // x runs from 1.5 to 50.25 and y from 100 down to 88.75, so no divisor is zero and both
    // conversions are in range.
    aIn.push_back(1.5f + 3.25f * i);
    aIn.push_back(100.0f - 0.75f * i);
  }
  Launch sL;
  sL.Buffer(0, std::vector<float>(2 * kItems, 0.0f));
  sL.Buffer(1, aIn);
  sL.Buffer(2, std::vector<int32_t>(kItems, 0));
  sL.Grid(1, {kItems}, {2});
  sL.Run(Kernel());
  std::vector<float> r = sL.Read<float>(0);
  std::vector<int32_t> c = sL.Read<int32_t>(2);
  for (unsigned i = 0; i < kItems; ++i) {
    const float x = aIn[2 * i], y = aIn[2 * i + 1];
    // The tolerance is relative, a few units in the last place of a float, so it scales with the
    // quotient.
    EXPECT_NEAR(r[2 * i], (y - x) / x, std::fabs((y - x) / x) * 1e-6f) << i;
    EXPECT_NEAR(r[2 * i + 1], (x * y) / y, std::fabs(x) * 1e-6f) << i;
    // f != f adds 0 as no input is a NaN. Both conversions truncate: x = 4.75 gives 4 + 9 = 13.
    EXPECT_EQ(c[i], int(x) + int(uint32_t(x * 2.0f))) << i;
  }
}

} // namespace
