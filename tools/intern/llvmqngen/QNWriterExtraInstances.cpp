//===- QNWriterExtraInstances.cpp - Kernels run with extra instances ------===//
//
// A work-group whose size does not fit the hardware's groups of 32 runs with
// more instances than work-items. Each instance gets only a flat number in
// ID slot 0; the prologue written here cuts off the instances past the
// work-group size and derives the three-dimensional local ID from the flat
// number.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "APIInterface.h"
#include "ComputeInfo.h"
#include "ZSKAssert.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"

using namespace llvm;

bool llvm::CheckGroupPadding(const WorkGroupShape &sShape) {
  return (sShape.uFlatSize % 32) != 0 &&
         (sShape.uFlatSize > 32 || sShape.uLocalBlocks * 16 > 512);
}

bool llvm::WorkGroupNeedsPadding(const WorkGroupShape &sShape) {
  if (sShape.bBarrier)
    return (sShape.uFlatSize % 32) != 0 || sShape.uFlatSize > 32;
  return CheckGroupPadding(sShape);
}

void QNWriter::ShouldUseExtraInstances(Function *psKernel) {
  uint32_t uX = 0, uY = 0, uZ = 0;
  psCI->GetRequiredWGSize(psKernel, uX, uY, uZ);
  if (uX == 0)
    return;
  ZSK_ASSERT(uY != 0 && uZ != 0);

  WorkGroupShape sShape;
  sShape.uFlatSize = psCI->GetFlatRequiredWGSize(psKernel);
  sShape.uSizeX = uX;
  sShape.uSizeY = uY;
  sShape.uSizeZ = uZ;
  sShape.uLocalWords = uLocalMemRegUsed;
  for (const Argument &sArg : psKernel->args()) {
    const PointerType *psPtrTy = dyn_cast<PointerType>(sArg.getType());
    if (psPtrTy && psPtrTy->getAddressSpace() == CL_ADDRSPACE_LOCAL &&
        !sArg.use_empty())
      sShape.uLocalWords = 4096;
  }
  sShape.uLocalBlocks =
      sShape.uLocalWords ? (sShape.uLocalWords * 4 + 63) / 64 : 0;
  sShape.bBarrier = psCI->FunctionUsesBarrier(psKernel);
  bUseExtraInstances = WorkGroupNeedsPadding(sShape);
}

void QNWriter::ApplyExtraInstances() {
  const QNRegister &L0 = GetID(CL_LOCAL_ID0);
  const QNRegister &L1 = GetID(CL_LOCAL_ID1);
  const QNRegister &L2 = GetID(CL_LOCAL_ID2);
  const QNRegister &SX = GetWGConst(CL_WGCONST_LOCAL_SIZE0);
  const QNRegister &SY = GetWGConst(static_cast<OCLWgConst>(CL_WGCONST_LOCAL_SIZE0 + 1));
  const QNRegister &SZ = GetWGConst(static_cast<OCLWgConst>(CL_WGCONST_LOCAL_SIZE0 + 2));
  ZSK_ASSERT(L0.eFormat != QN_REGFORMAT_UNTYPED);

  // The flat instance number, then the cut-off of instances at or past the
  // work-group size.
  const QNRegister &F = GetTemp(QN_REGFORMAT_U32, 1);
  F = Copy(L0);
  const QNRegister &T1 = GetTemp(QN_REGFORMAT_U32, 1);
  const QNRegister &T2 = GetTemp(QN_REGFORMAT_U32, 1);
  T2 = Mul(SX, SY);
  T1 = Mul(T2, SZ);
  T1 = Inst(QNOP_TESTGE, {&F, &T1});
  Inst(QNOP_INSTCUTOFF, {&T1});

  const uint32_t uX = auReqdWGSize[0], uY = auReqdWGSize[1],
                 uZ = auReqdWGSize[2];
  const QNRegister &sZero = Const(0, QN_REGFORMAT_U32);

  if (uX == 0) {
    // No required size: divide in single precision; e = 2^-12 lifts
    // quotients that the reciprocal leaves a little below an integer (an
    // error up to n * 2^-23) and stays below the 1/n that separates a
    // remainder of n - 1 from the next quotient, for every group of n up to
    // 4094 work-items.
    const QNRegister &a = GetTemp(QN_REGFORMAT_F32, 1);
    const QNRegister &b = GetTemp(QN_REGFORMAT_F32, 1);
    const QNRegister &c = GetTemp(QN_REGFORMAT_F32, 1);
    const QNRegister &d = GetTemp(QN_REGFORMAT_F32, 1);
    const QNRegister &e = Const(0x39800000, QN_REGFORMAT_F32);

    a = Convert(F, RoundMode::RTE, false);
    c = Convert(T2, RoundMode::RTE, false);
    b = Recip(c);
    d = Mad(a, b, e);
    d = Floor(d);
    L2 = Convert(d, RoundMode::RTE, false);
    d = Neg(d);
    a = Mad(d, c, a);

    c = Convert(SX, RoundMode::RTE, false);
    b = Recip(c);
    d = Mad(a, b, e);
    d = Floor(d);
    L1 = Convert(d, RoundMode::RTE, false);
    d = Neg(d);
    a = Mad(d, c, a);

    L0 = Convert(a, RoundMode::RTE, false);
    return;
  }

  ZSK_ASSERT(uY != 0 && uZ != 0);
  if (uZ != 1) {
    QNInstruction &sDivRem = DivRem(F, T2);
    L2 = sDivRem;
    sDivRem.SetSecondDest(F);
  } else {
    // The host leaves slot 2 undefined under extra instances; a kernel that
    // reads get_local_id(2) must see 0.
    L2 = Copy(sZero);
  }
  if (uY == 1) {
    L0 = Copy(F);
    L1 = Copy(sZero);
  } else {
    QNInstruction &sDivRem = DivRem(F, SX);
    L1 = sDivRem;
    sDivRem.SetSecondDest(L0);
  }
  if (uX == 1) {
    if (uY != 1)
      L1 = Copy(F);
    L0 = Copy(sZero);
  }
}
