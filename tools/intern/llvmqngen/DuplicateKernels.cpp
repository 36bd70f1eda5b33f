//===- DuplicateKernels.cpp - Give every called kernel a plain copy -------===//
//
// A kernel may call another kernel as a function, but the writer takes each
// kernel as an entry point only, and the inlining rules never touch kernels.
// Every kernel that is called gets a copy, "<name>__duplicate", that is not in
// the kernel list; all calls go to the copy and the inliners treat it like
// any other function.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "ComputeInfo.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

using namespace llvm;

namespace {

class DuplicateKernels : public ModulePass {
public:
  static char ID;
  DuplicateKernels() : ModulePass(ID) {}

  StringRef getPassName() const override { return "Duplicate Kernels Pass"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<ComputeInfo>();
  }
  bool runOnModule(Module &M) override;
};

} // namespace

char DuplicateKernels::ID = 0;
static RegisterPass<DuplicateKernels> X("DuplicateKernels",
                                        "Duplicate Kernels Pass");

static void CollectCalls(Function *psFunc, SmallVectorImpl<CallBase *> &apsCalls) {
  for (Use &U : psFunc->uses())
    if (auto *psCall = dyn_cast<CallBase>(U.getUser()))
      if (psCall->isCallee(&U))
        apsCalls.push_back(psCall);
}

bool DuplicateKernels::runOnModule(Module &M) {
  ComputeInfo &sInfo = getAnalysis<ComputeInfo>();

  SmallVector<Function *, 8> apsCalled;
  for (Function &F : M) {
    if (!sInfo.IsKernelFunc(&F))
      continue;
    SmallVector<CallBase *, 4> apsCalls;
    CollectCalls(&F, apsCalls);
    if (!apsCalls.empty())
      apsCalled.push_back(&F);
  }
  if (apsCalled.empty())
    return false;

  for (auto It = apsCalled.rbegin(); It != apsCalled.rend(); ++It) {
    Function *psKernel = *It;
    ValueToValueMapTy sMap;
    // CloneFunction appends the copy at the end of the module.
    Function *psCopy = CloneFunction(psKernel, sMap);
    psCopy->setName(psKernel->getName() + "__duplicate");

    SmallVector<CallBase *, 4> apsCalls;
    CollectCalls(psKernel, apsCalls);
    for (CallBase *psCall : apsCalls)
      psCall->setCalledFunction(psCopy);
  }
  return true;
}

Pass *llvm::createDuplicateKernelsPass() { return new DuplicateKernels(); }
