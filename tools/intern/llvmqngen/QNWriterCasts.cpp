//===- QNWriterCasts.cpp - Conversions and casts --------------------------===//
//
// Casts are moves between registers of different formats: the destination's
// format decides the conversion (a plain move rounds toward zero, opcode 153
// to the nearest value). Truncation masks, booleans are normalised, bitcasts
// between narrow and wide elements shift and mask in little-endian order (as
// memory and LLVM's constant folding see them), and pointer casts mostly
// alias. freeze names its operand's register.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"
#include "QNWriterHelpers.h"

#include "APIInterface.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace llvm::QNWriterHelpers;

namespace {

// Whether an i1 register is known to hold 0 or 1 rather than a mask.
bool HoldsNumericBool(const Value *psValue) {
  if (const CmpInst *psCmp = dyn_cast<CmpInst>(psValue))
    return QNWriter::CompareNeedsNumericResult(*psCmp);
  // A scalar boolean that is no comparison was made from numbers (bit 0 of
  // an integer, a select of 0 and 1, an argument or a PHI of such values);
  // a vector may hold either form.
  return !psValue->getType()->isVectorTy();
}

} // namespace

void QNWriter::visitCastInst(CastInst &I) {
  bool bSrcSigned = true, bDstSigned = true;
  switch (I.getOpcode()) {
  case Instruction::Trunc:
  case Instruction::ZExt:
    bSrcSigned = bDstSigned = false;
    break;
  case Instruction::FPToUI:
    bDstSigned = false;
    break;
  case Instruction::UIToFP:
    bSrcSigned = false;
    break;
  case Instruction::SExt:
  case Instruction::FPToSI:
  case Instruction::SIToFP:
  case Instruction::FPExt:
  case Instruction::IntToPtr:
    break;
  case Instruction::PtrToInt:
    ZSK_UNREACHABLE("Handled by visitPtrToIntInst");
  case Instruction::AddrSpaceCast: {
    // Only a device address can move between address spaces: an index into
    // a register file means nothing in another space.
    const QNRegister &D = Register(&I);
    const QNRegister &S = Register(I.getOperand(0));
    if (S.ePtrType != RegType::Memory || D.ePtrType != RegType::Memory ||
        S.uLength != ZSK_PTR_SIZE_REGS || D.uLength != ZSK_PTR_SIZE_REGS)
      ZSK_UNREACHABLE("Unsupported address space cast");
    D = Copy(S);
    return;
  }
  default:
    ZSK_UNREACHABLE("Unhandled cast");
  }

  Value *psSrc = I.getOperand(0);
  const QNRegister &S = Signed(Register(psSrc), bSrcSigned);

  // A truncation of a value shifted down to the result's width needs no
  // instruction: the result names the shift's register in its own width
  // (so that a store of it still writes one byte).
  if (I.getOpcode() == Instruction::Trunc && !IsBoolType(I.getType())) {
    const agQN_REGFORMAT eDstFormat = Utility::GetZSKFormat(I.getType(), false);
    const unsigned b = 8 * Utility::GetByteSizeOfRegFormat(eDstFormat);
    const BinaryOperator *psShift = dyn_cast<BinaryOperator>(psSrc);
    const ConstantInt *psAmount =
        psShift && psShift->getOpcode() == Instruction::LShr
            ? dyn_cast<ConstantInt>(psShift->getOperand(1))
            : nullptr;
    if (psAmount && b < 32 && psAmount->getZExtValue() == 32 - b &&
        psShift->getType()->getScalarSizeInBits() == 32) {
      RegisterAlias(&I, Reformat(S, eDstFormat));
      return;
    }
  }

  const QNRegister &D = Signed(Register(&I), bDstSigned);

  if (IsBoolType(psSrc->getType())) {
    switch (I.getOpcode()) {
    case Instruction::ZExt:
      if (HoldsNumericBool(psSrc))
        D = Copy(Reformat(S, D.eFormat));
      else
        D = Select(S, Const(1, QN_REGFORMAT_U32), Const(0, QN_REGFORMAT_U32));
      return;
    case Instruction::SExt: {
      const CmpInst *psCmp = dyn_cast<CmpInst>(psSrc);
      if (psCmp && !CompareNeedsNumericResult(*psCmp))
        D = Copy(Reformat(S, D.eFormat));
      else
        D = Select(S, Const(0xFFFFFFFFu, QN_REGFORMAT_U32),
                   Const(0, QN_REGFORMAT_U32));
      return;
    }
    case Instruction::UIToFP:
    case Instruction::SIToFP: {
      // true is 1.0 (unsigned) or -1.0 (signed) whatever the form.
      const bool bNeg = I.getOpcode() == Instruction::SIToFP;
      const bool bHalf = D.eFormat == QN_REGFORMAT_F16;
      const uint32_t uOne = bHalf ? (bNeg ? 0xBC00u : 0x3C00u)
                                  : (bNeg ? 0xBF800000u : 0x3F800000u);
      D = Select(S, Const(uOne, D.eFormat), Const(0, D.eFormat));
      return;
    }
    default:
      break;
    }
  }

  if (I.getOpcode() == Instruction::Trunc && IsBoolType(I.getType())) {
    // Only bit 0 of the integer is the boolean.
    D = And(S, Const(1, QN_REGFORMAT_U32));
    return;
  }

  if (D.eFormat != S.eFormat || bSrcSigned != bDstSigned) {
    if (I.getOpcode() == Instruction::Trunc &&
        Utility::GetByteSizeOfRegFormat(D.eFormat) <
            Utility::GetByteSizeOfRegFormat(S.eFormat)) {
      const unsigned b = 8 * Utility::GetByteSizeOfRegFormat(D.eFormat);
      D = And(S, Const(0xFFFFFFFFu >> (32 - b), QN_REGFORMAT_U32));
      return;
    }
    // Integers convert to floats rounding to the nearest value, ties to
    // even, as LLVM defines sitofp and uitofp; a plain move would truncate.
    if (I.getOpcode() == Instruction::SIToFP ||
        I.getOpcode() == Instruction::UIToFP) {
      D = Convert(S, RoundMode::RTE, false);
      return;
    }
  }
  // fptoui and fptosi round toward zero, as a plain move does.
  D = Copy(S);
}

