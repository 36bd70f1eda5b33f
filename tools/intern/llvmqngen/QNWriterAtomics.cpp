//===- QNWriterAtomics.cpp - Atomics and locks ----------------------------===//
//
// atomicrmw and cmpxchg become the global or the local family of Quarnex
// atomics. Up to 32 work-items of a group run as one, so their local
// atomics need nothing more; larger groups (and groups of unknown size)
// bracket them with lock 0. A local and, or or xor whose old value is used
// has its own opcode that needs no lock. Global atomics mark the kernel.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "APIInterface.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

struct AtomicOpcodes {
  tagQN_OPCODE eGlobal, eLocal, eLocalNoResult;
};

AtomicOpcodes OpcodesOf(AtomicRMWInst::BinOp eOp) {
  switch (eOp) {
  case AtomicRMWInst::Xchg:
    return {QNOP_GATOM_XCHG, QNOP_LATOM_XCHG, QNOP_LATOM_XCHG};
  case AtomicRMWInst::Add:
    return {QNOP_GATOM_ADD, QNOP_LATOM_ADD, QNOP_LATOM_ADD};
  case AtomicRMWInst::Sub:
    return {QNOP_GATOM_SUB, QNOP_LATOM_SUB, QNOP_LATOM_SUB};
  case AtomicRMWInst::And:
    return {QNOP_GATOM_AND, QNOP_LATOM_AND, QNOP_LATOM_AND_NR};
  case AtomicRMWInst::Or:
    return {QNOP_GATOM_OR, QNOP_LATOM_OR, QNOP_LATOM_OR_NR};
  case AtomicRMWInst::Xor:
    return {QNOP_GATOM_XOR, QNOP_LATOM_XOR, QNOP_LATOM_XOR_NR};
  case AtomicRMWInst::Max:
  case AtomicRMWInst::UMax:
    return {QNOP_GATOM_MAX, QNOP_LATOM_MAX, QNOP_LATOM_MAX};
  case AtomicRMWInst::Min:
  case AtomicRMWInst::UMin:
    return {QNOP_GATOM_MIN, QNOP_LATOM_MIN, QNOP_LATOM_MIN};
  default:
    ZSK_FATAL("Unhandled atomic opcode");
  }
}

} // namespace

// More than 32 work-items, or an unknown number (the product 0 wraps).
static bool LocalAtomicsNeedLock(const uint32_t auSize[3]) {
#ifdef ZSK_FAULT_NO_LOCAL_LOCK
  // Test builds only: shows that the simulator's runs need the lock.
  return false;
#endif
  return auSize[0] * auSize[1] * auSize[2] - 1u >= 32u;
}

void QNWriter::visitAtomicRMWInst(AtomicRMWInst &I) {
  const bool bLocal = I.getPointerAddressSpace() == CL_ADDRSPACE_LOCAL;
  ZSK_ASSERT(bLocal || I.getPointerAddressSpace() == CL_ADDRSPACE_GLOBAL);
  const AtomicRMWInst::BinOp eOp = I.getOperation();
  const AtomicOpcodes sOps = OpcodesOf(eOp);
  const bool bUnsigned = eOp == AtomicRMWInst::UMax || eOp == AtomicRMWInst::UMin;
  const QNRegister &R = Register(&I, QN_REGFORMAT_UNTYPED,
                                 bUnsigned ? RegType::Unsigned : RegType::Signed);
  const QNRegister &P = Register(I.getPointerOperand());
  const QNRegister &V = Register(I.getValOperand());

  if (!bLocal) {
    bUsesGlobalAtomics = true;
    R = Inst(sOps.eGlobal, {&SubRegister(P, 0), &SubRegister(P, 1), &V});
    return;
  }

  const QNRegister &A = LocalIndex(P, 0, QN_REGFORMAT_UNTYPED, 0);
  const bool bBitwise = eOp == AtomicRMWInst::And || eOp == AtomicRMWInst::Or ||
                        eOp == AtomicRMWInst::Xor;
  const bool bUsed = !I.use_empty();
  // The bitwise forms with a result are no more atomic across chunks than
  // the others: an and of one chunk would interleave with a locked add of
  // another on the same word.
  const bool bLock = LocalAtomicsNeedLock(auReqdWGSize);
  if (bLock)
    Lock(0);
  if (bBitwise && !bUsed)
    Inst(sOps.eLocalNoResult, {&A, &V});
  else
    R = Inst(sOps.eLocal, {&A, &V});
  if (bLock)
    Release(0);
}

void QNWriter::visitAtomicCmpXchgInst(AtomicCmpXchgInst &I) {
  const bool bLocal = I.getPointerAddressSpace() == CL_ADDRSPACE_LOCAL;
  ZSK_ASSERT(bLocal || I.getPointerAddressSpace() == CL_ADDRSPACE_GLOBAL);
  // The instruction gives {old value, success}; the old value is the first
  // component.
  Type *psValueTy = I.getCompareOperand()->getType();
  const QNRegister &sWhole =
      Register(&I, Utility::GetZSKFormat(psValueTy, true), RegType::Own);
  const QNRegister &R = Resize(sWhole, 1, 0);
  const QNRegister &P = Register(I.getPointerOperand());
  const QNRegister &E = Register(I.getCompareOperand());
  const QNRegister &N = Register(I.getNewValOperand());

  if (!bLocal) {
    bUsesGlobalAtomics = true;
    R = Inst(QNOP_GATOM_CMPXCHG,
             {&SubRegister(P, 0), &SubRegister(P, 1), &E, &N});
  } else {
    const QNRegister &A = LocalIndex(P, 0, QN_REGFORMAT_UNTYPED, 0);
    const bool bLock = LocalAtomicsNeedLock(auReqdWGSize);
    if (bLock)
      Lock(0);
    R = Inst(QNOP_LATOM_CMPXCHG, {&A, &E, &N});
    if (bLock)
      Release(0);
  }

  // The success flag, 0 or 1, for the users that read it.
  for (const User *psUser : I.users()) {
    const ExtractValueInst *psExtract = dyn_cast<ExtractValueInst>(psUser);
    if (!psExtract || psExtract->getIndices()[0] != 1)
      continue;
    const QNRegister &sFlag = SubRegister(sWhole, 1);
    const QNRegister &T = GetTemp(R.eFormat, 1);
    T = Inst(QNOP_TESTEQ, {&R, &E});
    sFlag = Select(T, Const(1, QN_REGFORMAT_U32), Const(0, QN_REGFORMAT_U32));
    break;
  }
}
