// The work-item reads run in the simulator over three-dimensional grids with
// global offsets: constant and run-time dimensions, with and without extra
// instances.
#include "LoweringSupport.h"

using namespace lowertest;

namespace {

// Each work-item writes 33 words at its linear global index: the global ID
// (intrinsic 1729), local ID, group ID, local size, global size and offset
// of dimensions 0 to 2 read with constant dimensions, then the last five
// again with the dimensions 0, 1, 2 passed as arguments.
std::string WorkItemKernel(const std::string &sKernelMD) {
  // STORES is a placeholder for the generated reads. The offset is subtracted before the index is
  // formed, so each item gets its own 33-word slice starting at zero: in a 4 x 6 x 2 grid,
  // position (1, 2, 1) has index (1 * 6 + 2) * 4 + 1 = 33 and starts at word 1089.
  std::string s = R"(
declare i32 @llvm.zsk.get_global_id(i32)
declare i32 @llvm.zsk.get_local_id(i32)
declare i32 @llvm.zsk.get_group_id(i32)
declare i32 @llvm.zsk.get_local_size(i32)
declare i32 @llvm.zsk.get_global_size(i32)
declare i32 @llvm.zsk.get_global_offset(i32)

define spir_kernel void @k(i32 addrspace(1)* %out, i32 %d0, i32 %d1, i32 %d2) {
entry:
  %g0 = call i32 @llvm.zsk.get_global_id(i32 0)
  %g1 = call i32 @llvm.zsk.get_global_id(i32 1)
  %g2 = call i32 @llvm.zsk.get_global_id(i32 2)
  %o0 = call i32 @llvm.zsk.get_global_offset(i32 0)
  %o1 = call i32 @llvm.zsk.get_global_offset(i32 1)
  %o2 = call i32 @llvm.zsk.get_global_offset(i32 2)
  %n0 = call i32 @llvm.zsk.get_global_size(i32 0)
  %n1 = call i32 @llvm.zsk.get_global_size(i32 1)
  %x = sub i32 %g0, %o0
  %y = sub i32 %g1, %o1
  %z = sub i32 %g2, %o2
  %zy = mul i32 %z, %n1
  %zyy = add i32 %zy, %y
  %row = mul i32 %zyy, %n0
  %lin = add i32 %row, %x
  %base = mul i32 %lin, 33
  %p = getelementptr i32, i32 addrspace(1)* %out, i32 %base
  STORES
  ret void
}
)" + sKernelMD;
  std::string sStores;
  // The slot number serves both as the word offset and as the suffix of %v and %q, which keeps the
  // value names unique as the IR requires.
  unsigned uSlot = 0;
  auto Store = [&](const std::string &sCall) {
    const std::string n = std::to_string(uSlot++);
    sStores += "%v" + n + " = " + sCall + "\n  %q" + n +
               " = getelementptr i32, i32 addrspace(1)* %p, i32 " + n +
               "\n  store i32 %v" + n + ", i32 addrspace(1)* %q" + n + "\n  ";
  };
  const char *const apszReads[] = {"get_global_id", "get_local_id", "get_group_id",
                                   "get_local_size", "get_global_size",
                                   "get_global_offset"};
  // This order fixes the layout that RunAndCheck relies on: read k of dimension d goes to word 3 *
  // k + d, filling words 0 to 17.
  for (const char *pszRead : apszReads)
    for (unsigned d = 0; d < 3; ++d)
      Store(std::string("call i32 @llvm.zsk.") + pszRead + "(i32 " + std::to_string(d) + ")");
  // Starts at 1 because the global ID is read with constant dimensions only. These 15 reads fill
  // words 18 to 32.
  for (unsigned r = 1; r < 6; ++r)
    for (unsigned d = 0; d < 3; ++d)
      Store(std::string("call i32 @llvm.zsk.") + apszReads[r] + "(i32 %d" +
            std::to_string(d) + ")");
  zsktest::ReplaceAll(s, "STORES", sStores);
  return s;
}

const char *const kPlainMD = "";
// REQD has to be replaced before parsing. The type of the first number is already in the text, so
// the replacement starts with a bare value: "6, i32 7, i32 1". This text brings its own kernel
// list, which AddKernelList then leaves alone.
const char *const kReqdMD =
    "!opencl.kernels = !{!0}\n"
    "!0 = !{void (i32 addrspace(1)*, i32, i32, i32)* @k, !1}\n"
    "!1 = !{!\"reqd_work_group_size\", i32 REQD}\n";

