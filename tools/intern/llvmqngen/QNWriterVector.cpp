//===- QNWriterVector.cpp - Vector and aggregate lowering -----------------===//
//
// A vector or aggregate lives in one register, one component per element, so
// element access is component access; a dynamic index goes through the
// indexable scratch array. Narrow elements travel to and from memory packed
// into words in little-endian order (element 0 in the low bits); aggregates
// are unpacked from the bytes where memory holds each field.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

// Casts const away for the helpers that take a plain Type pointer; they only query the type.
Type *T(const Type *psType) { return const_cast<Type *>(psType); }

// Element count of a vector type; scalable vectors do not reach the writer.
unsigned NumVectorElements(const Type *psType) {
  // A scalable vector makes the cast yield null, which the assertion stops before the count is
  // read.
  const FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType);
  ZSK_ASSERT(psVec && "Not a fixed-length vector");
  return psVec->getNumElements();
}

// Mask of the low uBytes bytes: 1 gives 0xFF, 2 gives 0xFFFF. Sizes from 4 up take the first
// branch, because shifting a 32-bit value by 32 is undefined in C++.
uint32_t LowMask(uint32_t uBytes) {
  return uBytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * uBytes)) - 1;
}

// Component offset of an index list into an aggregate, and the type found.
uint32_t AggregateOffset(Type *psType, ArrayRef<unsigned> auIndices,
                         Type *&psFound) {
  // Each index descends one level and adds the components that lie before the chosen member. For {
  // i32, [2 x float] } with indices 1, 1 the i32 adds 1 and the array step adds 1 * 1, so the
  // float is found at component 2.
  uint32_t uOffset = 0;
  for (unsigned uIndex : auIndices) {
    if (StructType *psSt = dyn_cast<StructType>(psType)) {
      // Fields can differ in component count, so those before the chosen one are summed one by
      // one. Array and vector elements are uniform, and a product does.
      for (unsigned f = 0; f < uIndex; ++f)
        uOffset += Utility::GetNumElements(psSt->getElementType(f));
      psType = psSt->getElementType(uIndex);
    } else if (ArrayType *psArr = dyn_cast<ArrayType>(psType)) {
      uOffset += uIndex * Utility::GetNumElements(psArr->getElementType());
      psType = psArr->getElementType();
    } else if (FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType)) {
      uOffset += uIndex * Utility::GetNumElements(psVec->getElementType());
      psType = psVec->getElementType();
    } else {
      ZSK_UNREACHABLE("Bad aggregate index");
    }
  }
  psFound = psType;
  return uOffset;
}

// Moves components bit for bit, whatever the formats of the two sides.
void CopyComponents(QNWriter &W, const QNRegister &sDest, uint32_t uDestOff,
                    const QNRegister &sSrc, uint32_t uSrcOff, uint32_t uCount) {
  for (uint32_t c = 0; c < uCount; ++c)
    W.Reformat(W.SubRegister(sDest, uDestOff + c), QN_REGFORMAT_U32) =
        W.Copy(W.Reformat(W.SubRegister(sSrc, uSrcOff + c), QN_REGFORMAT_U32));
}

