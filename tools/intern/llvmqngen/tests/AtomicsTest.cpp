// atomicrmw and cmpxchg: histograms in global and local memory run in the
// simulator against the host for groups that do and do not need the lock,
// the instruction shapes by required work-group size, the global-atomics
// flag and the fatal texts.
#include "LoweringSupport.h"

#include <algorithm>

using namespace lowertest;

namespace {

const char *const kHistogram = R"(
__kernel REQD void k(__global const int *in, __global int *hist, __global uint *mx,
                     __global int *chain, __global int *lhist) {
  __local int l[8];
  uint i = get_global_id(0), li = get_local_id(0);
  if (li < 8)
    l[li] = 0;
  barrier(CLK_LOCAL_MEM_FENCE);
  int v = in[i];
  __sync_fetch_and_add(&hist[v & 7], 1);
  __sync_fetch_and_sub(&hist[8 + (v & 3)], 2);
  __sync_fetch_and_umax(&mx[0], (uint)v);
  __sync_fetch_and_min((__global int *)&mx[1], v);
  __sync_fetch_and_xor(&hist[12], v);
  int won = __sync_bool_compare_and_swap(&chain[0], (int)i, (int)i + 1);
  __sync_fetch_and_add(&l[v & 7], 1);
  __sync_fetch_and_or(&l[(v >> 3) & 7], 0x100);
  int o = __sync_fetch_and_and(&l[(v >> 6) & 7], 0x7FFFFFFF);
  barrier(CLK_LOCAL_MEM_FENCE);
  if (li < 8)
    __sync_fetch_and_add(&lhist[li], l[li]);
  chain[1 + i] = won | ((o >> 30) & 2);
}
)";

TEST(Atomics, HistogramsAgainstTheHost) {
  const struct {
    const char *pszReqd;
    uint32_t uLocal;
    bool bLocked;
  } asRows[] = {
      {"", 64, true},
      {"__attribute__((reqd_work_group_size(64, 1, 1)))", 64, true},
      {"__attribute__((reqd_work_group_size(16, 1, 1)))", 16, false},
  };
  for (const auto &sRow : asRows) {
    SCOPED_TRACE(sRow.uLocal);
    std::string s = kHistogram;
    zsktest::ReplaceAll(s, "REQD", sRow.pszReqd);
    auto psModule = WriteCL(s);
    ASSERT_TRUE(psModule);
    EXPECT_EQ(Kernel().bUsesGlobalAtomics, 1u);
    // Add, or (result unused), the and whose result is used and the final
    // add are locked.
    EXPECT_EQ(Count(Kernel(), QNOP_LOCK), sRow.bLocked ? 3u : 0u);
    EXPECT_EQ(Count(Kernel(), QNOP_LOCK), Count(Kernel(), QNOP_RELEASE));
    EXPECT_EQ(Count(Kernel(), QNOP_LATOM_OR_NR), 1u);
    EXPECT_EQ(Count(Kernel(), QNOP_LATOM_AND), 1u);

    const uint32_t n = 4 * sRow.uLocal;
    std::vector<int32_t> in(n);
    for (uint32_t i = 0; i < n; ++i)
      in[i] = int32_t((i * 2654435761u) >> 7) - 0x1000000;
    Launch sL;
    sL.Buffer(0, in);
    sL.Buffer(1, std::vector<int32_t>(13, 0));
    sL.Buffer(2, std::vector<uint32_t>{0, 0x7FFFFFFF});
    sL.Buffer(3, std::vector<int32_t>(1 + n, 0));
    sL.Buffer(4, std::vector<int32_t>(8, 0));
    sL.Grid(1, {n}, {sRow.uLocal});
    sL.Run(Kernel());

    std::vector<int32_t> aiHist(13, 0), aiLocal(8, 0);
    uint32_t uMax = 0;
    int32_t iMin = 0x7FFFFFFF;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t v = in[i];
      aiHist[v & 7] += 1;
      aiHist[8 + (v & 3)] -= 2;
      aiHist[12] ^= v;
      uMax = std::max(uMax, uint32_t(v));
      iMin = std::min(iMin, v);
      aiLocal[v & 7] += 1;
    }
    // Each group's array has bit 8 set for every index some item or-ed.
    for (uint32_t g = 0; g < n; g += sRow.uLocal) {
      int32_t aiBits[8] = {};
      for (uint32_t i = g; i < g + sRow.uLocal; ++i)
        aiBits[(in[i] >> 3) & 7] = 0x100;
      for (unsigned j = 0; j < 8; ++j)
        aiLocal[j] += aiBits[j];
    }
    EXPECT_EQ(sL.Read<int32_t>(1), aiHist);
    EXPECT_EQ(sL.Read<uint32_t>(2), (std::vector<uint32_t>{uMax, uint32_t(iMin)}));
    EXPECT_EQ(sL.Read<int32_t>(4), aiLocal);
    // The chain moves from i to i + 1 only for work-item i: the winners are
    // the work-items below its final value, work-item 0 among them.
    const std::vector<int32_t> aiChain = sL.Read<int32_t>(3);
    EXPECT_GE(aiChain[0], 1);
    for (uint32_t i = 0; i < n; ++i)
      EXPECT_EQ(aiChain[1 + i] & 1, int32_t(i) < aiChain[0] ? 1 : 0) << i;
    for (unsigned b = 1; b < 5; ++b)
      EXPECT_TRUE(sL.GuardsIntact(b)) << b;
  }
}

