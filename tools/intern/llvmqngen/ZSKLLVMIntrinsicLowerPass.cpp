//===- ZSKLLVMIntrinsicLowerPass.cpp - Unroll memcpy/memset, drop markers -===//
//
// The writer has no block copy or block fill, and nothing to say for
// lifetime markers or the stack save/restore/protector intrinsics. Constant
// length memcpy and memset calls become unrolled element loads and stores;
// where both sides of a copy are casts of typed pointers the copy is done
// in the widest element both agree on, so a whole vector or structure costs
// one load and one store instead of one per byte. The calls then go, with
// the casts and addresses that only fed them.
//
//===----------------------------------------------------------------------===//

#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKPasses.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Operator.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/Local.h"

using namespace llvm;

namespace {

class ZSKLLVMIntrinsicLowerPass : public FunctionPass {
public:
  static char ID;
  ZSKLLVMIntrinsicLowerPass() : FunctionPass(ID) {}

  StringRef getPassName() const override {
    return "ZSK LLVM intrinsics lowering pass";
  }
  bool runOnFunction(Function &F) override;

private:
  // Calls waiting for removal; empty between runs.
  SmallVector<Instruction *, 16> apsRemove;
};

} // namespace

char ZSKLLVMIntrinsicLowerPass::ID = 0;
static RegisterPass<ZSKLLVMIntrinsicLowerPass>
    X("ZSKLLVMIntrinsicLowerPass", "ZSK LLVM intrinsics lowering pass");

static Instruction *CreateOffsetGEP(Value *psPtr, uint64_t uIndex,
                                    Instruction *psBefore) {
  auto *psPtrTy = cast<PointerType>(psPtr->getType());
  Value *psIdx =
      ConstantInt::get(Type::getInt32Ty(psBefore->getContext()), uIndex);
  Instruction *psGEP = GetElementPtrInst::Create(
      psPtrTy->getPointerElementType(), psPtr, psIdx, "Offset", psBefore);
  Utility::CopyMetaData(psBefore, psGEP);
  return psGEP;
}

// The pointer a cast (instruction or expression) was made from, when both
// sides of a copy are such casts of pointers.
static Value *GetCastBase(Value *psValue) {
  if (auto *psCast = dyn_cast<CastInst>(psValue))
    return psCast->getOperand(0);
  // Only casts: the first operand of an element-pointer expression is not
  // the address the copy reads.
  if (auto *psExpr = dyn_cast<ConstantExpr>(psValue))
    if (psExpr->isCast())
      return psExpr->getOperand(0);
  return nullptr;
}

static Value *CastTo(Value *psPtr, Type *psElemTy, Instruction *psBefore) {
  auto *psPtrTy = cast<PointerType>(psPtr->getType());
  PointerType *psWanted =
      PointerType::get(psElemTy, psPtrTy->getAddressSpace());
  if (psPtrTy == psWanted)
    return psPtr;
  return new BitCastInst(psPtr, psWanted, "", psBefore);
}

// Sized, with a layout of its own: what a typed copy may be made of.
static bool IsCopyElement(Type *psTy) {
  if (!psTy->isSized() || psTy->isFunctionTy())
    return false;
  if (auto *psSt = dyn_cast<StructType>(psTy))
    if (psSt->isOpaque())
      return false;
  return Utility::GetByteSizeOfType(psTy) != 0;
}

// The index paths from an element down to its scalars, vectors and
// pointers: the writer moves structures and arrays only between some
// address spaces, its scalars between all.
static void LeafPaths(Type *psTy, SmallVectorImpl<unsigned> &auPath,
                      SmallVectorImpl<SmallVector<unsigned, 4>> &aauOut) {
  if (auto *psST = dyn_cast<StructType>(psTy)) {
    for (unsigned i = 0; i < psST->getNumElements(); ++i) {
      auPath.push_back(i);
      LeafPaths(psST->getElementType(i), auPath, aauOut);
      auPath.pop_back();
    }
    return;
  }
  if (auto *psAT = dyn_cast<ArrayType>(psTy)) {
    for (unsigned i = 0; i < psAT->getNumElements(); ++i) {
      auPath.push_back(i);
      LeafPaths(psAT->getElementType(), auPath, aauOut);
      auPath.pop_back();
    }
    return;
  }
  aauOut.emplace_back(auPath.begin(), auPath.end());
}