// Unpacks every scalar of a type found at a byte offset of the packed words
// into consecutive components (a three-element vector leaves one unused).
void UnpackLeaves(QNWriter &W, const QNRegister &sSrc, uint32_t uSrcWord,
                  const QNRegister &sDest, uint32_t &uComp, Type *psType,
                  uint32_t uByte) {
  // Two positions advance side by side: uComp by component counts and uByte by the memory layout.
  // Padding between fields therefore moves the byte position but takes no component.
  if (StructType *psSt = dyn_cast<StructType>(psType)) {
    for (unsigned f = 0; f < psSt->getNumElements(); ++f) {
      // The recursion advances a copy. uComp itself moves by the field's full component count, the
      // same count AggregateOffset sums, so a later extractvalue finds the field where it was put
      // here.
      uint32_t uFieldComp = uComp;
      UnpackLeaves(W, sSrc, uSrcWord, sDest, uFieldComp, psSt->getElementType(f),
                   uByte + Utility::GetStructElementOffset(psSt, f));
      uComp += Utility::GetNumElements(psSt->getElementType(f));
    }
    return;
  }
  if (ArrayType *psArr = dyn_cast<ArrayType>(psType)) {
    Type *psElem = psArr->getElementType();
    for (unsigned i = 0; i < psArr->getNumElements(); ++i) {
      uint32_t uElemComp = uComp;
      UnpackLeaves(W, sSrc, uSrcWord, sDest, uElemComp, psElem,
                   uByte + i * Utility::GetByteSizeOfType(psElem));
      uComp += Utility::GetNumElements(psElem);
    }
    return;
  }
  if (FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType)) {
    Type *psElem = psVec->getElementType();
    const uint32_t uElemBytes = Utility::GetByteSizeOfType(psElem);
    // Elements go to uStart + i, but the position after the vector comes from the count for the
    // whole vector type, which can be larger than its number of elements.
    const uint32_t uStart = uComp;
    for (unsigned i = 0; i < psVec->getNumElements(); ++i) {
      uint32_t uElemComp = uStart + i;
      UnpackLeaves(W, sSrc, uSrcWord, sDest, uElemComp, psElem,
                   uByte + i * uElemBytes);
    }
    uComp = uStart + Utility::GetNumElements(psVec);
    return;
  }
  ZSK_ASSERT(psType->isSingleValueType());
  const uint32_t uBytes = Utility::GetByteSizeOfType(psType);
  // Splits the byte offset into a word and a bit position: a 16-bit field at byte 6 is in word
  // uSrcWord + 1, shifted by 16.
  const uint32_t uWord = uSrcWord + uByte / 4;
  const uint32_t uShift = (uByte % 4) * 8;
  const QNRegister &D = W.SubRegister(sDest, uComp);
  if (uBytes >= 4 && uShift == 0) {
    // Words as they are (a device address is two of them).
    CopyComponents(W, sDest, uComp, sSrc, uWord, Utility::GetNumElements(psType));
  } else {
    D = W.ShiftRight(W.SubRegister(sSrc, uWord), W.Const(uShift, QN_REGFORMAT_S32));
    // Neighbours above the field must be cleared: an i8 at byte 5 is shifted by 8 and ends at bit
    // 16, so it is masked with 0xFF. A field that ends at bit 32 has nothing above it and skips
    // the mask.
    if (uShift + 8 * uBytes < 32)
      D = W.And(D, W.Const(LowMask(uBytes), QN_REGFORMAT_U32));
  }
  uComp += Utility::GetNumElements(psType);
}

// Copies the n elements of V into the vector scratch from position Tmp on.
void FillScratch(QNWriter &W, const QNRegister &Tmp, const QNRegister &V,
                 unsigned n) {
  for (unsigned e = 0; e < n; ++e) {
    // Tmp is the base position and e a constant offset from it, so with Tmp at 0 element e lands
    // in slot e.
    const QNRegister &D = W.PrivateVectorIndex(Tmp, V.eFormat, e);
    D = W.Copy(W.SubRegister(V, e));
  }
}

} // namespace

