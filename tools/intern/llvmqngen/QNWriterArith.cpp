//===- QNWriterArith.cpp - Arithmetic, comparison and select --------------===//
//
// Binary operators other than division, fneg, comparisons and select. A
// register holds one component per element, so one instruction covers a
// whole vector.
//
// Booleans: a comparison leaves an all-ones mask per component; it is turned
// into 0 or 1 only when a user needs the number. Every i1 register therefore
// holds 0, 1 or all ones per component, and a component is true exactly
// when it is not 0. The comparison's own register is an integer register; the
// test instruction writes it through a view in the operands' format.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"
#include "QNWriterHelpers.h"

#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace llvm::QNWriterHelpers;

namespace {

bool IsAllTrue(const Value *psValue) {
  const Constant *psConst = dyn_cast<Constant>(psValue);
  return psConst && psConst->isAllOnesValue();
}

} // namespace

void QNWriter::visitBinaryOperator(BinaryOperator &I) {
  const QNRegister &R = Register(&I);
  const QNRegister &A = Register(I.getOperand(0));
  const QNRegister &B = Register(I.getOperand(1));

  tagQN_OPCODE eOp;
  switch (I.getOpcode()) {
  case Instruction::Add:
  case Instruction::FAdd:
    eOp = QNOP_ADD;
    break;
  case Instruction::Sub:
  case Instruction::FSub:
    eOp = QNOP_SUB;
    break;
  case Instruction::Mul:
  case Instruction::FMul: {
    const Constant *psRHS = dyn_cast<Constant>(I.getOperand(1));
    const bool bFloat = I.getType()->isFPOrFPVectorTy();
    if (psRHS && psRHS->isZeroValue() &&
        (!bFloat || UnsafeFPMath() || NoInfsFPMath())) {
      R = Copy(B);
      return;
    }
    eOp = QNOP_MUL;
    break;
  }
  case Instruction::Shl:
    eOp = QNOP_SHL;
    break;
  case Instruction::LShr:
    // The shift works on the whole word: a narrow value is zero-extended
    // first so that no bits above its width are shifted in.
    if (Utility::GetByteSizeOfElement(I.getType()) != 4) {
      const QNRegister &T = GetTemp(QN_REGFORMAT_U32, A.uLength);
      T = Convert(Signed(A, false), RoundMode::RTZ, false);
      R = ShiftRight(T, B);
      return;
    }
    eOp = QNOP_SHR;
    break;
  case Instruction::AShr:
    if (Utility::GetByteSizeOfElement(I.getType()) != 4) {
      const QNRegister &T = GetTemp(QN_REGFORMAT_S32, A.uLength);
      T = Convert(Signed(A, true), RoundMode::RTZ, false);
      R = ArithShiftRight(T, B);
      return;
    }
    eOp = QNOP_ASR;
    break;
  case Instruction::And:
    eOp = QNOP_AND;
    break;
  case Instruction::Or:
    eOp = QNOP_OR;
    break;
  case Instruction::Xor:
    // Negating a boolean must give 0 or 1 whatever form its operand holds
    // (an all-ones mask xor 1 would stay nonzero).
    if (IsBoolType(I.getType()) && IsAllTrue(I.getOperand(1))) {
      R = Select(A, Const(0, QN_REGFORMAT_U32), Const(1, QN_REGFORMAT_U32));
      return;
    }
    eOp = QNOP_XOR;
    break;
  case Instruction::UDiv:
  case Instruction::SDiv:
    ZSK_UNREACHABLE("Handled in WriteDivision");
  case Instruction::URem:
  case Instruction::SRem:
    ZSK_UNREACHABLE("Handled in WriteRemainder");
  case Instruction::FDiv:
    ZSK_UNREACHABLE("Handled in visitFDiv");
  case Instruction::FRem:
    ZSK_UNREACHABLE("Unsupported operation");
  default:
    ZSK_UNREACHABLE("Unhandled binary operator");
  }
  R = Inst(eOp, {&A, &B});
}

