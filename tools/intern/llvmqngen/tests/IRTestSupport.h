// Small helpers for tests that read .ll text in the host's SPIR 1.2 form.
#ifndef ZSK_TESTS_IRTESTSUPPORT_H
#define ZSK_TESTS_IRTESTSUPPORT_H

#include "ZSKBackend.h"

#include "kernc/Compile.h"
#include "kernc/OCLProgram.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace zsktest {

// Builds into sPM the full-compile pipeline the host would build for the
// module, reporting each step to psObserver; returns the target machine the
// passes hold, which must outlive the run.
inline std::unique_ptr<llvm::TargetMachine> BuildFullPipeline(llvm::Module &sModule,
                                                              llvm::legacy::PassManagerBase &sPM,
                                                              llvm::ZSKPipelineObserver *psObserver,
                                                              llvm::raw_pwrite_stream &sOut) {
  std::unique_ptr<llvm::TargetMachine> psTM(llvm::TheZSKTarget.createTargetMachine(
      "zsk", "", "", llvm::TargetOptions(), llvm::None));
  sModule.setDataLayout(psTM->createDataLayout());
  OCLReleaseProgramContents(g_psOCLProgram);
  g_psOCLProgram->ui32ProgramTag = 0;
  g_psOCLProgram->bCompileKernels = 1;
  llvm::addZSKPipeline(sPM, *static_cast<llvm::ZSKTargetMachine *>(psTM.get()), sOut, psObserver);
  return psTM;
}

// OpenCL C text through the host's front end (which reads files), as the host
// would hand the module over. Null with clang's diagnostics in sError.
inline std::unique_ptr<llvm::Module> CompileCLText(llvm::StringRef sSource, llvm::LLVMContext &sCtx,
                                                   std::string &sError,
                                                   llvm::StringRef sName = "test") {
  llvm::SmallString<128> sPath;
  if (llvm::sys::fs::createTemporaryFile(sName, "cl", sPath)) {
    sError = "no temporary file";
    return nullptr;
  }
  {
    std::error_code sEC;
    llvm::raw_fd_ostream sOut(sPath, sEC);
    sOut << sSource;
  }
  std::unique_ptr<llvm::Module> psModule = kernc::compileOpenCLSource(sPath.str().str(), sCtx, sError);
  llvm::sys::fs::remove(sPath);
  return psModule;
}

// The context of the running test. Each test builds its modules in a
// context of its own, dropped when the test ends, so named types such as
// %opencl.sampler_t never carry over (as %opencl.sampler_t.2) into the next
// test of the same process. Modules a test keeps past its own scope go to
// KeepForTest and die just before the context.
class PerTestContext : public ::testing::EmptyTestEventListener {
public:
  llvm::LLVMContext &Get() {
    if (!psContext)
      psContext = std::make_unique<llvm::LLVMContext>();
    return *psContext;
  }
  llvm::Module &Keep(std::unique_ptr<llvm::Module> psModule) {
    apsKept.push_back(std::move(psModule));
    return *apsKept.back();
  }
  void OnTestEnd(const ::testing::TestInfo &) override {
    apsKept.clear();
    psContext.reset();
  }

private:
  std::vector<std::unique_ptr<llvm::Module>> apsKept;
  std::unique_ptr<llvm::LLVMContext> psContext;
};

inline PerTestContext &TestContextHolder() {
  // The listener list owns the holder.
  static PerTestContext *psHolder = [] {
    auto *ps = new PerTestContext;
    ::testing::UnitTest::GetInstance()->listeners().Append(ps);
    return ps;
  }();
  return *psHolder;
}

inline llvm::LLVMContext &Context() { return TestContextHolder().Get(); }

inline llvm::Module &KeepForTest(std::unique_ptr<llvm::Module> psModule) {
  return TestContextHolder().Keep(std::move(psModule));
}

// Names of the GPU intrinsics that the tests call, written in the .ll text
// as @ASYNC_COPY (local float destination, global float source) and
// @POINTER_OFFSET (global float result, local float pointer).
inline std::string IntrinsicName(unsigned uNumber) {
  llvm::Type *psFloat = llvm::Type::getFloatTy(Context());
  llvm::Type *psLocal = llvm::PointerType::get(psFloat, 3);
  llvm::Type *psGlobal = llvm::PointerType::get(psFloat, 1);
  if (uNumber == kernc::ZI_async_copy)
    return kernc::getIntrinsicName(uNumber, {psLocal, psGlobal});
  return kernc::getIntrinsicName(uNumber, {psGlobal, psLocal});
}

// A stable test-name suffix from a case's text.
inline std::string CaseName(size_t uIndex, const char *pszText) {
  std::string sName = std::to_string(uIndex) + "_";
  for (const char *p = pszText; *p && sName.size() < 48; ++p)
    sName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return sName;
}

inline void ReplaceAll(std::string &sText, const std::string &sFrom,
                       const std::string &sTo) {
  for (size_t uPos = 0; (uPos = sText.find(sFrom, uPos)) != std::string::npos;
       uPos += sTo.size())
    sText.replace(uPos, sFrom.size(), sTo);
}

// Parses a module; the SPIR header is put in front of the body.
inline std::unique_ptr<llvm::Module> ParseIR(const std::string &sBody) {
  std::string sText =
      "target datalayout = \"e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-"
      "v96:128-v192:256-v256:256-v512:512-v1024:1024\"\n"
      "target triple = \"spir-unknown-unknown\"\n" +
      sBody;
  ReplaceAll(sText, "@ASYNC_COPY", "@\"" + IntrinsicName(kernc::ZI_async_copy) + "\"");
  ReplaceAll(sText, "@POINTER_OFFSET", "@\"" + IntrinsicName(kernc::ZI_pointer_offset) + "\"");
  llvm::SMDiagnostic sErr;
  std::unique_ptr<llvm::Module> psModule =
      llvm::parseAssemblyString(sText, sErr, Context());
  if (!psModule) {
    std::string sMsg;
    llvm::raw_string_ostream sOut(sMsg);
    sErr.print("test", sOut);
    ADD_FAILURE() << sOut.str();
  }
  return psModule;
}

// The instruction or argument called sName in function sFunc.
inline llvm::Value *Named(llvm::Module &sModule, llvm::StringRef sFunc,
                          llvm::StringRef sName) {
  llvm::Function *psFunc = sModule.getFunction(sFunc);
  if (!psFunc) {
    ADD_FAILURE() << "no function " << sFunc.str();
    return nullptr;
  }
  for (llvm::Argument &sArg : psFunc->args())
    if (sArg.getName() == sName)
      return &sArg;
  for (llvm::Instruction &sInst : llvm::instructions(psFunc))
    if (sInst.getName() == sName)
      return &sInst;
  ADD_FAILURE() << "no value " << sName.str() << " in " << sFunc.str();
  return nullptr;
}

} // namespace zsktest

#endif
