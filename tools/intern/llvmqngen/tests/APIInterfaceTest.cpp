// OpenCL types, samplers, pointer sizes, the built-in map list and the kernel
// and argument records.
#include "APIInterface.h"

#include "IRTestSupport.h"

#include "kernc/OCLProgram.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"

#include <cstring>

using namespace llvm;
using zsktest::Named;
using zsktest::ParseIR;

namespace {

// Checks how LLVM types, values and kernel metadata are classified as OpenCL images, samplers and
// arguments, and how the host's program record fills up with kernels. A typical test parses a
// small module of textual IR, looks up a type, an argument or a named value and puts questions to
// APIInterface about it. Tests that build argument records first run ComputeInfo over the module,
// then pass it to CreateArg with a record they have prepared themselves. The last group works on
// the global g_psOCLProgram, which its fixture releases before and after each test.
struct ImageCase {
  const char *pszStruct;
  bool bImage, bArray, bBuffer;
  unsigned uDimension;
  uint32_t eArgKind;
};

class ImageTypeTest : public ::testing::TestWithParam<ImageCase> {};

// The struct is opaque, so its name is all that tells one image from another. An access suffix
// must not change the answers: image2d_t, image2d_ro_t and image2d_wo_t all expect dimension 2 and
// kind 3.
TEST_P(ImageTypeTest, NamesGiveKindAndDimension) {
  const ImageCase &c = GetParam();
  auto psModule = ParseIR(std::string("%") + c.pszStruct + " = type opaque\n"
                          "define spir_kernel void @k(%" + c.pszStruct + " addrspace(1)* %img) {\n"
                          "  ret void\n}\n");
  ASSERT_TRUE(psModule);
  Argument *psArg = psModule->getFunction("k")->getArg(0);
  Type *psType = psArg->getType();
  // The event and sampler rows have to pass here as well, because being an API type is wider than
  // being an image.
  EXPECT_TRUE(APIInterface::IsAPIType(COMPUTE_API_OPENCL, psType));
  // This holds even for the sampler_t row: the argument is a pointer, while IsSamplerType accepts
  // the bare struct.
  EXPECT_FALSE(APIInterface::IsSamplerType(psType));
  ASSERT_EQ(APIInterface::IsImageType(psType), c.bImage) << c.pszStruct;
  // The questions below may only be asked of images; ImageQuestionsNeedImages shows that a sampler
  // ends the process there. The remaining fields of a non-image row are therefore not compared.
  if (!c.bImage)
    return;
  EXPECT_EQ(APIInterface::IsImageArray(psType), c.bArray) << c.pszStruct;
  EXPECT_EQ(APIInterface::IsImageBuffer(psType), c.bBuffer) << c.pszStruct;
  EXPECT_EQ(APIInterface::GetImageDimension(psType), c.uDimension) << c.pszStruct;

  ComputeInfo sCI;
  // By LLVM's pass convention false means the module was not changed, so psArg still points to a
  // live argument. The analysis has to come first because CreateArg takes it as input.
  ASSERT_FALSE(sCI.runOnModule(*psModule));
  tagComputeArg sRecord;
  std::memset(&sRecord, 0, sizeof(sRecord));
  APIInterface::CreateArg(psArg, sRecord, sCI);
  EXPECT_EQ(sRecord.eArgKind, c.eArgKind) << c.pszStruct;
  // An image is a pointer in the IR but is not recorded as one. The record was zeroed beforehand,
  // so this zero and the next would also hold if CreateArg left the fields alone, whereas the 7
  // must have been written.
  EXPECT_EQ(sRecord.bIsPointer, 0u);
  EXPECT_EQ(sRecord.ui32ElementSize, 0u);
  EXPECT_EQ(sRecord.ui32NumElements, 7u);
}

// The older names and the access-qualified ones of clang 14.
INSTANTIATE_TEST_SUITE_P(
    Names, ImageTypeTest,
    ::testing::Values(
        ImageCase{"opencl.image1d_t", true, false, false, 1, 0},
        ImageCase{"opencl.image1d_buffer_t", true, false, true, 1, 1},
        ImageCase{"opencl.image1d_array_t", true, true, false, 1, 2},
        ImageCase{"opencl.image2d_t", true, false, false, 2, 3},
        ImageCase{"opencl.image2d_array_t", true, true, false, 2, 4},
        ImageCase{"opencl.image3d_t", true, false, false, 3, 5},
        ImageCase{"opencl.image1d_ro_t", true, false, false, 1, 0},
        ImageCase{"opencl.image1d_buffer_wo_t", true, false, true, 1, 1},
        ImageCase{"opencl.image1d_array_rw_t", true, true, false, 1, 2},
        ImageCase{"opencl.image2d_ro_t", true, false, false, 2, 3},
        ImageCase{"opencl.image2d_wo_t", true, false, false, 2, 3},
        ImageCase{"opencl.image2d_array_ro_t", true, true, false, 2, 4},
        ImageCase{"opencl.image3d_wo_t", true, false, false, 3, 5},
        ImageCase{"opencl.event_t", false, false, false, 0, 0},
        ImageCase{"opencl.sampler_t", false, false, false, 0, 0}),
    [](const auto &sInfo) { return zsktest::CaseName(sInfo.index, sInfo.param.pszStruct); });

TEST(APIInterfaceTypes, SamplersAndNonOpaqueStructures) {
  // A context of its own: a non-opaque "opencl.image2d_t" left in the shared
  // one would rename the image type of every later module.
  LLVMContext sCtx;
  SMDiagnostic sErr;
  auto psModule = parseAssemblyString("%opencl.sampler_t = type opaque\n"
                                      "%opencl.image2d_t = type { i32 }\n"
                                      "%opencl.s = type opaque\n"
                                      "%other = type opaque\n",
                                      sErr, sCtx);
  ASSERT_TRUE(psModule);
  StructType *psSampler = StructType::getTypeByName(sCtx, "opencl.sampler_t");
  StructType *psFull = StructType::getTypeByName(sCtx, "opencl.image2d_t");
  StructType *psShort = StructType::getTypeByName(sCtx, "opencl.s");
  StructType *psOther = StructType::getTypeByName(sCtx, "other");
  // A failed lookup gives null, and the checks below call getPointerTo on these types.
  ASSERT_TRUE(psSampler && psFull && psShort && psOther);

  // The two predicates work on different levels: IsSamplerType wants the struct itself, IsAPIType
  // wants a pointer to it. Passing the wrong level gives false rather than an error.
  EXPECT_TRUE(APIInterface::IsSamplerType(psSampler));
  EXPECT_FALSE(APIInterface::IsSamplerType(psSampler->getPointerTo(2)));
  EXPECT_TRUE(APIInterface::IsAPIType(COMPUTE_API_OPENCL, psSampler->getPointerTo(2)));
  // The cast makes an API value other than COMPUTE_API_OPENCL, for which even the sampler pointer
  // is not an API type.
  EXPECT_FALSE(APIInterface::IsAPIType(static_cast<tagComputeAPI>(2), psSampler->getPointerTo(2)));
  EXPECT_FALSE(APIInterface::IsAPIType(COMPUTE_API_OPENCL, psSampler));
  // The right name is not enough: this image2d_t has a body, { i32 }, so a user's structure that
  // happens to carry an OpenCL name is not taken for an image.
  EXPECT_FALSE(APIInterface::IsImageType(psFull->getPointerTo(1)));
  EXPECT_FALSE(APIInterface::IsAPIType(COMPUTE_API_OPENCL, psFull->getPointerTo(1)));
  // One letter after the "opencl." prefix is enough for an opaque struct, and the default address
  // space 0 is accepted too. The equally opaque %other fails for want of the prefix.
  EXPECT_TRUE(APIInterface::IsAPIType(COMPUTE_API_OPENCL, psShort->getPointerTo()));
  EXPECT_FALSE(APIInterface::IsAPIType(COMPUTE_API_OPENCL, psOther->getPointerTo()));
  EXPECT_FALSE(APIInterface::IsImageType(Type::getInt32Ty(sCtx)));
}

TEST(APIInterfaceTypesDeathTest, ImageQuestionsNeedImages) {
  auto psModule = ParseIR("%opencl.image4d_t = type opaque\n"
                          "%opencl.sampler_t = type opaque\n");
  ASSERT_TRUE(psModule);
  Type *psOdd = StructType::getTypeByName(zsktest::Context(), "opencl.image4d_t")->getPointerTo(1);
  Type *psSampler = StructType::getTypeByName(zsktest::Context(), "opencl.sampler_t")->getPointerTo(2);
  // The two kinds of misuse end differently. The sampler stops at the IsImageType condition, while
  // image4d_t is reported as an image whose dimension is not supported.
  EXPECT_DEATH(APIInterface::GetImageDimension(psOdd), "Unsupported image type");
  EXPECT_DEATH(APIInterface::IsImageArray(psSampler), "IsImageType");
  EXPECT_DEATH(APIInterface::GetImageDimension(psSampler), "IsImageType");
}

// Address spaces 1 and 2 take two registers for a pointer, 0 and 3 take one. A space outside
// these, such as 5, is fatal instead of getting a default size, since a wrong size would shift
// whatever registers follow.
TEST(APIInterfacePointers, RegistersPerAddressSpace) {
  Type *psFloat = Type::getFloatTy(zsktest::Context());
  struct {
    unsigned uAS, uRegs;
  } asCases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 1}};
  for (auto &c : asCases)
    EXPECT_EQ(APIInterface::GetPointerSizeInRegisters(PointerType::get(psFloat, c.uAS)), c.uRegs)
        << c.uAS;
  EXPECT_DEATH(APIInterface::GetPointerSizeInRegisters(PointerType::get(psFloat, 5)),
               "Unknown address space variant.");
}

