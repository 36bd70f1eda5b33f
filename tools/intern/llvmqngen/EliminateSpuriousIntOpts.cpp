//===- EliminateSpuriousIntOpts.cpp - Undo integer detours ----------------===//
//
// The front end and LLVM's own passes leave integer operations the writer
// would pay for one by one: sign extensions spelt as a shift pair, 32-bit
// divisions of values that were sign-extended from 8 or 16 bits and are
// truncated back, element-pointer indices multiplied and divided again by
// the same factor, and vector insertions read back or overwritten at once.
// Each comes back to the short form: a truncation and a sign extension, a
// narrow division, the plain index, the inserted value.
//
//===----------------------------------------------------------------------===//

#include "Utility.h"
#include "ZSKPasses.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Operator.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/Local.h"

#include <map>

using namespace llvm;

namespace {

class EliminateSpuriousIntOpts : public FunctionPass {
public:
  static char ID;
  EliminateSpuriousIntOpts() : FunctionPass(ID) {}

  StringRef getPassName() const override {
    return "Replace spurious integer operations";
  }
  bool runOnFunction(Function &F) override;
};

typedef std::map<Value *, Value *> ReplacementMap;

} // namespace

char EliminateSpuriousIntOpts::ID = 0;
static RegisterPass<EliminateSpuriousIntOpts>
    X("EliminateSpuriousIntOpts", "Replace spurious integer operations");

// (x << K) >>s K with 8 or 16 bits left is a sign extension of those bits.
static bool ReplaceShiftAShiftByTruncSExt(Function &F) {
  bool bChanged = false;
  for (BasicBlock &BB : F) {
    bool bRestart = true;
    while (bRestart) {
      bRestart = false;
      for (Instruction &I : BB) {
        auto *psShl = dyn_cast<BinaryOperator>(&I);
        if (!psShl || psShl->getOpcode() != Instruction::Shl ||
            !psShl->getType()->isIntegerTy() || !psShl->hasOneUse())
          continue;
        auto *psK = dyn_cast<ConstantInt>(psShl->getOperand(1));
        auto *psAShr = dyn_cast<BinaryOperator>(*psShl->user_begin());
        if (!psK || !psAShr || psAShr->getOpcode() != Instruction::AShr ||
            psAShr->getOperand(0) != psShl || psAShr->getOperand(1) != psK ||
            psK->getValue().getActiveBits() > 64)
          continue;
        uint64_t uWidth = Utility::GetByteSizeOfElement(psShl->getType()) * 8;
        uint64_t uK = psK->getZExtValue();
        if (uK >= uWidth || (uWidth - uK != 8 && uWidth - uK != 16))
          continue;
        // The truncation must narrow: not for a shift by 0, nor for i1,
        // whose byte size claims more bits than it has.
        if (uK == 0 || psShl->getType()->getIntegerBitWidth() != uWidth)
          continue;

        Value *psX = psShl->getOperand(0);
        auto *psTrunc = new TruncInst(
            psX, IntegerType::get(F.getContext(), uWidth - uK), "", psAShr);
        auto *psSExt = new SExtInst(psTrunc, psX->getType(), "", psAShr);
        Utility::CopyMetaData(psShl, psTrunc);
        Utility::CopyMetaData(psAShr, psSExt);
        psAShr->replaceAllUsesWith(psSExt);
        RecursivelyDeleteTriviallyDeadInstructions(psAShr);
        bChanged = bRestart = true;
        break;
      }
    }
  }
  return bChanged;
}

static Value *GetSExtSource(Value *psValue) {
  if (auto *psSExt = dyn_cast<SExtInst>(psValue))
    return psSExt->getOperand(0);
  if (auto *psExpr = dyn_cast<ConstantExpr>(psValue))
    if (psExpr->getOpcode() == Instruction::SExt)
      return psExpr->getOperand(0);
  return nullptr;
}

static Value *LookupReplacement(const ReplacementMap &asMap, Value *psValue) {
  auto it = asMap.find(psValue);
  return it == asMap.end() ? nullptr : it->second;
}

