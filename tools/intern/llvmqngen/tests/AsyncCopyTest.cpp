// Asynchronous work-group copies through the whole pipeline: every strategy
// (block transfer, one wide access, unrolled narrow elements, the run-time
// loop), with and without the guard, copies into local memory and back in
// the simulator, checked byte for byte and through the local words.
#include "LoweringSupport.h"

using namespace lowertest;

namespace {

bool CompileCL(const std::string &sSource) {
  char acPath[] = "/tmp/asynccopy-XXXXXX.cl";
  int iFd = mkstemps(acPath, 3);
  EXPECT_GE(iFd, 0);
  EXPECT_EQ(write(iFd, sSource.data(), sSource.size()), (ssize_t)sSource.size());
  close(iFd);
  std::string sError;
  std::unique_ptr<llvm::Module> psModule =
      kernc::compileOpenCLSource(acPath, zsktest::Context(), sError);
  unlink(acPath);
  EXPECT_TRUE(psModule) << sError;
  if (!psModule)
    return false;
  const bool bOK = kernc::compile(*psModule, kernc::CompileOptions(), sError);
  EXPECT_TRUE(bOK) << sError;
  return bOK && g_psOCLProgram->ui32NumKernels > 0;
}

// in -> l (async), barrier, each work-item reads l[i % count] into out2,
// barrier, l -> out (async).
const char *const kRoundTrip = R"(
void zsk_in(__local T *, __global const T *, uint) __asm("llvm.zsk.async_copy.p3.p1");
void zsk_out(__global T *, __local const T *, uint) __asm("llvm.zsk.async_copy.p1.p3");
__kernel REQD void k(__global const T *in, __global T *out, __global T *out2,
                     __local T *l, uint count) {
  uint i = get_local_id(0);
  zsk_in(l, in, COUNT);
  barrier(CLK_LOCAL_MEM_FENCE);
  out2[i] = l[i % COUNT];
  barrier(CLK_LOCAL_MEM_FENCE);
  zsk_out(out, l, COUNT);
}
)";

struct CopyCase {
  const char *pszType;
  unsigned uElemBytes, uVec;
  bool bConstCount;
  uint32_t uCount;
  const char *pszReqd; // null: none
  uint32_t uLocal;
  // Expected strategy: block load and store, wide loads, guard.
  unsigned uBlockLoads, uBlockStores;
  bool bGuard;
};

const CopyCase asCases[] = {
      // 64 floats, 64 work-items: guarded block transfers.
      {"float", 4, 1, true, 64, "64, 1, 1", 64, 1, 1, true},
      // 32 work-items run as one: block transfers without the guard.
      {"float", 4, 1, true, 64, "32, 1, 1", 32, 1, 1, false},
      // No required size: one wide load and store, guarded.
      {"float", 4, 1, true, 64, nullptr, 16, 0, 0, true},
      // Too few work-items for the block transfer.
      {"float4", 16, 4, true, 5, "16, 1, 1", 16, 0, 0, true},
      // Counts known at run time: the loop, or the block transfer of
      // count x components.
      {"float4", 16, 4, false, 7, nullptr, 8, 0, 0, true},
      {"float", 4, 1, false, 40, "64, 1, 1", 64, 1, 1, true},
      {"uchar4", 4, 4, false, 3, nullptr, 4, 0, 0, true},
      {"ushort", 2, 1, false, 5, nullptr, 4, 0, 0, true},
      // Narrow elements, constant counts: masked single loads and byte
      // stores, or a block load that is spread in place.
      {"uchar", 1, 1, true, 10, nullptr, 12, 0, 0, true},
      {"short", 2, 1, true, 6, nullptr, 8, 0, 0, true},
      {"ushort", 2, 1, true, 8, "64, 1, 1", 64, 1, 0, true},
      {"uchar", 1, 1, true, 10, "64, 1, 1", 64, 1, 0, true},
      {"char", 1, 1, true, 600, "64, 1, 1", 64, 1, 0, true},
      {"uchar4", 4, 4, true, 3, "48, 1, 1", 48, 1, 0, true},
};

void PrintTo(const CopyCase &c, std::ostream *psOut) {
  *psOut << c.pszType << " x " << c.uCount << (c.bConstCount ? "" : " (run time)") << " reqd "
         << (c.pszReqd ? c.pszReqd : "none") << " local " << c.uLocal;
}

class AsyncCopyRoundTrip : public testing::TestWithParam<CopyCase> {};

