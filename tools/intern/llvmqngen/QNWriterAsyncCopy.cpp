//===- QNWriterAsyncCopy.cpp - Asynchronous work-group copies -------------===//
//
// async_work_group_copy between global and local memory, in either
// direction. From what is known at compile time (element type, a constant
// count, alignments, the required work-group size) it is a block transfer,
// one wide load or store, an unrolled loop over narrow elements or a loop at
// run time (also for a constant count beyond 1024 components). Only the
// work-item with local ID 0 copies, except for a block transfer in a group
// of 17 to 32 work-items, which run as one. The event is 0; waiting for it
// is a barrier.
//
// Local memory holds a word per component, global memory packs 8- and
// 16-bit components, so narrow elements are spread or masked one by one.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "APIInterface.h"
#include "ComputeInfo.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

// Swizzle whose x channel reads component c and the others follow it.
uint16_t RotatedSwizzle(unsigned c) {
  static const uint16_t auSwizzles[] = {QN_SWIZZLE_XYZW, QN_SWIZZLE_YZWX,
                                        QN_SWIZZLE_ZWXY, QN_SWIZZLE_WXYZ};
  return auSwizzles[c % 4];
}

} // namespace

void QNWriter::WriteAsyncCopy(const CallInst &sCall) {
  if (!sCall.getType()->isVoidTy())
    Register(&sCall) = Copy(Const(0, QN_REGFORMAT_U32));

  const Value *psDst = sCall.getArgOperand(0);
  const Value *psSrc = sCall.getArgOperand(1);
  const QNRegister &sDest = Register(psDst);
  const QNRegister &sSrc = Register(psSrc);
  const QNRegister &Cnt = Register(sCall.getArgOperand(2));
  ZSK_ASSERT(sDest.ePtrType != RegType::Not);
  ZSK_ASSERT(sSrc.ePtrType != RegType::Not);
  const PointerType *psDstTy = dyn_cast<PointerType>(psDst->getType());
  const PointerType *psSrcTy = dyn_cast<PointerType>(psSrc->getType());
  ZSK_ASSERT(psDstTy && psSrcTy && "Asynchronous copy between non-pointers");
  const bool bFromGlobal = psSrcTy->getAddressSpace() == CL_ADDRSPACE_GLOBAL;
  const bool bToGlobal = psDstTy->getAddressSpace() == CL_ADDRSPACE_GLOBAL;
  ZSK_ASSERT(bFromGlobal != bToGlobal);
  ZSK_ASSERT((!bFromGlobal || sDest.eType != QNREG_TYPE_IMMEDIATE) &&
             "async to local will break if the destination index is immediate");

  const QNRegister &G = bFromGlobal ? sSrc : sDest;
  const QNRegister &L = bFromGlobal ? sDest : sSrc;
  const Value *psG = bFromGlobal ? psSrc : psDst;
  const Value *psL = bFromGlobal ? psDst : psSrc;

  Type *psElemTy = (bFromGlobal ? psSrcTy : psDstTy)->getPointerElementType();
  Type *psPrimTy = Utility::GetPrimitiveType(psElemTy);
  const agQN_REGFORMAT eFmt = Utility::GetZSKFormat(psPrimTy, true);
  const uint32_t uVecSize = Utility::GetNumElements(psElemTy);
  const uint32_t uPrimSize = Utility::GetByteSizeOfType(psPrimTy);
  const ConstantInt *psCount = dyn_cast<ConstantInt>(sCall.getArgOperand(2));
  uint32_t uTotal = 0;
  // A constant count beyond 1024 components is copied by the run-time loop:
  // the block transfers and the unrolled forms stop there.
  bool bLarge = false;
  if (psCount) {
    const uint64_t uNumElem = psCount->getZExtValue();
    if (uNumElem > 1024 || uVecSize * uNumElem > 1024) {
      bLarge = true;
      psCount = nullptr;
    } else {
      uTotal = static_cast<uint32_t>(uVecSize * uNumElem);
    }
  }

  const uint32_t n = auReqdWGSize[0] * auReqdWGSize[1] * auReqdWGSize[2];
  const uint32_t aL = psCI->GetAlignment(const_cast<Value *>(psL));
  const uint32_t aG = psCI->GetAlignment(const_cast<Value *>(psG));
  const bool bFast = !bLarge && aL >= 16 && n > 16 && aG >= 4;
  const bool bGuard = !(bFast && n <= 32);

  if (bGuard) {
    // Only the work-item whose local ID is 0 in every dimension copies.
    const QNRegister &T = GetTemp(QN_REGFORMAT_U32, 1);
    T = Or(GetID(CL_LOCAL_ID0), GetID(CL_LOCAL_ID1));
    if (bUseExtraInstances)
      T = Or(GetID(CL_LOCAL_ID2), T);
    Ifnz(T);
    Inst(QNOP_ELSE);
  }

  auto Words = [&](uint32_t uConstWords) -> const QNRegister & {
    if (psCount)
      return Const(uConstWords, QN_REGFORMAT_U32);
    const QNRegister &W = GetTemp(QN_REGFORMAT_U32, 1);
    W = Mul(Cnt, Const(uVecSize, QN_REGFORMAT_U32));
    return W;
  };
  // A := A + k on the two halves of an address.
  auto Advance = [&](const QNRegister &A, const QNRegister &B, uint32_t k) {
    QNInstruction &sAdd = Add6432(B, Const(k, QN_REGFORMAT_U32));
    SubRegister(A, 1) = sAdd;
    sAdd.SetSecondDest(SubRegister(A, 0));
  };
  // An indexed view may first copy its pointer into a temporary: views are
  // taken before the instruction that writes through them.
  auto Local = [&](const QNRegister &sPtr, unsigned k) -> const QNRegister & {
    return LocalIndex(sPtr, k, QN_REGFORMAT_UNTYPED, 0);
  };
  const QNRegister &M =
      Const(0xFFFFFFFFu >> (32 - 8 * std::min(uPrimSize, 4u)), QN_REGFORMAT_U32);

  if (bFast && bToGlobal && uPrimSize == 4) {
    Inst(QNOP_BLOCKSTORE, {&SubRegister(sDest, 0), &SubRegister(sDest, 1),
                           &Local(sSrc, 0), &Words(uTotal)});
  } else if (bFast && bFromGlobal && (uPrimSize == 4 || psCount)) {
    // Narrow elements arrive packed; the last word may be partial.
    const uint32_t uWords = (uPrimSize * uTotal + 3) / 4;
    const QNRegister &X0 = Local(sDest, 0);
    X0 = Inst(QNOP_BLOCKLOAD,
              {&SubRegister(sSrc, 0), &SubRegister(sSrc, 1), &Words(uWords)});
    if (uPrimSize != 4) {
      ZSK_ASSERT(uPrimSize == 1 || uPrimSize == 2);
      // Spread in place from the last element down, so that every word is
      // read before an element overwrites it.
      const unsigned p = 4 / uPrimSize;
      if (p != 2 && p != 4)
        ZSK_UNREACHABLE("Invalid primitives per src register");
      for (uint32_t e = uTotal; e-- > 0;) {
        const QNRegister &X = Local(sDest, e);
        const QNRegister &V = Local(sDest, e / p);
        const unsigned uField = e % p;
        if (uField == 0) {
          X = And(V, M);
        } else if (uField == p - 1) {
          X = ShiftRight(V, Const(32 - 8 * uPrimSize, QN_REGFORMAT_U32));
        } else {
          X = ShiftRight(V, Const(8 * uPrimSize * uField, QN_REGFORMAT_U32));
          X = And(X, M);
        }
      }
    }
  } else if (psCount && uPrimSize == 4) {
    if (bFromGlobal) {
      const QNRegister &X = Resize(Local(sDest, 0), uVecSize, 0);
      X = Load(sSrc, 0, uTotal, CL_ADDRSPACE_GLOBAL);
    } else {
      // The store reads its first four words through the value's swizzle:
      // consecutive components, also when an element is one component.
      Store(sDest, Resize(Local(sSrc, 0), uVecSize, QN_SWIZZLE_XYZW), uTotal);
    }
  } else if (psCount && (uPrimSize == 1 || uPrimSize == 2)) {
    // One element at a time, at its byte offset in global memory.
    const QNRegister &A = GetTemp(QN_REGFORMAT_S32, 2);
    const QNRegister &T = GetTemp(QN_REGFORMAT_S32, 1);
    for (uint32_t i = 0; i < uTotal; ++i) {
      const uint32_t o = i * uPrimSize;
      Advance(A, G, o);
      if (bToGlobal) {
        Inst(QNOP_STORE,
             {&SubRegister(A, 0), &SubRegister(A, 1),
              &Const(1, QN_REGFORMAT_U32), &Const(3, QN_REGFORMAT_U32),
              &Resize(Local(sSrc, i), uVecSize, RotatedSwizzle(i))});
      } else {
        T = Load(A, 0, 1, CL_ADDRSPACE_GLOBAL);
        const QNRegister &X = Local(sDest, i);
        X = And(T, M);
      }
    }
  } else {
    // The count is known at run time only.
    const QNRegister &R = GetTemp(Cnt.eFormat, 1);
    const QNRegister &A = GetTemp(QN_REGFORMAT_S32, 2);
    const QNRegister &I = GetTemp(QN_REGFORMAT_S32, 1);
    R = Copy(Cnt);
    A = Copy(G);
    I = Copy(L);
    const QNRegister &sTop = GetLabel();
    const QNRegister &sEnd = GetLabel();
    Block(sTop);
    Ifnz(R);
    Inst(QNOP_ELSE);
    Jump(sEnd);
    Inst(QNOP_ENDIF);
    if (uPrimSize == 4) {
      if (bToGlobal)
        Store(A, Resize(LocalIndex(I, 0, eFmt, uVecSize), uVecSize, 0), uVecSize);
      else {
        const QNRegister &X = LocalIndex(I, 0, eFmt, uVecSize);
        X = Load(A, 0, uVecSize, CL_ADDRSPACE_GLOBAL);
      }
      Advance(A, A, 4 * uVecSize);
    } else {
      const QNRegister &V = GetTemp(eFmt, 1);
      for (uint32_t k = 0; k < uVecSize; ++k) {
        if (bToGlobal) {
          Store(A, LocalIndex(I, k, eFmt, uVecSize), 1);
        } else {
          V = Load(A, 0, 1, CL_ADDRSPACE_GLOBAL);
          const QNRegister &X = LocalIndex(I, k, eFmt, uVecSize);
          X = And(V, M);
        }
        Advance(A, A, uPrimSize);
      }
    }
    I = Add(I, Const(1, I.eFormat));
    R = Sub(R, Const(1, R.eFormat));
    Jump(sTop);
    Block(sEnd);
  }

  if (bGuard)
    Inst(QNOP_ENDIF);
}