// trunc(sext(a) /s sext(b)) is a /s b at the width of a and b.
static bool NarrowSignExtendedDivisions(Function &F) {
  bool bChanged = false;
  ReplacementMap asMap;
  for (BasicBlock &BB : F) {
    SmallVector<BinaryOperator *, 8> apsDivs;
    for (Instruction &I : BB)
      if (I.getOpcode() == Instruction::SDiv)
        apsDivs.push_back(cast<BinaryOperator>(&I));

    bool bReplaced = false;
    for (BinaryOperator *psDiv : apsDivs) {
      Value *psA = GetSExtSource(psDiv->getOperand(0));
      if (!psA)
        psA = LookupReplacement(asMap, psDiv->getOperand(0));
      Value *psB = GetSExtSource(psDiv->getOperand(1));
      if (!psB)
        psB = LookupReplacement(asMap, psDiv->getOperand(1));
      if (!psA || !psB || psA->getType() != psB->getType())
        continue;

      auto *psNarrow = BinaryOperator::Create(Instruction::SDiv, psA, psB,
                                              psDiv->getName(), psDiv);
      asMap[psDiv] = psNarrow;
      Utility::CopyMetaData(psDiv, psNarrow);
      SmallVector<TruncInst *, 4> apsTruncs;
      for (User *psUser : psDiv->users())
        if (auto *psTrunc = dyn_cast<TruncInst>(psUser))
          if (psTrunc->getType() == psA->getType())
            apsTruncs.push_back(psTrunc);
      for (TruncInst *psTrunc : apsTruncs) {
        psTrunc->replaceAllUsesWith(psNarrow);
        bReplaced = true;
      }
      bChanged = true;
    }
    if (!bReplaced)
      continue;

    // Deleted divisions leave the map, so that a new instruction at the
    // same address is not taken for one of them.
    auto forget = [&](Value *psValue) { asMap.erase(psValue); };
    bool bDeleted = true;
    while (bDeleted) {
      bDeleted = false;
      for (Instruction &I : BB) {
        if (isInstructionTriviallyDead(&I) &&
            RecursivelyDeleteTriviallyDeadInstructions(&I, nullptr, nullptr,
                                                       forget)) {
          bDeleted = true;
          break;
        }
      }
    }
  }
  return bChanged;
}

struct IntOp {
  enum Kind { None, Divide, Multiply, Shift } eKind = None;
  Value *psLHS = nullptr;
  Value *psRHS = nullptr;
  bool bSigned = false; // of an outer operation: sdiv or ashr
};

static IntOp ClassifyOuter(Value *psValue) {
  IntOp sOp;
  auto *psOp = dyn_cast<Operator>(psValue);
  if (!psOp || (!isa<BinaryOperator>(psOp) && !isa<ConstantExpr>(psOp)))
    return sOp;
  switch (psOp->getOpcode()) {
  case Instruction::UDiv:
  case Instruction::SDiv:
    sOp.eKind = IntOp::Divide;
    break;
  case Instruction::LShr:
  case Instruction::AShr:
    sOp.eKind = IntOp::Shift;
    break;
  default:
    return sOp;
  }
  sOp.bSigned = psOp->getOpcode() == Instruction::SDiv || psOp->getOpcode() == Instruction::AShr;
  sOp.psLHS = psOp->getOperand(0);
  sOp.psRHS = psOp->getOperand(1);
  return sOp;
}

static IntOp ClassifyInner(Value *psValue) {
  IntOp sOp;
  auto *psOp = dyn_cast<Operator>(psValue);
  if (!psOp || (!isa<BinaryOperator>(psOp) && !isa<ConstantExpr>(psOp)))
    return sOp;
  switch (psOp->getOpcode()) {
  case Instruction::Mul:
    sOp.eKind = IntOp::Multiply;
    break;
  case Instruction::Shl:
    sOp.eKind = IntOp::Shift;
    break;
  default:
    return sOp;
  }
  sOp.psLHS = psOp->getOperand(0);
  sOp.psRHS = psOp->getOperand(1);
  return sOp;
}

