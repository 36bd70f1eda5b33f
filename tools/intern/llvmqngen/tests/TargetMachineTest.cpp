#include "ZSKAssert.h"
#include "ZSKBackend.h"

#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace llvm;

namespace {

std::unique_ptr<ZSKTargetMachine> makeTM(StringRef sFeatures, const TargetOptions &sOptions = TargetOptions()) {
    std::string sError;
    const Target *psTarget = nullptr;
    for (const Target &sT : TargetRegistry::targets())
        if (std::strcmp(sT.getName(), "zsk") == 0)
            psTarget = &sT;
    EXPECT_EQ(psTarget, &TheZSKTarget);
    if (!psTarget)
        return nullptr;
    return std::unique_ptr<ZSKTargetMachine>(static_cast<ZSKTargetMachine *>(
        psTarget->createTargetMachine("zsk", "", sFeatures, sOptions, None)));
}

TEST(ZSKTargetMachine, DataLayout) {
    EXPECT_EQ(std::strlen(ZSKDataLayoutString), 95u);
    auto psTM = makeTM("");
    ASSERT_TRUE(psTM);
    EXPECT_EQ(psTM->createDataLayout().getStringRepresentation(), ZSKDataLayoutString);
    const DataLayout &sDL = psTM->getDataLayout();
    LLVMContext sCtx;
    EXPECT_TRUE(sDL.isLittleEndian());
    EXPECT_EQ(sDL.getPointerSize(0), 4u);
    EXPECT_EQ(sDL.getABITypeAlignment(Type::getInt64Ty(sCtx)), 4u);
    EXPECT_EQ(sDL.getPrefTypeAlignment(Type::getInt64Ty(sCtx)), 8u);
    EXPECT_EQ(sDL.getABITypeAlignment(Type::getDoubleTy(sCtx)), 4u);
    EXPECT_EQ(sDL.getTypeAllocSize(Type::getHalfTy(sCtx)), 2u);
}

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

TEST(ZSKTargetMachine, TripleMatchQuality) {
    struct {
        const char *pszTriple;
        unsigned uQuality;
    } kCases[] = {{"zsk", 20}, {"zsk-unknown-unknown", 20}, {"spir-unknown-unknown", 0},
                  {"armv7a-none-eabi", 0}, {"zsk64", 0}, {"", 0}};
    for (const auto &c : kCases)
        EXPECT_EQ(getZSKTripleMatchQuality(c.pszTriple), c.uQuality) << c.pszTriple;
}

TEST(ZSKAssertDeathTest, ReportsPlaceAndCondition) {
    EXPECT_DEATH(ZSK_ASSERT(1 + 1 == 3), "TargetMachineTest.cpp:[0-9]+: .*: Assertion `1 \\+ 1 == 3' failed\\.");
    EXPECT_DEATH(ZSK_UNREACHABLE("Bad instruction"), "Bad instruction\nUNREACHABLE executed at .*TargetMachineTest.cpp");
    EXPECT_DEATH(ZSK_FATAL("Out of memory!"), "LLVM ERROR: Out of memory!");
}

} // namespace