// Runs the kernel of the last compile, so WriteIR has to come first. Each local size must divide
// the global size of its dimension.
void RunAndCheck(const std::vector<uint32_t> &auGlobal,
                 const std::vector<uint32_t> &auLocal,
                 const std::vector<uint32_t> &auOffset) {
  const uint32_t uCount = auGlobal[0] * auGlobal[1] * auGlobal[2];
  Launch sL;
  // The fill value differs from every expected result, so a word the kernel does not write fails
  // the comparison.
  sL.Buffer(0, std::vector<uint32_t>(33 * uCount, 0xFFFFFFFF));
  // The dimension numbers arrive as arguments, so the writer cannot resolve these reads to a fixed
  // dimension when it compiles the kernel.
  sL.Scalar(1, 0u);
  sL.Scalar(2, 1u);
  sL.Scalar(3, 2u);
  sL.Grid(3, auGlobal, auLocal, auOffset);
  sL.Run(Kernel());
  std::vector<uint32_t> r = sL.Read<uint32_t>(0);
  for (uint32_t z = 0; z < auGlobal[2]; ++z)
    for (uint32_t y = 0; y < auGlobal[1]; ++y)
      for (uint32_t x = 0; x < auGlobal[0]; ++x) {
        const uint32_t auPos[3] = {x, y, z};
        // Must match the index computed in the kernel text, with x varying fastest.
        const uint32_t uLin = (z * auGlobal[1] + y) * auGlobal[0] + x;
        const uint32_t *pu = &r[33 * uLin];
        for (unsigned d = 0; d < 3; ++d) {
          SCOPED_TRACE("work-item " + std::to_string(x) + "," + std::to_string(y) +
                       "," + std::to_string(z) + " dimension " + std::to_string(d));
          // Only the global ID includes the offset. For position 4 with local size 3 and offset 5,
          // the global ID is 9, the local ID 4 % 3 = 1 and the group ID 4 / 3 = 1.
          const uint32_t auExpected[6] = {auPos[d] + auOffset[d], auPos[d] % auLocal[d],
                                          auPos[d] / auLocal[d], auLocal[d],
                                          auGlobal[d], auOffset[d]};
          for (unsigned k = 0; k < 6; ++k)
            EXPECT_EQ(pu[3 * k + d], auExpected[k]) << "read " << k;
          // The second block has no global ID, hence k - 1: the run-time local ID of dimension 2
          // is at word 18 + 0 + 2 = 20.
          for (unsigned k = 1; k < 6; ++k)
            EXPECT_EQ(pu[18 + 3 * (k - 1) + d], auExpected[k]) << "read " << k << " (run-time dimension)";
        }
      }
}

TEST(LoweringWorkItem, WithoutExtraInstances) {
  auto psModule = WriteIR(WorkItemKernel(kPlainMD));
  ASSERT_TRUE(psModule);
  EXPECT_EQ(Kernel().bUseExtraInstances, 0u);
  // Sizes and offsets differ between the dimensions, so a read of the wrong dimension shows up.
  // The second grid mixes zero offsets with a nonzero one in the last dimension.
  RunAndCheck({4, 6, 2}, {2, 3, 1}, {1, 2, 3});
  RunAndCheck({3, 2, 4}, {1, 2, 2}, {0, 0, 7});
}

TEST(LoweringWorkItem, ExtraInstances) {
  Options sOpt;
  sOpt.sFeatures = "+extra-instances";
  {
    // Each block checks and runs its kernel before the next compile replaces the global record.
    SCOPED_TRACE("no required size");
    auto psModule = WriteIR(WorkItemKernel(kPlainMD), sOpt);
    ASSERT_TRUE(psModule);
    EXPECT_EQ(Kernel().bUseExtraInstances, 1u);
    RunAndCheck({6, 4, 4}, {3, 2, 2}, {5, 1, 2});
  }
  {
    SCOPED_TRACE("required size 6 x 7 x 1");
    std::string sMD = kReqdMD;
    zsktest::ReplaceAll(sMD, "REQD", "6, i32 7, i32 1");
    auto psModule = WriteIR(WorkItemKernel(sMD), sOpt);
    ASSERT_TRUE(psModule);
    EXPECT_EQ(Kernel().bUseExtraInstances, 1u);
    // The local size repeats the required size in the metadata, and a global size of 12 gives two
    // groups in the first dimension.
    RunAndCheck({12, 7, 1}, {6, 7, 1}, {0, 3, 9});
  }
}

// With the option word asking for extra instances, a kernel whose required
// size needs none has no lowering for the global ID.
TEST(LoweringWorkItemDeathTest, GlobalIDWithoutTheExtraInstancesAsked) {
  Options sOpt;
  sOpt.sFeatures = "+extra-instances";
  std::string sMD = kReqdMD;
  // The metadata must be complete before EXPECT_DEATH, so that the parser accepts it and the
  // process ends in the writer.
  zsktest::ReplaceAll(sMD, "REQD", "8, i32 4, i32 1");
  // The statement runs in a child process, so this process keeps its own program record. The test
  // passes only if the child dies and its error output matches the given text. Googletest runs
  // suites whose names end in DeathTest before the others.
  EXPECT_DEATH(WriteIR(WorkItemKernel(sMD), sOpt), "UseOldKMU");
}

} // namespace
