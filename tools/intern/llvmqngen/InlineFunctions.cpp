//===- InlineFunctions.cpp - Decide what the always-inliner folds ---------===//
//
// Before LLVM's always-inliner runs, functions taking images (whose reads
// must see the kernel's own arguments) and functions called once are marked
// always-inline. A function that some callers call once and others call more
// often gets a copy, "<name>__inliner_duplicate", for the single-call
// callers, so those are inlined while the others keep one shared body.
// Kernels, no-inline functions and declarations are never touched.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "APIInterface.h"
#include "ComputeInfo.h"

#include "llvm/ADT/MapVector.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

using namespace llvm;

namespace {

class InlineFunctions : public ModulePass {
public:
  static char ID;
  InlineFunctions() : ModulePass(ID) {}

  StringRef getPassName() const override { return "Function call inlining"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<ComputeInfo>();
  }
  bool runOnModule(Module &M) override;

private:
  bool VisitFunction(Function &F, ComputeInfo &sInfo);
};

} // namespace

char InlineFunctions::ID = 0;
static RegisterPass<InlineFunctions> X("InlineFunctions",
                                       "Function call inlining");

static bool HasImageArgument(const Function &F) {
  for (const Argument &A : F.args())
    if (APIInterface::IsImageType(A.getType()))
      return true;
  return false;
}

// Returns true when F or its callers changed.
bool InlineFunctions::VisitFunction(Function &F, ComputeInfo &sInfo) {
  if (F.use_empty() || F.isDeclaration() || sInfo.IsKernelFunc(&F) ||
      F.hasFnAttribute(Attribute::AlwaysInline) ||
      F.hasFnAttribute(Attribute::NoInline))
    return false;

  if (HasImageArgument(F) || F.hasOneUse()) {
    F.addFnAttr(Attribute::AlwaysInline);
    return true;
  }

  struct CallerCalls {
    CallBase *psFirst = nullptr;
    unsigned uCount = 0;
  };
  MapVector<Function *, CallerCalls> sCallers;
  for (Use &U : F.uses()) {
    auto *psCall = dyn_cast<CallBase>(U.getUser());
    if (!psCall || !psCall->isCallee(&U))
      continue;
    Function *psCaller = psCall->getFunction();
    // That caller is folded into its own callers first; decide afterwards.
    if (!sInfo.IsKernelFunc(psCaller) &&
        psCaller->hasFnAttribute(Attribute::AlwaysInline))
      return false;
    CallerCalls &sEntry = sCallers[psCaller];
    if (!sEntry.psFirst)
      sEntry.psFirst = psCall;
    ++sEntry.uCount;
  }

  bool bAllOnce = true, bAnyOnce = false;
  for (auto &sEntry : sCallers) {
    bAllOnce &= sEntry.second.uCount == 1;
    bAnyOnce |= sEntry.second.uCount == 1;
  }
  if (bAllOnce) {
    F.addFnAttr(Attribute::AlwaysInline);
    return true;
  }
  if (!bAnyOnce)
    return false;

  ValueToValueMapTy sMap;
  // CloneFunction appends the copy at the end of the module.
  Function *psCopy = CloneFunction(&F, sMap);
  psCopy->setName(F.getName() + "__inliner_duplicate");
  psCopy->addFnAttr(Attribute::AlwaysInline);
  for (auto &sEntry : sCallers)
    if (sEntry.second.uCount == 1)
      sEntry.second.psFirst->setCalledFunction(psCopy);
  return true;
}

bool InlineFunctions::runOnModule(Module &M) {
  ComputeInfo &sInfo = getAnalysis<ComputeInfo>();
  bool bChanged = false;
  for (bool bAgain = true; bAgain;) {
    bAgain = false;
    for (Function &F : M)
      if (VisitFunction(F, sInfo)) {
        bChanged = bAgain = true;
        break;
      }
  }
  return bChanged;
}

Pass *llvm::createInlineFunctionsPass() { return new InlineFunctions(); }