// Each i32 here isolates one ground for being a sampler. %used has the metadata type sampler_t and
// is also passed as the ocl_sampler operand; %unused has the metadata alone; the constant 4660 has
// the operand alone; %dup is the result of __DuplicateSampler. %plain and %count are declared int,
// and passing %count to an ordinary function, like the result %oth of that call, must not count.
const char *const kSamplerKernel = R"(
%opencl.image2d_ro_t = type opaque
declare spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, i32, <2 x i32>)
declare spir_func i32 @__DuplicateSampler(i32)
declare spir_func i32 @other(i32)
define spir_kernel void @k(%opencl.image2d_ro_t addrspace(1)* %img, i32 %used, i32 %unused, i32 %plain, i32 %count) {
  %r = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %img, i32 %used, <2 x i32> zeroinitializer)
  %r2 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %img, i32 4660, <2 x i32> zeroinitializer)
  %dup = call spir_func i32 @__DuplicateSampler(i32 %used)
  %oth = call spir_func i32 @other(i32 %count)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (%opencl.image2d_ro_t addrspace(1)*, i32, i32, i32, i32)* @k, !1, !2, !3, !4, !5}
!1 = !{!"kernel_arg_addr_space", i32 1, i32 0, i32 0, i32 0, i32 0}
!2 = !{!"kernel_arg_access_qual", !"read_only", !"none", !"none", !"none", !"none"}
!3 = !{!"kernel_arg_type", !"image2d_t", !"sampler_t", !"sampler_t", !"int", !"int"}
!4 = !{!"kernel_arg_type_qual", !"", !"", !"", !"", !""}
!5 = !{!"kernel_arg_name", !"img", !"used", !"unused", !"plain", !"count"}
)";

