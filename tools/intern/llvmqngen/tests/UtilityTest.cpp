// Layout, format, base-pointer, constant-data and address-space helpers.
#include "Utility.h"

#include "IRTestSupport.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"

#include <cstring>
#include <vector>

using namespace llvm;
using zsktest::Named;
using zsktest::ParseIR;

namespace {

// The parser takes void only as a function's result, so that type is made directly. Other strings
// are parsed against a module, which lets them refer to %named and the opaque image type.
Type *ParseTy(const char *pszType) {
  if (StringRef(pszType) == "void")
    return Type::getVoidTy(zsktest::Context());
  // One module of named types per test, in that test's context.
  static const ::testing::TestInfo *psParsedFor = nullptr;
  // Both statics outlive a test, but the module is handed to KeepForTest. The pointer is therefore
  // reused only while the same test is running.
  static Module *psModule = nullptr;
  const ::testing::TestInfo *psTest = ::testing::UnitTest::GetInstance()->current_test_info();
  // Each instance of a parameterized test has its own TestInfo, so every case of a suite parses
  // the module afresh.
  if (!psModule || psParsedFor != psTest) {
    psModule = &zsktest::KeepForTest(ParseIR(
        "%opencl.image2d_ro_t = type opaque\n"
        "%named = type { i8, i32 }\n"));
    psParsedFor = psTest;
  }
  SMDiagnostic sErr;
  Type *psType = parseType(pszType, sErr, *psModule);
  // This only records the failure and null is still returned, so a caller that goes on to
  // dereference the type should assert it first.
  EXPECT_NE(psType, nullptr) << pszType;
  return psType;
}

// uComponents counts scalar slots rather than members: a three-element vector takes four, and a
// pointer into address space 1 or 2 takes two. uBytes includes tail padding.
struct LayoutCase {
  const char *pszType;
  uint32_t uComponents, uBytes, uAlign;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, ComponentsBytesAlignment) {
  const LayoutCase &c = GetParam();
  Type *psType = ParseTy(c.pszType);
  // A type that did not parse ends the case here, before the helpers are handed a null pointer.
  ASSERT_NE(psType, nullptr);
  EXPECT_EQ(Utility::GetNumElements(psType), c.uComponents) << c.pszType;
  EXPECT_EQ(Utility::GetByteSizeOfType(psType), c.uBytes) << c.pszType;
  EXPECT_EQ(Utility::GetAlignmentOfType(psType), c.uAlign) << c.pszType;
}

// { float, <4 x i32> } has 1 + 4 = 5 components; the vector starts at 16, which makes 32 bytes. [3
// x { i8, i16, i8 }] is three times 6 bytes, so 18. Packing drops padding and lowers alignment to
// 1: <{ i8, <4 x float>, i16 }> is 1 + 16 + 2 = 19. It affects only the struct that carries it, so
// the inner { i16, i32 } of the last case still takes 8 bytes and the whole is 9.
INSTANTIATE_TEST_SUITE_P(
    Types, LayoutTest,
    ::testing::Values(
        LayoutCase{"<3 x float>", 4, 16, 16}, LayoutCase{"<4 x float>", 4, 16, 16},
        LayoutCase{"{ i8, i32 }", 2, 8, 4}, LayoutCase{"{ i32, i8 }", 2, 8, 4},
        LayoutCase{"[3 x <3 x float>]", 12, 48, 16},
        LayoutCase{"{ float, <4 x i32> }", 5, 32, 16},
        LayoutCase{"{ i8, <3 x float> }", 5, 32, 16},
        LayoutCase{"[2 x { i8, i32 }]", 4, 16, 4}, LayoutCase{"{}", 0, 0, 1},
        LayoutCase{"float addrspace(1)*", 2, 8, 8},
        LayoutCase{"float addrspace(2)*", 2, 8, 8},
        LayoutCase{"float addrspace(3)*", 1, 4, 4}, LayoutCase{"float*", 1, 4, 4},
        LayoutCase{"i1", 1, 1, 1}, LayoutCase{"i8", 1, 1, 1},
        LayoutCase{"i64", 1, 8, 8}, LayoutCase{"half", 1, 2, 2},
        LayoutCase{"<3 x i8>", 4, 4, 4}, LayoutCase{"<2 x i16>", 2, 4, 4},
        LayoutCase{"i32 (i32)*", 1, 4, 4},
        LayoutCase{"{ i8, i8 }", 2, 2, 1}, LayoutCase{"{ { i8, i8 }, i8, { i8, i8 } }", 5, 5, 1},
        LayoutCase{"[3 x { i8, i16, i8 }]", 9, 18, 2},
        LayoutCase{"<{ i8, i32, i32, float }>", 4, 13, 1},
        LayoutCase{"<{ i8, <4 x float>, i16 }>", 6, 19, 1},
        LayoutCase{"{ i8, <{ i8, i32 }> }", 3, 6, 1},
        LayoutCase{"<{ i8, { i16, i32 } }>", 3, 9, 1}),
    [](const auto &sInfo) { return zsktest::CaseName(sInfo.index, sInfo.param.pszType); });

// Offsets are in bytes. In the packed { i8, i32, i32, float } member 3 starts at 1 + 4 + 4 = 9,
// while in the plain { i8, i32 } member 1 is pushed from 1 to 4. A vector of three floats aligns
// to 16, as one of four would.
TEST(UtilityLayout, StructElementOffsets) {
  struct {
    const char *pszType;
    unsigned uMember;
    uint32_t uOffset;
  } asCases[] = {
      {"{ i8, i32 }", 0, 0},           {"{ i8, i32 }", 1, 4},
      {"{ i8, i16 }", 1, 2},           {"{ i32, i8, i32 }", 2, 8},
      {"{ i8, <3 x float> }", 1, 16},  {"{ i8, [3 x i8], i32 }", 2, 4},
      {"{ i8, float addrspace(1)* }", 1, 8},
      {"<{ i8, i32, i32, float }>", 1, 1}, {"<{ i8, i32, i32, float }>", 3, 9},
      {"<{ i8, <4 x float>, i16 }>", 2, 17}, {"{ i8, <{ i8, i32 }> }", 1, 1},
      {"<{ i8, { i16, i32 } }>", 1, 1},  {"{ { i8, i8 }, i8, { i8, i8 } }", 2, 3},
  };
  for (auto &c : asCases) {
    StructType *psType = dyn_cast<StructType>(ParseTy(c.pszType));
    // dyn_cast gives null for a type that is not a struct, so a mistyped table entry stops here
    // with its text.
    ASSERT_NE(psType, nullptr) << c.pszType;
    EXPECT_EQ(Utility::GetStructElementOffset(psType, c.uMember), c.uOffset)
        << c.pszType << " member " << c.uMember;
  }
}

// Register offsets count components, not bytes: the answer is the number of components that lie
// before the given element.
TEST(UtilityLayout, RegisterOffsetsAndElementSizes) {
  // One component for the float and four for the vector come before member 2.
  EXPECT_EQ(Utility::GetRegisterOffset(ParseTy("{ float, <4 x i32>, i8 }"), 2), 5u);
  // Each three-element vector occupies four components, so element 2 starts at 2 * 4 = 8.
  EXPECT_EQ(Utility::GetRegisterOffset(ParseTy("[4 x <3 x float>]"), 2), 8u);
  EXPECT_EQ(Utility::GetRegisterOffset(ParseTy("<4 x float>"), 3), 3u);
  // For a pointer the index steps over whole pointees, here one vector of four components.
  EXPECT_EQ(Utility::GetRegisterOffset(ParseTy("<4 x float>*"), 1), 4u);
  EXPECT_EQ(Utility::GetRegisterOffset(ParseTy("{ i8, i32 }"), 0), 0u);
  EXPECT_EQ(Utility::GetByteSizeOfElement(ParseTy("<4 x i8>")), 1u);
  EXPECT_EQ(Utility::GetByteSizeOfElement(ParseTy("<3 x float>")), 4u);
  // The pointer takes 8 bytes in all, but its element is one of its two 4-byte components.
  EXPECT_EQ(Utility::GetByteSizeOfElement(ParseTy("float addrspace(1)*")), 4u);
}

// A scalar has no elements to index, and index 2 is one past the last member of a two-member
// struct. The second pattern only looks for the name uElement in the failure text.
TEST(UtilityLayoutDeathTest, BadOffsetQueries) {
  EXPECT_DEATH(Utility::GetRegisterOffset(ParseTy("i32"), 1), "Unhandled offset psType!");
  EXPECT_DEATH(Utility::GetRegisterOffset(ParseTy("{ i8, i32 }"), 2), "uElement");
}

// eFormat is the format expected for one component of the type, and bSigned is the signedness the
// caller asks for. Several types ignore that request.
struct FormatCase {
  const char *pszType;
  bool bSigned;
  agQN_REGFORMAT eFormat;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, RegisterFormat) {
  const FormatCase &c = GetParam();
  EXPECT_EQ(Utility::GetZSKFormat(ParseTy(c.pszType), c.bSigned), c.eFormat)
      << c.pszType << (c.bSigned ? " signed" : " unsigned");
}

// Vectors and arrays take the format of their element, and a function pointer that of its return
// type, so i16 (i32)* gives S16. i1 and i24 use the 32-bit formats. i33 gives U32 even when signed
// is asked for, while data pointers give S32 even when unsigned is asked for. Structs and double
// both map to F32, and void is untyped.
INSTANTIATE_TEST_SUITE_P(
    Types, FormatTest,
    ::testing::Values(
        FormatCase{"i1", true, QN_REGFORMAT_S32}, FormatCase{"i1", false, QN_REGFORMAT_U32},
        FormatCase{"i24", true, QN_REGFORMAT_S32}, FormatCase{"i32", false, QN_REGFORMAT_U32},
        FormatCase{"i33", true, QN_REGFORMAT_U32}, FormatCase{"i33", false, QN_REGFORMAT_U32},
        FormatCase{"i8", true, QN_REGFORMAT_S8}, FormatCase{"i8", false, QN_REGFORMAT_U8},
        FormatCase{"i16", true, QN_REGFORMAT_S16}, FormatCase{"i16", false, QN_REGFORMAT_U16},
        FormatCase{"half", false, QN_REGFORMAT_F16}, FormatCase{"float", true, QN_REGFORMAT_F32},
        FormatCase{"double", true, QN_REGFORMAT_F32},
        FormatCase{"{ i8, i32 }", true, QN_REGFORMAT_F32},
        FormatCase{"<4 x i8>", true, QN_REGFORMAT_S8},
        FormatCase{"[2 x <2 x i16>]", false, QN_REGFORMAT_U16},
        FormatCase{"<3 x float>", true, QN_REGFORMAT_F32},
        FormatCase{"float addrspace(1)*", false, QN_REGFORMAT_S32},
        FormatCase{"%opencl.image2d_ro_t addrspace(1)*", false, QN_REGFORMAT_S32},
        FormatCase{"i16 (i32)*", true, QN_REGFORMAT_S16},
        FormatCase{"void", true, QN_REGFORMAT_UNTYPED}),
    [](const auto &sInfo) { return zsktest::CaseName(sInfo.index, sInfo.param.pszType); });

// i64 has its own message, which is also reached through a vector's element type. i48 falls to the
// general one, although i33 is accepted by the table above.
TEST(UtilityFormatDeathTest, UnsupportedIntegers) {
  EXPECT_DEATH(Utility::GetZSKFormat(ParseTy("i64"), true),
               "Support 64-bit integers per above comment");
  EXPECT_DEATH(Utility::GetZSKFormat(ParseTy("<2 x i64>"), true),
               "Support 64-bit integers per above comment");
  EXPECT_DEATH(Utility::GetZSKFormat(ParseTy("i48"), true), "Unsupported Integer type");
}

TEST(UtilityFormat, FormatSizesAndIntegerFormats) {
  struct {
    agQN_REGFORMAT eFormat;
    uint32_t uBytes;
  } asSizes[] = {{QN_REGFORMAT_F32, 4}, {QN_REGFORMAT_F16, 2}, {QN_REGFORMAT_S32, 4},
                 {QN_REGFORMAT_U32, 4}, {QN_REGFORMAT_S16, 2}, {QN_REGFORMAT_U16, 2},
                 {QN_REGFORMAT_S8, 1},  {QN_REGFORMAT_U8, 1}};
  for (auto &c : asSizes)
    EXPECT_EQ(Utility::GetByteSizeOfRegFormat(c.eFormat), c.uBytes) << c.eFormat;

  // The integer format is picked from a byte count. Three bytes have no format of their own and
  // round up to the 32-bit one.
  struct {
    uint32_t uBytes;
    bool bSigned;
    agQN_REGFORMAT eFormat;
  } asInts[] = {{1, true, QN_REGFORMAT_S8},   {1, false, QN_REGFORMAT_U8},
                {2, true, QN_REGFORMAT_S16},  {2, false, QN_REGFORMAT_U16},
                {3, true, QN_REGFORMAT_S32},  {4, false, QN_REGFORMAT_U32}};
  for (auto &c : asInts)
    EXPECT_EQ(Utility::GetZSKIFormat(c.uBytes, c.bSigned), c.eFormat) << c.uBytes;
}

// An untyped format has no byte size, and 8 bytes is wider than the widest integer format, so both
// calls end the process rather than return a default.
TEST(UtilityFormatDeathTest, BadFormatsAndSizes) {
  EXPECT_DEATH(Utility::GetByteSizeOfRegFormat(QN_REGFORMAT_UNTYPED), "Unhandled format!");
  EXPECT_DEATH(Utility::GetZSKIFormat(8, true), "Invalid register size!");
}

// LLVM keeps one object per type in a context, so equal types compare equal by pointer as long as
// both were parsed in the same context.
TEST(UtilityTypes, PrimitiveAndArrayElementTypes) {
  // The primitive type is found by going through the pointer, the array and the vector down to the
  // scalar.
  EXPECT_EQ(Utility::GetPrimitiveType(ParseTy("[2 x <4 x float>] addrspace(1)*")),
            ParseTy("float"));
  // The array element type also looks through the pointer and through nested arrays, but it stops
  // at the vector.
  EXPECT_EQ(Utility::GetArrayElementType(ParseTy("[2 x <4 x float>] addrspace(1)*")),
            ParseTy("<4 x float>"));
  EXPECT_EQ(Utility::GetArrayElementType(ParseTy("[2 x [3 x i8]]")), ParseTy("i8"));
}

// In _Z13get_global_idj the number 13 is the length of get_global_id, and the j after it encodes
// the parameter. pszBase is the name alone; pszWithTail keeps the parameter text. A name that does
// not follow this pattern comes back whole for both, including nested _ZN names.
struct DemangleCase {
  const char *pszName, *pszBase, *pszWithTail;
};

class DemangleTest : public ::testing::TestWithParam<DemangleCase> {};

TEST_P(DemangleTest, BaseNameAndTail) {
  const DemangleCase &c = GetParam();
  // Both results point into this string, so it has to outlive them; a temporary would leave them
  // dangling.
  std::string sName = c.pszName;
  StringRef sBase = Utility::DemangleFunctionName(sName, false);
  StringRef sTail = Utility::DemangleFunctionName(sName, true);
  EXPECT_EQ(sBase.str(), c.pszBase);
  EXPECT_EQ(sTail.str(), c.pszWithTail);
  // The answer is a view into the given name.
  EXPECT_GE(sBase.data(), sName.data());
  // Together with the check above, this proves that the view starts and ends inside the name, even
  // when the encoded length runs past it.
  EXPECT_LE(sBase.data() + sBase.size(), sName.data() + sName.size());
}

// Names as clang 14 mangles the OpenCL built-ins for SPIR.
INSTANTIATE_TEST_SUITE_P(
    Names, DemangleTest,
    ::testing::Values(
        DemangleCase{"_Z13get_global_idj", "get_global_id", "get_global_idj"},
        DemangleCase{"_Z12get_local_idj", "get_local_id", "get_local_idj"},
        DemangleCase{"_Z5clampDv4_fS_S_", "clamp", "clampDv4_fS_S_"},
        DemangleCase{"_Z6vload4jPU3AS1Kf", "vload4", "vload4jPU3AS1Kf"},
        DemangleCase{"_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i", "read_imagef",
                     "read_imagef14ocl_image2d_ro11ocl_samplerDv2_i"},
        DemangleCase{"_Z7barrierj", "barrier", "barrierj"},
        DemangleCase{"_Z3foo", "foo", "foo"}, DemangleCase{"barrier", "barrier", "barrier"},
        DemangleCase{"printf", "printf", "printf"}, DemangleCase{"_Z", "_Z", "_Z"},
        DemangleCase{"_Z12", "_Z12", "_Z12"},
        // Lengths that run past the name, or no length at all, are not ours.
        DemangleCase{"_Z99abc", "_Z99abc", "_Z99abc"},
        DemangleCase{"_Z99999999999999999999999abc", "_Z99999999999999999999999abc",
                     "_Z99999999999999999999999abc"},
        DemangleCase{"_ZN3foo3barEv", "_ZN3foo3barEv", "_ZN3foo3barEv"}),
    [](const auto &sInfo) { return zsktest::CaseName(sInfo.index, sInfo.param.pszName); });

// %d2 copies a copy of the constant 18, so its value is found only by following two calls. %d3
// ends at a kernel argument, and %ld is a load, which is neither a constant, a copy nor an
// argument.
const char *const kSamplerIR = R"(
declare spir_func i32 @__DuplicateSampler(i32)
declare spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, i32, <2 x i32>)
%opencl.image2d_ro_t = type opaque
define spir_kernel void @k(i32 %arg, i32 addrspace(1)* %p) {
  %d1 = call spir_func i32 @__DuplicateSampler(i32 18)
  %d2 = call spir_func i32 @__DuplicateSampler(i32 %d1)
  %d3 = call spir_func i32 @__DuplicateSampler(i32 %arg)
  %ld = load i32, i32 addrspace(1)* %p
  ret void
}
)";

