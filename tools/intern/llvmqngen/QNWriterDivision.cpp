//===- QNWriterDivision.cpp - Division and remainder ----------------------===//
//
// udiv and sdiv go through shifts when the divisor is a constant power of
// two and through the division instruction otherwise; urem and srem always
// use the combined quotient-and-remainder instruction at 32 bits; fdiv is a
// reciprocal and a multiply, guarded per component against a reciprocal that
// flushed to zero.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

bool Is32Bit(const QNRegister &sReg) {
  return sReg.eFormat == QN_REGFORMAT_S32 || sReg.eFormat == QN_REGFORMAT_U32;
}

} // namespace

void QNWriter::visitSDiv(BinaryOperator &I) { WriteDivision(I, true); }
void QNWriter::visitUDiv(BinaryOperator &I) { WriteDivision(I, false); }
void QNWriter::visitSRem(BinaryOperator &I) { WriteRemainder(I, true); }
void QNWriter::visitURem(BinaryOperator &I) { WriteRemainder(I, false); }

void QNWriter::WriteDivision(BinaryOperator &I, bool bSigned) {
  const RegType::Signedness eSign =
      bSigned ? RegType::Signed : RegType::Unsigned;
  const QNRegister &R = Register(&I, QN_REGFORMAT_UNTYPED, eSign);
  const QNRegister &A = Register(I.getOperand(0), QN_REGFORMAT_UNTYPED, eSign);

  if (const ConstantInt *psDivisor = dyn_cast<ConstantInt>(I.getOperand(1))) {
    const uint32_t d = static_cast<uint32_t>(psDivisor->getSExtValue());
    // 0x80000000 is a power of two only as an unsigned divisor.
    const bool bPow2 = d != 0 && (d & (d - 1)) == 0 &&
                       !(bSigned && d == 0x80000000u);
    if (bPow2) {
      unsigned k = 0;
      while ((1u << k) != d)
        ++k;
      // The shifts see whole words: narrow operands are widened first.
      const QNRegister *psA = &A;
      if (!Is32Bit(A)) {
        const QNRegister &W =
            GetTemp(bSigned ? QN_REGFORMAT_S32 : QN_REGFORMAT_U32, A.uLength);
        W = Convert(A, RoundMode::RTZ, false);
        psA = &W;
      }
      if (k == 0) {
        R = Copy(*psA);
        return;
      }
      if (!bSigned) {
        R = ShiftRight(*psA, Const(k, QN_REGFORMAT_U32));
        return;
      }
      // Round toward zero: a negative dividend gets d - 1 added before the
      // arithmetic shift, (A >> 31) >>> (32 - k) being d - 1 or 0.
      const QNRegister &T = GetTemp(QN_REGFORMAT_S32, psA->uLength);
      T = ArithShiftRight(*psA, Const(31, QN_REGFORMAT_U32));
      T = ShiftRight(T, Const(32 - k, QN_REGFORMAT_U32));
      T = Add(*psA, T);
      R = ArithShiftRight(T, Const(k, QN_REGFORMAT_U32));
      return;
    }
  }

  const QNRegister &B = Register(I.getOperand(1), QN_REGFORMAT_UNTYPED, eSign);
  R = Div(A, B);
}

void QNWriter::WriteRemainder(BinaryOperator &I, bool bSigned) {
  const RegType::Signedness eSign =
      bSigned ? RegType::Signed : RegType::Unsigned;
  const QNRegister &R = Register(&I, QN_REGFORMAT_UNTYPED, eSign);
  const agQN_REGFORMAT eFormat = bSigned ? QN_REGFORMAT_S32 : QN_REGFORMAT_U32;
  const QNRegister &TR = GetTemp(eFormat, R.uLength);
  const QNRegister &TQ = GetTemp(eFormat, R.uLength);
  const QNRegister &TA = GetTemp(eFormat, R.uLength);
  const QNRegister &TB = GetTemp(eFormat, R.uLength);
  TA = Copy(Register(I.getOperand(0), QN_REGFORMAT_UNTYPED, eSign));
  TB = Copy(Register(I.getOperand(1), QN_REGFORMAT_UNTYPED, eSign));
  QNInstruction &sDivRem = DivRem(TA, TB);
  TQ = sDivRem;
  sDivRem.SetSecondDest(TR);
  R = Convert(TR, RoundMode::RTZ, false);
}

void QNWriter::visitFDiv(BinaryOperator &I) {
  const QNRegister &R = Register(&I);
  const QNRegister &A = Register(I.getOperand(0));
  const QNRegister &B = Register(I.getOperand(1));

  R = Recip(B);
  if (UnsafeFPMath()) {
    R = Mul(A, R);
    return;
  }

  // A divisor whose reciprocal flushed to zero is scaled down by 4, with the
  // dividend: a / b = (a * 0.25) * (1 / (b * 0.25)).
  const QNRegister &sQuarter = Const(0x3E800000u, QN_REGFORMAT_F32);
  const QNRegister &T = GetTemp(A.eFormat, 1);
  for (unsigned i = 0; i < R.uLength; ++i) {
    const QNRegister &Ri = SubRegister(R, i);
    const QNRegister &Ai = SubRegister(A, i);
    const QNRegister &Bi = SubRegister(B, i);
    T = Abs(Ri);
    Ifnz(T);
    Ri = Mul(Ai, Ri);
    Inst(QNOP_ELSE);
    T = Mul(Ai, sQuarter);
    Ri = Mul(Bi, sQuarter);
    Ri = Recip(Ri);
    Ri = Mul(Ri, T);
    Inst(QNOP_ENDIF);
  }
}
