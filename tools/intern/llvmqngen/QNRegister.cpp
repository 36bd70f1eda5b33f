//===- QNRegister.cpp - Operands: records and the naming idiom ------------===//
//
// A QNRegister names storage; assigning an instruction to it makes it that
// instruction's destination, and Build writes the operand record libzsk
// reads.
//
//===----------------------------------------------------------------------===//
#include "QNClasses.h"
#include "ZSKAssert.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Value.h"
#include "llvm/Support/ErrorHandling.h"

#include <algorithm>
#include <cstring>

namespace llvm {

const QNRegister &QNRegister::operator=(QNInstruction &sInst) const {
  ZSK_ASSERT(eType != QNREG_TYPE_CONST);
  sInst.SetDestination(*this);
  return *this;
}

void QNRegister::Build(QN_REGISTER &sOut, unsigned uRecord,
                       bool bCarriesFormat) const {
  std::memset(&sOut, 0, sizeof(sOut));
  sOut.uNum = uBaseNum;
  if (uLength > 1 && eType != QNREG_TYPE_IMMEDIATE) {
    // Each record addresses the next 4-component register; a source shorter
    // than the destination stays on its own last register.
    const unsigned uLastReg = uBaseNum + (uLength + 3) / 4 - 1;
    sOut.uNum = std::min(uBaseNum + uRecord, uLastReg);
  }
  sOut.eType = eType;
  if (bCarriesFormat) {
    ZSK_ASSERT(eFormat != QN_REGFORMAT_UNTYPED &&
               "Untyped operand of an instruction that carries formats");
    sOut.eFormat = eFormat;
  }
  ZSK_ASSERT(sOut.eFormat < QN_REGFORMAT_COUNT && "Memory corruption detected");
  sOut.u8Modifiers = 0;
  sOut.u16Swizzle = uSwizzle;
  sOut.uRangeTag = uRangeTag;
  sOut.uStride = uStride;
  if (psIndexReg) {
    sOut.eIndexType = QN_INDEX_TYPE_REGISTER;
    sOut.uIndexNum = psIndexReg->uBaseNum;
  } else {
    sOut.uIndexNum = 0;
  }
}

bool QNRegister::SameAs(const QNRegister &o) const {
  return eType == o.eType && uBaseNum == o.uBaseNum && eFormat == o.eFormat &&
         uLength == o.uLength && ePtrType == o.ePtrType &&
         uSwizzle == o.uSwizzle && uRangeTag == o.uRangeTag &&
         psIndexReg == o.psIndexReg;
}

unsigned QNRegister::Component() const {
  switch (uSwizzle) {
  case QN_SWIZZLE_XXXX: return 0;
  case QN_SWIZZLE_YYYY: return 1;
  case QN_SWIZZLE_ZZZZ: return 2;
  case QN_SWIZZLE_WWWW: return 3;
  default:
    ZSK_FATAL("Can't call Component() on a vector register");
  }
}

unsigned QNRegister::GetAddressSpace() const {
  ZSK_ASSERT(psValue != 0);
  PointerType *psPtrTy = dyn_cast<PointerType>(psValue->getType());
  ZSK_ASSERT(psPtrTy && "Register value is not a pointer");
  return psPtrTy->getAddressSpace();
}

} // namespace llvm
