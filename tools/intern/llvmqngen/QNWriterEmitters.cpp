//===- QNWriterEmitters.cpp - One Quarnex instruction per emitter ---------===//
//
// The vocabulary of the lowering: each emitter appends exactly one
// instruction with a fixed opcode and source order to the function being
// written and returns it; the caller names the result by assigning the
// instruction to a register. libzsk reads sources by position, so the order
// here is part of the contract.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ZSKAssert.h"

using namespace llvm;

namespace {

// An immediate is exempt because it can be paired with a register of another length, as when
// ApplyExtraInstances adds one constant to a product. Two registers must have the same number of
// components.
void CheckLengths(const QNRegister &sLHS, const QNRegister &sRHS) {
  ZSK_ASSERT(sLHS.uLength == sRHS.uLength ||
             sLHS.eType == QNREG_TYPE_IMMEDIATE ||
             sRHS.eType == QNREG_TYPE_IMMEDIATE);
}

// One immediate among the three waives the whole comparison, so the lengths of the other two are
// not compared either. Mad(a, b, e) with a constant e passes through this route.
void CheckMadLengths(const QNRegister &a, const QNRegister &b,
                     const QNRegister &c) {
  ZSK_ASSERT((a.uLength == b.uLength && b.uLength == c.uLength) ||
             a.eType == QNREG_TYPE_IMMEDIATE ||
             b.eType == QNREG_TYPE_IMMEDIATE ||
             c.eType == QNREG_TYPE_IMMEDIATE);
}

// Memory kind immediate of a load, by LLVM address space.
unsigned MemoryKind(unsigned uAddressSpace) {
  // The kinds do not follow the order of the address spaces: space 1 gives 3, space 2 gives 1 and
  // space 3 gives 2. Space 0 and anything above 3 fall to kind 0.
  switch (uAddressSpace) {
  case 1:
    return 3;
  case 2:
    return 1;
  case 3:
    return 2;
  default:
    return 0;
  }
}

// An address takes two components; Load and Store pass them as two separate sources.
const unsigned kPtrSizeRegs = 2;

} // namespace

// Appends to psCurrFunction at once, so the order of emitter calls is the order of the
// instructions. The returned reference lets the caller attach a destination by assignment, or a
// second one with SetSecondDest, after the instruction is already in the function.
QNInstruction &QNWriter::Inst(tagQN_OPCODE eOpcode, RegArray asSources) {
  ZSK_ASSERT(psCurrFunction && "No function is being written");
  // Instructions without sources, such as ELSE, ENDIF and RETURN, go through the AddInst form that
  // takes no source array.
  if (asSources.empty())
    return psCurrFunction->AddInst(eOpcode);
  return psCurrFunction->AddInst(eOpcode, asSources);
}

QNInstruction &QNWriter::Add(const QNRegister &a, const QNRegister &b) {
  CheckLengths(a, b);
  return Inst(QNOP_ADD, {&a, &b});
}

// Splits a two-component value for the caller. Component 1 goes ahead of component 0, the reverse
// of the order in which Load passes an address.
QNInstruction &QNWriter::Add6432(const QNRegister &sLHS, const QNRegister &b) {
  ZSK_ASSERT(sLHS.uLength == 2);
  return Inst(QNOP_ADD6432, {&SubRegister(sLHS, 1), &SubRegister(sLHS, 0), &b});
}

// Here the caller has already split the wide operand, so a must be what the two-operand form takes
// from component 1, and b what it takes from component 0.
QNInstruction &QNWriter::Add6432(const QNRegister &a, const QNRegister &b,
                                 const QNRegister &c) {
  return Inst(QNOP_ADD6432, {&a, &b, &c});
}

QNInstruction &QNWriter::Sub(const QNRegister &a, const QNRegister &b) {
  CheckLengths(a, b);
  return Inst(QNOP_SUB, {&a, &b});
}

QNInstruction &QNWriter::Mul(const QNRegister &a, const QNRegister &b) {
  CheckLengths(a, b);
  return Inst(QNOP_MUL, {&a, &b});
}

QNInstruction &QNWriter::Mad(const QNRegister &a, const QNRegister &b,
                             const QNRegister &c) {
  CheckMadLengths(a, b, c);
  return Inst(QNOP_MAD, {&a, &b, &c});
}

QNInstruction &QNWriter::Mad64(const QNRegister &a, const QNRegister &b,
                               const QNRegister &c, const QNRegister &d) {
  return Inst(QNOP_MAD64, {&a, &b, &c, &d});
}

