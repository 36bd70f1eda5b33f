// Control flow run in the simulator: loops whose PHIs swap values, switches
// with a default arm, and a defined function called twice (with a stack of
// its own on top of the caller's).
#include "LoweringSupport.h"

#include <limits>

using namespace lowertest;

namespace {

// PHIs at the head of a block read their inputs at the same moment. Copying them one after the
// other would break the swap: a = b followed by b = a leaves 2 in both. The pair x and y has the
// same hazard, as x takes the old y while y takes the sum.
TEST(LoweringControl, LoopWithPhiSwap) {
  auto psModule = WriteIR(R"(
define spir_kernel void @k(i32 addrspace(1)* %out, i32 %n) {
entry:
  br label %loop
loop:
  %a = phi i32 [ 1, %entry ], [ %b, %loop ]
  %b = phi i32 [ 2, %entry ], [ %a, %loop ]
  %x = phi i32 [ 0, %entry ], [ %y, %loop ]
  %y = phi i32 [ 1, %entry ], [ %s, %loop ]
  %k = phi i32 [ 0, %entry ], [ %k1, %loop ]
  %s = add i32 %x, %y
  %k1 = add i32 %k, 1
  %c = icmp slt i32 %k1, %n
  br i1 %c, label %loop, label %exit
exit:
  store i32 %a, i32 addrspace(1)* %out
  %p1 = getelementptr i32, i32 addrspace(1)* %out, i32 1
  store i32 %b, i32 addrspace(1)* %p1
  %p2 = getelementptr i32, i32 addrspace(1)* %out, i32 2
  store i32 %x, i32 addrspace(1)* %p2
  ret void
}
)");
  ASSERT_TRUE(psModule);
  for (int32_t n = 1; n <= 7; ++n) {
    int32_t a = 1, b = 2, x = 0, y = 1;
    // The IR tests at the bottom, so its body runs n times but the PHIs take their back-edge
    // values n - 1 times; hence k starts at 1. For n = 1 the result is {1, 2, 0}, for n = 4 it is
    // {2, 1, 2}.
    for (int32_t k = 1; k < n; ++k) {
      std::swap(a, b);
      // The sum has to be taken before x is overwritten, as in the IR, where it uses the PHI
      // values of the current iteration.
      const int32_t s = x + y;
      x = y;
      y = s;
    }
    Launch sL;
    sL.Buffer(0, std::vector<int32_t>(3, 0));
    sL.Scalar(1, n);
    sL.Grid(1, {1}, {1});
    sL.Run(Kernel());
    EXPECT_EQ(sL.Read<int32_t>(0), (std::vector<int32_t>{a, b, x})) << n;
  }
}

TEST(LoweringControl, SwitchWithDefault) {
  auto psModule = WriteIR(R"(
declare i32 @llvm.zsk.get_global_id(i32)
define spir_kernel void @k(i32 addrspace(1)* %in, i32 addrspace(1)* %out) {
entry:
  %i = call i32 @llvm.zsk.get_global_id(i32 0)
  %pi = getelementptr i32, i32 addrspace(1)* %in, i32 %i
  %x = load i32, i32 addrspace(1)* %pi
  switch i32 %x, label %other [ i32 0, label %zero
                                i32 1, label %one
                                i32 5, label %five
                                i32 -3, label %zero ]
zero:
  br label %join
one:
  %m = mul i32 %x, 20
  br label %join
five:
  br label %join
other:
  %neg = sub i32 0, %x
  br label %join
join:
  %r = phi i32 [ 10, %zero ], [ %m, %one ], [ 30, %five ], [ %neg, %other ]
  %po = getelementptr i32, i32 addrspace(1)* %out, i32 %i
  store i32 %r, i32 addrspace(1)* %po
  ret void
}
)");
  ASSERT_TRUE(psModule);
  // -3 and 0 share an arm and give 10. The values 2, 6 and 3 lie between or beyond the cases and
  // must fall to the default, which negates. -2147483647 is the lowest input whose negation still
  // fits in an int32_t.
  const std::vector<int32_t> aIn = {-3, 0, 1, 2, 5, 6, -2147483647, 3};
  Launch sL;
  sL.Buffer(0, aIn);
  sL.Buffer(1, std::vector<int32_t>(aIn.size(), 0));
  sL.Grid(1, {static_cast<uint32_t>(aIn.size())}, {2});
  sL.Run(Kernel());
  EXPECT_EQ(sL.Read<int32_t>(1),
            (std::vector<int32_t>{10, 10, 20, -2, 30, -6, 2147483647, -3}));
}

// The helper keeps a private array: its stack starts where the caller's
// ends, so the caller's array survives both calls.
const char *const kHelperTwice = R"(
declare i32 @llvm.zsk.get_global_id(i32)
define spir_func i32 @helper(i32 %x, i32 %y) {
entry:
  %t = alloca [3 x i32]
  %t0 = getelementptr [3 x i32], [3 x i32]* %t, i32 0, i32 0
  store i32 %x, i32* %t0
  %t1 = getelementptr [3 x i32], [3 x i32]* %t, i32 0, i32 1
  store i32 %y, i32* %t1
  %t2 = getelementptr [3 x i32], [3 x i32]* %t, i32 0, i32 2
  store i32 100, i32* %t2
  %j = and i32 %y, 1
  %pj = getelementptr [3 x i32], [3 x i32]* %t, i32 0, i32 %j
  %v = load i32, i32* %pj
  %m = mul i32 %x, %y
  %r = add i32 %m, %v
  ret i32 %r
}
define spir_kernel void @k(i32 addrspace(1)* %in, i32 addrspace(1)* %out) {
entry:
  %keep = alloca [2 x i32]
  %k0 = getelementptr [2 x i32], [2 x i32]* %keep, i32 0, i32 0
  %k1 = getelementptr [2 x i32], [2 x i32]* %keep, i32 0, i32 1
  %i = call i32 @llvm.zsk.get_global_id(i32 0)
  %pi = getelementptr i32, i32 addrspace(1)* %in, i32 %i
  %v = load i32, i32 addrspace(1)* %pi
  store i32 %v, i32* %k0
  store i32 7, i32* %k1
  %a = call spir_func i32 @helper(i32 %v, i32 2)
  %b = call spir_func i32 @helper(i32 %a, i32 %v)
  %s = and i32 %v, 1
  %ps = getelementptr [2 x i32], [2 x i32]* %keep, i32 0, i32 %s
  %kept = load i32, i32* %ps
  %sum = add i32 %b, %kept
  %po = getelementptr i32, i32 addrspace(1)* %out, i32 %i
  store i32 %sum, i32 addrspace(1)* %po
  ret void
}
)";