static Value *LeafPointer(Value *psPtr, Type *psElemTy, uint64_t uIndex,
                          ArrayRef<unsigned> auPath, Instruction *psBefore) {
  Type *psI32 = Type::getInt32Ty(psBefore->getContext());
  SmallVector<Value *, 6> apsIdx{ConstantInt::get(psI32, uIndex)};
  for (unsigned u : auPath)
    apsIdx.push_back(ConstantInt::get(psI32, u));
  Instruction *psGEP =
      GetElementPtrInst::Create(psElemTy, psPtr, apsIdx, "Offset", psBefore);
  Utility::CopyMetaData(psBefore, psGEP);
  return psGEP;
}

// memmove reads everything before it writes: overlapping copies (LLVM makes
// them of struct copies between elements of one array) stay right.
static void LowerMemCpy(MemIntrinsic *psCall) {
  const bool bMove = isa<MemMoveInst>(psCall);
  auto *psLength = dyn_cast<ConstantInt>(psCall->getLength());
  if (!psLength)
    ZSK_FATAL(bMove ? "Non-const memmove are not implemented"
                    : "Non-const memcpy are not implemented");
  uint64_t uLength = psLength->getZExtValue();
  if (uLength == 0)
    return;
  auto *psTransfer = cast<MemTransferInst>(psCall);
  // One alignment for both sides, as the copy promises no more.
  Align sAlign = std::min(psTransfer->getDestAlign().valueOrOne(),
                          psTransfer->getSourceAlign().valueOrOne());
  bool bVolatile = psCall->isVolatile();

  Value *psSrc = psTransfer->getRawSource();
  Value *psDst = psCall->getRawDest();
  Type *psElemTy = Type::getInt8Ty(psCall->getContext());
  uint64_t uCount = uLength;

  Value *psSrcBase = GetCastBase(psSrc);
  Value *psDstBase = GetCastBase(psDst);
  if (psSrcBase && psDstBase && psSrcBase->getType()->isPointerTy() &&
      psDstBase->getType()->isPointerTy()) {
    Type *psTs = psSrcBase->getType()->getPointerElementType();
    Type *psTd = psDstBase->getType()->getPointerElementType();
    Type *psE = nullptr;
    Value *psNewDstBase = psDstBase;
    if (IsCopyElement(psTs) && IsCopyElement(psTd)) {
      uint32_t uSizeS = Utility::GetByteSizeOfType(psTs);
      uint32_t uSizeD = Utility::GetByteSizeOfType(psTd);
      if (psTs == psTd || psTs->isStructTy()) {
        if (uSizeS == uSizeD)
          psE = psTs;
      } else if (!psTd->isStructTy()) {
        Type *psPs = Utility::GetPrimitiveType(psTs);
        Type *psPd = Utility::GetPrimitiveType(psTd);
        if (psPs == psPd) {
          psE = psPs;
        } else if (IsCopyElement(psPs) && IsCopyElement(psPd) &&
                   Utility::GetByteSizeOfType(psPs) ==
                       Utility::GetByteSizeOfType(psPd)) {
          psE = psTs;
          if (uLength % uSizeS == 0)
            psNewDstBase = CastTo(psDstBase, psPs, psCall);
        }
      }
    }
    if (psE && IsCopyElement(psE) &&
        uLength % Utility::GetByteSizeOfType(psE) == 0) {
      psElemTy = psE;
      uCount = uLength / Utility::GetByteSizeOfType(psE);
      psSrc = psSrcBase;
      psDst = psNewDstBase;
    }
  }
  psSrc = CastTo(psSrc, psElemTy, psCall);
  psDst = CastTo(psDst, psElemTy, psCall);
  uint64_t uElemSize = Utility::GetByteSizeOfType(psElemTy);
  if (!psElemTy->isStructTy() && !psElemTy->isArrayTy()) {
    SmallVector<std::pair<LoadInst *, Instruction *>, 16> asMoves;
    for (uint64_t i = 0; i < uCount; ++i) {
      Instruction *psFrom = CreateOffsetGEP(psSrc, i, psCall);
      Instruction *psTo = CreateOffsetGEP(psDst, i, psCall);
      // Element i lies i sizes past the aligned start.
      Align sElemAlign = commonAlignment(sAlign, i * uElemSize);
      auto *psLoad = new LoadInst(psElemTy, psFrom, "CpyLoad", bVolatile,
                                  sElemAlign, psCall);
      if (bMove) {
        asMoves.push_back({psLoad, psTo});
        continue;
      }
      auto *psStore = new StoreInst(psLoad, psTo, bVolatile, sElemAlign, psCall);
      Utility::CopyMetaData(psCall, psLoad, 1, psStore);
    }
    for (auto &sMove : asMoves) {
      auto *psStore = new StoreInst(sMove.first, sMove.second, bVolatile,
                                    sMove.first->getAlign(), psCall);
      Utility::CopyMetaData(psCall, sMove.first, 1, psStore);
    }
    return;
  }
  // A structure or array element: its scalars one by one.
  SmallVector<unsigned, 4> auPath;
  SmallVector<SmallVector<unsigned, 4>, 16> aauLeaves;
  LeafPaths(psElemTy, auPath, aauLeaves);
  SmallVector<std::pair<LoadInst *, Value *>, 16> asMoves;
  for (uint64_t i = 0; i < uCount; ++i)
    for (auto &auLeaf : aauLeaves) {
      Value *psFrom = LeafPointer(psSrc, psElemTy, i, auLeaf, psCall);
      Value *psTo = LeafPointer(psDst, psElemTy, i, auLeaf, psCall);
      Type *psLeafTy = cast<GetElementPtrInst>(psFrom)->getResultElementType();
      Align sLeafAlign = std::min(
          sAlign, psCall->getModule()->getDataLayout().getABITypeAlign(psLeafTy));
      auto *psLoad = new LoadInst(psLeafTy, psFrom, "CpyLoad", bVolatile,
                                  sLeafAlign, psCall);
      if (bMove) {
        asMoves.push_back({psLoad, psTo});
        continue;
      }
      auto *psStore = new StoreInst(psLoad, psTo, bVolatile, sLeafAlign, psCall);
      Utility::CopyMetaData(psCall, psLoad, 1, psStore);
    }
  for (auto &sMove : asMoves) {
    auto *psStore = new StoreInst(sMove.first, sMove.second, bVolatile,
                                  sMove.first->getAlign(), psCall);
    Utility::CopyMetaData(psCall, sMove.first, 1, psStore);
  }
}

