//===- LegaliseLLVM14Constructs.cpp - Bring LLVM 14 IR back to 3.3 forms --===//
//
// clang 14 and LLVM 14's level-3 pipeline create IR that LLVM 3.3 never did
// and the writer does not know: funnel shifts, integer min/max/abs and
// saturating intrinsics, byte swaps and bit reversals, multiply-adds that may fuse, freeze,
// assumptions and alias-scope declarations, values narrowed to odd integer
// widths. Just before the writer's last preparation steps each is turned into
// the GPU intrinsic of the host's table, into plain shifts and selects, or
// dropped when it is only a hint.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "Utility.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PatternMatch.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/Local.h"

using namespace llvm;

namespace {

class LegaliseLLVM14Constructs : public ModulePass {
public:
  static char ID;
  LegaliseLLVM14Constructs() : ModulePass(ID) {}

  StringRef getPassName() const override {
    return "Legalise LLVM 14 constructs";
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
  }
  bool runOnModule(Module &M) override;

private:
  bool LegaliseFunction(Function &F);
};

} // namespace

char LegaliseLLVM14Constructs::ID = 0;
static RegisterPass<LegaliseLLVM14Constructs>
    X("LegaliseLLVM14Constructs", "Legalise LLVM 14 constructs");

// The GPU intrinsic that stands for an LLVM 14 intrinsic, or ZI_none.
static kernc::IntrinsicNumber GetGPUIntrinsic(Intrinsic::ID eID) {
  switch (eID) {
  case Intrinsic::smax:
    return kernc::ZI_max_s;
  case Intrinsic::umax:
    return kernc::ZI_max_u;
  case Intrinsic::smin:
    return kernc::ZI_min_s;
  case Intrinsic::umin:
    return kernc::ZI_min_u;
  case Intrinsic::sadd_sat:
    return kernc::ZI_addsat_s;
  case Intrinsic::uadd_sat:
    return kernc::ZI_addsat_u;
  case Intrinsic::ssub_sat:
    return kernc::ZI_subsat_s;
  case Intrinsic::usub_sat:
    return kernc::ZI_subsat_u;
  case Intrinsic::abs:
    return kernc::ZI_abs;
  case Intrinsic::fmuladd:
    // May fuse: the multiply-add of llvm.fma is what the writer has.
    return kernc::ZI_fma;
  default:
    return kernc::ZI_none;
  }
}

static bool IsLegalised(Intrinsic::ID eID) {
  switch (eID) {
  case Intrinsic::fshl:
  case Intrinsic::fshr:
  case Intrinsic::sshl_sat:
  case Intrinsic::ushl_sat:
  case Intrinsic::bswap:
  case Intrinsic::bitreverse:
  case Intrinsic::assume:
  case Intrinsic::experimental_noalias_scope_decl:
  // Hints and queries the level-3 pipeline leaves for the code generator.
  case Intrinsic::expect:
  case Intrinsic::expect_with_probability:
  case Intrinsic::is_constant:
  case Intrinsic::objectsize:
  case Intrinsic::annotation:
  case Intrinsic::ptr_annotation:
  case Intrinsic::var_annotation:
  case Intrinsic::launder_invariant_group:
  case Intrinsic::strip_invariant_group:
  case Intrinsic::donothing:
  case Intrinsic::sideeffect:
  // InstCombine's overflow checks, and fast-math selects.
  case Intrinsic::umul_with_overflow:
  case Intrinsic::smul_with_overflow:
  case Intrinsic::usub_with_overflow:
  case Intrinsic::sadd_with_overflow:
  case Intrinsic::ssub_with_overflow:
  case Intrinsic::minnum:
  case Intrinsic::maxnum:
  case Intrinsic::copysign:
    return true;
  default:
    return GetGPUIntrinsic(eID) != kernc::ZI_none;
  }
}

static bool IsPowerOf2(unsigned uValue) {
  return uValue && !(uValue & (uValue - 1));
}