// The index before a multiplication and division by one factor, or null.
static Value *UndoDivMul(Value *psIndex) {
  IntOp sOuter = ClassifyOuter(psIndex);
  if (sOuter.eKind == IntOp::None)
    return nullptr;
  IntOp sInner = ClassifyInner(sOuter.psLHS);
  if (sInner.eKind == IntOp::None)
    return nullptr;
  // Undone only where the product cannot have wrapped in the division's
  // signedness: (x * C) / C is not x once x * C overflows.
  auto *psInner = cast<OverflowingBinaryOperator>(sOuter.psLHS);
  if (sOuter.bSigned ? !psInner->hasNoSignedWrap() : !psInner->hasNoUnsignedWrap())
    return nullptr;
  Value *psD = sOuter.psRHS, *psM = sInner.psRHS;
  bool bSameKind =
      (sOuter.eKind == IntOp::Divide) == (sInner.eKind == IntOp::Multiply);
  if (bSameKind)
    return psM == psD ? sInner.psLHS : nullptr;

  auto *psConstD = dyn_cast<ConstantInt>(psD);
  auto *psConstM = dyn_cast<ConstantInt>(psM);
  if (!psConstD || !psConstM)
    return nullptr;
  uint32_t uD =
      static_cast<uint32_t>(psConstD->getValue().getLoBits(32).getZExtValue());
  uint32_t uM =
      static_cast<uint32_t>(psConstM->getValue().getLoBits(32).getZExtValue());
  // Division of a left shift, or right shift of a multiplication; a signed
  // factor of 1 << 31 is negative and divides otherwise.
  unsigned uLimit = sOuter.bSigned ? 31 : 32;
  if (sOuter.eKind == IntOp::Divide)
    return uM < uLimit && uD == (1u << uM) ? sInner.psLHS : nullptr;
  return uD < uLimit && uM == (1u << uD) ? sInner.psLHS : nullptr;
}

static bool UndoDivMulInIndices(Function &F) {
  bool bChanged = false;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      auto *psGEP = dyn_cast<GetElementPtrInst>(&I);
      if (!psGEP)
        continue;
      for (unsigned i = 1, n = psGEP->getNumOperands(); i < n; ++i) {
        if (Value *psPlain = UndoDivMul(psGEP->getOperand(i))) {
          psGEP->setOperand(i, psPlain);
          bChanged = true;
        }
      }
    }
  return bChanged;
}

// An insertion read back at its index gives the inserted value; one
// overwritten at its index by the next insertion is bypassed.
static bool EliminateRedundantVectorOperations(Function &F) {
  bool bChanged = false;
  SmallVector<Instruction *, 16> apsErase;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      auto *psInsert = dyn_cast<InsertElementInst>(&I);
      if (!psInsert)
        continue;
      Value *psVector = psInsert->getOperand(0);
      Value *psElement = psInsert->getOperand(1);
      Value *psIndex = psInsert->getOperand(2);
      SmallVector<InsertElementInst *, 4> apsOverwrites;
      for (User *psUser : psInsert->users()) {
        if (auto *psExtract = dyn_cast<ExtractElementInst>(psUser)) {
          if (psExtract->getIndexOperand() == psIndex) {
            psExtract->replaceAllUsesWith(psElement);
            apsErase.push_back(psExtract);
            bChanged = true;
          }
        } else if (auto *psNext = dyn_cast<InsertElementInst>(psUser)) {
          if (psNext->getOperand(0) == psInsert &&
              psNext->getOperand(2) == psIndex)
            apsOverwrites.push_back(psNext);
        }
      }
      for (InsertElementInst *psNext : apsOverwrites) {
        psNext->setOperand(0, psVector);
        bChanged = true;
      }
      if (psInsert->use_empty())
        apsErase.push_back(psInsert);
    }
  for (auto it = apsErase.rbegin(); it != apsErase.rend(); ++it)
    (*it)->eraseFromParent();
  return bChanged || !apsErase.empty();
}

bool EliminateSpuriousIntOpts::runOnFunction(Function &F) {
  bool bChanged = ReplaceShiftAShiftByTruncSExt(F);
  bChanged |= NarrowSignExtendedDivisions(F);
  bChanged |= UndoDivMulInIndices(F);
  bChanged |= EliminateRedundantVectorOperations(F);
  return bChanged;
}

Pass *llvm::createEliminateSpuriousIntOptsPass() {
  return new EliminateSpuriousIntOpts();
}