TEST(UtilitySampler, ConstantsArgumentsAndCopies) {
  auto psModule = ParseIR(kSamplerIR);
  ASSERT_TRUE(psModule);
  Type *psI32 = Type::getInt32Ty(zsktest::Context());
  Type *psI64 = Type::getInt64Ty(zsktest::Context());
  EXPECT_EQ(Utility::GetSamplerValue(ConstantInt::get(psI32, 0x10)), 0x10u);
  // The value needs 33 bits. Cutting it to 32 would give 0 and look like a real sampler, so the
  // expected answer is the no-value marker.
  EXPECT_EQ(Utility::GetSamplerValue(ConstantInt::get(psI64, 0x100000000ull)),
            Utility::kNoSamplerValue);
  EXPECT_EQ(Utility::GetSamplerValue(Named(*psModule, "k", "arg")), Utility::kNoSamplerValue);
  // The walk goes from %d2 to %d1 to the constant 18, which is 0x12.
  EXPECT_EQ(Utility::GetSamplerValue(Named(*psModule, "k", "d2")), 0x12u);
  EXPECT_EQ(Utility::GetSamplerValue(Named(*psModule, "k", "d3")), Utility::kNoSamplerValue);
}

// An argument gives the no-value marker, but a value of another kind, such as a load, trips an
// assertion that names the one kind still allowed at that point.
TEST(UtilitySamplerDeathTest, OtherValuesAreNoSamplers) {
  auto psModule = ParseIR(kSamplerIR);
  ASSERT_TRUE(psModule);
  EXPECT_DEATH(Utility::GetSamplerValue(Named(*psModule, "k", "ld")), "isa<Argument>");
}