TEST(APIInterfaceSamplers, ArgumentsConstantsAndCopies) {
  auto psModule = ParseIR(kSamplerKernel);
  ASSERT_TRUE(psModule);
  struct {
    const char *pszValue;
    bool bSampler;
  } asCases[] = {{"used", true},  {"unused", true}, {"plain", false},
                 {"count", false}, {"dup", true},   {"oth", false}};
  for (auto &c : asCases)
    EXPECT_EQ(APIInterface::IsUsedAsSampler(Named(*psModule, "k", c.pszValue)), c.bSampler)
        << c.pszValue;
  Type *psI32 = Type::getInt32Ty(zsktest::Context());
  // A constant has no metadata, so its use as a sampler operand must decide. LLVM keeps one
  // ConstantInt per type and value in a context, so this get returns the very object the
  // read_imagef call uses. 4661 is passed to no call in the module.
  EXPECT_TRUE(APIInterface::IsUsedAsSampler(ConstantInt::get(psI32, 4660)));
  EXPECT_FALSE(APIInterface::IsUsedAsSampler(ConstantInt::get(psI32, 4661)));
}

// Operand 0 of an argument list is its title, so argument n stands at operand n + 1. Here
// kernel_arg_type has two operands: a reads operand 1, while b would need operand 2, which does
// not exist and must yield false instead of a read past the end.
TEST(APIInterfaceSamplers, ShortKernelNodesAreNoSamplers) {
  auto psModule = ParseIR(R"(
define spir_kernel void @k(i32 %a, i32 %b) {
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i32, i32)* @k, !1, !2, !3}
!1 = !{!"kernel_arg_addr_space", i32 0, i32 0}
!2 = !{!"kernel_arg_access_qual", !"none", !"none"}
!3 = !{!"kernel_arg_type", !"sampler_t"}
)");
  ASSERT_TRUE(psModule);
  EXPECT_TRUE(APIInterface::IsUsedAsSampler(Named(*psModule, "k", "a")));
  // The type list ends before the second argument.
  EXPECT_FALSE(APIInterface::IsUsedAsSampler(Named(*psModule, "k", "b")));
}