QNInstruction &QNWriter::Recip(const QNRegister &a) {
  return Inst(QNOP_RECIP, {&a});
}
QNInstruction &QNWriter::Log(const QNRegister &a) {
  return Inst(QNOP_LOG, {&a});
}
QNInstruction &QNWriter::Floor(const QNRegister &a) {
  return Inst(QNOP_FLOOR, {&a});
}
QNInstruction &QNWriter::Cross(const QNRegister &a, const QNRegister &b) {
  return Inst(QNOP_CROSS, {&a, &b});
}
QNInstruction &QNWriter::Abs(const QNRegister &a) {
  return Inst(QNOP_ABS, {&a});
}
QNInstruction &QNWriter::SinCos(const QNRegister &a) {
  return Inst(QNOP_SINCOS, {&a});
}
QNInstruction &QNWriter::LessThan(const QNRegister &a, const QNRegister &b) {
  return Inst(QNOP_TESTLT, {&a, &b});
}
QNInstruction &QNWriter::NotEquals(const QNRegister &a, const QNRegister &b) {
  return Inst(QNOP_TESTNE, {&a, &b});
}
QNInstruction &QNWriter::Select(const QNRegister &a, const QNRegister &b,
                                const QNRegister &c) {
  return Inst(QNOP_SELECT, {&a, &b, &c});
}

// One opcode serves signed and unsigned division, so the operand formats have to carry the
// signedness and must agree. WriteDivision requests both registers with the same signedness for
// this reason.
QNInstruction &QNWriter::Div(const QNRegister &sLHS, const QNRegister &sRHS) {
  ZSK_ASSERT(sLHS.eFormat == sRHS.eFormat);
  CheckLengths(sLHS, sRHS);
  return Inst(QNOP_DIV, {&sLHS, &sRHS});
}

QNInstruction &QNWriter::Sqrt(const QNRegister &a) {
  return Inst(QNOP_SQRT, {&a});
}
QNInstruction &QNWriter::And(const QNRegister &a, const QNRegister &b) {
  return Inst(QNOP_AND, {&a, &b});
}
QNInstruction &QNWriter::ShiftLeft(const QNRegister &a, const QNRegister &b) {
  return Inst(QNOP_SHL, {&a, &b});
}
// Copies the sign bit into the vacated bits, where ShiftRight brings in zeros. Signed division by
// 4 uses both: for -7, a shift by 31 here gives -1, ShiftRight by 30 turns that into 3, and (-7 +
// 3) shifted here by 2 gives -1.
QNInstruction &QNWriter::ArithShiftRight(const QNRegister &a,
                                         const QNRegister &b) {
  return Inst(QNOP_ASR, {&a, &b});
}
QNInstruction &QNWriter::Not(const QNRegister &a) {
  return Inst(QNOP_NOT, {&a});
}
QNInstruction &QNWriter::Or(const QNRegister &a, const QNRegister &b) {
  return Inst(QNOP_OR, {&a, &b});
}
QNInstruction &QNWriter::ShiftRight(const QNRegister &a, const QNRegister &b) {
  return Inst(QNOP_SHR, {&a, &b});
}
QNInstruction &QNWriter::Rotate(const QNRegister &a, const QNRegister &b) {
  return Inst(QNOP_ROTATE, {&a, &b});
}
QNInstruction &QNWriter::Flbs(const QNRegister &a) {
  return Inst(QNOP_FLBS, {&a});
}
QNInstruction &QNWriter::Cttz(const QNRegister &a) {
  return Inst(QNOP_CTTZ, {&a});
}
QNInstruction &QNWriter::Ctlz(const QNRegister &a) {
  return Inst(QNOP_CTLZ, {&a});
}
QNInstruction &QNWriter::Ctlz_S(const QNRegister &a) {
  return Inst(QNOP_CTLZ_S, {&a});
}
QNInstruction &QNWriter::Cbs(const QNRegister &a) {
  return Inst(QNOP_CBS, {&a});
}
QNInstruction &QNWriter::Bitrev(const QNRegister &a) {
  return Inst(QNOP_BITREV, {&a});
}
QNInstruction &QNWriter::Bfi(const QNRegister &a, const QNRegister &b,
                             const QNRegister &c, const QNRegister &d) {
  return Inst(QNOP_BFI, {&a, &b, &c, &d});
}
QNInstruction &QNWriter::UBfe(const QNRegister &a, const QNRegister &b,
                              const QNRegister &c) {
  return Inst(QNOP_UBFE, {&a, &b, &c});
}
QNInstruction &QNWriter::IBfe(const QNRegister &a, const QNRegister &b,
                              const QNRegister &c) {
  return Inst(QNOP_IBFE, {&a, &b, &c});
}

