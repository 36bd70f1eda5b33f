//===- QNWriterHelpers.h - Helpers of the QNWriter files --------*- C++ -*-===//
//
// Questions about types and formats that more than one lowering family asks.
// Private to the writer's files.
//
//===----------------------------------------------------------------------===//
#ifndef ZSK_QNWRITERHELPERS_H
#define ZSK_QNWRITERHELPERS_H

#include "QNClasses.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/Support/MathExtras.h"

namespace llvm {
namespace QNWriterHelpers {

inline bool IsBoolType(const Type *psType) {
  return psType->getScalarType()->isIntegerTy(1);
}

inline RegType::Signedness Sign(bool bSigned) {
  return bSigned ? RegType::Signed : RegType::Unsigned;
}

// Vector width of the innermost element type, a three-element vector
// counting as four; 1 for scalars.
inline unsigned VectorWidth(Type *psType) {
  if (FixedVectorType *psVec =
          dyn_cast<FixedVectorType>(Utility::GetArrayElementType(psType)))
    return Utility::GetNumElements(psVec);
  return 1;
}

inline unsigned PointeeVectorWidth(Type *psPtrTy) {
  PointerType *psPtr = dyn_cast<PointerType>(psPtrTy);
  ZSK_ASSERT(psPtr && "Not a pointer");
  return VectorWidth(psPtr->getPointerElementType());
}

// Width of an integer format; 0 for the others.
inline unsigned IntFormatBits(agQN_REGFORMAT eFormat) {
  switch (eFormat) {
  case QN_REGFORMAT_S8:
  case QN_REGFORMAT_U8:
  case QN_REGFORMAT_S16:
  case QN_REGFORMAT_U16:
  case QN_REGFORMAT_S32:
  case QN_REGFORMAT_U32:
    return 8 * Utility::GetByteSizeOfRegFormat(eFormat);
  default:
    return 0;
  }
}

} // namespace QNWriterHelpers
} // namespace llvm

#endif
