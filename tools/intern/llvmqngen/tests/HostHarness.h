//===- HostHarness.h - Run built-in bodies on the host (tests only) -------===//
//
// GPU intrinsics are replaced by plain IR of the same meaning (choices in
// HostHarness.txt), then the module runs under ORC's LLJIT.
//
//===----------------------------------------------------------------------===//
#ifndef LLVMQNGEN_TESTS_HOSTHARNESS_H
#define LLVMQNGEN_TESTS_HOSTHARNESS_H

#include "llvm/ExecutionEngine/Orc/LLJIT.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <cstdint>
#include <memory>
#include <string>

namespace harness {

// Work-item values per dimension; index 3 answers dimensions above 2.
struct WorkItemState {
  uint32_t auGlobalId[4];
  uint32_t auGlobalOffset[4];
  uint32_t auGlobalSize[4];
  uint32_t auGroupId[4];
  uint32_t auLocalId[4];
  uint32_t auLocalSize[4];
};

extern const char *const pszWorkItemGlobal;

// The intrinsic number of F from the intrinsic table, or -1.
int IntrinsicNumber(const llvm::Function &F);

// Replaces every GPU intrinsic call in M; fatal for one without a host form.
void LowerGPUIntrinsics(llvm::Module &M);

// Runs LLVM's default -O2 pipeline on M.
void OptimiseO2(llvm::Module &M);

// Adds "void <name>(i8* out, i8* in)": argument i is read from in + 64*i,
// the result is stored at out.
llvm::Function *AddCallWrapper(llvm::Module &M, llvm::Function &Callee,
                               const std::string &sName);

// Parses textual IR or fails the calling test's process.
std::unique_ptr<llvm::Module> ParseIR(const std::string &sText, llvm::LLVMContext &C);

// Compiles OpenCL C the way the host front end does; empty on failure.
std::unique_ptr<llvm::Module> CompileOpenCL(const std::string &sSource,
                                            llvm::LLVMContext &C,
                                            std::string *psDiagnostics = nullptr);

class HostJit {
public:
  // Lowers the GPU intrinsics, moves M to the host's layout and adds it.
  HostJit(std::unique_ptr<llvm::Module> M, std::unique_ptr<llvm::LLVMContext> C);
  void *Lookup(const std::string &sName);
  typedef void (*WrapperFn)(void *pvOut, const void *pvIn);
  WrapperFn Wrapper(const std::string &sName) {
    return reinterpret_cast<WrapperFn>(Lookup(sName));
  }
  void SetWorkItem(const WorkItemState &sState);

private:
  std::unique_ptr<llvm::orc::LLJIT> psJit;
};

} // namespace harness

#endif