// The amount modulo the width, as LLVM defines it for funnel shifts.
static Value *ModuloWidth(IRBuilder<> &B, Value *psAmount, unsigned uWidth) {
  Type *psTy = psAmount->getType();
  if (IsPowerOf2(uWidth))
    return B.CreateAnd(psAmount, ConstantInt::get(psTy, uWidth - 1), "fshamt");
  return B.CreateURem(psAmount, ConstantInt::get(psTy, uWidth), "fshamt");
}

static Value *LowerFunnelShift(IRBuilder<> &B, IntrinsicInst *psCall) {
  using namespace PatternMatch;
  const bool bLeft = psCall->getIntrinsicID() == Intrinsic::fshl;
  Value *psHi = psCall->getArgOperand(0);
  Value *psLo = psCall->getArgOperand(1);
  Value *psAmount = psCall->getArgOperand(2);
  Type *psTy = psCall->getType();
  const unsigned uWidth = psTy->getScalarSizeInBits();

  // The same value twice is a rotate, which the GPU has for these widths.
  if (psHi == psLo && (uWidth == 8 || uWidth == 16 || uWidth == 32)) {
    Value *psRotate =
        bLeft ? ModuloWidth(B, psAmount, uWidth)
              : ModuloWidth(B, B.CreateNeg(psAmount, "fshneg"), uWidth);
    Function *psDecl = kernc::getIntrinsicDeclaration(
        *psCall->getModule(), kernc::ZI_rotate, {psTy});
    CallInst *psNew = B.CreateCall(psDecl, {psHi, psRotate});
    psNew->setCallingConv(psDecl->getCallingConv());
    return psNew;
  }

  Value *psShift = ModuloWidth(B, psAmount, uWidth);
  const APInt *psConst = nullptr;
  if (match(psShift, m_APInt(psConst))) {
    uint64_t s = psConst->getZExtValue();
    if (s == 0)
      return bLeft ? psHi : psLo;
    uint64_t uHiShift = bLeft ? s : uWidth - s;
    Value *psH = B.CreateShl(psHi, ConstantInt::get(psTy, uHiShift), "fshhi");
    Value *psL =
        B.CreateLShr(psLo, ConstantInt::get(psTy, uWidth - uHiShift), "fshlo");
    return B.CreateOr(psH, psL);
  }

  // Split the complementary shift in two so that no shift reaches the width
  // when the amount is 0.
  Constant *psOne = ConstantInt::get(psTy, 1);
  Value *psRest =
      B.CreateSub(ConstantInt::get(psTy, uWidth - 1), psShift, "fshrest");
  Value *psH, *psL;
  if (bLeft) {
    psH = B.CreateShl(psHi, psShift, "fshhi");
    psL = B.CreateLShr(B.CreateLShr(psLo, psOne, "fshlo"), psRest, "fshlo");
  } else {
    psL = B.CreateLShr(psLo, psShift, "fshlo");
    psH = B.CreateShl(B.CreateShl(psHi, psOne, "fshhi"), psRest, "fshhi");
  }
  return B.CreateOr(psH, psL);
}

static Value *LowerShiftSat(IRBuilder<> &B, IntrinsicInst *psCall) {
  const bool bSigned = psCall->getIntrinsicID() == Intrinsic::sshl_sat;
  Value *psValue = psCall->getArgOperand(0);
  Value *psAmount = psCall->getArgOperand(1);
  Type *psTy = psCall->getType();
  const unsigned uWidth = psTy->getScalarSizeInBits();

  Value *psShifted = B.CreateShl(psValue, psAmount, "shlsat");
  Value *psBack = bSigned ? B.CreateAShr(psShifted, psAmount, "shlsatback")
                          : B.CreateLShr(psShifted, psAmount, "shlsatback");
  Value *psLost = B.CreateICmpNE(psBack, psValue, "shlsatlost");
  Value *psLimit;
  if (bSigned) {
    Value *psNeg = B.CreateICmpSLT(psValue, Constant::getNullValue(psTy),
                                   "shlsatneg");
    psLimit = B.CreateSelect(
        psNeg, ConstantInt::get(psTy, APInt::getSignedMinValue(uWidth)),
        ConstantInt::get(psTy, APInt::getSignedMaxValue(uWidth)), "shlsatlim");
  } else {
    psLimit = Constant::getAllOnesValue(psTy);
  }
  return B.CreateSelect(psLost, psLimit, psShifted);
}