// Tries the cheap sources first: a constant index names a component directly, and a constant
// vector can be indexed where it is. Other vectors are spilled to the scratch array, since
// components of a register are not addressed by a run-time value here.
void QNWriter::visitExtractElementInst(ExtractElementInst &I) {
  const QNRegister &R = Register(&I);
  Value *psVector = I.getVectorOperand();
  Value *psIndex = I.getIndexOperand();

  if (const ConstantInt *psK = dyn_cast<ConstantInt>(psIndex)) {
    const unsigned k = static_cast<unsigned>(psK->getZExtValue());
    // Takes the one element as a constant of its own, so no register is requested for the whole
    // vector.
    if (const ConstantDataSequential *psData =
            dyn_cast<ConstantDataSequential>(psVector)) {
      R = Copy(Register(psData->getElementAsConstant(k), R.eFormat));
      return;
    }
    R = Copy(SubRegister(Register(psVector, R.eFormat), k));
    return;
  }

  const QNRegister &X = Register(psIndex, QN_REGFORMAT_UNTYPED, RegType::Signed);
  const QNRegister &V = Register(psVector, R.eFormat);
  // An immediate is a single value standing for every element, so the index makes no difference.
  if (V.eType == QNREG_TYPE_IMMEDIATE) {
    R = Copy(V);
    return;
  }
  // A constant vector held in constant registers is indexed in place by X, with no copy to the
  // scratch.
  if (isa<Constant>(psVector) && V.eType == QNREG_TYPE_CONST) {
    R = Copy(RangeIndex(V, X, 0, R.eFormat, 0));
    return;
  }
  const unsigned n = NumVectorElements(psVector->getType());
  // Base position 0 for the fill. The read below uses X alone as its position, so the two agree
  // only while the base stays 0.
  const QNRegister &Tmp = GetTemp(QN_REGFORMAT_S32, 1);
  Tmp = Copy(Const(0, QN_REGFORMAT_S32));
  FillScratch(*this, Tmp, V, n);
  R = Copy(PrivateVectorIndex(X, V.eFormat, 0));
}

void QNWriter::visitInsertElementInst(InsertElementInst &I) {
  const QNRegister &R = Register(&I);
  const QNRegister &V = Register(I.getOperand(0));
  const QNRegister &E = Register(I.getOperand(1));
  Value *psIndex = I.getOperand(2);

  // The whole vector is copied before the element is written; in the other order the copy would
  // overwrite the inserted element.
  R = Copy(V);
  if (const ConstantInt *psK = dyn_cast<ConstantInt>(psIndex)) {
    SubRegister(R, static_cast<unsigned>(psK->getZExtValue())) = Copy(E);
    return;
  }
  // With a run-time index the vector makes a round trip: all n elements of V go to the scratch,
  // slot X is overwritten with E, and all n are read back into R. For n = 4 and X = 2, slots 0, 1
  // and 3 return unchanged.
  const QNRegister &X = Register(psIndex, QN_REGFORMAT_UNTYPED, RegType::Signed);
  const unsigned n = NumVectorElements(I.getType());
  const QNRegister &Tmp = GetTemp(QN_REGFORMAT_S32, 1);
  Tmp = Copy(Const(0, QN_REGFORMAT_S32));
  FillScratch(*this, Tmp, V, n);
  // The operand first: making it may write the copy of its index.
  const QNRegister &sSlot = PrivateVectorIndex(X, E.eFormat, 0);
  sSlot = Copy(E);
  for (unsigned e = 0; e < n; ++e)
    SubRegister(R, e) = Copy(PrivateVectorIndex(Tmp, R.eFormat, e));
}

void QNWriter::visitShuffleVectorInst(ShuffleVectorInst &I) {
  const QNRegister &R = Register(&I);
  const QNRegister &A = Register(I.getOperand(0));
  const QNRegister &B = Register(I.getOperand(1));
  // Mask values number the elements of both operands in one row, first operand first. With two
  // 4-element operands, 6 means element 2 of the second.
  const int iNumA = static_cast<int>(NumVectorElements(I.getOperand(0)->getType()));
  const int iNumB = static_cast<int>(NumVectorElements(I.getOperand(1)->getType()));
  SmallVector<int, 16> aiMask;
  I.getShuffleMask(aiMask);
  for (unsigned i = 0; i < aiMask.size(); ++i) {
    const int iMask = aiMask[i];
    const QNRegister &Ri = SubRegister(R, i);
    // An undefined lane may hold anything; writing 0 gives the component a definite value.
    if (iMask == -1) {
      Ri = Copy(Const(0, R.eFormat));
      continue;
    }
    ZSK_ASSERT(iMask >= 0);
    if (iMask < iNumA) {
      // The register can have fewer components than the vector type has elements, as when one
      // value stands for all lanes. The clamp then reads its last component: with uLength 1, each
      // index becomes 0.
      Ri = Copy(SubRegister(A, std::min<unsigned>(iMask, A.uLength - 1)));
      continue;
    }
    ZSK_ASSERT(iMask - iNumA < iNumB);
    Ri = Copy(SubRegister(B, std::min<unsigned>(iMask - iNumA, B.uLength - 1)));
  }
}

