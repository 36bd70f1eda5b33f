//===- BreakConstExpr.cpp - Turn constant-expression operands into code ---===//
//
// The writer emits instructions for instructions only; a constant expression
// standing as an operand has no place to be written. Every such operand, and
// every constant-expression element of a constant vector operand, becomes an
// instruction in front of its user (for a PHI, in front of the incoming
// block's terminator), nested expressions first.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Type.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class BreakConstExpr : public FunctionPass {
public:
  static char ID;
  BreakConstExpr() : FunctionPass(ID) {}

  StringRef getPassName() const override {
    return "Break constant expressions";
  }
  bool runOnFunction(Function &F) override;
};

} // namespace

char BreakConstExpr::ID = 0;
static RegisterPass<BreakConstExpr> X("BreakConstExpr",
                                      "Break constant expressions");

static bool BreakConstantArgs(Instruction *psInst);

static bool HasConstantExprElement(const ConstantVector *psVec) {
  for (const Use &U : psVec->operands())
    if (isa<ConstantExpr>(U.get()))
      return true;
  return false;
}

// Builds psConst as instructions placed before psBefore; returns the value
// that replaces the operand.
static Value *ExpandOperand(Constant *psConst, Instruction *psBefore) {
  if (auto *psExpr = dyn_cast<ConstantExpr>(psConst)) {
    Instruction *psNew = psExpr->getAsInstruction(psBefore);
    BreakConstantArgs(psNew);
    return psNew;
  }

  auto *psVec = cast<ConstantVector>(psConst);
  Type *psI32 = Type::getInt32Ty(psVec->getContext());
  Value *psValue = UndefValue::get(psVec->getType());
  for (unsigned k = 0, n = psVec->getNumOperands(); k < n; ++k) {
    Value *psElem = psVec->getOperand(k);
    if (auto *psExpr = dyn_cast<ConstantExpr>(psElem)) {
      Instruction *psNew = psExpr->getAsInstruction(psBefore);
      // Break the element's own operands now: the instructions made here are
      // before the current one and this run does not visit them again.
      BreakConstantArgs(psNew);
      psElem = psNew;
    }
    psValue = InsertElementInst::Create(psValue, psElem,
                                        ConstantInt::get(psI32, k), "",
                                        psBefore);
  }
  return psValue;
}

static bool NeedsBreaking(Value *psOp) {
  if (isa<ConstantExpr>(psOp))
    return true;
  auto *psVec = dyn_cast<ConstantVector>(psOp);
  return psVec && HasConstantExprElement(psVec);
}

static bool BreakConstantArgs(Instruction *psInst) {
  bool bChanged = false;
  auto *psPhi = dyn_cast<PHINode>(psInst);
  // A PHI may name one predecessor several times and then must carry the
  // same value for each: one expansion per block serves them all.
  SmallDenseMap<std::pair<BasicBlock *, Constant *>, Value *, 4> sPhiDone;
  SmallSetVector<Constant *, 4> apsReplaced;

  for (unsigned uIdx = 0, n = psInst->getNumOperands(); uIdx < n; ++uIdx) {
    Value *psOp = psInst->getOperand(uIdx);
    if (!NeedsBreaking(psOp))
      continue;
    auto *psConst = cast<Constant>(psOp);

    Instruction *psBefore = psInst;
    Value *psNew = nullptr;
    if (psPhi) {
      BasicBlock *psBlock = psPhi->getIncomingBlock(uIdx);
      psBefore = psBlock->getTerminator();
      auto It = sPhiDone.find({psBlock, psConst});
      if (It != sPhiDone.end())
        psNew = It->second;
    }
    if (!psNew) {
      psNew = ExpandOperand(psConst, psBefore);
      if (psPhi)
        sPhiDone[{psPhi->getIncomingBlock(uIdx), psConst}] = psNew;
    }
    psInst->setOperand(uIdx, psNew);
    apsReplaced.insert(psConst);
    bChanged = true;
  }
  for (Constant *psConst : apsReplaced)
    if (psConst->use_empty() && !isa<GlobalValue>(psConst))
      psConst->destroyConstant();
  return bChanged;
}

bool BreakConstExpr::runOnFunction(Function &F) {
  bool bChanged = false;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      if (auto *psCall = dyn_cast<CallInst>(&I)) {
        unsigned uNumber =
            kernc::getIntrinsicNumber(psCall->getCalledFunction());
        if (uNumber == kernc::ZI_dbg_declare || uNumber == kernc::ZI_dbg_value)
          continue;
      }
      bChanged |= BreakConstantArgs(&I);
    }
  return bChanged;
}

Pass *llvm::createBreakConstExprPass() { return new BreakConstExpr(); }