static Value *LowerByteSwap(IRBuilder<> &B, IntrinsicInst *psCall) {
  Value *psValue = psCall->getArgOperand(0);
  Type *psTy = psCall->getType();
  const unsigned uBytes = psTy->getScalarSizeInBits() / 8;

  Value *psResult = nullptr;
  for (unsigned i = 0; i < uBytes; ++i) {
    const unsigned uTo = uBytes - 1 - i;
    Value *psByte = psValue;
    if (i)
      psByte = B.CreateLShr(psByte, ConstantInt::get(psTy, 8 * i), "bswapdown");
    // The lowest byte loses its neighbours in the final shift, the highest
    // has none left after shifting down.
    if (i != 0 && i != uBytes - 1)
      psByte = B.CreateAnd(psByte, ConstantInt::get(psTy, 0xFF), "bswapbyte");
    if (uTo)
      psByte = B.CreateShl(psByte, ConstantInt::get(psTy, 8 * uTo), "bswapup");
    psResult = psResult ? B.CreateOr(psResult, psByte, "bswapor") : psByte;
  }
  return psResult;
}

// InstCombine makes bit reversals of bit tricks, even of a single bit (x | x
// on a compare result). The GPU reverses 32-bit words; narrower values are
// reversed in the high bits of one and brought back down.
static Value *LowerBitReverse(IRBuilder<> &B, IntrinsicInst *psCall) {
  Value *psValue = psCall->getArgOperand(0);
  Type *psTy = psCall->getType();
  const unsigned uWidth = psTy->getScalarSizeInBits();
  if (uWidth == 1)
    return psValue;
  Type *psWideTy = psTy->getWithNewBitWidth(32);
  Value *psWide = uWidth == 32 ? psValue : B.CreateZExt(psValue, psWideTy, "bitrevwide");
  Function *psDecl = kernc::getIntrinsicDeclaration(*psCall->getModule(),
                                                    kernc::ZI_bitrev, {psWideTy});
  CallInst *psRev = B.CreateCall(psDecl, {psWide}, "bitrev");
  psRev->setCallingConv(psDecl->getCallingConv());
  if (uWidth == 32)
    return psRev;
  Value *psDown = B.CreateLShr(psRev, ConstantInt::get(psWideTy, 32 - uWidth), "bitrevdown");
  return B.CreateTrunc(psDown, psTy);
}

// minnum/maxnum give the other operand when one is a NaN.
static Value *LowerMinMaxNum(IRBuilder<> &B, IntrinsicInst *psCall) {
  Value *psA = psCall->getArgOperand(0), *psB = psCall->getArgOperand(1);
  bool bMin = psCall->getIntrinsicID() == Intrinsic::minnum;
  Value *psPick = bMin ? B.CreateFCmpOLT(psA, psB, "minmax.cmp")
                       : B.CreateFCmpOGT(psA, psB, "minmax.cmp");
  Value *psBest = B.CreateSelect(psPick, psA, psB, "minmax");
  Value *psBNaN = B.CreateFCmpUNO(psB, psB, "minmax.nan");
  psBest = B.CreateSelect(psBNaN, psA, psBest, "minmax");
  Value *psANaN = B.CreateFCmpUNO(psA, psA, "minmax.nan");
  return B.CreateSelect(psANaN, psB, psBest);
}

static Value *LowerCopySign(IRBuilder<> &B, IntrinsicInst *psCall) {
  Type *psTy = psCall->getType();
  unsigned uBits = psTy->getScalarSizeInBits();
  Type *psIntTy = psTy->getWithNewType(B.getIntNTy(uBits));
  Value *psMag = B.CreateBitCast(psCall->getArgOperand(0), psIntTy);
  Value *psSign = B.CreateBitCast(psCall->getArgOperand(1), psIntTy);
  APInt sSignBit = APInt::getSignMask(uBits);
  Value *psBits = B.CreateOr(B.CreateAnd(psMag, ConstantInt::get(psIntTy, ~sSignBit)),
                             B.CreateAnd(psSign, ConstantInt::get(psIntTy, sSignBit)),
                             "copysign");
  return B.CreateBitCast(psBits, psTy);
}