TEST_P(AsyncCopyRoundTrip, CopiesInAndOut) {
  const CopyCase &c = GetParam();
  {
    std::string s = kRoundTrip;
    zsktest::ReplaceAll(s, "COUNT", c.bConstCount ? std::to_string(c.uCount) : "count");
    zsktest::ReplaceAll(s, "REQD",
                        c.pszReqd ? std::string("__attribute__((reqd_work_group_size(") +
                                        c.pszReqd + ")))"
                                  : "");
    zsktest::ReplaceAll(s, " T ", std::string(" ") + c.pszType + " ");
    ASSERT_TRUE(CompileCL(s));
    EXPECT_EQ(Count(Kernel(), QNOP_BLOCKLOAD), c.uBlockLoads);
    EXPECT_EQ(Count(Kernel(), QNOP_BLOCKSTORE), c.uBlockStores);
    // The guard ors the local IDs together.
    EXPECT_EQ(Count(Kernel(), QNOP_OR) > 0, c.bGuard);

    const uint32_t uBytes = c.uCount * c.uElemBytes;
    std::vector<uint8_t> in(uBytes);
    for (uint32_t b = 0; b < uBytes; ++b)
      in[b] = uint8_t(b * 37 + 11);
    Launch sL;
    sL.Buffer(0, in);
    sL.Buffer(1, std::vector<uint8_t>(uBytes, 0xCC));
    sL.Buffer(2, std::vector<uint8_t>(c.uLocal * c.uElemBytes, 0xCC));
    // The local buffer starts at element 256 of its element type.
    sL.sDispatch.asArgWords[3] = {256};
    sL.Scalar(4, c.uCount);
    sL.Grid(1, {c.uLocal}, {c.uLocal});
    sL.Run(Kernel());
    EXPECT_EQ(sL.Read<uint8_t>(1), in);
    const std::vector<uint8_t> r2 = sL.Read<uint8_t>(2);
    for (uint32_t i = 0; i < c.uLocal; ++i) {
      const uint32_t e = i % c.uCount;
      for (unsigned b = 0; b < c.uElemBytes; ++b)
        ASSERT_EQ(r2[i * c.uElemBytes + b], in[e * c.uElemBytes + b]) << "work-item " << i;
    }
    EXPECT_TRUE(sL.GuardsIntact(1));
    EXPECT_TRUE(sL.GuardsIntact(2));
  }
}

std::string CaseName(const testing::TestParamInfo<CopyCase> &sInfo) {
  const CopyCase &c = sInfo.param;
  std::string s = std::string(c.pszType) + "_" + (c.bConstCount ? "" : "n") +
                  std::to_string(c.uCount) + "_" +
                  (c.pszReqd ? "reqd" + std::to_string(c.uLocal) : "any" + std::to_string(c.uLocal));
  return s;
}

INSTANTIATE_TEST_SUITE_P(Strategies, AsyncCopyRoundTrip, testing::ValuesIn(asCases), CaseName);

// The instruction shapes of the copy are lit/QNWriter/async-copy.cl.

// A run-time count of 0 leaves the loop at once, in both directions.
TEST(AsyncCopy, ZeroCountCopiesNothing) {
  ASSERT_TRUE(CompileCL(R"(
void zsk_in(__local float4 *, __global const float4 *, uint) __asm("llvm.zsk.async_copy.p3.p1");
void zsk_out(__global float4 *, __local const float4 *, uint) __asm("llvm.zsk.async_copy.p1.p3");
__kernel void k(__global const float4 *in, __global float4 *out, __local float4 *l, uint count) {
  zsk_in(l, in, count);
  barrier(CLK_LOCAL_MEM_FENCE);
  zsk_out(out, l, count);
}
)"));
  Launch sL;
  sL.Buffer(0, std::vector<float>(8, 1.0f));
  sL.Buffer(1, std::vector<float>(8, -1.0f));
  sL.sDispatch.asArgWords[2] = {64};
  sL.Scalar(3, 0u);
  sL.Grid(1, {4}, {4});
  sL.Run(Kernel());
  EXPECT_EQ(sL.Read<float>(1), std::vector<float>(8, -1.0f));
  EXPECT_TRUE(sL.GuardsIntact(1));
}

// A constant count beyond 1024 components takes the run-time loop, also
// where a block transfer would be chosen for a smaller count.
TEST(AsyncCopy, CopyBeyondTheLimitTakesTheLoop) {
  ASSERT_TRUE(CompileCL(R"(
void zsk_in(__local float4 *, __global const float4 *, uint) __asm("llvm.zsk.async_copy.p3.p1");
__kernel __attribute__((reqd_work_group_size(32, 1, 1)))
void k(__global const float4 *in, __local float4 *l) {
  zsk_in(l, in, 257);
}
)"));
  const std::string s = Listing(Kernel());
  EXPECT_EQ(s.find("BLOCKLOAD"), std::string::npos) << s;
  EXPECT_NE(s.find("JUMP"), std::string::npos) << s;
}

TEST(AsyncCopyDeath, CopyBetweenTwoLocalBuffersIsFatal) {
  EXPECT_DEATH(CompileCL(R"(
void zsk_copy(__local float *, __local const float *, uint) __asm("llvm.zsk.async_copy.p3.p3");
__kernel void k(__local float *a, __local float *b) {
  zsk_copy(a, b, 4);
}
)"),
               "bFromGlobal != bToGlobal");
}

} // namespace
