// The example kernels through the host's compile entry and the whole
// pipeline, run in the simulator against the host: a reduction through
// local memory and barriers, a multiply-add on float4 with a required
// work-group size; the image blur as records.
#include "LoweringSupport.h"

#include <cmath>

using namespace lowertest;

namespace {

// Not by __FILE__: a compiler cache may make that path relative.
std::string ExamplePath(const char *pszName) {
  return std::string(ZORVI_EXAMPLES_DIR) + "/" + pszName;
}

bool CompileExample(const char *pszName) {
  std::string sError;
  std::unique_ptr<llvm::Module> psModule =
      kernc::compileOpenCLSource(ExamplePath(pszName), zsktest::Context(), sError);
  EXPECT_TRUE(psModule) << sError;
  if (!psModule)
    return false;
  const bool bOK = kernc::compile(*psModule, kernc::CompileOptions(), sError);
  EXPECT_TRUE(bOK) << sError;
  return bOK && g_psOCLProgram->ui32NumKernels == 1;
}

TEST(Examples, GroupSum) {
  ASSERT_TRUE(CompileExample("groupsum.cl"));
  for (uint32_t uLocal : {8u, 64u}) {
    const uint32_t uGroups = 3, n = uGroups * uLocal;
    std::vector<int32_t> in(n);
    for (uint32_t i = 0; i < n; ++i)
      in[i] = int32_t(i * 7919 % 1001) - 500;
    Launch sL;
    sL.Buffer(0, in);
    sL.Buffer(1, std::vector<int32_t>(uGroups, 0x5EED));
    sL.sDispatch.asArgWords[2] = {256};
    sL.Grid(1, {n}, {uLocal});
    sL.Run(Kernel());
    const std::vector<int32_t> r = sL.Read<int32_t>(1);
    for (uint32_t g = 0; g < uGroups; ++g) {
      int32_t iSum = 0;
      for (uint32_t i = 0; i < uLocal; ++i)
        iSum += in[g * uLocal + i];
      EXPECT_EQ(r[g], iSum) << "group " << g << " of " << uLocal;
    }
    EXPECT_TRUE(sL.GuardsIntact(1));
  }
}

TEST(Examples, Saxpy) {
  ASSERT_TRUE(CompileExample("saxpy.cl"));
  const uint32_t n = 128;
  std::vector<float> x(4 * n), y(4 * n);
  for (uint32_t i = 0; i < 4 * n; ++i) {
    x[i] = 0.25f * float(i) - 3.0f;
    y[i] = 1.0f / float(i + 1);
  }
  Launch sL;
  sL.Scalar(0, 1.5f);
  sL.Buffer(1, x);
  sL.Buffer(2, y);
  sL.Grid(1, {n}, {64});
  sL.Run(Kernel());
  const std::vector<float> r = sL.Read<float>(2);
  for (uint32_t i = 0; i < 4 * n; ++i)
    EXPECT_EQ(r[i], std::fma(1.5f, x[i], y[i])) << i;
  EXPECT_TRUE(sL.GuardsIntact(2));
}

TEST(Examples, BlurReadsAndWritesImages) {
  ASSERT_TRUE(CompileExample("blur.cl"));
  EXPECT_EQ(Count(Kernel(), QNOP_SAMPLE), 2u);
  EXPECT_EQ(Count(Kernel(), QNOP_WRITEIMAGE), 1u);
  EXPECT_EQ(Count(Kernel(), QNOP_PROGPACK), 1u);
}

} // namespace