void QNWriter::visitUnaryOperator(UnaryOperator &I) {
  if (I.getOpcode() != Instruction::FNeg)
    ZSK_UNREACHABLE("Unhandled unary operator");
  Register(&I) = Neg(Register(I.getOperand(0)));
}

bool QNWriter::CompareNeedsNumericResult(const CmpInst &I) {
  for (const User *psUser : I.users()) {
    if (psUser->getType()->isVectorTy())
      continue;
    if (const SelectInst *psSel = dyn_cast<SelectInst>(psUser))
      if (psSel->getCondition() == &I && psSel->getTrueValue() != &I &&
          psSel->getFalseValue() != &I)
        continue;
    if (const BranchInst *psBr = dyn_cast<BranchInst>(psUser))
      if (psBr->isConditional() && psBr->getCondition() == &I)
        continue;
    if (isa<SExtInst>(psUser))
      continue;
    return true;
  }
  return false;
}

namespace {

enum CmpForm {
  CmpPlain,   // one test instruction
  CmpNot,     // the test, then Not (unordered predicates)
  CmpOne,     // a < b or b < a
  CmpUEq,     // not (a < b or b < a)
  CmpOrd,     // a == a and b == b
  CmpUno      // not (a == a and b == b)
};

struct CmpRow {
  tagQN_OPCODE eOp;
  bool bSwap;
  bool bSigned;
  CmpForm eForm;
};

// The unordered predicates are the negations of their ordered inverses, so
// that a NaN operand makes them true.
CmpRow RowFor(CmpInst::Predicate ePred) {
  switch (ePred) {
  case CmpInst::FCMP_OEQ:
  case CmpInst::ICMP_EQ:
    return {QNOP_TESTEQ, false, true, CmpPlain};
  case CmpInst::FCMP_OGT:
  case CmpInst::ICMP_UGT:
    return {QNOP_TESTLT, true, false, CmpPlain};
  case CmpInst::FCMP_OGE:
  case CmpInst::ICMP_UGE:
    return {QNOP_TESTGE, false, false, CmpPlain};
  case CmpInst::FCMP_OLT:
  case CmpInst::ICMP_ULT:
    return {QNOP_TESTLT, false, false, CmpPlain};
  case CmpInst::FCMP_OLE:
  case CmpInst::ICMP_ULE:
    return {QNOP_TESTGE, true, false, CmpPlain};
  case CmpInst::FCMP_UGT: // not (a <= b)
    return {QNOP_TESTGE, true, false, CmpNot};
  case CmpInst::FCMP_UGE: // not (a < b)
    return {QNOP_TESTLT, false, false, CmpNot};
  case CmpInst::FCMP_ULT: // not (a >= b)
    return {QNOP_TESTGE, false, false, CmpNot};
  case CmpInst::FCMP_ULE: // not (a > b)
    return {QNOP_TESTLT, true, false, CmpNot};
  case CmpInst::FCMP_UNE:
  case CmpInst::ICMP_NE:
    return {QNOP_TESTNE, false, true, CmpPlain};
  case CmpInst::ICMP_SGT:
    return {QNOP_TESTLT, true, true, CmpPlain};
  case CmpInst::ICMP_SGE:
    return {QNOP_TESTGE, false, true, CmpPlain};
  case CmpInst::ICMP_SLT:
    return {QNOP_TESTLT, false, true, CmpPlain};
  case CmpInst::ICMP_SLE:
    return {QNOP_TESTGE, true, true, CmpPlain};
  case CmpInst::FCMP_ONE:
    return {QNOP_TESTLT, false, true, CmpOne};
  case CmpInst::FCMP_UEQ:
    return {QNOP_TESTLT, false, true, CmpUEq};
  case CmpInst::FCMP_ORD:
    return {QNOP_TESTEQ, false, true, CmpOrd};
  case CmpInst::FCMP_UNO:
    return {QNOP_TESTEQ, false, true, CmpUno};
  default:
    ZSK_UNREACHABLE("Unhandled comparison predicate");
  }
}

} // namespace