static bool HasPointerLeaf(Type *psTy) {
  if (auto *psST = dyn_cast<StructType>(psTy))
    return any_of(psST->elements(), HasPointerLeaf);
  if (auto *psAT = dyn_cast<ArrayType>(psTy))
    return HasPointerLeaf(psAT->getElementType());
  return psTy->isPointerTy();
}

static void LowerMemSet(MemSetInst *psCall) {
  auto *psLength = dyn_cast<ConstantInt>(psCall->getLength());
  if (!psLength)
    ZSK_FATAL("Non-const memset are not implemented");
  uint64_t uLength = psLength->getZExtValue();
  Align sAlign = psCall->getDestAlign().valueOrOne();
  bool bVolatile = psCall->isVolatile();
  Value *psDst = psCall->getRawDest();
  Value *psByte = psCall->getValue();
  // Zeroed elements that hold pointers (an initialiser of null pointers):
  // each leaf gets its zero, as a pointer cannot be written a byte at a time.
  Value *psBase = GetCastBase(psDst);
  auto *psZero = dyn_cast<ConstantInt>(psByte);
  if (psZero && psZero->isZero() && psBase && psBase->getType()->isPointerTy()) {
    Type *psElemTy = psBase->getType()->getPointerElementType();
    const DataLayout &DL = psCall->getModule()->getDataLayout();
    // The length is in the layout's bytes, where a pointer is one word.
    uint64_t uElemSize = IsCopyElement(psElemTy) ? DL.getTypeAllocSize(psElemTy) : 0;
    if (uElemSize && HasPointerLeaf(psElemTy) && uLength % uElemSize == 0) {
      SmallVector<unsigned, 4> auPath;
      SmallVector<SmallVector<unsigned, 4>, 16> aauLeaves;
      LeafPaths(psElemTy, auPath, aauLeaves);
      for (uint64_t i = 0; i < uLength / uElemSize; ++i)
        for (auto &auLeaf : aauLeaves) {
          auto *psTo = cast<GetElementPtrInst>(LeafPointer(psBase, psElemTy, i, auLeaf, psCall));
          Type *psLeafTy = psTo->getResultElementType();
          auto *psStore = new StoreInst(Constant::getNullValue(psLeafTy), psTo, bVolatile,
                                        std::min(sAlign, DL.getABITypeAlign(psLeafTy)), psCall);
          Utility::CopyMetaData(psCall, psStore);
        }
      return;
    }
  }
  for (uint64_t i = 0; i < uLength; ++i) {
    Instruction *psTo = CreateOffsetGEP(psDst, i, psCall);
    auto *psStore = new StoreInst(psByte, psTo, bVolatile,
                                  commonAlignment(sAlign, i), psCall);
    Utility::CopyMetaData(psCall, psStore);
  }
}

