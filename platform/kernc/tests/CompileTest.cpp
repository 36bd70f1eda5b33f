/*
 * Runs kernc::compile on small programs and checks what it leaves in the global program record and
 * in the compile trace. One test stops at the bitcode, one goes through to a written kernel, and
 * one makes loading the code generator fail. The tests share g_psOCLProgram, so each one that
 * reads it compiles first. The last test covers the feature string on its own.
 */
#include "kernc/Compile.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace llvm;

namespace {

// Gives a module's textual IR, so that two modules from different contexts can be compared as
// strings.
std::string print(const Module &sModule) {
    std::string s;
    raw_string_ostream sOS(s);
    sModule.print(sOS, nullptr);
    return sOS.str();
}

TEST(Compile, IROnlyPathHandsBackTheModulesBitcode) {
    LLVMContext sCtx;
    std::string sError;
    auto psModule = kernc::loadProgramModule(std::string(ZORVI_EXAMPLES_DIR) + "/vecadd.cl", sCtx, sError);
    ASSERT_TRUE(psModule) << sError;
    kernc::CompileOptions sOpts;
    sOpts.bCompileKernels = false;
    sOpts.ui32ZSKFlags = ZSK_FLAG_ALL_IDS | ZSK_FLAG_EXTRA_INSTANCES;
    ASSERT_TRUE(kernc::compile(*psModule, sOpts, sError)) << sError;

    const kernc::CompileTrace &sTrace = kernc::lastCompileTrace();
    EXPECT_EQ(sTrace.sTargetName, "zsk");
    EXPECT_EQ(sTrace.sFeatures, "+all-ids,+extra-instances");
    // The result is handed over through the record alone, so nothing may reach the output stream.
    EXPECT_EQ(sTrace.uBytesWrittenToStream, 0u);
    EXPECT_EQ(psModule->getDataLayoutStr().size(), 94u);

    ASSERT_NE(g_psOCLProgram->pui8Bitcode, nullptr);
    ASSERT_GT(g_psOCLProgram->ui32BitcodeSize, 0u);
    EXPECT_EQ(g_psOCLProgram->ui32NumKernels, 0u);
    StringRef sBytes(reinterpret_cast<const char *>(g_psOCLProgram->pui8Bitcode), g_psOCLProgram->ui32BitcodeSize);
    // A context of its own keeps the types of the module read back apart from those of the
    // original, so none gets renamed.
    LLVMContext sCtx2;
    Expected<std::unique_ptr<Module>> psBack = parseBitcodeFile(MemoryBufferRef(sBytes, "record"), sCtx2);
    ASSERT_TRUE(bool(psBack));
    (*psBack)->setModuleIdentifier(psModule->getModuleIdentifier());
    // The printed text starts with the module identifier, which the reader takes from the buffer
    // name "record"; it was copied over so that only real differences count.
    EXPECT_EQ(print(**psBack), print(*psModule));
}

// The writer ends the full path and keeps the bitcode as the preparation
// passes left it. The kernel calls nothing that needs a lowering yet.
TEST(Compile, FullPathWritesTheKernelAndKeepsBitcode) {
    const std::string sPath = testing::TempDir() + "/kernc_empty_kernel.cl";
    {
        std::ofstream sFile(sPath);
        sFile << "__kernel void empty(__global float *p) { }\n";
    }
    LLVMContext sCtx;
    std::string sError;
    auto psModule = kernc::loadProgramModule(sPath, sCtx, sError);
    ASSERT_TRUE(psModule) << sError;
    // A leftover from an earlier compile must not survive.
    g_psOCLProgram->pui8Bitcode = static_cast<uint8_t *>(malloc(4));
    g_psOCLProgram->ui32BitcodeSize = 4;
    ASSERT_TRUE(kernc::compile(*psModule, kernc::CompileOptions(), sError)) << sError;
    EXPECT_NE(g_psOCLProgram->pui8Bitcode, nullptr);
    // More than 4 bytes proves that the leftover size was replaced too, not just the pointer.
    EXPECT_GT(g_psOCLProgram->ui32BitcodeSize, 4u);
    EXPECT_EQ(g_psOCLProgram->bCompileKernels, 1u);
    EXPECT_EQ(g_psOCLProgram->ui32NumKernels, 1u);
    EXPECT_EQ(kernc::lastCompileTrace().uBytesWrittenToStream, 0u);
}

TEST(Compile, MissingCodeGeneratorIsReported) {
    LLVMContext sCtx;
    Module sModule("m", sCtx);
    kernc::CompileOptions sOpts;
    // The path cannot be loaded, so an empty module is enough to reach the error.
    sOpts.sWriterPath = "/nonexistent/libqnwriter.so";
    std::string sError;
    EXPECT_FALSE(kernc::compile(sModule, sOpts, sError));
    EXPECT_NE(sError.find("cannot load the code generator"), std::string::npos) << sError;
}

TEST(Compile, FeatureStringNamesEachFlag) {
    EXPECT_EQ(kernc::featureString(0), "");
    EXPECT_EQ(kernc::featureString(ZSK_FLAG_INT_COORDS), "+int-coords");
    // The names come out in a fixed order, joined by commas with none at the end.
    EXPECT_EQ(kernc::featureString(ZSK_FLAG_ALL_IDS | ZSK_FLAG_INT_COORDS | ZSK_FLAG_EXTRA_INSTANCES),
              "+all-ids,+int-coords,+extra-instances");
}

} // namespace
