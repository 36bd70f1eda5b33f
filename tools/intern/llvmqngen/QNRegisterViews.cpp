//===- QNRegisterViews.cpp - Views of registers without instructions -----===//
//
// Reformatted, resized, signed and single-component views name the storage
// of an existing register with other fields changed; aliases give an LLVM
// value an existing register. None of them writes an instruction.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ZSKAssert.h"

#include "llvm/IR/Value.h"

using namespace llvm;

const QNRegister &QNWriter::Reformat(const QNRegister &sReg,
                                     agQN_REGFORMAT eFormat) {
  // Returning the register itself keeps its address, by which SubRegister finds views it has
  // already made.
  if (sReg.eFormat == eFormat)
    return sReg;
  QNRegister *psView = new QNRegister(sReg);
  psView->eFormat = eFormat;
  apsAllRegisters.push_back(psView);
  return *psView;
}

const QNRegister &QNWriter::Resize(const QNRegister &sReg,
                                   unsigned char uLength,
                                   unsigned short uSwizzle) {
  QNRegister *psView = new QNRegister(sReg);
  psView->uLength = uLength;
  // A uSwizzle of 0 asks for the default of the new length, for example XYYY for 2.
  psView->uSwizzle = uSwizzle ? uSwizzle : SwizzleForLength(uLength);
  apsAllRegisters.push_back(psView);
  return *psView;
}

// Changes only the signedness of 8, 16 and 32-bit integers. Any other format is returned as it is.
const QNRegister &QNWriter::Signed(const QNRegister &sReg, bool bSigned) {
  agQN_REGFORMAT eFormat;
  switch (sReg.eFormat) {
  case QN_REGFORMAT_S8:
  case QN_REGFORMAT_U8:
    eFormat = bSigned ? QN_REGFORMAT_S8 : QN_REGFORMAT_U8;
    break;
  case QN_REGFORMAT_S16:
  case QN_REGFORMAT_U16:
    eFormat = bSigned ? QN_REGFORMAT_S16 : QN_REGFORMAT_U16;
    break;
  case QN_REGFORMAT_S32:
  case QN_REGFORMAT_U32:
    eFormat = bSigned ? QN_REGFORMAT_S32 : QN_REGFORMAT_U32;
    break;
  default:
    return sReg;
  }
  return Reformat(sReg, eFormat);
}

const QNRegister &QNWriter::SubRegister(const QNRegister &sReg,
                                        unsigned char uElement) {
  // Immediates and scalars stand for every element, so the index is not checked for them.
  if (sReg.eType == QNREG_TYPE_IMMEDIATE || sReg.uLength == 1)
    return sReg;
  ZSK_ASSERT(uElement < sReg.uLength && "Vector element out of bounds");
  // Views are cached per register address and element, so repeated requests return the same
  // object.
  QNRegister *&psView = apsSubRegisters[{&sReg, uElement}];
  if (!psView) {
    psView = new QNRegister(sReg);
    psView->uLength = 1;
    // Four elements share a register: element 6 of a vector at register 10 is component Z of
    // register 11.
    psView->uBaseNum = sReg.uBaseNum + uElement / 4;
    psView->uSwizzle = SwizzleForComponent(uElement % 4);
  }
  return *psView;
}

void QNWriter::RegisterAlias(const Value *psValue, const QNRegister &sReg) {
  auto it = apsRegisters.find(psValue);
  // A value that already has a register keeps it and receives the contents through a Copy, which
  // does write an instruction. Otherwise the alias only names the same storage.
  if (it != apsRegisters.end()) {
    *it->second = Copy(sReg);
    return;
  }
  QNRegister *psAlias = new QNRegister(sReg);
  psAlias->psValue = psValue;
  apsRegisters[psValue] = psAlias;
}

const QNRegister &QNWriter::GetWGConst(OCLWgConst eConst) const {
  ZSK_ASSERT(eConst < CL_WGCONST_MAX);
  ZSK_ASSERT(apsWGConsts[eConst] != 0);
  return *apsWGConsts[eConst];
}

const QNRegister &QNWriter::GetID(tagCLIDs eID) const {
  ZSK_ASSERT(eID < CL_IDS_MAX);
  // Only IDs that Initialise found to be needed have a register.
  ZSK_ASSERT(IsIDUsed(eID));
  return *apsIDs[eID];
}
