//===- InlineFunctions.cpp - Decide what the always-inliner folds ---------===//
//
// Before LLVM's always-inliner runs, functions taking images (whose reads
// must see the kernel's own arguments) and functions called once are marked
// always-inline. A function that some callers call once and others call more
// often gets a copy, "<name>__inliner_duplicate", for the single-call
// callers, so those are inlined while the others keep one shared body.
// Kernels, no-inline functions and declarations are never touched.
//
// The functions are visited in module order, and after each change again
// from the start, as if the module were scanned anew; only those whose
// decision the change can alter are looked at again: the changed function
// and its callees (their callers' attributes and calls are what moved).
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "APIInterface.h"
#include "ComputeInfo.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

#include <set>
#include <vector>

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
  // Module order: copies are appended at the end, so numbers stay in order.
  std::vector<Function *> apOrder;
  DenseMap<Function *, unsigned> sIndex;
  auto add = [&](Function &F) {
    sIndex[&F] = apOrder.size();
    apOrder.push_back(&F);
  };
  for (Function &F : M)
    add(F);
  // Functions before the frontier that a change may have made worth a visit.
  std::set<unsigned> sAgain;
  unsigned uFrontier = 0;
  bool bChanged = false;
  for (;;) {
    unsigned uAt;
    if (!sAgain.empty()) {
      uAt = *sAgain.begin();
      sAgain.erase(sAgain.begin());
    } else if (uFrontier < apOrder.size()) {
      uAt = uFrontier++;
    } else {
      break;
    }
    Function &F = *apOrder[uAt];
    if (!VisitFunction(F, sInfo))
      continue;
    bChanged = true;
    // A copy, if the visit made one.
    if (!sIndex.count(&M.getFunctionList().back()))
      add(M.getFunctionList().back());
    sAgain.insert(uAt);
    for (Instruction &I : instructions(F))
      if (auto *psCall = dyn_cast<CallBase>(&I))
        if (Function *psCallee = psCall->getCalledFunction()) {
          auto sIt = sIndex.find(psCallee);
          if (sIt != sIndex.end() && sIt->second < uFrontier)
            sAgain.insert(sIt->second);
        }
  }
  return bChanged;
}

Pass *llvm::createInlineFunctionsPass() { return new InlineFunctions(); }