void QNWriter::visitFPTruncInst(FPTruncInst &I) {
  Register(&I) = Copy(Register(I.getOperand(0)));
}

void QNWriter::visitPtrToIntInst(PtrToIntInst &I) {
  const QNRegister &R = Register(&I);
  const QNRegister &P = Register(I.getPointerOperand());
  if (P.ePtrType == RegType::Index)
    R = Copy(Const(0, QN_REGFORMAT_S32));
  else
    R = Copy(SubRegister(P, 1));
}

void QNWriter::visitBitCastInst(BitCastInst &I) {
  Type *psSrcTy = I.getSrcTy();
  Type *psDstTy = I.getDestTy();
  if (APIInterface::IsSamplerType(psDstTy))
    return;

  const QNRegister &S = Register(I.getOperand(0));

  if (psDstTy->isPointerTy()) {
    ZSK_ASSERT(psSrcTy->isPointerTy() &&
               "Wrong instruction to bitcast from pointer to non-pointer");
    if (S.ePtrType != RegType::Index ||
        psDstTy->getPointerAddressSpace() == CL_ADDRSPACE_PRIVATE) {
      RegisterAlias(&I, S);
      return;
    }
    const unsigned nSrc = PointeeVectorWidth(psSrcTy);
    const unsigned nDst = PointeeVectorWidth(psDstTy);
    if (nSrc == nDst) {
      RegisterAlias(&I, S);
      return;
    }
    const QNRegister &R = Register(&I);
    if (nSrc > nDst)
      R = ShiftLeft(
          S, Const(Log2_32_Ceil(nSrc) - Log2_32_Ceil(nDst), QN_REGFORMAT_U32));
    else
      R = ShiftRight(
          S, Const(Log2_32_Ceil(nDst) - Log2_32_Ceil(nSrc), QN_REGFORMAT_U32));
    return;
  }

  const uint32_t s =
      Utility::GetByteSizeOfType(Utility::GetPrimitiveType(psSrcTy));
  const uint32_t d =
      Utility::GetByteSizeOfType(Utility::GetPrimitiveType(psDstTy));
  const QNRegister &R = Reformat(Register(&I), S.eFormat);
  ZSK_ASSERT(S.eFormat == R.eFormat);

  if (S.uLength == R.uLength && s == d) {
    R = Copy(S);
    return;
  }
  if (s == d)
    ZSK_UNREACHABLE("Could not lower bitcast");

  // Element 0 of a group sits in the least significant bits.
  if (s > d) {
    const uint32_t k = s / d;
    const uint32_t uMask = 0xFFFFFFFFu >> (32 - 8 * d);
    for (unsigned i = 0; i < R.uLength; ++i) {
      const QNRegister &Ri = SubRegister(R, i);
      Ri = ShiftRight(SubRegister(S, i / k),
                      Const((i % k) * 8 * d, QN_REGFORMAT_U32));
      Ri = And(Ri, Const(uMask, QN_REGFORMAT_U32));
    }
    return;
  }

  const uint32_t k = d / s;
  const uint32_t uMask = 0xFFFFFFFFu >> (32 - 8 * s);
  const QNRegister &Tmp = GetTemp(QN_REGFORMAT_U32, 1);
  for (unsigned j = 0; j < R.uLength; ++j) {
    const QNRegister &Rj = SubRegister(R, j);
    Rj = And(SubRegister(S, j * k), Const(uMask, QN_REGFORMAT_U32));
    for (unsigned m = 1; m < k; ++m) {
      Tmp = And(SubRegister(S, j * k + m), Const(uMask, QN_REGFORMAT_U32));
      Tmp = ShiftLeft(Tmp, Const(m * 8 * s, QN_REGFORMAT_U32));
      Rj = Or(Rj, Tmp);
    }
  }
}

void QNWriter::visitFreezeInst(FreezeInst &I) {
  RegisterAlias(&I, Register(I.getOperand(0)));
}