// The {result, overflow} pair of the with-overflow intrinsics, computed in
// a width twice the operands' where that fits a register, else with the
// high half of the product.
static Value *LowerWithOverflow(IRBuilder<> &B, IntrinsicInst *psCall) {
  Intrinsic::ID eID = psCall->getIntrinsicID();
  Value *psA = psCall->getArgOperand(0), *psB = psCall->getArgOperand(1);
  Type *psTy = psA->getType();
  unsigned uBits = psTy->getScalarSizeInBits();
  Value *psResult = nullptr, *psOverflow = nullptr;
  switch (eID) {
  case Intrinsic::usub_with_overflow:
    psResult = B.CreateSub(psA, psB);
    psOverflow = B.CreateICmpULT(psA, psB);
    break;
  case Intrinsic::sadd_with_overflow:
  case Intrinsic::ssub_with_overflow: {
    bool bAdd = eID == Intrinsic::sadd_with_overflow;
    psResult = bAdd ? B.CreateAdd(psA, psB) : B.CreateSub(psA, psB);
    // Overflow when the operands (b negated for a difference) agree in sign
    // and the result does not.
    Value *psAX = B.CreateXor(psA, psResult);
    Value *psBX = bAdd ? B.CreateXor(psB, psResult) : B.CreateXor(psA, psB);
    Value *psBoth = bAdd ? B.CreateAnd(psAX, psBX) : B.CreateAnd(psAX, psBX);
    psOverflow = B.CreateICmpSLT(psBoth, Constant::getNullValue(psTy));
    break;
  }
  case Intrinsic::umul_with_overflow:
  case Intrinsic::smul_with_overflow: {
    bool bSigned = eID == Intrinsic::smul_with_overflow;
    psResult = B.CreateMul(psA, psB);
    if (uBits <= 16) {
      Type *psWide = psTy->getWithNewBitWidth(32);
      Value *psWA = bSigned ? B.CreateSExt(psA, psWide) : B.CreateZExt(psA, psWide);
      Value *psWB = bSigned ? B.CreateSExt(psB, psWide) : B.CreateZExt(psB, psWide);
      Value *psProd = B.CreateMul(psWA, psWB);
      Value *psBack = bSigned ? B.CreateSExt(psResult, psWide) : B.CreateZExt(psResult, psWide);
      psOverflow = B.CreateICmpNE(psProd, psBack);
    } else {
      Function *psDecl = kernc::getIntrinsicDeclaration(
          *psCall->getModule(), bSigned ? kernc::ZI_mulh_s : kernc::ZI_mulh_u, {psTy});
      CallInst *psHigh = B.CreateCall(psDecl, {psA, psB}, "mulhi");
      psHigh->setCallingConv(psDecl->getCallingConv());
      Value *psExpect = bSigned ? B.CreateAShr(psResult, uBits - 1)
                                : static_cast<Value *>(Constant::getNullValue(psTy));
      psOverflow = B.CreateICmpNE(psHigh, psExpect);
    }
    break;
  }
  default:
    llvm_unreachable("not a with-overflow intrinsic");
  }
  // The pair is only ever taken apart: its users get the parts.
  SmallVector<ExtractValueInst *, 2> apsParts;
  for (User *psUser : psCall->users())
    if (auto *psExtract = dyn_cast<ExtractValueInst>(psUser))
      apsParts.push_back(psExtract);
  for (ExtractValueInst *psExtract : apsParts) {
    psExtract->replaceAllUsesWith(psExtract->getIndices()[0] == 0 ? psResult : psOverflow);
    psExtract->eraseFromParent();
  }
  Value *psPair = UndefValue::get(psCall->getType());
  if (!psCall->use_empty()) {
    psPair = B.CreateInsertValue(psPair, psResult, 0);
    psPair = B.CreateInsertValue(psPair, psOverflow, 1);
  }
  return psPair;
}

