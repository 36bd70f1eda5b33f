//===- OptimisePhis.cpp - Selects for vector PHIs, min/max intrinsics -----===//
//
// Two idioms the writer would spell out instruction by instruction. A PHI
// of two insertions into one vector at one index, one from each side of a
// branch, is one insertion of a selected element; the compare-and-select
// forms of integer minimum and maximum are the GPU's single min and max.
//
//===----------------------------------------------------------------------===//

#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKPasses.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/IR/CFG.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class OptimisePhis : public FunctionPass {
public:
  static char ID;
  OptimisePhis() : FunctionPass(ID) {}

  StringRef getPassName() const override { return "OptimisePhis"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<DominatorTreeWrapperPass>();
    AU.addPreserved<DominatorTreeWrapperPass>();
  }
  bool runOnFunction(Function &F) override;
};

} // namespace

char OptimisePhis::ID = 0;
static RegisterPass<OptimisePhis> X("OptimisePhis", "OptimisePhis");

static bool DominatesUse(const DominatorTree &sDT, Value *psValue,
                         Instruction *psUse) {
  auto *psInst = dyn_cast<Instruction>(psValue);
  return !psInst || sDT.dominates(psInst, psUse);
}

static bool OptimiseInsertElementPhi(PHINode *psPhi, DominatorTree &sDT,
                                     Instruction *psInsertPt) {
  if (psPhi->getNumIncomingValues() != 2)
    return false;
  auto *psI1 = dyn_cast<InsertElementInst>(psPhi->getIncomingValue(0));
  auto *psI2 = dyn_cast<InsertElementInst>(psPhi->getIncomingValue(1));
  if (!psI1 || !psI2 || psI1->getOperand(0) != psI2->getOperand(0) ||
      psI1->getOperand(2) != psI2->getOperand(2))
    return false;
  BasicBlock *psBlock = psPhi->getParent();
  // Unreachable code has no common dominator to ask.
  if (!sDT.isReachableFromEntry(psBlock) ||
      !sDT.isReachableFromEntry(psI1->getParent()) ||
      !sDT.isReachableFromEntry(psI2->getParent()))
    return false;

  BasicBlock *psAncestor =
      sDT.findNearestCommonDominator(psI1->getParent(), psI2->getParent());
  ZSK_ASSERT(psAncestor && "Not even the entry block is a common ancestor?");
  ZSK_ASSERT(sDT.dominates(psAncestor, psPhi->getParent()));
  auto *psBranch = dyn_cast<BranchInst>(psAncestor->getTerminator());
  if (!psBranch || !psBranch->isConditional())
    return false;
  Value *psCond = psBranch->getCondition();
  Value *psE1 = psI1->getOperand(1);
  Value *psE2 = psI2->getOperand(1);

  // Which value arrives when the condition holds follows from the edges
  // the PHI is reached by; the blocks of the insertions alone do not tell
  // (one may sit in the branching block itself).
  BasicBlockEdge sTrueEdge(psAncestor, psBranch->getSuccessor(0));
  BasicBlockEdge sFalseEdge(psAncestor, psBranch->getSuccessor(1));
  BasicBlockEdge sIn1(psPhi->getIncomingBlock(0), psBlock);
  BasicBlockEdge sIn2(psPhi->getIncomingBlock(1), psBlock);
  Value *psIfTrue, *psIfFalse;
  if (sDT.dominates(sTrueEdge, sIn1) && sDT.dominates(sFalseEdge, sIn2)) {
    psIfTrue = psE1;
    psIfFalse = psE2;
  } else if (sDT.dominates(sFalseEdge, sIn1) &&
             sDT.dominates(sTrueEdge, sIn2)) {
    psIfTrue = psE2;
    psIfFalse = psE1;
  } else {
    return false;
  }
  // The elements are read where the PHI was: they must be available there.
  if (!DominatesUse(sDT, psE1, psInsertPt) ||
      !DominatesUse(sDT, psE2, psInsertPt))
    return false;

  auto *psSelect = SelectInst::Create(psCond, psIfTrue, psIfFalse,
                                      "PhiOptSelect", psInsertPt);
  auto *psInsert = InsertElementInst::Create(psI1->getOperand(0), psSelect,
                                             psI1->getOperand(2),
                                             "PhiOptInsert", psInsertPt);
  Utility::CopyMetaData(psPhi, psSelect, 1, psInsert);
  psPhi->replaceAllUsesWith(psInsert);
  return true;
}

static CallInst *GetCallToMinMax(bool bMax, bool bSigned, Value *psOpA,
                                 Value *psOpB, Instruction *psBefore) {
  ZSK_ASSERT(psOpA->getType() == psOpB->getType());
  unsigned uNumber = bMax ? (bSigned ? kernc::ZI_max_s : kernc::ZI_max_u)
                          : (bSigned ? kernc::ZI_min_s : kernc::ZI_min_u);
  Function *psFunc = kernc::getIntrinsicDeclaration(
      *psBefore->getModule(), uNumber, {psOpA->getType()});
  CallInst *psCall =
      CallInst::Create(psFunc, {psOpB, psOpA}, bMax ? "Max" : "Min", psBefore);
  psCall->setCallingConv(psFunc->getCallingConv());
  return psCall;
}

// select(a < b, b, a) is max(a, b), select(a > b, b, a) min(a, b).
static bool OptimiseMinMax(SelectInst *psSelect) {
  auto *psCmp = dyn_cast<ICmpInst>(psSelect->getCondition());
  if (!psCmp)
    return false;
  Value *psA = psCmp->getOperand(0);
  Value *psB = psCmp->getOperand(1);
  // Integers only: pointers compare as integers but have no min or max.
  if (!psA->getType()->isIntOrIntVectorTy() ||
      psSelect->getTrueValue() != psB || psSelect->getFalseValue() != psA)
    return false;
  bool bMax, bSigned;
  switch (psCmp->getPredicate()) {
  case ICmpInst::ICMP_ULT:
    bMax = true, bSigned = false;
    break;
  case ICmpInst::ICMP_SLT:
    bMax = true, bSigned = true;
    break;
  case ICmpInst::ICMP_UGT:
    bMax = false, bSigned = false;
    break;
  case ICmpInst::ICMP_SGT:
    bMax = false, bSigned = true;
    break;
  default:
    return false;
  }
  CallInst *psCall = GetCallToMinMax(bMax, bSigned, psA, psB, psSelect);
  psSelect->replaceAllUsesWith(psCall);
  Utility::CopyMetaData(psSelect, psCall);
  return true;
}

bool OptimisePhis::runOnFunction(Function &F) {
  DominatorTree &sDT = getAnalysis<DominatorTreeWrapperPass>().getDomTree();
  bool bChanged = false;
  for (BasicBlock &BB : F) {
    Instruction *psInsertPt = BB.getFirstNonPHI();
    SmallVector<PHINode *, 8> apsPhis;
    for (PHINode &sPhi : BB.phis())
      apsPhis.push_back(&sPhi);
    for (PHINode *psPhi : apsPhis)
      bChanged |= OptimiseInsertElementPhi(psPhi, sDT, psInsertPt);

    SmallVector<SelectInst *, 8> apsSelects;
    for (Instruction &I :
         make_range(BB.getFirstNonPHI()->getIterator(), BB.end()))
      if (auto *psSelect = dyn_cast<SelectInst>(&I))
        apsSelects.push_back(psSelect);
    for (SelectInst *psSelect : apsSelects)
      bChanged |= OptimiseMinMax(psSelect);
  }
  return bChanged;
}

Pass *llvm::createOptimisePhis() { return new OptimisePhis(); }