// %a and %b are two distinct bases. The names tell the cases apart: .same and .diff say whether
// the inputs share a base, and the loop, outer and inner blocks make phis that depend on
// themselves or on each other. The function is only analysed, so it needs no return.
const char *const kBaseIR = R"(
define spir_func void @f(i1 %c, i32 %i, float* %arg, float addrspace(1)* %g) {
entry:
  %gc = addrspacecast float addrspace(1)* %g to float addrspace(2)*
  %gc1 = getelementptr float, float addrspace(2)* %gc, i32 %i
  %a = alloca [8 x float]
  %b = alloca [8 x float]
  %a0 = getelementptr [8 x float], [8 x float]* %a, i32 0, i32 0
  %b0 = getelementptr [8 x float], [8 x float]* %b, i32 0, i32 0
  %chain = getelementptr float, float* %a0, i32 %i
  %cast = bitcast float* %chain to i32*
  %a1 = getelementptr float, float* %a0, i32 1
  %sel.same = select i1 %c, float* %a0, float* %a1
  %sel.diff = select i1 %c, float* %a0, float* %b0
  br i1 %c, label %left, label %right
left:
  br label %join
right:
  br label %join
join:
  %phi.diff = phi float* [ %a0, %left ], [ %b0, %right ]
  %phi.undef = phi float* [ %a0, %left ], [ undef, %right ]
  %phi.unknown = phi float* [ %sel.diff, %left ], [ %a1, %right ]
  br label %loop
loop:
  %phi.loop = phi float* [ %a0, %join ], [ %next, %loop ]
  %phi.sel = phi float* [ %a0, %join ], [ %sel.loop, %loop ]
  %next = getelementptr float, float* %phi.loop, i32 1
  %sel.loop = select i1 %c, float* %phi.sel, float* %a1
  br i1 %c, label %loop, label %outer
outer:
  %phi.outer = phi float* [ %a0, %loop ], [ %phi.inner, %inner ]
  br label %inner
inner:
  %phi.inner = phi float* [ %phi.outer, %outer ], [ %step, %inner ]
  %step = getelementptr float, float* %phi.inner, i32 2
  br i1 %c, label %inner, label %outer
}
)";

