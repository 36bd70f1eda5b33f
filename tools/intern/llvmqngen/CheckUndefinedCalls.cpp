//===- CheckUndefinedCalls.cpp - Calls of functions nobody defined --------===//
//
// A kernel may call a function that the program declares but never defines
// (an external helper of another program, a typo). Neither the built-in
// writer nor the Quarnex writer can lower such a call, so it is found here,
// just before the writer, and the module is refused with one error that
// names the kernel and the function; its kernel list goes, as for a module
// SPIR import refuses.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "ComputeInfo.h"
#include "QNWriter.h"
#include "Utility.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class DiagnosticInfoUndefinedCall : public DiagnosticInfo {
public:
  explicit DiagnosticInfoUndefinedCall(const std::string &sText)
      : DiagnosticInfo(Kind(), DS_Error), sText(sText) {}
  void print(DiagnosticPrinter &sPrinter) const override { sPrinter << sText; }

private:
  static int Kind() {
    static const int iKind = getNextAvailablePluginDiagnosticKind();
    return iKind;
  }
  const std::string &sText;
};

class CheckUndefinedCalls : public ModulePass {
public:
  static char ID;
  CheckUndefinedCalls() : ModulePass(ID) {}

  StringRef getPassName() const override { return "Undefined call check"; }
  // Not ComputeInfo: a refused module loses its kernels.
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<ComputeInfo>();
  }
  bool runOnModule(Module &M) override;
};

char CheckUndefinedCalls::ID = 0;

// The first call, in the kernel or a function it reaches, of a function
// without body that the writer does not lower.
const Function *FindUndefinedCallee(const Function &sKernel) {
  SmallVector<const Function *, 8> apsWork{&sKernel};
  SmallPtrSet<const Function *, 8> sSeen{&sKernel};
  while (!apsWork.empty()) {
    const Function *psF = apsWork.pop_back_val();
    for (const BasicBlock &sBB : *psF)
      for (const Instruction &sI : sBB) {
        const CallInst *psCall = dyn_cast<CallInst>(&sI);
        if (!psCall)
          continue;
        const Function *psCallee =
            dyn_cast<Function>(psCall->getCalledOperand()->stripPointerCasts());
        if (!psCallee)
          continue;
        if (psCallee->isDeclaration()) {
          if (!QNWriter::LowersDeclaration(*psCallee))
            return psCallee;
        } else if (sSeen.insert(psCallee).second) {
          apsWork.push_back(psCallee);
        }
      }
  }
  return nullptr;
}

bool CheckUndefinedCalls::runOnModule(Module &M) {
  ComputeInfo &sCI = getAnalysis<ComputeInfo>();
  for (const Function &sF : M) {
    if (sF.isDeclaration() || !sCI.IsKernelFunc(&sF))
      continue;
    if (const Function *psCallee = FindUndefinedCallee(sF)) {
      const std::string sText =
          "kernel " + Utility::DemangleFunctionName(sF.getName(), false).str() +
          " calls " +
          Utility::DemangleFunctionName(psCallee->getName(), false).str() +
          ", which has no definition";
      M.getContext().diagnose(DiagnosticInfoUndefinedCall(sText));
      RemoveKernelsMetadata(M);
      return true;
    }
  }
  return false;
}

} // namespace

Pass *llvm::createCheckUndefinedCallsPass() { return new CheckUndefinedCalls(); }
