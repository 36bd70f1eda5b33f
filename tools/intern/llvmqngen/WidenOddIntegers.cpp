//===- WidenOddIntegers.cpp - Integers of odd widths into register widths -===//
//
// InstCombine narrows values it can prove small: a switch on x & 7 becomes a
// switch on an i3, a float's exponent test an i31 compare, and the narrow
// value then flows through PHIs, selects, compares and arithmetic. The
// writer has registers of 1, 8, 16 and 32 bits only. Every value of another
// width below 32 is carried in the next register width with its high bits
// zero; operations that see the high bits (signed ones, wrapping ones) sign-
// extend in the register first or mask afterwards.
//
// InstCombine also cuts a lane out of a vector as a lane of a bitcast to
// narrower elements (trunc (extractelement <2 x i8> v, 0) to i2 becomes
// extractelement (bitcast v to <8 x i2>), 0) and an or of compare lanes as a
// bitcast of <N x i1> to iN. Such bitcasts are rebuilt from the bits of the
// source's lanes; a vector of odd lanes is built only when something needs it
// whole, since it may have more lanes than any register. One of more lanes
// than a register holds (<24 x i2> of a short3) may still go through bitwise
// operations, selects, PHIs and memory, which commute with the bitcast: it is
// carried packed, in register lanes of the same bits.
//
//===----------------------------------------------------------------------===//

#include "ZSKAssert.h"
#include "ZSKPasses.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"

using namespace llvm;

namespace {

bool IsOddWidth(unsigned uBits) {
  return uBits != 1 && uBits != 8 && uBits != 16 && uBits != 32 && uBits < 32;
}

bool IsOdd(Type *psTy) {
  auto *psInt = dyn_cast<IntegerType>(psTy->getScalarType());
  return psInt && IsOddWidth(psInt->getBitWidth());
}

bool IsBoolVector(Type *psTy) {
  return psTy->isVectorTy() && psTy->getScalarType()->isIntegerTy(1);
}

// A bitcast that regroups bits across lanes of odd or one-bit elements.
bool IsRegrouping(const Instruction &I) {
  auto *psCast = dyn_cast<BitCastInst>(&I);
  if (!psCast || psCast->getSrcTy() == psCast->getDestTy())
    return false;
  return IsOdd(psCast->getSrcTy()) || IsOdd(psCast->getDestTy()) ||
         IsBoolVector(psCast->getSrcTy()) || IsBoolVector(psCast->getDestTy());
}

unsigned Lanes(Type *psTy) {
  auto *psVec = dyn_cast<FixedVectorType>(psTy);
  return psVec ? psVec->getNumElements() : 1;
}

// The most lanes a register holds.
constexpr unsigned kMaxLanes = 16;

unsigned WidthFor(unsigned uBits) {
  return uBits <= 8 ? 8 : uBits <= 16 ? 16 : 32;
}

// A vector of odd or one-bit lanes, more than a register holds.
bool IsPacked(Type *psTy) {
  return psTy->isVectorTy() && Lanes(psTy) > kMaxLanes &&
         (IsOdd(psTy) || IsBoolVector(psTy));
}

// The register type whose bits carry a packed vector's; null if none has
// exactly its bits in a vector width the GPU has.
Type *PackedType(Type *psTy) {
  const unsigned uBits = Lanes(psTy) * psTy->getScalarSizeInBits();
  for (unsigned uWidth : {32u, 16u, 8u}) {
    if (uBits % uWidth != 0)
      continue;
    const unsigned uLanes = uBits / uWidth;
    Type *psElement = IntegerType::get(psTy->getContext(), uWidth);
    if (uLanes == 1)
      return psElement;
    if (uLanes == 2 || uLanes == 3 || uLanes == 4 || uLanes == 8 || uLanes == 16)
      return FixedVectorType::get(psElement, uLanes);
  }
  return nullptr;
}

// The register type that carries values of an odd type.
Type *Widened(Type *psTy) {
  if (!IsOdd(psTy))
    return psTy;
  return psTy->getWithNewBitWidth(WidthFor(psTy->getScalarSizeInBits()));
}

class Widener {
public:
  explicit Widener(Function &F) : F(F) {}
  bool Run();

private:
  Value *Get(Value *psValue);
  Value *Mask(IRBuilder<> &B, Value *psWide, unsigned uBits);
  Value *SignExtendInRegister(IRBuilder<> &B, Value *psWide, unsigned uBits);
  // Converts a widened value (high bits zero) of original width uBits into
  // the register type of psTo.
  Value *Resize(IRBuilder<> &B, Value *psWide, Type *psTo);
  Value *Rewrite(Instruction &I);
  // Bits [uLow, uLow + uCount) of psValue's bit pattern, uCount <= 32, in the
  // low bits of an i32 with the rest zero.
  Value *Bits(IRBuilder<> &B, Value *psValue, unsigned uLow, unsigned uCount);
  // Lane uLane of psValue in its register type.
  Value *Lane(IRBuilder<> &B, Value *psValue, unsigned uLane);
  // psValue, a bitcast or an original of type psTy, built lane by lane.
  Value *Regroup(IRBuilder<> &B, Value *psValue, Type *psTy);
  Value *RewriteBitCast(BitCastInst &I);
  // psValue, of a packed vector type, as the bits of psTy.
  Value *Packed(IRBuilder<> &B, Value *psValue, Type *psTy);
  Type *PackedTypeOf(Instruction &I, Type *psTy);
  Value *RewritePacked(Instruction &I);
  // psPtr as a pointer to psTy; a cast it came through is left for removal.
  Value *Address(IRBuilder<> &B, Value *psPtr, Type *psTy);
  [[noreturn]] void Unsupported(Instruction &I);