std::string AtomicKernel(const std::string &sBody, const char *pszReqd) {
  std::string s = "define spir_kernel void @k(i32 addrspace(1)* %g, i32 addrspace(3)* %l, i32 %v) {\n"
                  "entry:\n" + sBody + "\n  ret void\n}\n";
  if (pszReqd)
    s += std::string("!opencl.kernels = !{!0}\n"
                     "!0 = !{void (i32 addrspace(1)*, i32 addrspace(3)*, i32)* @k, !1}\n"
                     "!1 = !{!\"reqd_work_group_size\", ") +
         pszReqd + "}\n";
  return s;
}

TEST(Atomics, ShapesByRequiredSize) {
  const char *const kUsed = "  store i32 %r, i32 addrspace(1)* %g\n";
  const struct {
    std::string sBody;
    const char *pszReqd, *pszOps;
  } asRows[] = {
      // 32 work-items run as one: no lock; more, or unknown: locked.
      {"  %r = atomicrmw add i32 addrspace(3)* %l, i32 %v monotonic", "i32 8, i32 4, i32 1",
       "LATOM_ADD"},
      {"  %r = atomicrmw add i32 addrspace(3)* %l, i32 %v monotonic", "i32 8, i32 8, i32 1",
       "LOCK LATOM_ADD RELEASE"},
      {"  %r = atomicrmw add i32 addrspace(3)* %l, i32 %v monotonic", nullptr,
       "LOCK LATOM_ADD RELEASE"},
      // and, or, xor with the result used: their own opcode; unused: no
      // destination; locked like the rest.
      {"  %r = atomicrmw and i32 addrspace(3)* %l, i32 %v monotonic\n" + std::string(kUsed),
       "i32 8, i32 8, i32 1", "LOCK LATOM_AND RELEASE"},
      {"  %r = atomicrmw and i32 addrspace(3)* %l, i32 %v monotonic", "i32 8, i32 8, i32 1",
       "LOCK LATOM_AND_NR RELEASE"},
      {"  %r = atomicrmw or i32 addrspace(3)* %l, i32 %v monotonic", "i32 2, i32 2, i32 2",
       "LATOM_OR_NR"},
      {"  %r = atomicrmw xor i32 addrspace(3)* %l, i32 %v monotonic\n" + std::string(kUsed),
       nullptr, "LOCK LATOM_XOR RELEASE"},
      {"  %r = atomicrmw or i32 addrspace(3)* %l, i32 %v monotonic\n" + std::string(kUsed),
       "i32 8, i32 4, i32 1", "LATOM_OR"},
      {"  %r = atomicrmw umin i32 addrspace(3)* %l, i32 %v monotonic", nullptr,
       "LOCK LATOM_MIN RELEASE"},
      {"  %r = atomicrmw xchg i32 addrspace(3)* %l, i32 %v monotonic", "i32 33, i32 1, i32 1",
       "LOCK LATOM_XCHG RELEASE"},
      {"  %r = cmpxchg i32 addrspace(3)* %l, i32 %v, i32 7 monotonic monotonic", "i32 32, i32 1, i32 1",
       "LATOM_CMPXCHG"},
      {"  %r = cmpxchg i32 addrspace(3)* %l, i32 %v, i32 7 monotonic monotonic", nullptr,
       "LOCK LATOM_CMPXCHG RELEASE"},
  };
  for (const auto &sRow : asRows) {
    auto psModule = WriteIR(AtomicKernel(sRow.sBody, sRow.pszReqd));
    ASSERT_TRUE(psModule);
    std::string sOps = Opcodes(Kernel());
    // The atomic part only: from the lock or the atomic to the store or the
    // return.
    const size_t uFrom = std::min(sOps.find("LOCK"), sOps.find("LATOM"));
    ASSERT_NE(uFrom, std::string::npos) << sOps;
    sOps = sOps.substr(uFrom);
    sOps = sOps.substr(0, std::min(sOps.find(" STORE"), sOps.find(" RETURN")));
    EXPECT_EQ(sOps, sRow.pszOps) << sRow.sBody << (sRow.pszReqd ? sRow.pszReqd : " none");
    EXPECT_EQ(Kernel().bUsesGlobalAtomics, 0u);
  }
}