// Poisons each record before CreateArg fills it, which separates the fields it writes from those
// it must leave to a later stage.
TEST(APIInterfaceArgs, RecordsForEveryKindOfArgument) {
  auto psModule = ParseIR(R"(
%struct.S = type { i8, i32 }
define spir_kernel void @k(<4 x float> addrspace(1)* %g4, <4 x float> addrspace(3)* %l4,
                           float addrspace(2)* %c, i32 %s, i32 %n, <3 x float> %v3,
                           i8 %ch, %struct.S* byval(%struct.S) %bv, [4 x i32] addrspace(3)* %la) {
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (<4 x float> addrspace(1)*, <4 x float> addrspace(3)*, float addrspace(2)*, i32, i32, <3 x float>, i8, %struct.S*, [4 x i32] addrspace(3)*)* @k, !1, !2, !3}
!1 = !{!"kernel_arg_addr_space", i32 1, i32 3, i32 2, i32 0, i32 0, i32 0, i32 0, i32 0, i32 3}
!2 = !{!"kernel_arg_access_qual", !"none", !"none", !"none", !"none", !"none", !"none", !"none", !"none", !"none"}
!3 = !{!"kernel_arg_type", !"float4*", !"float4*", !"float*", !"sampler_t", !"int", !"float3", !"char", !"S", !"int*"}
)");
  ASSERT_TRUE(psModule);
  ComputeInfo sCI;
  ASSERT_FALSE(sCI.runOnModule(*psModule));
  // Columns follow the member order. The sampler_t argument is an i32 like %n but gets kind 6
  // instead of 8. A float3 counts 4 elements of 4 bytes, and struct S takes 8 bytes because its
  // i32 is aligned to offset 4. The local pointer to <4 x float> expects 4 elements where the
  // global one expects 1.
  struct {
    uint32_t ui32ElementSize, ui32NumElements, bIsPointer, bByVal, eArgKind,
        ui32AddressSpace;
  } asExpected[] = {
      {16, 1, 1, 0, 8, 1}, {16, 4, 1, 0, 8, 3}, {4, 1, 1, 0, 8, 2},
      {4, 1, 0, 0, 6, 0},  {4, 1, 0, 0, 8, 0},  {4, 4, 0, 0, 8, 0},
      {1, 1, 0, 0, 8, 0},  {8, 1, 1, 1, 8, 0},  {16, 4, 1, 0, 8, 3},
  };
  Function *psKernel = psModule->getFunction("k");
  for (unsigned i = 0; i < psKernel->arg_size(); ++i) {
    tagComputeArg sRecord;
    std::memset(&sRecord, 0xAB, sizeof(sRecord));
    // These three fields are cleared by the caller, as CreateArg is not required to write them
    // when they are zero. Left at 0xAB they could fail the comparisons for scalars and unspilled
    // arguments.
    sRecord.bIsPointer = 0;
    sRecord.bSpilled = 0;
    sRecord.ui32AddressSpace = 0;
    APIInterface::CreateArg(psKernel->getArg(i), sRecord, sCI);
    EXPECT_EQ(sRecord.ui32ElementSize, asExpected[i].ui32ElementSize) << "argument " << i;
    EXPECT_EQ(sRecord.ui32NumElements, asExpected[i].ui32NumElements) << "argument " << i;
    EXPECT_EQ(sRecord.bIsPointer, asExpected[i].bIsPointer) << "argument " << i;
    EXPECT_EQ(sRecord.bByVal, asExpected[i].bByVal) << "argument " << i;
    EXPECT_EQ(sRecord.eArgKind, asExpected[i].eArgKind) << "argument " << i;
    EXPECT_EQ(sRecord.ui32AddressSpace, asExpected[i].ui32AddressSpace) << "argument " << i;
    EXPECT_EQ(sRecord.bSpilled, 0u) << "argument " << i;
    // Words the writer fills stay as they were.
    EXPECT_EQ(sRecord.ui32RegNum, 0xABABABABu) << "argument " << i;
    EXPECT_EQ(sRecord.bUsed, 0xABABABABu) << "argument " << i;
  }
}