void QNWriter::visitExtractValueInst(ExtractValueInst &I) {
  Value *psAgg = I.getAggregateOperand();
  ZSK_ASSERT(psAgg->getType()->isAggregateType());
  Type *psElem = nullptr;
  // AggregateOffset also sets psElem, whose component count decides how much is copied, so a
  // nested structure or array comes out whole.
  const uint32_t uOffset =
      AggregateOffset(psAgg->getType(), I.getIndices(), psElem);
  ZSK_ASSERT(I.getNumIndices() == I.getIndices().size());
  const QNRegister &R = Register(&I);
  CopyComponents(*this, R, 0, Register(psAgg), uOffset,
                 Utility::GetNumElements(psElem));
}

void QNWriter::visitInsertValueInst(InsertValueInst &I) {
  Value *psAgg = I.getAggregateOperand();
  ZSK_ASSERT(isa<StructType>(psAgg->getType()) ||
             isa<ArrayType>(psAgg->getType()));
  Type *psElem = nullptr;
  const uint32_t uOffset =
      AggregateOffset(psAgg->getType(), I.getIndices(), psElem);
  ZSK_ASSERT(I.getNumIndices() == I.getIndices().size());
  const QNRegister &R = Register(&I);
  const QNRegister &A = Register(psAgg);
  // The copy of the full aggregate must precede the write of the member, which replaces part of
  // it. Both sides are viewed as U32 so that fields of mixed formats pass without conversion.
  Reformat(R, QN_REGFORMAT_U32) = Copy(Reformat(A, QN_REGFORMAT_U32));
  CopyComponents(*this, R, uOffset, Register(I.getInsertedValueOperand()), 0,
                 Utility::GetNumElements(psElem));
}

uint32_t QNWriter::CreateVectorUnpack(const QNRegister &sSrc,
                                      const QNRegister &sDest,
                                      const VectorType *psType,
                                      uint32_t uSrcOffset,
                                      uint32_t uDestOffset) {
  const FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType);
  ZSK_ASSERT(psVec && "Not a fixed-length vector");
  const uint32_t b = Utility::GetByteSizeOfType(psVec->getElementType());
  const uint32_t n = psVec->getNumElements();
  // Rounded up to whole words: 3 bytes take 1 word, 6 bytes take 2.
  const uint32_t uWords = (Utility::GetByteSizeOfType(T(psVec)) + 3) / 4;
  const uint32_t uPerWord = b >= 4 ? 1 : 4 / b;
  const QNRegister &M = Const(LowMask(b), QN_REGFORMAT_U32);
  for (uint32_t i = 0; i < n; ++i) {
    // For 16-bit elements two share a word, so element 5 is read from word 2 with a shift of 16.
    // For 8-bit elements it is word 1 with a shift of 8.
    const uint32_t s = (i % uPerWord) * 8 * b;
    const QNRegister &D = SubRegister(sDest, uDestOffset + i);
    D = ShiftRight(SubRegister(sSrc, uSrcOffset + i / uPerWord),
                   Const(s, QN_REGFORMAT_S32));
    // The topmost element of a word has no neighbour above it after the shift; the others need the
    // mask.
    if (s + 8 * b != 32)
      D = And(D, M);
  }
  return uWords;
}