static Value *LowerWithGPUIntrinsic(IRBuilder<> &B, IntrinsicInst *psCall,
                                    kernc::IntrinsicNumber eNumber) {
  SmallVector<Value *, 3> apsArgs;
  // llvm.abs carries a poison flag the GPU operation has no use for.
  unsigned uArgs = psCall->getIntrinsicID() == Intrinsic::abs
                       ? 1
                       : psCall->arg_size();
  for (unsigned i = 0; i < uArgs; ++i)
    apsArgs.push_back(psCall->getArgOperand(i));
  Function *psDecl = kernc::getIntrinsicDeclaration(
      *psCall->getModule(), eNumber, {psCall->getType()});
  CallInst *psNew = B.CreateCall(psDecl, apsArgs);
  psNew->setCallingConv(psDecl->getCallingConv());
  return psNew;
}

// The widths the writer has registers for.
static bool IsWriterWidth(unsigned uBits) {
  return uBits == 1 || uBits == 8 || uBits == 16 || uBits == 32;
}

// InstCombine narrows switch (v & 7) to a switch on "trunc v to i3"; the
// writer has no such width, so the switch goes back to the masked value.
static bool WidenNarrowedSwitch(SwitchInst *psSwitch) {
  auto *psTrunc = dyn_cast<TruncInst>(psSwitch->getCondition());
  if (!psTrunc)
    return false;
  auto *psWide = dyn_cast<IntegerType>(psTrunc->getSrcTy());
  const unsigned uBits = psTrunc->getType()->getIntegerBitWidth();
  if (!psWide || !IsWriterWidth(psWide->getBitWidth()))
    return false;
  IRBuilder<> B(psSwitch);
  Value *psCond = B.CreateAnd(psTrunc->getOperand(0),
                              APInt::getLowBitsSet(psWide->getBitWidth(), uBits),
                              "switch.mask");
  psSwitch->setCondition(psCond);
  for (auto sCase : psSwitch->cases())
    sCase.setValue(ConstantInt::get(psSwitch->getContext(),
        sCase.getCaseValue()->getValue().zext(psWide->getBitWidth())));
  RecursivelyDeleteTriviallyDeadInstructions(psTrunc);
  return true;
}