// The sources run coordinate, sampler, image, which is the reverse of the parameters. The opcode
// takes six sources, so the three this form has no value for are filled with zero.
QNInstruction &QNWriter::Sample(const QNRegister &sImage,
                                const QNRegister &sSampler,
                                const QNRegister &sCoord) {
  const QNRegister &sZero = Const(0, QN_REGFORMAT_F32);
  return Inst(QNOP_SAMPLE,
              {&sCoord, &sSampler, &sImage, &sZero, &sZero, &sZero});
}

// The extra operand d takes the fourth position, the first of those that the shorter form fills
// with zero.
QNInstruction &QNWriter::Sample(const QNRegister &sImage,
                                const QNRegister &sSampler,
                                const QNRegister &sCoord, const QNRegister &d) {
  const QNRegister &sZero = Const(0, QN_REGFORMAT_F32);
  return Inst(QNOP_SAMPLE, {&sCoord, &sSampler, &sImage, &d, &sZero, &sZero});
}

// Two extra operands need the extended opcode, which has seven sources: d and e take positions
// four and five, and zeros fill the last two.
QNInstruction &QNWriter::Sample(const QNRegister &sImage,
                                const QNRegister &sSampler,
                                const QNRegister &sCoord, const QNRegister &d,
                                const QNRegister &e) {
  const QNRegister &sZero = Const(0, QN_REGFORMAT_F32);
  return Inst(QNOP_SAMPLE_EXT,
              {&sCoord, &sSampler, &sImage, &d, &e, &sZero, &sZero});
}

// The image a comes fourth among the sources, behind b, c and the sampler, so the parameters
// cannot be passed on in their own order.
QNInstruction &QNWriter::WriteImage(const QNRegister &a, const QNRegister &b,
                                    const QNRegister &c, const QNRegister &d) {
  // The third source position belongs to a sampler although the caller supplies none, so a
  // placeholder fills it and keeps the later sources in place.
  const QNRegister &sSampler = GetDummySampler();
  return Inst(QNOP_WRITEIMAGE, {&b, &c, &sSampler, &a, &d});
}

void QNWriter::Jump(const QNRegister &sLabel) { Inst(QNOP_JUMP, {&sLabel}); }
void QNWriter::Block(const QNRegister &sLabel) { Inst(QNOP_BLOCK, {&sLabel}); }
// Opens a region that the caller has to close with Inst(QNOP_ENDIF), with an optional QNOP_ELSE
// between. The instruction yields no value, hence no reference is returned.
void QNWriter::Ifnz(const QNRegister &sCond) { Inst(QNOP_IFNZ, {&sCond}); }
void QNWriter::Switch(const QNRegister &sValue) {
  Inst(QNOP_SWITCH, {&sValue});
}
// Each arm opened here is closed by the caller with QNOP_ENDCASE, as visitSwitchInst does before
// it starts the next one.
void QNWriter::Case(const QNRegister &sValue) { Inst(QNOP_CASE, {&sValue}); }

// The source must have a format because the move has no type of its own. The destination is
// whatever register the caller assigns the result to.
QNInstruction &QNWriter::Copy(const QNRegister &a) {
  ZSK_ASSERT(a.eFormat != QN_REGFORMAT_UNTYPED &&
             "Moves require a formated source");
  return Inst(QNOP_MOV, {&a});
}

// Negation is a move with the extra AddInst argument set, which Inst cannot pass on; that is why
// this emitter calls AddInst itself and repeats the check for a current function.
// ApplyExtraInstances uses it to form a - d * c with a Mad.
QNInstruction &QNWriter::Neg(const QNRegister &a) {
  ZSK_ASSERT(a.eFormat != QN_REGFORMAT_UNTYPED &&
             "Negate requires a formatted source");
  ZSK_ASSERT(psCurrFunction && "No function is being written");
  return psCurrFunction->AddInst(QNOP_MOV, {&a}, true);
}

// The opcode names only the rounding. The conversion itself follows from the source format and the
// format of the register the result is assigned to, so assigning to a register of the wrong format
// changes the result.
QNInstruction &QNWriter::Convert(const QNRegister &a,
                                 RoundMode::RoundMode eMode, bool bSaturate) {
  ZSK_ASSERT(a.eFormat != QN_REGFORMAT_UNTYPED &&
             "Moves require a formated source");
  tagQN_OPCODE eOp;
  // RTZ shares the plain move with Copy; RTE needs an opcode of its own.
  switch (eMode) {
  case RoundMode::RTZ:
    eOp = QNOP_MOV;
    break;
  case RoundMode::RTE:
    eOp = QNOP_MOV_RNE;
    break;
  default:
    // Callers may pass only RTZ or RTE. With assertions disabled, another mode would reach the
    // unreachable marker, which is undefined behaviour.
    ZSK_ASSERT(false && "Unimplemented rounding mode!");
    __builtin_unreachable();
  }
  QNInstruction &sInst = Inst(eOp, {&a});
  // Set after the append, which works because sInst refers to the instruction held by the
  // function.
  sInst.bDestMod = bSaturate;
  return sInst;
}