TEST(UtilityBasePointer, SelectsPhisAndCycles) {
  auto psModule = ParseIR(kBaseIR);
  ASSERT_TRUE(psModule);
  Value *psA = Named(*psModule, "f", "a");
  Value *psArg = Named(*psModule, "f", "arg");
  Value *psG = Named(*psModule, "f", "g");
  // In a cycle, the edge leading back to a phi under examination must neither decide the answer
  // nor spoil it. %phi.loop gets %a from its entry edge alone, and %phi.outer and %phi.inner feed
  // each other yet both resolve to %a. For %gc1 the walk also passes an address space cast and
  // ends at the argument %g.
  struct {
    const char *pszValue;
    Value *psBase;
  } asCases[] = {
      {"chain", psA},      {"cast", psA},         {"sel.same", psA},
      {"sel.diff", nullptr}, {"phi.diff", nullptr}, {"phi.undef", psA},
      {"phi.unknown", nullptr}, {"phi.loop", psA},  {"next", psA},
      {"phi.sel", psA},    {"sel.loop", psA},     {"phi.outer", psA},
      {"phi.inner", psA},  {"step", psA},         {"arg", psArg},
      {"gc", psG},         {"gc1", psG},
  };
  for (auto &c : asCases)
    EXPECT_EQ(Utility::GetOriginalPointer(Named(*psModule, "f", c.pszValue)), c.psBase)
        << c.pszValue;
}