// Mirrors @helper: an even y picks x from the array and an odd y picks y, also for negative y,
// since the lowest bit of -77 is set. The 100 is stored but never picked.
int32_t HostHelper(int32_t x, int32_t y) {
  const int32_t t[3] = {x, y, 100};
  return x * y + t[y & 1];
}

TEST(LoweringControl, HelperCalledTwice) {
  auto psModule = WriteIR(kHelperTwice);
  ASSERT_TRUE(psModule);
  // One body, two calls.
  EXPECT_EQ(Count(Kernel(), QNOP_CALL), 2u);
  // Neither function branches in the IR, so the labels do not come from control flow there. A
  // second copy of the helper would need a label of its own to be called by.
  EXPECT_EQ(Count(Kernel(), QNOP_LABEL), 2u);
  // Both parities are present, so both elements of the caller's array are read back after the
  // calls. The values are small enough that the products do not overflow on the host; 1000 leads
  // to 3004000.
  const std::vector<int32_t> aIn = {0, 1, 2, 3, -4, 1000, -77};
  Launch sL;
  sL.Buffer(0, aIn);
  sL.Buffer(1, std::vector<int32_t>(aIn.size(), 0));
  sL.Grid(1, {static_cast<uint32_t>(aIn.size())}, {1});
  sL.Run(Kernel());
  std::vector<int32_t> r = sL.Read<int32_t>(1);
  for (size_t i = 0; i < aIn.size(); ++i) {
    const int32_t v = aIn[i];
    const int32_t kept[2] = {v, 7};
    // For v = 3 the first call gives 3 * 2 + 3 = 9, the second 9 * 3 + 3 = 30, and kept[1] adds 7,
    // which makes 37. Had the helper's array been laid over the caller's, its y would have
    // replaced the 7 and the sum would be 33.
    EXPECT_EQ(r[i], HostHelper(HostHelper(v, 2), v) + kept[v & 1]) << v;
  }
}

// Branches on a comparison with zero: -0.0 equals 0.0, and a NaN is not
// equal to it; an integer is tested as it is.
TEST(LoweringControl, BranchesOnComparisonsWithZero) {
  auto psModule = WriteIR(R"(
declare i32 @llvm.zsk.get_global_id(i32)
define spir_kernel void @k(float addrspace(1)* %f, i32 addrspace(1)* %n, i32 addrspace(1)* %out) {
entry:
  %i = call i32 @llvm.zsk.get_global_id(i32 0)
  %pf = getelementptr float, float addrspace(1)* %f, i32 %i
  %x = load float, float addrspace(1)* %pf
  %pn = getelementptr i32, i32 addrspace(1)* %n, i32 %i
  %y = load i32, i32 addrspace(1)* %pn
  %i2 = shl i32 %i, 1
  %po = getelementptr i32, i32 addrspace(1)* %out, i32 %i2
  %po1 = getelementptr i32, i32 addrspace(1)* %po, i32 1
  %c = fcmp une float %x, 0.0
  br i1 %c, label %fnz, label %fz
fnz:
  store i32 1, i32 addrspace(1)* %po
  br label %ints
fz:
  store i32 2, i32 addrspace(1)* %po
  br label %ints
ints:
  %d = icmp eq i32 %y, 0
  br i1 %d, label %iz, label %inz
iz:
  store i32 3, i32 addrspace(1)* %po1
  ret void
inz:
  store i32 4, i32 addrspace(1)* %po1
  ret void
}
)");
  ASSERT_TRUE(psModule);
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> aF = {-0.0f, 0.0f, 1.0f, kNaN, -2.0f};
  // The minimum has the same bits as -0.0f, so a branch that tested the integer as a float would
  // take it for zero; it has to give 4. It is written as a subtraction because 2147483648 does not
  // fit in an int.
  const std::vector<int32_t> aN = {0, -2147483647 - 1, 1, -1, 0};
  Launch sL;
  sL.Buffer(0, aF);
  sL.Buffer(1, aN);
  sL.Buffer(2, std::vector<int32_t>(2 * aF.size(), 0));
  sL.Grid(1, {static_cast<uint32_t>(aF.size())}, {1});
  sL.Run(Kernel());
  std::vector<int32_t> r = sL.Read<int32_t>(2);
  for (size_t i = 0; i < aF.size(); ++i) {
    // The host's != is true for NaN, as "une" is, so NaN gives 1, while -0.0 equals 0.0 and gives
    // 2.
    EXPECT_EQ(r[2 * i], aF[i] != 0.0f ? 1 : 2) << aF[i];
    EXPECT_EQ(r[2 * i + 1], aN[i] == 0 ? 3 : 4) << aN[i];
  }
}

} // namespace