void QNWriter::visitCmpInst(CmpInst &I) {
  const CmpRow sRow = RowFor(I.getPredicate());
  Value *psFirst = I.getOperand(sRow.bSwap ? 1 : 0);
  Value *psSecond = I.getOperand(sRow.bSwap ? 0 : 1);

  const QNRegister &S1 = Register(
      psFirst, QN_REGFORMAT_UNTYPED,
      sRow.bSigned ? RegType::Signed : RegType::Unsigned);
  const QNRegister &S2 = Register(psSecond, S1.eFormat, RegType::Own);
  const QNRegister &RInt = Register(&I);
  const QNRegister &R = Reformat(RInt, S1.eFormat);

  if (S1.ePtrType == RegType::Memory && S1.uLength == 2) {
    // A device address is two words, high first: equal when both are,
    // ordered by the high word and then the low one.
    const QNRegister &T = GetTemp(S1.eFormat, 2);
    const QNRegister &S1Hi = SubRegister(S1, 0), &S1Lo = SubRegister(S1, 1);
    const QNRegister &S2Hi = SubRegister(S2, 0), &S2Lo = SubRegister(S2, 1);
    const QNRegister &THi = SubRegister(T, 0), &TLo = SubRegister(T, 1);
    switch (sRow.eOp) {
    case QNOP_TESTEQ:
      T = Inst(QNOP_TESTEQ, {&S1, &S2});
      R = And(THi, TLo);
      break;
    case QNOP_TESTNE:
      T = Inst(QNOP_TESTNE, {&S1, &S2});
      R = Or(THi, TLo);
      break;
    default: {
      // hi1 < hi2, or hi1 == hi2 and lo1 (op) lo2.
      const QNRegister &L1 = Reformat(S1Lo, QN_REGFORMAT_U32);
      const QNRegister &L2 = Reformat(S2Lo, QN_REGFORMAT_U32);
      const QNRegister &H1 = Signed(S1Hi, sRow.bSigned);
      const QNRegister &H2 = Signed(S2Hi, sRow.bSigned);
      const QNRegister &U = GetTemp(S1.eFormat, 1);
      TLo = Inst(sRow.eOp, {&L1, &L2});
      THi = Inst(QNOP_TESTEQ, {&H1, &H2});
      U = And(THi, TLo);
      THi = sRow.eOp == QNOP_TESTLT ? LessThan(H1, H2) : LessThan(H2, H1);
      R = Or(THi, U);
      break;
    }
    }
    if (sRow.eForm == CmpNot)
      R = Not(R);
  } else {
    switch (sRow.eForm) {
    case CmpPlain:
      R = Inst(sRow.eOp, {&S1, &S2});
      break;
    case CmpNot:
      R = Inst(sRow.eOp, {&S1, &S2});
      R = Not(R);
      break;
    case CmpOne:
    case CmpUEq: {
      const QNRegister &T = GetTemp(S1.eFormat, S1.uLength);
      R = LessThan(S1, S2);
      T = LessThan(S2, S1);
      R = Or(R, T);
      if (sRow.eForm == CmpUEq)
        R = Not(R);
      break;
    }
    case CmpOrd:
    case CmpUno: {
      const QNRegister &T = GetTemp(S1.eFormat, S1.uLength);
      R = Inst(QNOP_TESTEQ, {&S1, &S1});
      T = Inst(QNOP_TESTEQ, {&S2, &S2});
      R = And(R, T);
      if (sRow.eForm == CmpUno)
        R = Not(R);
      break;
    }
    }
  }

  if (CompareNeedsNumericResult(I))
    RInt = Select(RInt, Const(1, QN_REGFORMAT_U32), Const(0, QN_REGFORMAT_U32));
}

void QNWriter::visitSelectInst(SelectInst &I) {
  Register(&I) = Select(Register(I.getCondition()), Register(I.getTrueValue()),
                        Register(I.getFalseValue()));
}