// Each alloca isolates one kind of use: passed to a call, only loaded and stored through, merged
// with another alloca by a phi, advanced around a loop, or stored as a value.
const char *const kSpillIR = R"(
declare spir_func void @use(float*)
define spir_func void @f(i1 %c, i32 %i) {
entry:
  %called = alloca [4 x float]
  %p0 = getelementptr [4 x float], [4 x float]* %called, i32 0, i32 %i
  call spir_func void @use(float* %p0)
  %loaded = alloca [4 x float]
  %p1 = getelementptr [4 x float], [4 x float]* %loaded, i32 0, i32 %i
  %v = load float, float* %p1
  store float %v, float* %p1
  %x = alloca [4 x float]
  %y = alloca [4 x float]
  %px = getelementptr [4 x float], [4 x float]* %x, i32 0, i32 0
  %py = getelementptr [4 x float], [4 x float]* %y, i32 0, i32 0
  %looped = alloca [4 x float]
  %pl = getelementptr [4 x float], [4 x float]* %looped, i32 0, i32 0
  %kept = alloca [4 x float]
  %pk = getelementptr [4 x float], [4 x float]* %kept, i32 0, i32 %i
  %slot = alloca float*
  store float* %pk, float** %slot
  br i1 %c, label %l, label %r
l:
  br label %j
r:
  br label %j
j:
  %m = phi float* [ %px, %l ], [ %py, %r ]
  %w = load float, float* %m
  br label %loop
loop:
  %q = phi float* [ %pl, %j ], [ %qn, %loop ]
  %qn = getelementptr float, float* %q, i32 1
  %lv = load float, float* %qn
  br i1 %c, label %loop, label %done
done:
  ret void
}
)";

TEST(UtilitySpilling, CallsPhisAndLoops) {
  auto psModule = ParseIR(kSpillIR);
  ASSERT_TRUE(psModule);
  // %x and %y need spilling because %m may point to either one. %looped does not, since the phi
  // merges it only with its own advanced pointer. Storing the address of %kept makes it spill,
  // while %slot is merely the place written to. %c is an i1 and no alloca, and the answer for it
  // is true.
  struct {
    const char *pszValue;
    bool bSpill;
  } asCases[] = {{"called", true}, {"loaded", false}, {"x", true},
                 {"y", true},      {"looped", false}, {"c", true},
                 {"kept", true},   {"slot", false}};
  for (auto &c : asCases)
    EXPECT_EQ(Utility::RangeNeedsSpilling(Named(*psModule, "f", c.pszValue)), c.bSpill)
        << c.pszValue;
}

// pszGlobal holds the type followed by the initializer, as they appear after the word constant in
// IR. The bytes are the expected memory image, padding included.
struct ConstCase {
  const char *pszGlobal;
  std::vector<uint8_t> aui8Bytes;
};

class ConstantLayoutTest : public ::testing::TestWithParam<ConstCase> {};

TEST_P(ConstantLayoutTest, BytesAtTheirMemoryOffsets) {
  const ConstCase &c = GetParam();
  // The text is wrapped into a whole module because the parser reads modules, and the constant is
  // then taken from the initializer of @g.
  auto psModule = ParseIR(std::string("@g = addrspace(2) constant ") + c.pszGlobal + "\n");
  ASSERT_TRUE(psModule);
  const Constant *psInit = psModule->getGlobalVariable("g")->getInitializer();
  uint32_t uSize = Utility::GetByteSizeOfType(psInit->getType());
  // The size has to agree before anything is copied, since the buffer, the end pointer and the
  // guard position are derived from it.
  ASSERT_EQ(uSize, c.aui8Bytes.size()) << c.pszGlobal;
  // Guard bytes catch writes past the end.
  std::vector<uint8_t> aui8Dst(uSize + 8, 0);
  std::memset(aui8Dst.data() + uSize, 0xEE, 8);
  // The returned pointer lies past the tail padding, not just past the last data byte. For { i32,
  // i8 } that is offset 8, although the i8 sits at 4.
  uint8_t *pui8End = Utility::TrimmedCopyConstant(psInit, aui8Dst.data());
  EXPECT_EQ(pui8End, aui8Dst.data() + uSize) << c.pszGlobal;
  // The buffer starts out zeroed, so padding and undef members read as 0 whether the copy writes
  // them or skips them.
  EXPECT_EQ(std::vector<uint8_t>(aui8Dst.begin(), aui8Dst.begin() + uSize), c.aui8Bytes)
      << c.pszGlobal;
  for (uint32_t i = uSize; i < uSize + 8; ++i)
    EXPECT_EQ(aui8Dst[i], 0xEE) << c.pszGlobal;
}