TEST(Atomics, GlobalOperandsAndTheKernelFlag) {
  auto psModule = WriteIR(AtomicKernel(
      "  %r = atomicrmw xchg i32 addrspace(1)* %g, i32 %v monotonic\n"
      "  %c = cmpxchg i32 addrspace(1)* %g, i32 %r, i32 5 monotonic monotonic\n"
      "  %o = extractvalue { i32, i1 } %c, 0\n"
      "  %ok = extractvalue { i32, i1 } %c, 1\n"
      "  %z = zext i1 %ok to i32\n"
      "  %s = add i32 %o, %z\n"
      "  store i32 %s, i32 addrspace(1)* %g",
      nullptr));
  ASSERT_TRUE(psModule);
  const std::string s = Listing(Kernel(), true);
  EXPECT_NE(s.find("GATOM_XCHG r0.x:s32 <- c18.x:s32, c18.y:s32, c19.x:s32\n"), std::string::npos) << s;
  EXPECT_NE(s.find("GATOM_CMPXCHG r1.x:s32 <- c18.x:s32, c18.y:s32, r0.x:s32, #5:s32\n"),
            std::string::npos)
      << s;
  EXPECT_EQ(Kernel().bUsesGlobalAtomics, 1u);
  // The success flag: the old value against the compared one, as 0 or 1.
  for (int32_t iOld : {5, 9}) {
    Launch sL;
    sL.Buffer(0, std::vector<int32_t>{iOld});
    sL.Scalar(2, int32_t(9));
    sL.Run(Kernel());
    // xchg leaves 9 and returns the old word, which the cmpxchg compares
    // with the 9 in memory: its old value 9 plus the flag is stored.
    const int32_t iExpected = iOld == 9 ? 9 + 1 : 9 + 0;
    EXPECT_EQ(sL.Read<int32_t>(0)[0], iExpected) << iOld;
  }
}

TEST(AtomicsDeath, UnsupportedAtomicsAreFatal) {
  EXPECT_DEATH(WriteIR(AtomicKernel("  %r = atomicrmw nand i32 addrspace(1)* %g, i32 %v monotonic",
                                    nullptr)),
               "Unhandled atomic opcode");
  EXPECT_DEATH(WriteIR(R"(
define spir_kernel void @k(i32 %v) {
entry:
  %p = alloca i32
  %r = atomicrmw add i32* %p, i32 %v monotonic
  ret void
}
)"),
               "bLocal \\|\\| I.getPointerAddressSpace\\(\\) == CL_ADDRSPACE_GLOBAL");
}

} // namespace