bool LegaliseLLVM14Constructs::LegaliseFunction(Function &F) {
  // A switch on a truncated register goes back to the masked register; the
  // other odd widths are carried in register widths, first, so that the
  // intrinsics below see only those.
  bool bWidened = false;
  SmallVector<SwitchInst *, 4> apsSwitches;
  for (BasicBlock &BB : F)
    if (auto *psSwitch = dyn_cast_or_null<SwitchInst>(BB.getTerminator())) {
      auto *psType = dyn_cast<IntegerType>(psSwitch->getCondition()->getType());
      if (psType && !IsWriterWidth(psType->getBitWidth()))
        apsSwitches.push_back(psSwitch);
    }
  for (SwitchInst *psSwitch : apsSwitches)
    bWidened |= WidenNarrowedSwitch(psSwitch);
  bWidened |= WidenOddIntegers(F);
  SmallVector<Instruction *, 16> apsWork;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      if (isa<FreezeInst>(&I)) {
        apsWork.push_back(&I);
        continue;
      }
      // The LLVM 14 intrinsics have no number in the host's table: they are
      // known here by LLVM's own ID.
      if (auto *psCall = dyn_cast<IntrinsicInst>(&I))
        if (IsLegalised(psCall->getIntrinsicID()))
          apsWork.push_back(&I);
    }

  for (Instruction *psInst : apsWork) {
    if (auto *psFreeze = dyn_cast<FreezeInst>(psInst)) {
      psFreeze->replaceAllUsesWith(psFreeze->getOperand(0));
      psFreeze->eraseFromParent();
      continue;
    }

    auto *psCall = cast<IntrinsicInst>(psInst);
    const Intrinsic::ID eID = psCall->getIntrinsicID();
    if (eID == Intrinsic::assume ||
        eID == Intrinsic::experimental_noalias_scope_decl) {
      SmallVector<WeakTrackingVH, 4> apsOperands(psCall->arg_begin(),
                                                 psCall->arg_end());
      psCall->eraseFromParent();
      RecursivelyDeleteTriviallyDeadInstructionsPermissive(apsOperands);
      continue;
    }

    IRBuilder<> B(psCall);
    Value *psNew = nullptr;
    switch (eID) {
    case Intrinsic::expect:
    case Intrinsic::expect_with_probability:
    case Intrinsic::annotation:
    case Intrinsic::ptr_annotation:
    case Intrinsic::launder_invariant_group:
    case Intrinsic::strip_invariant_group:
      psNew = psCall->getArgOperand(0);
      break;
    case Intrinsic::var_annotation:
    case Intrinsic::donothing:
    case Intrinsic::sideeffect:
      psCall->eraseFromParent();
      continue;
    case Intrinsic::is_constant:
      psNew = ConstantInt::get(psCall->getType(), isa<Constant>(psCall->getArgOperand(0)));
      break;
    case Intrinsic::objectsize:
      // Unknown: the largest size, or 0 when the minimum is asked for.
      psNew = cast<ConstantInt>(psCall->getArgOperand(1))->isOne()
                  ? ConstantInt::get(psCall->getType(), 0)
                  : Constant::getAllOnesValue(psCall->getType());
      break;
    case Intrinsic::umul_with_overflow:
    case Intrinsic::smul_with_overflow:
    case Intrinsic::usub_with_overflow:
    case Intrinsic::sadd_with_overflow:
    case Intrinsic::ssub_with_overflow:
      psNew = LowerWithOverflow(B, psCall);
      break;
    case Intrinsic::minnum:
    case Intrinsic::maxnum:
      psNew = LowerMinMaxNum(B, psCall);
      break;
    case Intrinsic::copysign:
      psNew = LowerCopySign(B, psCall);
      break;
    case Intrinsic::fshl:
    case Intrinsic::fshr:
      psNew = LowerFunnelShift(B, psCall);
      break;
    case Intrinsic::sshl_sat:
    case Intrinsic::ushl_sat:
      psNew = LowerShiftSat(B, psCall);
      break;
    case Intrinsic::bswap:
      psNew = LowerByteSwap(B, psCall);
      break;
    case Intrinsic::bitreverse:
      psNew = LowerBitReverse(B, psCall);
      break;
    default:
      psNew = LowerWithGPUIntrinsic(B, psCall, GetGPUIntrinsic(eID));
      break;
    }
    auto *psNewInst = dyn_cast<Instruction>(psNew);
    if (psNewInst && !is_contained(psCall->args(), psNew)) {
      psNewInst->takeName(psCall);
      Utility::CopyMetaData(psCall, psNewInst, 0);
    }
    psCall->replaceAllUsesWith(psNew);
    psCall->eraseFromParent();
  }
  return !apsWork.empty() || bWidened;
}

// An intrinsic declared for a width the widening took away.
static bool HasOddWidth(FunctionType *psTy) {
  auto Odd = [](Type *psT) {
    auto *psInt = dyn_cast<IntegerType>(psT->getScalarType());
    return psInt && psInt->getBitWidth() < 32 && !IsWriterWidth(psInt->getBitWidth());
  };
  if (Odd(psTy->getReturnType()))
    return true;
  for (Type *psParam : psTy->params())
    if (Odd(psParam))
      return true;
  return false;
}

bool LegaliseLLVM14Constructs::runOnModule(Module &M) {
  bool bChanged = false;
  for (Function &F : M)
    bChanged |= LegaliseFunction(F);

  // Their declarations go too, so nothing of them is left for the writer.
  SmallVector<Function *, 8> apsDead;
  for (Function &F : M)
    if (F.isDeclaration() && F.use_empty() &&
        (IsLegalised(F.getIntrinsicID()) || HasOddWidth(F.getFunctionType())))
      apsDead.push_back(&F);
  for (Function *psFunc : apsDead)
    psFunc->eraseFromParent();
  return bChanged || !apsDead.empty();
}

Pass *llvm::createLegaliseLLVM14ConstructsPass() {
  return new LegaliseLLVM14Constructs();
}