// Erases the removed calls and, recursively, the operands that only they
// used. A removed call whose result is still used stays.
static void DeleteDeadArguments(SmallVectorImpl<Instruction *> &apsRemove) {
  SmallPtrSet<Instruction *, 32> sErased;
  while (!apsRemove.empty()) {
    SmallVector<Instruction *, 16> apsDeadArgs{apsRemove.pop_back_val()};
    bool bErased = true;
    while (bErased) {
      bErased = false;
      for (size_t i = 0; i < apsDeadArgs.size();) {
        Instruction *psInst = apsDeadArgs[i];
        // Checked before the pointer is used: it may be gone already.
        if (sErased.count(psInst)) {
          apsDeadArgs.erase(apsDeadArgs.begin() + i);
          continue;
        }
        if (!psInst->use_empty()) {
          ++i;
          continue;
        }
        apsDeadArgs.erase(apsDeadArgs.begin() + i);
        for (Value *psOp : psInst->operands()) {
          auto *psOpInst = dyn_cast<Instruction>(psOp);
          // An operand with effects of its own is not the copy's to remove.
          if (psOpInst && !sErased.count(psOpInst) &&
              wouldInstructionBeTriviallyDead(psOpInst))
            apsDeadArgs.push_back(psOpInst);
        }
        psInst->eraseFromParent();
        sErased.insert(psInst);
        bErased = true;
      }
    }
  }
}

bool ZSKLLVMIntrinsicLowerPass::runOnFunction(Function &F) {
  ZSK_ASSERT(apsRemove.empty());
  for (BasicBlock &BB : F) {
    for (Instruction &I : BB) {
      auto *psCall = dyn_cast<CallInst>(&I);
      Function *psCallee = psCall ? psCall->getCalledFunction() : nullptr;
      if (!psCallee)
        continue;
      switch (kernc::getIntrinsicNumber(psCallee)) {
      case kernc::ZI_memcpy:
      case kernc::ZI_memmove: {
        auto *psCopy = dyn_cast<MemTransferInst>(psCall);
        ZSK_ASSERT(psCopy);
        LowerMemCpy(psCopy);
        apsRemove.push_back(psCall);
        break;
      }
      case kernc::ZI_memset: {
        auto *psSet = dyn_cast<MemSetInst>(psCall);
        ZSK_ASSERT(psSet);
        LowerMemSet(psSet);
        apsRemove.push_back(psCall);
        break;
      }
      case kernc::ZI_lifetime_end:
      case kernc::ZI_lifetime_start:
      case kernc::ZI_stackprotectorcheck:
      case kernc::ZI_stackrestore:
      case kernc::ZI_stacksave:
        apsRemove.push_back(psCall);
        break;
      default:
        break;
      }
    }
  }
  bool bChanged = !apsRemove.empty();
  DeleteDeadArguments(apsRemove);
  return bChanged;
}

Pass *llvm::createZSKLLVMIntrinsicLowerPass() {
  return new ZSKLLVMIntrinsicLowerPass();
}