// Arrays and structures unpack alike: leaf by leaf from their memory layout;
// the answer is the words the aggregate takes.
static uint32_t UnpackAggregate(QNWriter &sW, const QNRegister &sSrc, const QNRegister &sDest,
                                Type *psType, uint32_t uSrcOffset, uint32_t uDestOffset) {
  // UnpackLeaves advances this local position as it writes; the byte offset starts at 0 because
  // uSrcOffset already selects the first word.
  uint32_t uComp = uDestOffset;
  UnpackLeaves(sW, sSrc, uSrcOffset, sDest, uComp, psType, 0);
  return (Utility::GetByteSizeOfType(psType) + 3) / 4;
}

uint32_t QNWriter::CreateArrayUnpack(const QNRegister &sSrc,
                                     const QNRegister &sDest,
                                     const ArrayType *psType,
                                     uint32_t uSrcOffset,
                                     uint32_t uDestOffset) {
  return UnpackAggregate(*this, sSrc, sDest, T(psType), uSrcOffset, uDestOffset);
}

uint32_t QNWriter::CreateStructUnpack(const QNRegister &sSrc,
                                      const QNRegister &sDest,
                                      const StructType *psType,
                                      uint32_t uSrcOffset,
                                      uint32_t uDestOffset) {
  return UnpackAggregate(*this, sSrc, sDest, T(psType), uSrcOffset, uDestOffset);
}

uint32_t QNWriter::CreateVectorPack(const QNRegister &sSrc,
                                    const QNRegister &sDest,
                                    const VectorType *psType,
                                    uint32_t uSrcOffset,
                                    uint32_t uDestOffset) {
  const FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType);
  ZSK_ASSERT(psVec && "Not a fixed-length vector");
  const uint32_t b = Utility::GetByteSizeOfType(psVec->getElementType());
  const uint32_t n = psVec->getNumElements();
  const uint32_t uWords = (Utility::GetByteSizeOfType(T(psVec)) + 3) / 4;
  const uint32_t uPerWord = b >= 4 ? 1 : 4 / b;
  const QNRegister &M = Const(LowMask(b), QN_REGFORMAT_U32);
  // One temporary serves all elements, as each value is merged into its word before the next is
  // made.
  const QNRegister &Tmp = GetTemp(QN_REGFORMAT_U32, 1);
  for (uint32_t j = 0; j < uWords; ++j) {
    const QNRegister &W = SubRegister(sDest, uDestOffset + j);
    for (uint32_t m = 0; m < uPerWord; ++m) {
      const uint32_t uElem = j * uPerWord + m;
      // The last word may be partly filled: three 16-bit elements leave the upper half of word 1
      // zero, since the first element's mask cleared it.
      if (uElem >= n)
        break;
      const QNRegister &E = SubRegister(sSrc, uSrcOffset + uElem);
      // The first element assigns the word and so discards its old contents; later ones are ORed
      // in. Starting with an OR would mix in stale bits.
      if (m == 0) {
        if (b >= 4)
          W = Copy(Reformat(E, W.eFormat));
        else
          W = And(E, M);
        continue;
      }
      // Bits above the element's width, such as the sign bits of a negative value, would spill
      // over its neighbours. Bytes 1 and -1 pack as 0x01 | 0xFF << 8 = 0xFF01.
      Tmp = And(E, M);
      Tmp = ShiftLeft(Tmp, Const(m * 8 * b, QN_REGFORMAT_S32));
      W = Or(W, Tmp);
    }
  }
  return uWords;
}

// Selects the format constant for an element width given in bits. The signed code is one above the
// unsigned code in each case, and widths other than 8, 16 and 32 must not be passed.
const QNRegister &QNWriter::GetPackFormat(const ConstantInt *psBits,
                                          bool bSigned) {
  switch (psBits->getZExtValue()) {
  case 8:
    return Const(bSigned ? 1 : 0, QN_REGFORMAT_F32);
  case 16:
    return Const(bSigned ? 4 : 3, QN_REGFORMAT_F32);
  case 32:
    return Const(bSigned ? 7 : 6, QN_REGFORMAT_F32);
  default:
    ZSK_UNREACHABLE("Invalid format");
  }
}
