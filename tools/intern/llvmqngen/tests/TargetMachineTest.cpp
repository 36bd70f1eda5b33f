/*
 * Builds zsk target machines through LLVM's target registry and checks what they report: the data
 * layout, the option word taken from the feature string, and the floating-point options passed in.
 * The tests that need a machine get their own from one helper, so no state passes between cases.
 * Two further tests need no machine: one scores triples, the other matches the text printed when
 * the assertion macros kill the process.
 */
#include "ZSKAssert.h"
#include "ZSKBackend.h"

#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace llvm;

namespace {

// The loop has no break, so the last registered target named zsk wins, and it must be the
// TheZSKTarget object itself. A failed lookup returns null, so callers assert the result before
// using it.
std::unique_ptr<ZSKTargetMachine> makeTM(StringRef sFeatures, const TargetOptions &sOptions = TargetOptions()) {
    std::string sError;
    const Target *psTarget = nullptr;
    for (const Target &sT : TargetRegistry::targets())
        if (std::strcmp(sT.getName(), "zsk") == 0)
            psTarget = &sT;
    EXPECT_EQ(psTarget, &TheZSKTarget);
    // EXPECT_EQ lets the function run on, and ASSERT_EQ cannot be used in a function that returns
    // a value, so null is handled by hand.
    if (!psTarget)
        return nullptr;
    return std::unique_ptr<ZSKTargetMachine>(static_cast<ZSKTargetMachine *>(
        psTarget->createTargetMachine("zsk", "", sFeatures, sOptions, None)));
}

TEST(ZSKTargetMachine, DataLayout) {
    EXPECT_EQ(std::strlen(ZSKDataLayoutString), 94u);
    auto psTM = makeTM("");
    ASSERT_TRUE(psTM);
    EXPECT_EQ(psTM->createDataLayout().getStringRepresentation(), ZSKDataLayoutString);
    const DataLayout &sDL = psTM->getDataLayout();
    LLVMContext sCtx;
    EXPECT_TRUE(sDL.isLittleEndian());
    EXPECT_EQ(sDL.getPointerSize(0), 4u);
    // The ABI alignment of i64 is 4 while the preferred one is 8, so the two queries are not
    // interchangeable.
    EXPECT_EQ(sDL.getABITypeAlignment(Type::getInt64Ty(sCtx)), 4u);
    EXPECT_EQ(sDL.getPrefTypeAlignment(Type::getInt64Ty(sCtx)), 8u);
    EXPECT_EQ(sDL.getABITypeAlignment(Type::getDoubleTy(sCtx)), 4u);
    EXPECT_EQ(sDL.getTypeAllocSize(Type::getHalfTy(sCtx)), 2u);
}

// Structures are laid out as OpenCL C and the host lay them out: no
// alignment of their own beyond their members'.
TEST(ZSKTargetMachine, StructuresHaveTheirMembersAlignment) {
    auto psTM = makeTM("");
    ASSERT_TRUE(psTM);
    const DataLayout &sDL = psTM->getDataLayout();
    LLVMContext sCtx;
    Type *psI8 = Type::getInt8Ty(sCtx), *psI16 = Type::getInt16Ty(sCtx), *psI32 = Type::getInt32Ty(sCtx);
    StructType *psB2 = StructType::get(sCtx, {psI8, psI8});
    StructType *psNest = StructType::get(sCtx, {psB2, psI8, psB2});
    StructType *psCSC = StructType::get(sCtx, {psI8, psI16, psI8});
    StructType *psCI = StructType::get(sCtx, {psI8, psI32});
    StructType *psPacked = StructType::get(sCtx, {psI8, psI32, psI16}, true);
    EXPECT_EQ(sDL.getTypeAllocSize(psB2), 2u);
    EXPECT_EQ(sDL.getABITypeAlignment(psB2), 1u);
    // Members sit at 0, 2 and 3, and 2 + 1 + 2 gives 5 with no tail padding.
    EXPECT_EQ(sDL.getTypeAllocSize(psNest), 5u);
    EXPECT_EQ(sDL.getStructLayout(psNest)->getElementOffset(2), 3u);
    EXPECT_EQ(sDL.getTypeAllocSize(ArrayType::get(psB2, 3)), 6u);
    // The i16 moves to offset 2, the last i8 lands at 4, and the size rounds up to 6.
    EXPECT_EQ(sDL.getTypeAllocSize(psCSC), 6u);
    EXPECT_EQ(sDL.getTypeAllocSize(psCI), 8u);
    EXPECT_EQ(sDL.getStructLayout(psCI)->getElementOffset(1), 4u);
    EXPECT_EQ(sDL.getTypeAllocSize(psPacked), 7u);
    EXPECT_EQ(sDL.getStructLayout(psPacked)->getElementOffset(2), 5u);
    EXPECT_EQ(sDL.getTypeAllocSize(FixedVectorType::get(Type::getFloatTy(sCtx), 3)), 16u);
    EXPECT_EQ(sDL.getABITypeAlignment(FixedVectorType::get(psI8, 3)), 4u);
}

// Features apply from left to right, so a later -int-coords clears the earlier +int-coords. An
// unknown feature leaves the word at 0 and still yields a machine.
TEST(ZSKTargetMachine, OptionWordComesFromTheFeatures) {
    struct {
        const char *pszFeatures;
        uint32_t ui32Flags;
    } kCases[] = {
        {"", 0},
        {"+all-ids", ZSK_FLAG_ALL_IDS},
        {"+int-coords,+extra-instances", ZSK_FLAG_INT_COORDS | ZSK_FLAG_EXTRA_INSTANCES},
        {"+all-ids,+int-coords,+extra-instances,-int-coords", ZSK_FLAG_ALL_IDS | ZSK_FLAG_EXTRA_INSTANCES},
        {"+unknown", 0},
    };
    for (const auto &c : kCases) {
        auto psTM = makeTM(c.pszFeatures);
        ASSERT_TRUE(psTM);
        EXPECT_EQ(psTM->getZSKFlags(), c.ui32Flags) << c.pszFeatures;
    }
    TargetOptions sOptions;
    sOptions.UnsafeFPMath = true;
    sOptions.NoInfsFPMath = false;
    auto psTM = makeTM("", sOptions);
    EXPECT_TRUE(psTM->Options.UnsafeFPMath);
    EXPECT_FALSE(psTM->Options.NoInfsFPMath);
}

// The zsk64 case scores 0, so a name that merely starts with zsk is no match.
TEST(ZSKTargetMachine, TripleMatchQuality) {
    struct {
        const char *pszTriple;
        unsigned uQuality;
    } kCases[] = {{"zsk", 20}, {"zsk-unknown-unknown", 20}, {"spir-unknown-unknown", 0},
                  {"armv7a-none-eabi", 0}, {"zsk64", 0}, {"", 0}};
    for (const auto &c : kCases)
        EXPECT_EQ(getZSKTripleMatchQuality(c.pszTriple), c.uQuality) << c.pszTriple;
}

// A death test runs the statement in a child process and matches the pattern against its stderr,
// hence the escaped plus signs and full stop.
TEST(ZSKAssertDeathTest, ReportsPlaceAndCondition) {
    EXPECT_DEATH(ZSK_ASSERT(1 + 1 == 3), "TargetMachineTest.cpp:[0-9]+: .*: Assertion `1 \\+ 1 == 3' failed\\.");
    EXPECT_DEATH(ZSK_UNREACHABLE("Bad instruction"), "Bad instruction\nUNREACHABLE executed at .*TargetMachineTest.cpp");
    EXPECT_DEATH(ZSK_FATAL("Out of memory!"), "LLVM ERROR: Out of memory!");
}

} // namespace
