//===- OptimiseSwitches.cpp - Switches on one bit become branches ---------===//
//
// A switch on (x & 1) with the cases 0 and 1 is a two-way branch in
// disguise; the control-flow writer has branches but would need a jump
// table for the switch. The switch becomes a compare with zero and a
// conditional branch; a default destination that no longer has an edge
// from the block loses its PHI entries for it.
//
//===----------------------------------------------------------------------===//

#include "ZSKAssert.h"
#include "ZSKPasses.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class OptimiseSwitches : public FunctionPass {
public:
  static char ID;
  OptimiseSwitches() : FunctionPass(ID) {}

  StringRef getPassName() const override { return "OptimiseSwitches"; }
  bool runOnFunction(Function &F) override;

private:
  bool EliminateSwitch(BasicBlock &BB);
};

} // namespace

char OptimiseSwitches::ID = 0;
static RegisterPass<OptimiseSwitches> X("OptimiseSwitches", "OptimiseSwitches");

static bool IsConstantOne(const Value *psValue) {
  auto *psConst = dyn_cast<ConstantInt>(psValue);
  return psConst && psConst->isOne();
}

bool OptimiseSwitches::EliminateSwitch(BasicBlock &BB) {
  auto *psSwitch = dyn_cast<SwitchInst>(BB.getTerminator());
  ZSK_ASSERT(psSwitch);
  auto *psCond = dyn_cast<BinaryOperator>(psSwitch->getCondition());
  if (!psCond || psCond->getOpcode() != Instruction::And ||
      (!IsConstantOne(psCond->getOperand(0)) &&
       !IsConstantOne(psCond->getOperand(1))))
    return false;
  // Only the two values the bit can take: a further case would lose its
  // edge, and its PHI entries with it.
  if (psSwitch->getNumCases() != 2)
    return false;
  BasicBlock *psFalse = nullptr, *psTrue = nullptr;
  for (auto &sCase : psSwitch->cases()) {
    if (sCase.getCaseValue()->isZero())
      psFalse = sCase.getCaseSuccessor();
    else if (sCase.getCaseValue()->isOne())
      psTrue = sCase.getCaseSuccessor();
  }
  if (!psFalse || !psTrue)
    return false;

  // The branch has one edge to each of the two; every other edge of the
  // switch goes, with its PHI entry: all of the default's when it is
  // neither case, and the surplus one when it is a case's block too.
  SmallVector<BasicBlock *, 4> apsSuccs(successors(&BB));
  for (unsigned uSucc = 0; uSucc < apsSuccs.size(); ++uSucc) {
    BasicBlock *psSucc = apsSuccs[uSucc];
    unsigned uOld = llvm::count(apsSuccs, psSucc);
    unsigned uNew = (psSucc == psTrue) + (psSucc == psFalse);
    // Each block once, at its first edge.
    if (uOld <= uNew ||
        llvm::find(apsSuccs, psSucc) != apsSuccs.begin() + uSucc)
      continue;
    SmallVector<PHINode *, 4> apsPhis;
    for (PHINode &sPhi : psSucc->phis())
      apsPhis.push_back(&sPhi);
    for (PHINode *psPhi : apsPhis)
      for (unsigned i = uNew; i < uOld; ++i)
        psPhi->removeIncomingValue(&BB, true);
  }

  Value *psZero = Constant::getNullValue(psCond->getType());
  auto *psCmp = new ICmpInst(psSwitch, ICmpInst::ICMP_NE, psCond, psZero);
  BranchInst::Create(psTrue, psFalse, psCmp, psSwitch);
  psSwitch->eraseFromParent();
  return true;
}

bool OptimiseSwitches::runOnFunction(Function &F) {
  bool bChanged = false;
  bool bRestart = true;
  while (bRestart) {
    bRestart = false;
    for (BasicBlock &BB : F) {
      ZSK_ASSERT(BB.getTerminator());
      if (isa<SwitchInst>(BB.getTerminator()) && EliminateSwitch(BB)) {
        bChanged = bRestart = true;
        break;
      }
    }
  }
  return bChanged;
}

Pass *llvm::createOptimiseSwitches() { return new OptimiseSwitches(); }