// The two arguments have the same type and differ only in that %moved goes through POINTER_OFFSET,
// which turns a local pointer into a global one. That call alone must set bSpilled. The kernel
// node has no argument lists, so CreateArg also has to manage without them.
TEST(APIInterfaceArgs, SpilledLocalBuffer) {
  auto psModule = ParseIR(R"(
declare float addrspace(1)* @POINTER_OFFSET(float addrspace(3)*, i32)
define spir_kernel void @k(float addrspace(3)* %moved, float addrspace(3)* %kept) {
  %g = call float addrspace(1)* @POINTER_OFFSET(float addrspace(3)* %moved, i32 64)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (float addrspace(3)*, float addrspace(3)*)* @k}
)");
  ASSERT_TRUE(psModule);
  ComputeInfo sCI;
  ASSERT_FALSE(sCI.runOnModule(*psModule));
  Function *psKernel = psModule->getFunction("k");
  tagComputeArg asRecords[2];
  std::memset(asRecords, 0, sizeof(asRecords));
  APIInterface::CreateArg(psKernel->getArg(0), asRecords[0], sCI);
  APIInterface::CreateArg(psKernel->getArg(1), asRecords[1], sCI);
  EXPECT_EQ(asRecords[0].bSpilled, 1u);
  EXPECT_EQ(asRecords[1].bSpilled, 0u);
}

// The program record is global and outlives a test, so a leftover array or count would shift the
// indices of the next one. Releasing on both sides protects these tests from earlier ones and
// later ones from these.
struct ProgramRecordTest : ::testing::Test {
  void SetUp() override { OCLReleaseProgramContents(g_psOCLProgram); }
  void TearDown() override { OCLReleaseProgramContents(g_psOCLProgram); }
};

TEST_F(ProgramRecordTest, KernelsTakeElementsInFinishingOrder) {
  auto psModule = ParseIR(R"(
define spir_kernel void @a() {
  ret void
}
define spir_kernel void @b() {
  ret void
}
)");
  ASSERT_TRUE(psModule);
  tagComputeKernel *psArray = APIInterface::AllocateKernelRecords(2);
  EXPECT_EQ(g_psOCLProgram->psComputeKernel, psArray);
  // Allocation provides room but finishes no kernel: the count starts at 0 and rises with each
  // Finalise, whose next element it selects.
  EXPECT_EQ(g_psOCLProgram->ui32NumKernels, 0u);
  // b is defined second but finished first, so it takes element 0; the order in the module plays
  // no part.
  EXPECT_EQ(APIInterface::Finalise(psModule->getFunction("b")), &psArray[0]);
  EXPECT_EQ(APIInterface::Finalise(psModule->getFunction("a")), &psArray[1]);
  EXPECT_EQ(g_psOCLProgram->ui32NumKernels, 2u);
}

// Each death statement runs in a child process, so its allocations and changed counts never reach
// the parent, and every case starts from the state SetUp left. Finalise gets a null function
// throughout. In the first case the call for index 0 has to survive that, because only index 1 is
// outside an array of one.
TEST_F(ProgramRecordTest, IndicesStayInsideTheArray) {
  // One record too many, a count the host left behind, and an array of
  // unknown length all end before anything is written.
  EXPECT_DEATH(
      {
        APIInterface::AllocateKernelRecords(1);
        APIInterface::Finalise(nullptr);
        APIInterface::Finalise(nullptr);
      },
      "Kernel record index out of range");
  // Allocating does not reset the count, so the first Finalise would take index 5 of an array of
  // 2.
  EXPECT_DEATH(
      {
        g_psOCLProgram->ui32NumKernels = 5;
        APIInterface::AllocateKernelRecords(2);
        APIInterface::Finalise(nullptr);
      },
      "Kernel record index out of range");
  // The array was not made by AllocateKernelRecords, so its length of 4 is unknown to Finalise and
  // even index 0 is refused. The child dies before TearDown could try to release this static
  // storage.
  EXPECT_DEATH(
      {
        static tagComputeKernel asForeign[4];
        g_psOCLProgram->psComputeKernel = asForeign;
        APIInterface::Finalise(nullptr);
      },
      "Kernel record index out of range");
  // The parent's record still has no array, since the assignments above happened in children. This
  // is caught by a condition of its own, ahead of the range check.
  EXPECT_DEATH(APIInterface::Finalise(nullptr), "psComputeKernel != NULL");
}

} // namespace