QNInstruction &QNWriter::Unpack(const QNRegister &a, const QNRegister &b,
                                const QNRegister &c, const QNRegister &d) {
  return Inst(QNOP_UNPACK, {&a, &b, &c, &d});
}

QNInstruction &QNWriter::ProgPack(const QNRegister &a, const QNRegister &b,
                                  bool bFlag) {
  // The flag becomes an ordinary operand, 1 or 0 in the fourth position, behind a constant 1 in
  // the third.
  return Inst(QNOP_PROGPACK, {&a, &b, &Const(1, QN_REGFORMAT_F32),
                              &Const(bFlag ? 1 : 0, QN_REGFORMAT_F32)});
}

QNInstruction &QNWriter::Mul2(const QNRegister &a, const QNRegister &b) {
  CheckLengths(a, b);
  return Inst(QNOP_MUL2, {&a, &b});
}

// Produces two results. Assigning the instruction names the quotient, and the caller attaches the
// remainder with SetSecondDest; 17 by 5 puts 3 in the first and 2 in the second. As in Div,
// matching formats carry the signedness.
QNInstruction &QNWriter::DivRem(const QNRegister &sLHS,
                                const QNRegister &sRHS) {
  ZSK_ASSERT(sLHS.eFormat == sRHS.eFormat);
  CheckLengths(sLHS, sRHS);
  return Inst(QNOP_DIVREM, {&sLHS, &sRHS});
}

// The offset, memory kind and length are known while lowering and become immediates behind the two
// address components. The length comes last, unlike in Store.
QNInstruction &QNWriter::Load(const QNRegister &sAddr, unsigned uOffset,
                              unsigned uLength, unsigned uAddressSpace) {
  ZSK_ASSERT(sAddr.uLength == kPtrSizeRegs && "Invalid address register!");
  ZSK_ASSERT(uLength != 0 && "Invalid burst length");
  return Inst(QNOP_LOAD, {&SubRegister(sAddr, 0), &SubRegister(sAddr, 1),
                          &Const(uOffset, QN_REGFORMAT_U32),
                          &Const(MemoryKind(uAddressSpace), QN_REGFORMAT_U32),
                          &Const(uLength, QN_REGFORMAT_U32)});
}

// There is no offset source, so sAddr must already include any offset. The memory kind is fixed at
// 3, the value MemoryKind gives for address space 1.
void QNWriter::Store(const QNRegister &sAddr, const QNRegister &sValue,
                     unsigned uLength) {
  ZSK_ASSERT(sAddr.uLength == kPtrSizeRegs && "Invalid address register!");
  ZSK_ASSERT(uLength != 0 && "Invalid burst length");
  const QNRegister *psValue = &sValue;
  // Up to four components, an immediate is stored directly. From five on it is first copied into a
  // temporary of the full length, and that move has to be emitted before the store that reads it.
  if (sValue.eType == QNREG_TYPE_IMMEDIATE && uLength >= 5) {
    const QNRegister &sTemp = GetTemp(sValue.eFormat, uLength);
    sTemp = Copy(sValue);
    psValue = &sTemp;
  }
  Inst(QNOP_STORE, {&SubRegister(sAddr, 0), &SubRegister(sAddr, 1),
                    &Const(uLength, QN_REGFORMAT_U32),
                    &Const(3, QN_REGFORMAT_U32), psValue});
}

QNInstruction &QNWriter::Add2(const QNRegister &a, const QNRegister &b) {
  CheckLengths(a, b);
  return Inst(QNOP_ADD2, {&a, &b});
}

QNInstruction &QNWriter::Mad2(const QNRegister &a, const QNRegister &b,
                              const QNRegister &c) {
  CheckMadLengths(a, b, c);
  return Inst(QNOP_MAD2, {&a, &b, &c});
}

// The number is an immediate, so it must be known while lowering. Nothing here pairs a Lock with
// its Release; that is left to the caller.
void QNWriter::Lock(unsigned uNum) {
  Inst(QNOP_LOCK, {&Const(uNum, QN_REGFORMAT_U32)});
}

void QNWriter::Release(unsigned uNum) {
  Inst(QNOP_RELEASE, {&Const(uNum, QN_REGFORMAT_U32)});
}
