// Barriers and printf: OpenCL C through the host's compile entry and the
// whole pipeline, a work-group exchange through local memory in the
// simulator, and the printf records as the host reads them.
#include "LoweringSupport.h"

using namespace lowertest;

namespace {

// OpenCL C through the front end and every pass of the pipeline.
bool CompileCL(const std::string &sSource, uint32_t uFlags = 0) {
  char acPath[] = "/tmp/apibuiltins-XXXXXX.cl";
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
  kernc::CompileOptions sOpt;
  sOpt.ui32ZSKFlags = uFlags;
  const bool bOK = kernc::compile(*psModule, sOpt, sError);
  EXPECT_TRUE(bOK) << sError;
  return bOK && g_psOCLProgram->ui32NumKernels > 0;
}

//===----------------------------------------------------------------------===//
// Barriers
//===----------------------------------------------------------------------===//

// The barrier forms by required work-group size are lit/QNWriter/barriers.ll.

// Each work-item writes its value into local memory, waits, and reads the
// value of its mirror image; a second round through the same array needs
// the second barrier.
const char *const kExchange = R"(
__kernel REQD void k(__global const int *in, __global int *out) {
  __local int l[64];
  uint i = get_local_id(0), n = get_local_size(0), g = get_global_id(0);
  l[i] = in[g];
  barrier(CLK_LOCAL_MEM_FENCE);
  int v = l[n - 1 - i];
  barrier(CLK_LOCAL_MEM_FENCE);
  l[i] = v * 3;
  barrier(CLK_LOCAL_MEM_FENCE);
  out[g] = l[(i + 1) % n] + v;
}
)";

TEST(APIBuiltins, BarriersOrderLocalMemoryInTheSimulator) {
  const struct {
    const char *pszReqd;
    uint32_t uLocal;
  } asRows[] = {
      {"__attribute__((reqd_work_group_size(16, 1, 1)))", 16},
      {"__attribute__((reqd_work_group_size(64, 1, 1)))", 64},
      {"", 48},
      {"", 8},
  };
  for (const auto &sRow : asRows) {
    SCOPED_TRACE(sRow.uLocal);
    std::string s = kExchange;
    zsktest::ReplaceAll(s, "REQD", sRow.pszReqd);
    ASSERT_TRUE(CompileCL(s));
    const uint32_t uGlobal = 2 * sRow.uLocal;
    std::vector<int32_t> in(uGlobal);
    for (uint32_t g = 0; g < uGlobal; ++g)
      in[g] = int32_t(g * g) - 50;
    Launch sL;
    sL.Buffer(0, in);
    sL.Buffer(1, std::vector<int32_t>(uGlobal, -1));
    sL.Grid(1, {uGlobal}, {sRow.uLocal});
    sL.Run(Kernel());
    const std::vector<int32_t> r = sL.Read<int32_t>(1);
    const uint32_t n = sRow.uLocal;
    for (uint32_t g = 0; g < uGlobal; ++g) {
      const uint32_t uBase = g - g % n, i = g % n;
      const int32_t v = in[uBase + n - 1 - i];
      const int32_t vNext = in[uBase + n - 1 - (i + 1) % n];
      EXPECT_EQ(r[g], vNext * 3 + v) << g;
    }
  }
}

//===----------------------------------------------------------------------===//
// printf
//===----------------------------------------------------------------------===//

// One work-item runs the kernel; the words of its printf area.
std::vector<uint32_t> PrintfWords(const std::vector<float> &afArg, unsigned uWords) {
  Launch sL;
  sL.Buffer(0, afArg);
  std::vector<uint32_t> auArea(uWords + 4, 0xA5A5A5A5);
  const uint64_t uArea = sL.sSim.sMemory.AddBuffer(auArea.data(), auArea.size() * 4);
  sL.sDispatch.uPrintfBuffer = uArea;
  sL.sDispatch.uPrintfStride = 256;
  sL.Run(Kernel());
  std::vector<uint32_t> au;
  for (unsigned w = 0; w < uWords + 4; ++w)
    au.push_back(sL.sSim.sMemory.ReadWord(uArea + 4 * w));
  return au;
}

uint32_t StringNumber(const std::string &sText) {
  const tagComputeKernel &sK = Kernel();
  for (uint32_t i = 0; i < sK.ui32NumStrings; ++i)
    if (sText == sK.ppszStrings[i])
      return i + 1;
  ADD_FAILURE() << "no string " << sText;
  return 0;
}

