// Constructs the writer refuses, each with the report it gives. The listings
// of the lowering's peepholes and edge cases are lit tests (lit/QNWriter).
#include "LoweringSupport.h"

using namespace lowertest;

namespace {

// Feeds WriteIR kernels that it must refuse and checks that the process dies with the expected
// report. Each row of kFatalCases becomes a test of its own through the parameterised suite, and
// the kernel runs in a child process, so one death does not stop the others.
struct FatalCase {
  const char *pszName;
  const char *pszIR;
  const char *pszMessage;
};

class LoweringFatalDeathTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(LoweringFatalDeathTest, Reports) {
  EXPECT_DEATH(WriteIR(GetParam().pszIR), GetParam().pszMessage);
}

// The messages are regular expressions that need to match only part of the error output. A new row
// needs nothing more than a name, a kernel and such a piece of its report.
const FatalCase kFatalCases[] = {
    {"PrivatePointerToGlobal", R"(
define spir_kernel void @k(i32 addrspace(1)* %o) {
  %a = alloca i32
  %c = addrspacecast i32* %a to i32 addrspace(1)*
  store i32 1, i32 addrspace(1)* %c
  ret void
}
)",
     "Unsupported address space cast"},
    {"DynamicAlloca", R"(
define spir_kernel void @k(i32 %n, i32 addrspace(1)* %o) {
entry:
  br label %b
b:
  %a = alloca i32, i32 %n
  store i32 1, i32* %a
  ret void
}
)",
     "Dynamic allocations are not supported."},
    {"AlwaysTrueComparison", R"(
define spir_kernel void @k(float %x, i32 addrspace(1)* %o) {
  %c = fcmp true float %x, %x
  %z = zext i1 %c to i32
  store i32 %z, i32 addrspace(1)* %o
  ret void
}
)",
     "Unhandled comparison predicate"},
    {"FloatRemainder", R"(
define spir_kernel void @k(float %x, float addrspace(1)* %o) {
  %r = frem float %x, 2.0
  store float %r, float addrspace(1)* %o
  ret void
}
)",
     "Unsupported operation"},
    {"StructStoredToGlobal", R"(
define spir_kernel void @k({ i32, i32 } %s, { i32, i32 } addrspace(1)* %o) {
  store { i32, i32 } %s, { i32, i32 } addrspace(1)* %o
  ret void
}
)",
     "Implemented"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoweringFatalDeathTest, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase> &sInfo) {
                           // GoogleTest makes this part of the test's name, so it must be unique
                           // and made of letters, digits and underscores.
                           return std::string(sInfo.param.pszName);
                         });

} // namespace
