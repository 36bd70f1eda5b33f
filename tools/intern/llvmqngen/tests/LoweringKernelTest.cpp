// Whole kernels through the lowering: the vector add run in the simulator
// (its listing is lit/QNWriter/vector-add.ll).
#include "LoweringSupport.h"

using namespace lowertest;

namespace {

// c[i] = a[i] + b[i], i = get_global_id(0), as it reaches the writer once
// the built-in body of get_global_id is inlined.
const char *const kVectorAdd = R"(
declare i32 @llvm.zsk.get_local_size(i32)
declare i32 @llvm.zsk.get_group_id(i32)
declare i32 @llvm.zsk.get_local_id(i32)
declare i32 @llvm.zsk.get_global_offset(i32)

define spir_kernel void @vadd(float addrspace(1)* %a, float addrspace(1)* %b,
                              float addrspace(1)* %c) {
entry:
  %size = call i32 @llvm.zsk.get_local_size(i32 0)
  %group = call i32 @llvm.zsk.get_group_id(i32 0)
  %local = call i32 @llvm.zsk.get_local_id(i32 0)
  %offset = call i32 @llvm.zsk.get_global_offset(i32 0)
  %m = mul i32 %size, %group
  %s = add i32 %m, %local
  %i = add i32 %s, %offset
  %pa = getelementptr inbounds float, float addrspace(1)* %a, i32 %i
  %va = load float, float addrspace(1)* %pa, align 4
  %pb = getelementptr inbounds float, float addrspace(1)* %b, i32 %i
  %vb = load float, float addrspace(1)* %pb, align 4
  %sum = fadd float %va, %vb
  %pc = getelementptr inbounds float, float addrspace(1)* %c, i32 %i
  store float %sum, float addrspace(1)* %pc, align 4
  ret void
}
)";

// 8 x 1 work-items in groups of 4 x 1 with offset (5, 3): elements 5 to 12.
// (More rows would write the same elements from several work-items, a data
// race.)
TEST(LoweringKernel, VectorAddRuns) {
  auto psModule = WriteIR(kVectorAdd);
  ASSERT_TRUE(psModule);
  std::vector<float> a(24), b(24), c(24, -1.0f);
  for (unsigned i = 0; i < 24; ++i) {
    a[i] = 1.5f * i;
    b[i] = 100.0f - i * i;
  }
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, b);
  sL.Buffer(2, c);
  sL.Grid(2, {8, 1}, {4, 1}, {5, 3});
  sL.Run(Kernel());
  std::vector<float> r = sL.Read<float>(2);
  for (unsigned i = 0; i < 24; ++i)
    EXPECT_EQ(r[i], i >= 5 && i < 13 ? a[i] + b[i] : -1.0f) << i;
  EXPECT_TRUE(sL.GuardsIntact(2));
}

// The same kernel as OpenCL C through the host's front end and LLVM's
// optimiser, indexed in two dimensions.
TEST(LoweringKernel, VectorAddFromOpenCLC) {
  auto psModule = WriteCL(R"(
kernel void vecadd(global const float *a, global const float *b, global float *c,
                   uint width) {
  size_t i = get_global_id(1) * width + get_global_id(0);
  c[i] = a[i] + b[i];
}
)");
  ASSERT_TRUE(psModule);
  const unsigned uWidth = 12, uSize = uWidth * 11;
  std::vector<float> a(uSize), b(uSize);
  for (unsigned i = 0; i < uSize; ++i) {
    a[i] = 0.25f * i - 3.0f;
    b[i] = 1000.0f / (i + 1);
  }
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, b);
  sL.Buffer(2, std::vector<float>(uSize, -1.0f));
  sL.Scalar(3, uWidth);
  sL.Grid(2, {8, 8}, {2, 4}, {3, 2});
  sL.Run(Kernel());
  std::vector<float> r = sL.Read<float>(2);
  for (unsigned y = 0; y < 11; ++y)
    for (unsigned x = 0; x < uWidth; ++x) {
      const unsigned i = y * uWidth + x;
      const bool bInGrid = x >= 3 && x < 11 && y >= 2 && y < 10;
      EXPECT_EQ(r[i], bInGrid ? a[i] + b[i] : -1.0f) << x << "," << y;
    }
  EXPECT_TRUE(sL.GuardsIntact(2));
}

} // namespace