// Values are little-endian: i32 258 is 0x0102 and becomes 2, 1, 0, 0, and float 1.0 is 0x3f800000
// and becomes 0, 0, 0x80, 0x3f. A three-element vector is followed by one empty element, so the
// second <3 x i16> starts at byte 8. The null pointer into address space 1 takes 8 bytes at offset
// 8, which gives 16 in all.
INSTANTIATE_TEST_SUITE_P(
    Constants, ConstantLayoutTest,
    ::testing::Values(
        ConstCase{"{ i8, i32 } { i8 1, i32 2 }", {1, 0, 0, 0, 2, 0, 0, 0}},
        ConstCase{"{ i32, i8 } { i32 258, i8 3 }", {2, 1, 0, 0, 3, 0, 0, 0}},
        ConstCase{"<3 x float> <float 1.0, float 2.0, float -2.0>",
                  {0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0, 0xc0, 0, 0, 0, 0}},
        ConstCase{"[2 x <3 x i16>] [<3 x i16> <i16 1, i16 2, i16 3>, <3 x i16> <i16 4, i16 5, i16 6>]",
                  {1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 5, 0, 6, 0, 0, 0}},
        ConstCase{"[2 x { i8, i32 }] [{ i8, i32 } { i8 7, i32 8 }, { i8, i32 } zeroinitializer]",
                  {7, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ConstCase{"{ i8, <3 x float> } { i8 9, <3 x float> <float 1.0, float 1.0, float 1.0> }",
                  {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0, 0}},
        ConstCase{"{ float } { float 1.0 }", {0, 0, 0x80, 0x3f}},
        ConstCase{"[1 x i32] [i32 -1]", {0xff, 0xff, 0xff, 0xff}},
        ConstCase{"[4 x i8] c\"ab\\00c\"", {'a', 'b', 0, 'c'}},
        ConstCase{"[2 x half] [half 1.0, half -2.0]", {0x00, 0x3c, 0x00, 0xc0}},
        ConstCase{"{ i1, i16 } { i1 true, i16 -2 }", {1, 0, 0xfe, 0xff}},
        ConstCase{"[2 x float] zeroinitializer", {0, 0, 0, 0, 0, 0, 0, 0}},
        // A union of char and int as clang 14 writes it.
        ConstCase{"[2 x { i8, [3 x i8] }] [{ i8, [3 x i8] } { i8 1, [3 x i8] undef }, "
                  "{ i8, [3 x i8] } { i8 2, [3 x i8] undef }]",
                  {1, 0, 0, 0, 2, 0, 0, 0}},
        ConstCase{"{ i8, float addrspace(1)* } { i8 5, float addrspace(1)* null }",
                  {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto &sInfo) { return zsktest::CaseName(sInfo.index, sInfo.param.pszGlobal); });

// A double is refused for its size. The pointer is refused for its kind: it holds the address of
// @x, which is not known as bytes here, unlike the null pointer in the table above.
TEST(UtilityConstantDeathTest, UnsupportedConstants) {
  auto psModule = ParseIR("@d = addrspace(2) constant double 1.0\n"
                          "@x = addrspace(2) global i32 0\n"
                          "@p = addrspace(2) constant i32 addrspace(2)* @x\n");
  ASSERT_TRUE(psModule);
  uint8_t aui8Dst[16] = {};
  EXPECT_DEATH(Utility::TrimmedCopyConstant(
                   psModule->getGlobalVariable("d")->getInitializer(), aui8Dst),
               "Invalid constant size");
  EXPECT_DEATH(Utility::TrimmedCopyConstant(
                   psModule->getGlobalVariable("p")->getInitializer(), aui8Dst),
               "Invalid constant type");
}

// %d3 starts with a kind that %src lacks, which shows whether copying merges with existing
// metadata or replaces it. %plain carries none at all.
TEST(UtilityMetaData, CopiedOntoEveryDestination) {
  auto psModule = ParseIR(R"(
define spir_func void @f(i32 %x) {
  %src = add i32 %x, 1, !zsk.a !0, !zsk.b !1
  %d1 = add i32 %x, 2
  %d2 = add i32 %x, 3
  %d3 = add i32 %x, 4, !zsk.c !0
  %plain = add i32 %x, 5
  ret void
}
!0 = !{!"one"}
!1 = !{!"two"}
)");
  ASSERT_TRUE(psModule);
  LLVMContext &sCtx = zsktest::Context();
  auto *psSrc = cast<Instruction>(Named(*psModule, "f", "src"));
  auto *psD1 = cast<Instruction>(Named(*psModule, "f", "d1"));
  auto *psD2 = cast<Instruction>(Named(*psModule, "f", "d2"));
  auto *psD3 = cast<Instruction>(Named(*psModule, "f", "d3"));
  auto *psPlain = cast<Instruction>(Named(*psModule, "f", "plain"));
  // The 2 is the number of destinations that follow it; %d1 comes before the count and is not
  // included. The count has to match the arguments passed.
  Utility::CopyMetaData(psSrc, psD1, 2, psD2, psD3);
  for (Instruction *psInst : {psD1, psD2, psD3}) {
    EXPECT_EQ(psInst->getMetadata(sCtx.getMDKindID("zsk.a")), psSrc->getMetadata("zsk.a"));
    EXPECT_EQ(psInst->getMetadata(sCtx.getMDKindID("zsk.b")), psSrc->getMetadata("zsk.b"));
  }
  // The copy adds kinds to the destination and leaves its own kind in place.
  EXPECT_NE(psD3->getMetadata("zsk.c"), nullptr);
  // A source without metadata must not clear the destination, so both the original and the copied
  // kind are still there.
  Utility::CopyMetaData(psPlain, psD3);
  EXPECT_NE(psD3->getMetadata("zsk.c"), nullptr);
  EXPECT_NE(psD3->getMetadata("zsk.a"), nullptr);
}

// The value names describe intent loosely: %br feeds no branch directly but goes through %a, %a2
// and a select. The phi's %0 is the unnamed entry block.
TEST(UtilityBoolean, ScalarBooleanUsers) {
  auto psModule = ParseIR(R"(
define spir_func i32 @f(i32 %x, i32 %y) {
  %br = icmp eq i32 %x, 0
  %selcond = icmp eq i32 %x, 1
  %s1 = select i1 %selcond, i32 %x, i32 %y
  %selval = icmp eq i32 %x, 2
  %s2 = select i1 %br, i1 %selval, i1 false
  %zext = icmp eq i32 %x, 3
  %z = zext i1 %zext to i32
  %sext = icmp eq i32 %x, 4
  %se = sext i1 %sext to i32
  %andbr = icmp eq i32 %x, 5
  %a = and i1 %andbr, %br
  %andz = icmp eq i32 %x, 6
  %a2 = or i1 %andz, %br
  %a2z = zext i1 %a2 to i32
  %vec = icmp eq i32 %x, 7
  %v = insertelement <2 x i1> undef, i1 %vec, i32 0
  %phi = icmp eq i32 %x, 8
  br i1 %a, label %t, label %e
t:
  br label %e
e:
  %p = phi i1 [ %phi, %t ], [ false, %0 ]
  ret i32 %z
}
)");
  ASSERT_TRUE(psModule);
  // Conditions of selects and branches need no scalar result, and neither do sext or
  // insertelement. A zext, an i1 chosen by a select and an i1 entering a phi do. And and or pass
  // the question on to their own users: %andbr ends in a branch and is false, while %andz reaches
  // a zext through %a2 and is true.
  struct {
    const char *pszValue;
    bool bNeeds;
  } asCases[] = {{"br", true},    {"selcond", false}, {"selval", true},
                 {"zext", true},  {"sext", false},    {"andbr", false},
                 {"andz", true},  {"vec", false},     {"phi", true}};
  for (auto &c : asCases)
    EXPECT_EQ(Utility::NeedsScalarBooleanResult(cast<Instruction>(Named(*psModule, "f", c.pszValue))),
              c.bNeeds)
        << c.pszValue;
}

// Every instruction that still has uses and names a pointer in address
// space uOldAS.
unsigned CountOldSpaceUses(Module &sModule, unsigned uOldAS) {
  // The count is of operand slots, so an instruction that names two such pointers adds two. A
  // constant expression counts once, through its own type. Functions are skipped because a callee
  // is a pointer operand as well.
  unsigned uCount = 0;
  for (Function &sFunc : sModule)
    for (Instruction &sInst : instructions(sFunc))
      for (Value *psOp : sInst.operands())
        if (psOp->getType()->isPointerTy() &&
            psOp->getType()->getPointerAddressSpace() == uOldAS && !isa<Function>(psOp))
          ++uCount;
  return uCount;
}

TEST(UtilityAddressSpace, LocalGlobalMovesToGlobalSpace) {
  // @buf is reached both directly and through a constant expression inside the first load. The
  // uses cover load, store, compare with null, bitcast, both atomic kinds and a pointer turned
  // into an integer.
  auto psModule = ParseIR(R"(
@buf = addrspace(3) global [4 x float] zeroinitializer
@moved = addrspace(1) global [4 x float] zeroinitializer
define spir_kernel void @k(i32 %i, float addrspace(1)* %out, i32 addrspace(1)* %flag) {
  %first = load float, float addrspace(3)* getelementptr inbounds ([4 x float], [4 x float] addrspace(3)* @buf, i32 0, i32 1), align 4, !zsk.tag !0
  %p = getelementptr inbounds [4 x float], [4 x float] addrspace(3)* @buf, i32 0, i32 %i
  store float %first, float addrspace(3)* %p, align 4, !zsk.tag !0
  %isnull = icmp eq [4 x float] addrspace(3)* @buf, null
  %z = zext i1 %isnull to i32
  store i32 %z, i32 addrspace(1)* %flag
  %asint = bitcast float addrspace(3)* %p to i32 addrspace(3)*
  %old = atomicrmw add i32 addrspace(3)* %asint, i32 1 seq_cst
  %pair = cmpxchg i32 addrspace(3)* %asint, i32 0, i32 %old seq_cst seq_cst
  %addr = ptrtoint float addrspace(3)* %p to i32
  store i32 %addr, i32 addrspace(1)* %flag
  ret void
}
!0 = !{!"tag"}
)");
  ASSERT_TRUE(psModule);
  GlobalVariable *psOld = psModule->getGlobalVariable("buf");
  GlobalVariable *psNew = psModule->getGlobalVariable("moved");
  // The address space is part of the pointer type, so swapping the operand alone would leave
  // invalid IR. Everything derived from the old pointer has to change type with it.
  Utility::AddressSpaceReplace(psOld, psNew);
  std::string sErr;
  raw_string_ostream sOut(sErr);
  // verifyModule returns true when the module is broken, so false is the good answer, and the
  // stream collects the reason.
  EXPECT_FALSE(verifyModule(*psModule, &sOut)) << sOut.str();
  EXPECT_EQ(CountOldSpaceUses(*psModule, 3), 0u);
  // The old global is still in the module and can be inspected, but constant expressions must not
  // refer to it any more either.
  EXPECT_TRUE(psOld->use_empty());

  Function *psKernel = psModule->getFunction("k");
  unsigned uTagged = 0, uAtomics = 0;
  for (Instruction &sInst : instructions(psKernel)) {
    if (sInst.getMetadata("zsk.tag"))
      ++uTagged;
    if (isa<AtomicRMWInst>(sInst) || isa<AtomicCmpXchgInst>(sInst)) {
      ++uAtomics;
      // This LLVM helper knows only plain loads and stores and gives null for atomics, so code
      // that finds pointer operands through it alone would pass them by.
      EXPECT_EQ(getLoadStorePointerOperand(&sInst), nullptr);
    }
  }
  // The tagged load and store both keep their metadata, which has to be carried over when an
  // instruction is rebuilt.
  EXPECT_EQ(uTagged, 2u);
  EXPECT_EQ(uAtomics, 2u);
  // The rebuilt instructions keep the names of those they replace.
  for (const char *pszName : {"first", "p", "isnull", "asint", "old", "pair", "addr"}) {
    auto *psInst = dyn_cast<Instruction>(Named(*psModule, "k", pszName));
    ASSERT_NE(psInst, nullptr) << pszName;
    for (Value *psOp : psInst->operands()) {
      // Both operands of the compare are pointers, so the null constant must have moved to address
      // space 1 along with the global.
      if (psOp->getType()->isPointerTy()) {
        EXPECT_EQ(psOp->getType()->getPointerAddressSpace(), 1u) << pszName;
      }
    }
  }
}

TEST(UtilityAddressSpace, PointerLoopAndAsyncCopy) {
  // %p needs %next and %next needs %p, so neither can be finished first when their type changes.
  // The phi also receives %next along two edges, and both entries must be converted.
  auto psModule = ParseIR(R"(
declare void @ASYNC_COPY(float addrspace(3)*, float addrspace(1)*, i32)
define spir_kernel void @k(float addrspace(3)* %l, float addrspace(1)* %g, float addrspace(1)* %src) {
entry:
  br label %loop
loop:
  %p = phi float addrspace(3)* [ %l, %entry ], [ %next, %loop ], [ %next, %again ]
  %v = load float, float addrspace(3)* %p
  %next = getelementptr float, float addrspace(3)* %p, i32 1
  %c = icmp eq float addrspace(3)* %next, null
  br i1 %c, label %loop, label %again
again:
  br i1 %c, label %loop, label %done
done:
  call void @ASYNC_COPY(float addrspace(3)* %l, float addrspace(1)* %src, i32 3)
  ret void
}
)");
  ASSERT_TRUE(psModule);
  Function *psKernel = psModule->getFunction("k");
  // The first argument is the local pointer to be replaced, and the second is the global one that
  // takes its place. %src stays a separate source for the copy.
  Argument *psOld = psKernel->getArg(0);
  Argument *psNew = psKernel->getArg(1);
  Utility::AddressSpaceReplace(psOld, psNew);
  std::string sErr;
  raw_string_ostream sOut(sErr);
  EXPECT_FALSE(verifyModule(*psModule, &sOut)) << sOut.str();
  EXPECT_TRUE(psOld->use_empty());
  EXPECT_EQ(CountOldSpaceUses(*psModule, 3), 0u);
  unsigned uLoads = 0, uStores = 0, uCalls = 0;
  for (Instruction &sInst : instructions(psKernel)) {
    uLoads += isa<LoadInst>(sInst);
    uStores += isa<StoreInst>(sInst);
    uCalls += isa<CallInst>(sInst);
  }
  // One loop load plus three copied elements.
  EXPECT_EQ(uLoads, 4u);
  // A count of 3 turns the ASYNC_COPY call into three load and store pairs, and no call is left
  // behind.
  EXPECT_EQ(uStores, 3u);
  EXPECT_EQ(uCalls, 0u);
}

// In each kernel argument 0 is the old pointer and argument 1 the new one, and the loop below
// relies on that order. The uses pin the old type: a callee's parameter, a stored pointer value,
// and a phi whose other input stays in address space 3.
TEST(UtilityAddressSpaceDeathTest, UsesThatCannotMove) {
  const char *pszIR = R"(
declare spir_func void @other(float addrspace(3)*)
define spir_kernel void @call(float addrspace(3)* %l, float addrspace(1)* %g) {
  call spir_func void @other(float addrspace(3)* %l)
  ret void
}
define spir_kernel void @stored(float addrspace(3)* %l, float addrspace(1)* %g, float addrspace(3)* addrspace(1)* %slot) {
  store float addrspace(3)* %l, float addrspace(3)* addrspace(1)* %slot
  ret void
}
define spir_kernel void @phi(float addrspace(3)* %l, float addrspace(1)* %g, i1 %c, float addrspace(3)* %other) {
entry:
  br i1 %c, label %a, label %b
a:
  br label %j
b:
  br label %j
j:
  %p = phi float addrspace(3)* [ %l, %a ], [ %other, %b ]
  %v = load float, float addrspace(3)* %p
  ret void
}
)";
  struct {
    const char *pszKernel, *pszMessage;
  } asCases[] = {{"call", "Unhandled function"},
                 {"stored", "Invalid read-only use"},
                 {"phi", "Invalid read-only use"}};
  // Each case parses its own module, so the kernels are tried independently of one another.
  for (auto &c : asCases) {
    auto psModule = ParseIR(pszIR);
    ASSERT_TRUE(psModule);
    Function *psKernel = psModule->getFunction(c.pszKernel);
    EXPECT_DEATH(Utility::AddressSpaceReplace(psKernel->getArg(0), psKernel->getArg(1)),
                 c.pszMessage)
        << c.pszKernel;
  }
}

} // namespace