  Function &F;
  DenseMap<Value *, Value *> sMap;
  // Vectors of odd lanes not yet built (bitcasts to them, and packed
  // values): what carries their bits.
  DenseMap<Value *, Value *> sDeferred;
  SmallSetVector<Instruction *, 4> apsCasts;
};

Value *Widener::Address(IRBuilder<> &B, Value *psPtr, Type *psTy) {
  auto *psPtrTy = cast<PointerType>(psPtr->getType());
  if (auto *psCast = dyn_cast<BitCastInst>(psPtr)) {
    apsCasts.insert(psCast);
    psPtr = psCast->getOperand(0);
  }
  return B.CreateBitCast(psPtr, PointerType::get(psTy, psPtrTy->getAddressSpace()));
}

Value *Widener::Mask(IRBuilder<> &B, Value *psWide, unsigned uBits) {
  Type *psTy = psWide->getType();
  unsigned uWidth = psTy->getScalarSizeInBits();
  if (uBits >= uWidth)
    return psWide;
  return B.CreateAnd(psWide,
                     ConstantInt::get(psTy, APInt::getLowBitsSet(uWidth, uBits)),
                     "widen.mask");
}

Value *Widener::SignExtendInRegister(IRBuilder<> &B, Value *psWide,
                                     unsigned uBits) {
  Type *psTy = psWide->getType();
  unsigned uWidth = psTy->getScalarSizeInBits();
  if (uBits >= uWidth)
    return psWide;
  Constant *psShift = ConstantInt::get(psTy, uWidth - uBits);
  return B.CreateAShr(B.CreateShl(psWide, psShift, "widen.sext"), psShift,
                      "widen.sext");
}

Value *Widener::Resize(IRBuilder<> &B, Value *psWide, Type *psTo) {
  Type *psWideTo = Widened(psTo);
  Value *psResult = B.CreateZExtOrTrunc(psWide, psWideTo, "widen.resize");
  if (IsOdd(psTo))
    psResult = Mask(B, psResult, psTo->getScalarSizeInBits());
  return psResult;
}

Value *Widener::Get(Value *psValue) {
  if (!IsOdd(psValue->getType()) && !sDeferred.count(psValue))
    return psValue;
  auto It = sMap.find(psValue);
  if (It != sMap.end())
    return It->second;
  if (sDeferred.count(psValue)) {
    auto *psCast = cast<Instruction>(psValue);
    if (Lanes(psCast->getType()) > kMaxLanes)
      Unsupported(*psCast);
    IRBuilder<> B(psCast);
    Value *psWhole = Regroup(B, psValue, psCast->getType());
    sMap[psValue] = psWhole;
    return psWhole;
  }
  Type *psWideTy = Widened(psValue->getType());
  if (isa<UndefValue>(psValue))
    return UndefValue::get(psWideTy);
  if (auto *psConst = dyn_cast<Constant>(psValue)) {
    Constant *psWide = ConstantExpr::getZExt(psConst, psWideTy);
    return psWide;
  }
  ZSK_FATAL("an integer of a width the GPU has no registers for comes from "
            "outside the function");
}

void Widener::Unsupported(Instruction &I) {
  std::string sText;
  raw_string_ostream sOut(sText);
  I.print(sOut);
  report_fatal_error(Twine("an operation on an integer of a width the GPU "
                           "has no registers for is not supported:") +
                         sOut.str(),
                     false);
}

Value *Widener::Bits(IRBuilder<> &B, Value *psValue, unsigned uLow,
                     unsigned uCount) {
  auto Deferred = sDeferred.find(psValue);
  if (Deferred != sDeferred.end())
    return Bits(B, Deferred->second, uLow, uCount);
  Type *psTy = psValue->getType();
  const unsigned uWidth = psTy->getScalarSizeInBits();
  if (uWidth > 32)
    ZSK_FATAL("a bitcast regrouping the bits of a wider than 32-bit integer");
  Type *psI32 = B.getInt32Ty();
  Value *psResult = nullptr;
  for (unsigned uLane = uLow / uWidth; uLane * uWidth < uLow + uCount; ++uLane) {
    Value *psLane = Lane(B, psValue, uLane);
    if (!psLane->getType()->isIntegerTy())
      psLane = B.CreateBitCast(psLane, B.getIntNTy(uWidth), "regroup");
    Value *psPart = B.CreateZExt(psLane, psI32, "regroup");
    const int iShift = int(uLane * uWidth) - int(uLow);
    if (iShift > 0)
      psPart = B.CreateShl(psPart, iShift, "regroup");
    else if (iShift < 0)
      psPart = B.CreateLShr(psPart, -iShift, "regroup");
    psResult = psResult ? B.CreateOr(psResult, psPart, "regroup") : psPart;
  }
  // The last lane reaches beyond the bits wanted.
  if ((uLow + uCount) % uWidth != 0)
    psResult = Mask(B, psResult, uCount);
  return psResult;
}

Value *Widener::Lane(IRBuilder<> &B, Value *psValue, unsigned uLane) {
  if (sDeferred.count(psValue)) {
    const unsigned uWidth = psValue->getType()->getScalarSizeInBits();
    return B.CreateZExtOrTrunc(Bits(B, psValue, uLane * uWidth, uWidth),
                               Widened(psValue->getType()->getScalarType()),
                               "regroup");
  }
  Value *psWide = Get(psValue);
  if (!psWide->getType()->isVectorTy())
    return psWide;
  return B.CreateExtractElement(psWide, B.getInt32(uLane));
}

Value *Widener::Regroup(IRBuilder<> &B, Value *psValue, Type *psTy) {
  Type *psElement = psTy->getScalarType();
  const unsigned uWidth = psElement->getScalarSizeInBits();
  auto LaneBits = [&](unsigned uLane) -> Value * {
    Value *psBits = Bits(B, psValue, uLane * uWidth, uWidth);
    if (uWidth == 1)
      return B.CreateICmpNE(psBits, B.getInt32(0), "regroup");
    if (!psElement->isIntegerTy())
      return B.CreateBitCast(
          B.CreateZExtOrTrunc(psBits, B.getIntNTy(uWidth), "regroup"),
          psElement, "regroup");
    return B.CreateZExtOrTrunc(psBits, Widened(psElement), "regroup");
  };
  if (!psTy->isVectorTy())
    return LaneBits(0);
  Value *psWhole = UndefValue::get(Widened(psTy));
  for (unsigned uLane = 0, n = Lanes(psTy); uLane < n; ++uLane)
    psWhole = B.CreateInsertElement(psWhole, LaneBits(uLane), B.getInt32(uLane),
                                    "regroup");
  return psWhole;
}

Value *Widener::RewriteBitCast(BitCastInst &I) {
  if ((I.getType()->isVectorTy() && IsOdd(I.getType())) || IsPacked(I.getType())) {
    // Built when needed: a lane taken out needs only that lane's bits.
    sDeferred[&I] = I.getOperand(0);
    return nullptr;
  }
  if (Lanes(I.getType()) > kMaxLanes)
    Unsupported(I);
  IRBuilder<> B(&I);
  return Regroup(B, I.getOperand(0), I.getType());
}

Type *Widener::PackedTypeOf(Instruction &I, Type *psTy) {
  Type *psPacked = PackedType(psTy);
  if (!psPacked)
    Unsupported(I);
  return psPacked;
}

Value *Widener::Packed(IRBuilder<> &B, Value *psValue, Type *psTy) {
  if (isa<UndefValue>(psValue))
    return UndefValue::get(psTy);
  if (auto *psConst = dyn_cast<Constant>(psValue)) {
    // A constant expression has no lanes to read until it is folded.
    psConst = ConstantFoldConstant(psConst, F.getParent()->getDataLayout());
    if (isa<ConstantExpr>(psConst))
      report_fatal_error("a constant expression of a vector of narrow lanes "
                         "that does not fold",
                         false);
    const unsigned uWidth = psValue->getType()->getScalarSizeInBits();
    const unsigned uLanes = Lanes(psValue->getType());
    APInt sBits(uWidth * uLanes, 0);
    for (unsigned uLane = 0; uLane < uLanes; ++uLane) {
      auto *psLane = dyn_cast_or_null<ConstantInt>(psConst->getAggregateElement(uLane));
      if (psLane) // an undefined lane may be anything: 0
        sBits.insertBits(psLane->getValue(), uLane * uWidth);
    }
    const unsigned uTo = psTy->getScalarSizeInBits();
    SmallVector<Constant *, 16> apsLanes;
    for (unsigned uLane = 0; uLane < Lanes(psTy); ++uLane)
      apsLanes.push_back(ConstantInt::get(psTy->getScalarType(),
                                          sBits.extractBits(uTo, uLane * uTo)));
    return psTy->isVectorTy() ? ConstantVector::get(apsLanes) : apsLanes[0];
  }
  auto It = sDeferred.find(psValue);
  if (It != sDeferred.end() && It->second->getType() == psTy)
    return It->second;
  return Regroup(B, psValue, psTy);
}

Value *Widener::RewritePacked(Instruction &I) {
  IRBuilder<> B(&I);
  Type *psTy = PackedTypeOf(I, I.getType());
  Value *psBits = nullptr;
  if (auto *psBin = dyn_cast<BinaryOperator>(&I)) {
    switch (psBin->getOpcode()) {
    case Instruction::And:
    case Instruction::Or:
    case Instruction::Xor:
      psBits = B.CreateBinOp(psBin->getOpcode(),
                             Packed(B, psBin->getOperand(0), psTy),
                             Packed(B, psBin->getOperand(1), psTy));
      break;
    default:
      Unsupported(I);
    }
  } else if (auto *psSel = dyn_cast<SelectInst>(&I)) {
    // Lane by lane choices do not commute with the bitcast.
    if (psSel->getCondition()->getType()->isVectorTy())
      Unsupported(I);
    psBits = B.CreateSelect(psSel->getCondition(),
                            Packed(B, psSel->getTrueValue(), psTy),
                            Packed(B, psSel->getFalseValue(), psTy));
  } else if (isa<FreezeInst>(&I)) {
    psBits = Packed(B, I.getOperand(0), psTy);
  } else {
    Unsupported(I);
  }
  sDeferred[&I] = psBits;
  return nullptr;
}

Value *Widener::Rewrite(Instruction &I) {
  IRBuilder<> B(&I);
  if (IsRegrouping(I))
    return RewriteBitCast(cast<BitCastInst>(I));
  if (IsPacked(I.getType()) && !isa<LoadInst>(I))
    return RewritePacked(I);
  auto OpBits = [&](unsigned i) {
    return I.getOperand(i)->getType()->getScalarSizeInBits();
  };
  const unsigned uBits = I.getType()->isVoidTy() || I.getType()->isLabelTy()
                             ? 0
                             : I.getType()->getScalarSizeInBits();

  if (auto *psBin = dyn_cast<BinaryOperator>(&I)) {
    Value *psA = Get(psBin->getOperand(0));
    Value *psB = Get(psBin->getOperand(1));
    switch (psBin->getOpcode()) {
    case Instruction::And:
    case Instruction::Or:
    case Instruction::Xor:
    case Instruction::LShr:
    case Instruction::UDiv:
    case Instruction::URem:
      return B.CreateBinOp(psBin->getOpcode(), psA, psB);
    case Instruction::Add:
    case Instruction::Sub:
    case Instruction::Mul:
    case Instruction::Shl:
      return Mask(B, B.CreateBinOp(psBin->getOpcode(), psA, psB), uBits);
    case Instruction::AShr:
      return Mask(B, B.CreateAShr(SignExtendInRegister(B, psA, uBits), psB),
                  uBits);
    case Instruction::SDiv:
    case Instruction::SRem:
      return Mask(B,
                  B.CreateBinOp(psBin->getOpcode(),
                                SignExtendInRegister(B, psA, uBits),
                                SignExtendInRegister(B, psB, uBits)),
                  uBits);
    default:
      Unsupported(I);
    }
  }

  if (auto *psCmp = dyn_cast<ICmpInst>(&I)) {
    Value *psA = Get(psCmp->getOperand(0));
    Value *psB = Get(psCmp->getOperand(1));
    if (psCmp->isSigned()) {
      psA = SignExtendInRegister(B, psA, OpBits(0));
      psB = SignExtendInRegister(B, psB, OpBits(0));
    }
    return B.CreateICmp(psCmp->getPredicate(), psA, psB);
  }

  if (auto *psCast = dyn_cast<CastInst>(&I)) {
    Value *psSrc = Get(psCast->getOperand(0));
    switch (psCast->getOpcode()) {
    case Instruction::Trunc:
    case Instruction::ZExt:
      // Zero high bits in, so truncation only needs the mask of the
      // result and zero extension nothing.
      return Resize(B, psSrc, I.getType());
    case Instruction::SExt: {
      Value *psWide = SignExtendInRegister(B, psSrc, OpBits(0));
      Type *psTo = Widened(I.getType());
      Value *psResult = B.CreateSExtOrTrunc(psWide, psTo, "widen.sext");
      return IsOdd(I.getType()) ? Mask(B, psResult, uBits) : psResult;
    }
    case Instruction::UIToFP:
      return B.CreateUIToFP(psSrc, I.getType());
    case Instruction::SIToFP:
      return B.CreateSIToFP(SignExtendInRegister(B, psSrc, OpBits(0)),
                            I.getType());
    case Instruction::FPToUI:
      return Mask(B, B.CreateFPToUI(psSrc, Widened(I.getType())), uBits);
    case Instruction::FPToSI:
      return Mask(B, B.CreateFPToSI(psSrc, Widened(I.getType())), uBits);
    default:
      Unsupported(I);
    }
  }

  if (auto *psSel = dyn_cast<SelectInst>(&I))
    return B.CreateSelect(Get(psSel->getCondition()),
                          Get(psSel->getTrueValue()),
                          Get(psSel->getFalseValue()));

  if (isa<FreezeInst>(&I))
    return Get(I.getOperand(0));

  if (auto *psExtract = dyn_cast<ExtractElementInst>(&I)) {
    auto *psIndex = dyn_cast<ConstantInt>(psExtract->getIndexOperand());
    Value *psVector = psExtract->getVectorOperand();
    if (psIndex && sDeferred.count(psVector)) {
      if (psIndex->getValue().uge(Lanes(psVector->getType())))
        return UndefValue::get(Widened(I.getType()));
      return Lane(B, psVector, unsigned(psIndex->getZExtValue()));
    }
    return B.CreateExtractElement(Get(psVector), psExtract->getIndexOperand());
  }
  if (auto *psInsert = dyn_cast<InsertElementInst>(&I))
    return B.CreateInsertElement(Get(psInsert->getOperand(0)),
                                 Get(psInsert->getOperand(1)),
                                 psInsert->getOperand(2));
  if (auto *psShuffle = dyn_cast<ShuffleVectorInst>(&I)) {
    Value *psA = psShuffle->getOperand(0);
    Value *psB = psShuffle->getOperand(1);
    if (sDeferred.count(psA) || sDeferred.count(psB)) {
      // Lane by lane, so that a deferred operand is not built whole.
      const unsigned n = Lanes(psA->getType());
      Value *psWhole = UndefValue::get(Widened(I.getType()));
      ArrayRef<int> aiMask = psShuffle->getShuffleMask();
      for (unsigned uLane = 0; uLane < aiMask.size(); ++uLane) {
        if (aiMask[uLane] < 0)
          continue;
        const unsigned uFrom = unsigned(aiMask[uLane]);
        Value *psLane = uFrom < n ? Lane(B, psA, uFrom) : Lane(B, psB, uFrom - n);
        psWhole = B.CreateInsertElement(psWhole, psLane, B.getInt32(uLane));
      }
      return psWhole;
    }
    return B.CreateShuffleVector(Get(psShuffle->getOperand(0)),
                                 Get(psShuffle->getOperand(1)),
                                 psShuffle->getShuffleMask());
  }

  if (auto *psSwitch = dyn_cast<SwitchInst>(&I)) {
    Value *psCond = Get(psSwitch->getCondition());
    psSwitch->setCondition(psCond);
    for (auto sCase : psSwitch->cases())
      sCase.setValue(cast<ConstantInt>(Get(sCase.getCaseValue())));
    return nullptr;
  }

  if (auto *psCall = dyn_cast<IntrinsicInst>(&I)) {
    Intrinsic::ID eID = psCall->getIntrinsicID();
    if (eID == Intrinsic::umin || eID == Intrinsic::umax ||
        eID == Intrinsic::smin || eID == Intrinsic::smax) {
      Value *psA = Get(psCall->getArgOperand(0));
      Value *psB = Get(psCall->getArgOperand(1));
      bool bSigned = eID == Intrinsic::smin || eID == Intrinsic::smax;
      if (bSigned) {
        psA = SignExtendInRegister(B, psA, uBits);
        psB = SignExtendInRegister(B, psB, uBits);
      }
      bool bMin = eID == Intrinsic::umin || eID == Intrinsic::smin;
      Value *psLess = bSigned ? B.CreateICmpSLT(psA, psB) : B.CreateICmpULT(psA, psB);
      Value *psResult = B.CreateSelect(psLess, bMin ? psA : psB, bMin ? psB : psA);
      return bSigned ? Mask(B, psResult, uBits) : psResult;
    }
    if (eID == Intrinsic::ctpop) {
      Function *psDecl = Intrinsic::getDeclaration(
          F.getParent(), Intrinsic::ctpop, {Widened(I.getType())});
      return B.CreateCall(psDecl, {Get(psCall->getArgOperand(0))});
    }
    Unsupported(I);
  }

  if (auto *psStore = dyn_cast<StoreInst>(&I)) {
    Type *psTy = psStore->getValueOperand()->getType();
    Value *psValue = IsPacked(psTy)
                         ? Packed(B, psStore->getValueOperand(), PackedTypeOf(I, psTy))
                         : Get(psStore->getValueOperand());
    const DataLayout &DL = F.getParent()->getDataLayout();
    if (DL.getTypeStoreSizeInBits(psTy) != psValue->getType()->getPrimitiveSizeInBits())
      Unsupported(I);
    Value *psPtr = Address(B, psStore->getPointerOperand(), psValue->getType());
    B.CreateAlignedStore(psValue, psPtr, psStore->getAlign(), psStore->isVolatile());
    return nullptr;
  }
  if (auto *psLoad = dyn_cast<LoadInst>(&I)) {
    const bool bPacked = IsPacked(I.getType());
    Type *psWideTy = bPacked ? PackedTypeOf(I, I.getType()) : Widened(I.getType());
    const DataLayout &DL = F.getParent()->getDataLayout();
    if (DL.getTypeStoreSizeInBits(I.getType()) != psWideTy->getPrimitiveSizeInBits())
      Unsupported(I);
    Value *psPtr = Address(B, psLoad->getPointerOperand(), psWideTy);
    Value *psLoaded = B.CreateAlignedLoad(psWideTy, psPtr, psLoad->getAlign(),
                                          psLoad->isVolatile());
    if (bPacked) {
      sDeferred[&I] = psLoaded;
      return nullptr;
    }
    return Mask(B, psLoaded, uBits);
  }

  Unsupported(I);
}

bool Widener::Run() {
  if (F.isDeclaration())
    return false;
  SmallVector<Instruction *, 32> apsOdd;
  ReversePostOrderTraversal<Function *> sRPO(&F);
  for (BasicBlock *psBB : sRPO)
    for (Instruction &I : *psBB) {
      bool bOdd = IsOdd(I.getType()) || IsRegrouping(I) || IsPacked(I.getType());
      for (Value *psOp : I.operands())
        bOdd |= IsOdd(psOp->getType()) || IsPacked(psOp->getType());
      if (bOdd)
        apsOdd.push_back(&I);
    }
  if (apsOdd.empty())
    return false;
  for (Argument &A : F.args())
    if (IsOdd(A.getType()))
      ZSK_FATAL("a function argument of an integer width the GPU has no "
                "registers for");

  // PHIs first, so that values coming round a loop have their widened form.
  SmallVector<std::pair<PHINode *, PHINode *>, 8> apsPhis;
  for (Instruction *psInst : apsOdd)
    if (auto *psPhi = dyn_cast<PHINode>(psInst)) {
      const bool bPacked = IsPacked(psPhi->getType());
      PHINode *psNew = PHINode::Create(
          bPacked ? PackedTypeOf(*psPhi, psPhi->getType()) : Widened(psPhi->getType()),
          psPhi->getNumIncomingValues(),
          psPhi->getName() + (bPacked ? ".packed" : ".widen"), psPhi);
      (bPacked ? sDeferred : sMap)[psPhi] = psNew;
      apsPhis.push_back({psPhi, psNew});
    }

  SmallVector<Instruction *, 32> apsDead;
  for (Instruction *psInst : apsOdd) {
    if (isa<PHINode>(psInst)) {
      apsDead.push_back(psInst);
      continue;
    }
    Value *psNew = Rewrite(*psInst);
    if (isa<SwitchInst>(psInst))
      continue;
    apsDead.push_back(psInst);
    if (!psNew)
      continue;
    if (auto *psNewInst = dyn_cast<Instruction>(psNew))
      if (!psNewInst->hasName() && psInst->hasName())
        psNewInst->takeName(psInst);
    if (IsOdd(psInst->getType()))
      sMap[psInst] = psNew;
    else
      psInst->replaceAllUsesWith(psNew);
  }
  for (auto &sPair : apsPhis)
    for (unsigned i = 0, n = sPair.first->getNumIncomingValues(); i < n; ++i) {
      Value *psIn = sPair.first->getIncomingValue(i);
      BasicBlock *psFrom = sPair.first->getIncomingBlock(i);
      if (IsPacked(psIn->getType())) {
        IRBuilder<> B(psFrom->getTerminator());
        psIn = Packed(B, psIn, sPair.second->getType());
      } else {
        psIn = Get(psIn);
      }
      sPair.second->addIncoming(psIn, psFrom);
    }

  for (Instruction *psInst : apsDead)
    psInst->dropAllReferences();
  for (Instruction *psInst : apsDead) {
    if (!psInst->use_empty())
      psInst->replaceAllUsesWith(UndefValue::get(psInst->getType()));
    psInst->eraseFromParent();
  }
  for (Instruction *psCast : apsCasts)
    if (psCast->use_empty())
      psCast->eraseFromParent();
  return true;
}

} // namespace

bool llvm::WidenOddIntegers(Function &F) { return Widener(F).Run(); }