TEST(APIBuiltins, PrintfRecords) {
  ASSERT_TRUE(CompileCL(R"(
__kernel void k(__global const float *a) {
  float4 v = (float4)(a[0], a[1], a[2], a[3]);
  short h = (short)a[4];
  printf("i %d f %f\n", (int)a[5], a[6]);
  printf("v %v4f h %hd s %s\n", v, h, "abc");
}
)"));
  const std::vector<float> af = {1.5f, -2.0f, 3.25f, 4.0f, -7.0f, -12.0f, 0.125f};
  const uint32_t uFirst = StringNumber("i %d f %f\n"), uSecond = StringNumber("v %v4f h %hd s %s\n");
  const uint32_t uABC = StringNumber("abc");
  EXPECT_NE(uFirst, uSecond);
  const std::vector<uint32_t> au = PrintfWords(af, 16);
  const std::vector<uint32_t> auExpected = {
      // format, 4 and the integer, float descriptor and the float's bits
      uFirst, 4, uint32_t(-12), 0x80000004, Bits(0.125f),
      // the second record follows: one descriptor and four words for the
      // vector, the short as the int it is promoted to, 5 and the number of
      // the string
      uSecond, 0x80000004, Bits(1.5f), Bits(-2.0f), Bits(3.25f), Bits(4.0f), 4, uint32_t(-7), 5,
      uABC,
      // nothing beyond
      0xA5A5A5A5};
  EXPECT_EQ(std::vector<uint32_t>(au.begin(), au.begin() + auExpected.size()), auExpected);
}

// Narrow values that reach printf unpromoted: the descriptor is their size.
TEST(APIBuiltins, PrintfDescriptorOfNarrowValues) {
  for (const char *pszType : {"i16", "i8"}) {
    std::string sIR = R"(
@.str = private unnamed_addr addrspace(2) constant [4 x i8] c"%hd\00"
declare spir_func i32 @printf(i8 addrspace(2)*, ...)
define spir_kernel void @k(TY %h) {
entry:
  %f = getelementptr inbounds [4 x i8], [4 x i8] addrspace(2)* @.str, i32 0, i32 0
  %r = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %f, TY %h)
  ret void
}
)";
    zsktest::ReplaceAll(sIR, "TY", pszType);
    auto psModule = WriteIR(sIR);
    ASSERT_TRUE(psModule);
    const std::string s = Listing(Kernel(), true);
    const std::string sDesc = std::string("<- #") + (pszType[1] == '1' ? "2" : "1") + ":s32\n";
    EXPECT_NE(s.find(sDesc), std::string::npos) << s;
  }
}

// The empty string is a zero initialiser, as format and as argument.
TEST(APIBuiltins, PrintfEmptyStrings) {
  ASSERT_TRUE(CompileCL(R"(
__kernel void k(__global const float *a) {
  printf("");
  printf("%s|\n", "");
}
)"));
  const uint32_t uEmpty = StringNumber(""), uFormat = StringNumber("%s|\n");
  EXPECT_NE(uEmpty, uFormat);
  const std::vector<uint32_t> au = PrintfWords({0.0f}, 4);
  const std::vector<uint32_t> auExpected = {uEmpty, uFormat, 5, uEmpty, 0xA5A5A5A5};
  EXPECT_EQ(std::vector<uint32_t>(au.begin(), au.begin() + auExpected.size()), auExpected);
}

TEST(APIBuiltins, PrintfPointerArgumentWritesItsLowHalf) {
  ASSERT_TRUE(CompileCL(R"(
__kernel void k(__global const float *a) {
  printf("%p\n", a);
}
)"));
  Launch sL;
  sL.Buffer(0, std::vector<float>(1, 0.0f));
  std::vector<uint32_t> auArea(8, 0xA5A5A5A5);
  const uint64_t uArea = sL.sSim.sMemory.AddBuffer(auArea.data(), 32);
  sL.sDispatch.uPrintfBuffer = uArea;
  sL.Run(Kernel());
  EXPECT_EQ(sL.sSim.sMemory.ReadWord(uArea), StringNumber("%p\n"));
  EXPECT_EQ(sL.sSim.sMemory.ReadWord(uArea + 4), 4u);
  EXPECT_EQ(sL.sSim.sMemory.ReadWord(uArea + 8), sL.sDispatch.asArgWords[0][1]);
  EXPECT_EQ(sL.sSim.sMemory.ReadWord(uArea + 12), 0xA5A5A5A5u);
}

TEST(APIBuiltinsDeath, UnknownDeclarationIsFatal) {
  EXPECT_DEATH(WriteIR(R"(
declare spir_func i32 @_Z9undefinedi(i32)
define spir_kernel void @k(i32 addrspace(1)* %out, i32 %a) {
entry:
  %r = call spir_func i32 @_Z9undefinedi(i32 %a)
  store i32 %r, i32 addrspace(1)* %out
  ret void
}
)"),
               "_Z9undefinedi(.|\n)*Unimplemented builtin");
}

} // namespace
