//===- RemoveDeadFunctions.cpp - Erase what no kernel can reach -----------===//
//
// Only kernels and what they call are written, so every function no kernel
// reaches goes. In a full compile unreachable declarations go too and global
// variables become internal; a built-in library build keeps its external
// functions and what they call. A call through a cast of the callee still
// reaches it, and what "llvm.used" keeps is kept: neither may be lost, nor be
// erased while something still refers to it.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "ComputeInfo.h"
#include "ZSKAssert.h"
#include "kernc/OCLProgram.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class RemoveDeadFunctions : public ModulePass {
public:
  static char ID;
  RemoveDeadFunctions() : ModulePass(ID) {}

  StringRef getPassName() const override { return "Dead function removal"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<ComputeInfo>();
  }
  bool runOnModule(Module &M) override;
};

using FunctionSet = SmallPtrSet<const Function *, 16>;

class Reachability {
public:
  // What "llvm.used" keeps stays; outside a full compile so do the external
  // functions, and with them whatever they call.
  Reachability(ComputeInfo &sInfo, Module &M, bool bFullCompile)
      : sInfo(sInfo) {
    SmallVector<GlobalValue *, 8> apsKept;
    collectUsedGlobalVariables(M, apsKept, false);
    collectUsedGlobalVariables(M, apsKept, true);
    for (GlobalValue *psGV : apsKept)
      if (auto *psFunc = dyn_cast<Function>(psGV->stripPointerCasts()))
        sReachable.insert(psFunc);
    if (!bFullCompile)
      for (Function &F : M)
        if (F.hasExternalLinkage())
          sReachable.insert(&F);
  }

  bool IsReachableFromKernel(const Function *psFunc);

private:
  bool IsUserReachable(const Function *psFunc, const User *psUser);

  ComputeInfo &sInfo;
  FunctionSet sReachable;
  // Functions whose answer is being worked out: a call cycle that comes back
  // to one of them adds nothing.
  FunctionSet sInProgress;
};

} // namespace

char RemoveDeadFunctions::ID = 0;
static RegisterPass<RemoveDeadFunctions> X("RemoveDeadFunctions",
                                           "Dead function removal");

// A call counts wherever the function stands in it; a constant (a cast of
// the callee) counts when one of its own users does.
bool Reachability::IsUserReachable(const Function *psFunc,
                                   const User *psUser) {
  if (auto *psCall = dyn_cast<CallBase>(psUser)) {
    const Function *psCaller = psCall->getFunction();
    return psCaller == psFunc || IsReachableFromKernel(psCaller);
  }
  if (isa<ConstantExpr>(psUser))
    for (const User *psNext : psUser->users())
      if (IsUserReachable(psFunc, psNext))
        return true;
  return false;
}

bool Reachability::IsReachableFromKernel(const Function *psFunc) {
  if (sReachable.count(psFunc))
    return true;
  if (sInfo.IsKernelFunc(const_cast<Function *>(psFunc))) {
    sReachable.insert(psFunc);
    return true;
  }
  if (!sInProgress.insert(psFunc).second)
    return false;
  bool bReachable = false;
  for (const User *psUser : psFunc->users())
    if (IsUserReachable(psFunc, psUser)) {
      bReachable = true;
      break;
    }
  sInProgress.erase(psFunc);
  if (bReachable)
    sReachable.insert(psFunc);
  return bReachable;
}

// A built-in library build or a request for the IR alone is not one.
static bool IsFullCompile() {
  return g_psOCLProgram->ui32ProgramTag != OCL_PROGRAM_TAG_BLIB &&
         g_psOCLProgram->bCompileKernels != 0;
}

bool RemoveDeadFunctions::runOnModule(Module &M) {
  const bool bFullCompile = IsFullCompile();
  bool bChanged = false;

  if (bFullCompile)
    for (GlobalVariable &GV : M.globals()) {
      // The verifier rejects internal declarations, and the "llvm." globals
      // have linkages of their own that must stay.
      if (GV.hasInternalLinkage() || GV.isDeclaration() ||
          GV.getName().startswith("llvm."))
        continue;
      GV.setLinkage(GlobalValue::InternalLinkage);
      bChanged = true;
    }

  Reachability sReach(getAnalysis<ComputeInfo>(), M, bFullCompile);
  SmallVector<Function *, 16> apsDeadFunctions;
  for (Function &F : M)
    if (!sReach.IsReachableFromKernel(&F) &&
        (bFullCompile || !F.hasExternalLinkage()))
      apsDeadFunctions.push_back(&F);
  // Dead functions may call each other in a cycle; without their bodies
  // only uses from live code are left to hold one back.
  for (Function *psFunc : apsDeadFunctions)
    psFunc->dropAllReferences();

  while (!apsDeadFunctions.empty()) {
    size_t uLastRun = apsDeadFunctions.size();
    for (auto It = apsDeadFunctions.begin(); It != apsDeadFunctions.end();
         ++It) {
      Function *psFunc = *It;
      psFunc->removeDeadConstantUsers();
      if (!psFunc->use_empty())
        continue;
      apsDeadFunctions.erase(It);
      psFunc->eraseFromParent();
      bChanged = true;
      break;
    }
    ZSK_ASSERT(uLastRun != apsDeadFunctions.size() &&
               "Infinite loop detected!");
  }
  return bChanged;
}

Pass *llvm::createRemoveDeadFunctionsPass() {
  return new RemoveDeadFunctions();
}
