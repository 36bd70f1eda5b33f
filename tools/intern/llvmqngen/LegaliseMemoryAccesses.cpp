//===- LegaliseMemoryAccesses.cpp - Accesses in the objects' own elements -===//
//
// Private memory and local memory are register files: each scalar of an
// object takes one 32-bit component, so an address only means something as
// a path through the object's own type. Byte-wise copies and fills, struct
// copies that LLVM turns into 64-bit loads and stores, and kernels that read
// a uchar array through a uint pointer all address such objects in bytes.
//
// These steps, before the pointer-cast lowering:
// - 64-bit integers, which only the optimiser makes (of copies), become
//   pairs of 32-bit halves in every address space;
// - an access through a select, or a phi of several paths, of pointers into
//   objects, one of them through a cast, is done in a branch for each;
// - a pointer loaded or stored through a slot cast to another pointer type
//   is loaded or stored in the slot's type;
// - a private object whose address goes through a phi or a select, or into
//   memory, only through one cast takes the cast's type;
// - an access of a pointer read from memory that the optimiser made an
//   integer access of the same size is done in the pointer's type again;
// - a load or store that reaches a private or local object, or a local
//   buffer passed in, through a pointer cast is rewritten into accesses of
//   the object's own scalars, found from the byte offset (constant or not)
//   by walking the object's type; parts of a scalar are shifted out of it,
//   or merged into it with a read-modify-write.
//
//===----------------------------------------------------------------------===//

#include "APIInterface.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKPasses.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GetElementPtrTypeIterator.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"
#include "llvm/Transforms/Utils/Local.h"
#include "llvm/Support/raw_ostream.h"

#include <map>
#include <numeric>

using namespace llvm;

namespace {

[[noreturn]] void Unsupported(const Twine &sWhat, const Value *psValue) {
  std::string sText;
  raw_string_ostream sOut(sText);
  if (psValue)
    psValue->print(sOut);
  report_fatal_error(sWhat + ":" + sOut.str(), false);
}

//===----------------------------------------------------------------------===//
// 64-bit integers as pairs of 32-bit halves.
//===----------------------------------------------------------------------===//

// Integers of 33 to 64 bits: a low word and the rest, zero-extended, in a
// high word.
bool IsI64(Type *psTy) {
  if (!psTy->isIntegerTy())
    return false;
  unsigned uBits = psTy->getIntegerBitWidth();
  return uBits > 32 && uBits <= 64;
}

unsigned BitsOf(Value *psValue) { return psValue->getType()->getIntegerBitWidth(); }

class WideSplitter {
public:
  explicit WideSplitter(Function &F) : F(F), I32(Type::getInt32Ty(F.getContext())) {}
  bool Run();

private:
  using Pair = std::pair<Value *, Value *>;
  Pair Get(Value *psValue);
  // True when I was rewritten; the pair of an i64 result goes to the map.
  void Rewrite(Instruction &I);

  Function &F;
  Type *I32;
  DenseMap<Value *, Pair> sMap;
};

WideSplitter::Pair WideSplitter::Get(Value *psValue) {
  auto It = sMap.find(psValue);
  if (It != sMap.end())
    return It->second;
  if (isa<UndefValue>(psValue))
    return {UndefValue::get(I32), UndefValue::get(I32)};
  if (auto *psConst = dyn_cast<ConstantInt>(psValue)) {
    const APInt &V = psConst->getValue();
    return {ConstantInt::get(I32, V.trunc(32)),
            ConstantInt::get(I32, V.lshr(32).trunc(32))};
  }
  Unsupported("a 64-bit integer the GPU cannot split", psValue);
}

void WideSplitter::Rewrite(Instruction &I) {
  IRBuilder<> B(&I);
  // The high word of a narrower value keeps only its own bits.
  auto Norm = [&](Value *psHi, unsigned uBits) -> Value * {
    if (uBits >= 64)
      return psHi;
    return B.CreateAnd(psHi, ConstantInt::get(I32, APInt::getLowBitsSet(32, uBits - 32)));
  };
  auto SignedHi = [&](Value *psHi, unsigned uBits) -> Value * {
    if (uBits >= 64)
      return psHi;
    return B.CreateAShr(B.CreateShl(psHi, 64 - uBits), 64 - uBits);
  };
  auto Set = [&](Value *psLo, Value *psHi) {
    sMap[&I] = {psLo, IsI64(I.getType()) ? Norm(psHi, I.getType()->getIntegerBitWidth()) : psHi};
  };

  if (auto *psLoad = dyn_cast<LoadInst>(&I)) {
    unsigned uAS = psLoad->getPointerAddressSpace();
    Value *psPtr = B.CreateBitCast(psLoad->getPointerOperand(),
                                   PointerType::get(I32, uAS), "split.ptr");
    Align sAlign = std::min(psLoad->getAlign(), Align(4));
    Value *psLo = B.CreateAlignedLoad(I32, psPtr, sAlign, psLoad->isVolatile(), "split.lo");
    unsigned uBits = I.getType()->getIntegerBitWidth();
    if (uBits == 64) {
      Value *psHiPtr = B.CreateConstGEP1_32(I32, psPtr, 1, "split.ptr");
      Value *psHi = B.CreateAlignedLoad(I32, psHiPtr, sAlign, psLoad->isVolatile(), "split.hi");
      return Set(psLo, psHi);
    }
    // Only the value's own bytes: the rest of its eight may be another object.
    Type *psHiTy = B.getIntNTy(uBits - 32);
    Value *psHiPtr = B.CreateBitCast(
        B.CreateConstGEP1_32(B.getInt8Ty(), B.CreateBitCast(psPtr, B.getInt8PtrTy(uAS)), 4),
        PointerType::get(psHiTy, uAS), "split.ptr");
    Value *psHi = B.CreateAlignedLoad(psHiTy, psHiPtr, sAlign, psLoad->isVolatile(), "split.hi");
    return Set(psLo, B.CreateZExt(psHi, I32));
  }
  if (auto *psStore = dyn_cast<StoreInst>(&I)) {
    Pair sV = Get(psStore->getValueOperand());
    unsigned uAS = psStore->getPointerAddressSpace();
    Value *psPtr = B.CreateBitCast(psStore->getPointerOperand(),
                                   PointerType::get(I32, uAS), "split.ptr");
    Align sAlign = std::min(psStore->getAlign(), Align(4));
    B.CreateAlignedStore(sV.first, psPtr, sAlign, psStore->isVolatile());
    unsigned uBits = BitsOf(psStore->getValueOperand());
    if (uBits == 64) {
      Value *psHiPtr = B.CreateConstGEP1_32(I32, psPtr, 1, "split.ptr");
      B.CreateAlignedStore(sV.second, psHiPtr, sAlign, psStore->isVolatile());
      return;
    }
    Type *psHiTy = B.getIntNTy(uBits - 32);
    Value *psHiPtr = B.CreateBitCast(
        B.CreateConstGEP1_32(B.getInt8Ty(), B.CreateBitCast(psPtr, B.getInt8PtrTy(uAS)), 4),
        PointerType::get(psHiTy, uAS), "split.ptr");
    B.CreateAlignedStore(B.CreateTrunc(sV.second, psHiTy), psHiPtr, sAlign, psStore->isVolatile());
    return;
  }
  if (auto *psCast = dyn_cast<CastInst>(&I)) {
    Value *psSrc = psCast->getOperand(0);
    switch (psCast->getOpcode()) {
    case Instruction::ZExt:
      if (IsI64(psSrc->getType()))
        return Set(Get(psSrc).first, Get(psSrc).second);
      if (IsI64(I.getType()))
        return Set(B.CreateZExtOrTrunc(psSrc, I32), ConstantInt::get(I32, 0));
      break;
    case Instruction::SExt:
      if (IsI64(psSrc->getType()))
        return Set(Get(psSrc).first, SignedHi(Get(psSrc).second, BitsOf(psSrc)));
      if (IsI64(I.getType())) {
        Value *psLo = B.CreateSExtOrTrunc(psSrc, I32);
        return Set(psLo, B.CreateAShr(psLo, 31));
      }
      break;
    case Instruction::Trunc:
      if (IsI64(psSrc->getType()) && IsI64(I.getType()))
        return Set(Get(psSrc).first, Get(psSrc).second);
      if (IsI64(psSrc->getType())) {
        Value *psNew = B.CreateTrunc(Get(psSrc).first, I.getType());
        I.replaceAllUsesWith(psNew);
        return;
      }
      break;
    case Instruction::BitCast: {
      auto *psVecTy = dyn_cast<FixedVectorType>(IsI64(I.getType()) ? psSrc->getType() : I.getType());
      if (!psVecTy || !(I.getType()->isIntegerTy(64) || psSrc->getType()->isIntegerTy(64)))
        break;
      auto *psV2 = FixedVectorType::get(I32, 2);
      if (IsI64(I.getType())) {
        Value *psVec = B.CreateBitCast(psSrc, psV2);
        return Set(B.CreateExtractElement(psVec, uint64_t(0)),
                   B.CreateExtractElement(psVec, uint64_t(1)));
      }
      Pair sV = Get(psSrc);
      Value *psVec = B.CreateInsertElement(UndefValue::get(psV2), sV.first, uint64_t(0));
      psVec = B.CreateInsertElement(psVec, sV.second, uint64_t(1));
      I.replaceAllUsesWith(B.CreateBitCast(psVec, I.getType()));
      return;
    }
    default:
      break;
    }
    Unsupported("a 64-bit integer conversion the GPU does not have", &I);
  }
  if (auto *psBin = dyn_cast<BinaryOperator>(&I)) {
    Pair sA = Get(psBin->getOperand(0));
    auto eOp = psBin->getOpcode();
    if (eOp == Instruction::And || eOp == Instruction::Or || eOp == Instruction::Xor) {
      Pair sB = Get(psBin->getOperand(1));
      return Set(B.CreateBinOp(eOp, sA.first, sB.first),
                 B.CreateBinOp(eOp, sA.second, sB.second));
    }
    auto *psAmount = dyn_cast<ConstantInt>(psBin->getOperand(1));
    unsigned uBits = I.getType()->getIntegerBitWidth();
    if (eOp == Instruction::AShr)
      sA.second = SignedHi(sA.second, uBits);
    if (psAmount && psAmount->getZExtValue() < uBits &&
        (eOp == Instruction::Shl || eOp == Instruction::LShr || eOp == Instruction::AShr)) {
      unsigned c = psAmount->getZExtValue();
      if (c == 0)
        return Set(sA.first, sA.second);
      if (eOp == Instruction::Shl) {
        if (c >= 32)
          return Set(ConstantInt::get(I32, 0), B.CreateShl(sA.first, c - 32));
        return Set(B.CreateShl(sA.first, c),
                   B.CreateOr(B.CreateShl(sA.second, c), B.CreateLShr(sA.first, 32 - c)));
      }
      Value *psFill = eOp == Instruction::AShr ? B.CreateAShr(sA.second, 31)
                                               : ConstantInt::get(I32, 0);
      if (c >= 32)
        return Set(eOp == Instruction::AShr ? B.CreateAShr(sA.second, c - 32)
                                            : B.CreateLShr(sA.second, c - 32),
                   psFill);
      return Set(B.CreateOr(B.CreateLShr(sA.first, c), B.CreateShl(sA.second, 32 - c)),
                 eOp == Instruction::AShr ? B.CreateAShr(sA.second, c)
                                          : B.CreateLShr(sA.second, c));
    }
    if (eOp == Instruction::Add || eOp == Instruction::Sub) {
      Pair sB = Get(psBin->getOperand(1));
      if (eOp == Instruction::Add) {
        Value *psLo = B.CreateAdd(sA.first, sB.first);
        Value *psCarry = B.CreateZExt(B.CreateICmpULT(psLo, sA.first), I32);
        return Set(psLo, B.CreateAdd(B.CreateAdd(sA.second, sB.second), psCarry));
      }
      Value *psBorrow = B.CreateZExt(B.CreateICmpULT(sA.first, sB.first), I32);
      return Set(B.CreateSub(sA.first, sB.first),
                 B.CreateSub(B.CreateSub(sA.second, sB.second), psBorrow));
    }
    Unsupported("a 64-bit integer operation the GPU does not have", &I);
  }
  if (auto *psCmp = dyn_cast<ICmpInst>(&I)) {
    if (psCmp->isEquality()) {
      Pair sA = Get(psCmp->getOperand(0)), sB = Get(psCmp->getOperand(1));
      Value *psLo = B.CreateICmpEQ(sA.first, sB.first);
      Value *psHi = B.CreateICmpEQ(sA.second, sB.second);
      Value *psEq = B.CreateAnd(psLo, psHi);
      I.replaceAllUsesWith(psCmp->getPredicate() == ICmpInst::ICMP_EQ ? psEq : B.CreateNot(psEq));
      return;
    }
    Unsupported("a 64-bit integer comparison the GPU does not have", &I);
  }
  if (auto *psSel = dyn_cast<SelectInst>(&I)) {
    Pair sA = Get(psSel->getTrueValue()), sB = Get(psSel->getFalseValue());
    return Set(B.CreateSelect(psSel->getCondition(), sA.first, sB.first),
               B.CreateSelect(psSel->getCondition(), sA.second, sB.second));
  }
  if (isa<FreezeInst>(&I))
    return Set(Get(I.getOperand(0)).first, Get(I.getOperand(0)).second);
  Unsupported("a 64-bit integer operation the GPU does not have", &I);
}

bool WideSplitter::Run() {
  if (F.isDeclaration())
    return false;
  // SROA keeps an object it sees accessed whole as one integer of its size
  // (i64, or i24 and i48 for structures of three bytes or shorts): it
  // becomes an array of the widest registers that divide it, reached through
  // a cast like any reinterpreted object.
  bool bRetyped = false;
  SmallVector<AllocaInst *, 4> apsAllocas;
  for (Instruction &I : F.getEntryBlock())
    if (auto *psAlloca = dyn_cast<AllocaInst>(&I)) {
      Type *psTy = psAlloca->getAllocatedType();
      if (auto *psAT = dyn_cast<ArrayType>(psTy))
        psTy = psAT->getElementType();
      if (psTy->isIntegerTy() && psTy->getIntegerBitWidth() > 8 &&
          psTy->getIntegerBitWidth() <= 64 && !psTy->isIntegerTy(16) && !psTy->isIntegerTy(32))
        apsAllocas.push_back(psAlloca);
    }
  const DataLayout &DL = F.getParent()->getDataLayout();
  for (AllocaInst *psOld : apsAllocas) {
    Type *psTy = psOld->getAllocatedType();
    uint64_t uCount = isa<ArrayType>(psTy) ? psTy->getArrayNumElements() : 1;
    uint64_t uSize = DL.getTypeAllocSize(isa<ArrayType>(psTy) ? psTy->getArrayElementType() : psTy);
    unsigned uPart = uSize % 4 == 0 ? 4 : uSize % 2 == 0 ? 2 : 1;
    auto *psNew = new AllocaInst(ArrayType::get(IntegerType::get(F.getContext(), 8 * uPart),
                                                uCount * (uSize / uPart)),
                                 psOld->getAddressSpace(),
                                 nullptr, psOld->getAlign(), psOld->getName() + ".words",
                                 psOld);
    auto *psCast = new BitCastInst(psNew, psOld->getType(), psOld->getName(), psOld);
    psOld->replaceAllUsesWith(psCast);
    psOld->eraseFromParent();
    bRetyped = true;
  }
  SmallVector<Instruction *, 16> apsWide;
  ReversePostOrderTraversal<Function *> sRPO(&F);
  for (BasicBlock *psBB : sRPO)
    for (Instruction &I : *psBB) {
      bool bWide = IsI64(I.getType());
      for (Value *psOp : I.operands())
        bWide |= IsI64(psOp->getType());
      // Constant GEP indices and the like are i64 without being values.
      if (isa<GetElementPtrInst>(&I) || isa<ExtractElementInst>(&I) ||
          isa<InsertElementInst>(&I))
        bWide = IsI64(I.getType());
      if (isa<CallBase>(&I))
        bWide = false;
      if (bWide)
        apsWide.push_back(&I);
    }
  if (apsWide.empty())
    return bRetyped;

  SmallVector<std::pair<PHINode *, std::pair<PHINode *, PHINode *>>, 4> apsPhis;
  for (Instruction *psInst : apsWide)
    if (auto *psPhi = dyn_cast<PHINode>(psInst)) {
      unsigned n = psPhi->getNumIncomingValues();
      PHINode *psLo = PHINode::Create(I32, n, psPhi->getName() + ".lo", psPhi);
      PHINode *psHi = PHINode::Create(I32, n, psPhi->getName() + ".hi", psPhi);
      sMap[psPhi] = {psLo, psHi};
      apsPhis.push_back({psPhi, {psLo, psHi}});
    }
  for (Instruction *psInst : apsWide)
    if (!isa<PHINode>(psInst))
      Rewrite(*psInst);
  for (auto &sEntry : apsPhis)
    for (unsigned i = 0, n = sEntry.first->getNumIncomingValues(); i < n; ++i) {
      Pair sV = Get(sEntry.first->getIncomingValue(i));
      sEntry.second.first->addIncoming(sV.first, sEntry.first->getIncomingBlock(i));
      sEntry.second.second->addIncoming(sV.second, sEntry.first->getIncomingBlock(i));
    }
  // The optimiser widens element and vector-lane indices to 64 bits
  // (`zext i1 %c to i64` picking a lane): an index is in range, so its low
  // word is the index. Any other use of a split value would be left undefined.
  SmallPtrSet<Instruction *, 16> sWide(apsWide.begin(), apsWide.end());
  for (Instruction *psInst : apsWide) {
    auto It = sMap.find(psInst);
    if (It == sMap.end())
      continue;
    for (Use &U : make_early_inc_range(psInst->uses())) {
      auto *psUser = cast<Instruction>(U.getUser());
      if (sWide.count(psUser))
        continue;
      bool bIndex = (isa<GetElementPtrInst>(psUser) && U.getOperandNo() > 0) ||
                    (isa<ExtractElementInst>(psUser) && U.getOperandNo() == 1) ||
                    (isa<InsertElementInst>(psUser) && U.getOperandNo() == 2);
      if (!bIndex)
        Unsupported("a 64-bit integer used where the GPU cannot take its halves", psUser);
      U.set(It->second.first);
    }
  }
  for (Instruction *psInst : apsWide)
    psInst->dropAllReferences();
  for (Instruction *psInst : apsWide) {
    if (!psInst->use_empty())
      psInst->replaceAllUsesWith(UndefValue::get(psInst->getType()));
    psInst->eraseFromParent();
  }
  return true;
}

//===----------------------------------------------------------------------===//
// Accesses through a pointer picked by a select.
//===----------------------------------------------------------------------===//

// The object a pointer is derived from through casts and steps, and whether
// a cast is on the way; null when it is not one object.
static Value *BaseObject(Value *psPtr, bool &bCast) {
  for (;;) {
    if (isa<AllocaInst>(psPtr))
      return psPtr;
    if (auto *psGV = dyn_cast<GlobalVariable>(psPtr))
      return psGV->getAddressSpace() == CL_ADDRSPACE_LOCAL ? psPtr : nullptr;
    if (auto *psArg = dyn_cast<Argument>(psPtr))
      return psArg->getType()->getPointerAddressSpace() == CL_ADDRSPACE_LOCAL ? psPtr : nullptr;
    if (auto *psCast = dyn_cast<BitCastInst>(psPtr)) {
      bCast = true;
      psPtr = psCast->getOperand(0);
    } else if (auto *psGEP = dyn_cast<GetElementPtrInst>(psPtr)) {
      psPtr = psGEP->getPointerOperand();
    } else {
      return nullptr;
    }
  }
}

// The objects a pointer may point into, through joins, casts and steps;
// false when some way leads to no object.
static bool JoinedObjects(Value *psPtr, SmallPtrSetImpl<Value *> &sObjects,
                          SmallPtrSetImpl<Value *> &sSeen) {
  if (!sSeen.insert(psPtr).second)
    return true;
  bool bDummy = false;
  if (isa<AllocaInst>(psPtr) || isa<GlobalVariable>(psPtr) || isa<Argument>(psPtr)) {
    if (!BaseObject(psPtr, bDummy))
      return false;
    sObjects.insert(psPtr);
    return true;
  }
  if (isa<BitCastInst>(psPtr) || isa<GetElementPtrInst>(psPtr))
    return JoinedObjects(cast<Instruction>(psPtr)->getOperand(0), sObjects, sSeen);
  if (auto *psSel = dyn_cast<SelectInst>(psPtr))
    return JoinedObjects(psSel->getTrueValue(), sObjects, sSeen) &&
           JoinedObjects(psSel->getFalseValue(), sObjects, sSeen);
  if (auto *psPhi = dyn_cast<PHINode>(psPtr)) {
    for (Value *psIn : psPhi->incoming_values())
      if (!JoinedObjects(psIn, sObjects, sSeen))
        return false;
    return true;
  }
  return false;
}

// Whether a join of pointers may point into more than one object, or into
// a buffer passed in (one object of its own is traced through the join by
// the access legaliser).
static bool JoinsObjects(Value *psJoin) {
  SmallPtrSet<Value *, 4> sObjects;
  SmallPtrSet<Value *, 16> sSeen;
  return !JoinedObjects(psJoin, sObjects, sSeen) || sObjects.size() > 1 ||
         (sObjects.size() == 1 && isa<Argument>(*sObjects.begin()));
}

// What a private or local load or store's pointer is made from below its
// casts and steps, and whether a cast is among them; null for other
// instructions.
static Value *AccessRoot(Instruction &I, bool &bCast) {
  if (!isa<LoadInst>(&I) && !isa<StoreInst>(&I))
    return nullptr;
  Value *psV = getLoadStorePointerOperand(&I);
  unsigned uAS = psV->getType()->getPointerAddressSpace();
  if (uAS != CL_ADDRSPACE_PRIVATE && uAS != CL_ADDRSPACE_LOCAL)
    return nullptr;
  while (isa<BitCastInst>(psV) || isa<GetElementPtrInst>(psV)) {
    bCast |= isa<BitCastInst>(psV);
    psV = cast<Instruction>(psV)->getOperand(0);
  }
  return psV;
}

// The casts and steps from the join a pointer is made from out to the
// pointer, in that order; returns the join.
template <typename JoinT>
static Value *ChainFromJoin(Value *psV, SmallVectorImpl<Instruction *> &apsChain) {
  while (!isa<JoinT>(psV)) {
    apsChain.insert(apsChain.begin(), cast<Instruction>(psV));
    psV = cast<Instruction>(psV)->getOperand(0);
  }
  return psV;
}

// A load or store through a select of pointers into objects, one of them
// reached through a cast, has no object of its own to be rewritten in: it
// is done on each side of a branch instead, where each pointer is its
// object's. Both sides' pointers exist where the select is, so nothing is
// read or written that the kernel did not.
static bool SplitSelectAccesses(Function &F) {
  bool bChanged = false;
  for (unsigned uRound = 0; uRound < 8; ++uRound) {
    SmallVector<Instruction *, 8> apsWork;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        bool bCast = false;
        Value *psV = AccessRoot(I, bCast);
        if (!psV)
          continue;
        auto *psSel = dyn_cast<SelectInst>(psV);
        if (!psSel || !psSel->getType()->isPointerTy() || psSel->getCondition()->getType()->isVectorTy())
          continue;
        bool bCastT = false, bCastF = false;
        if (!BaseObject(psSel->getTrueValue(), bCastT) || !BaseObject(psSel->getFalseValue(), bCastF) ||
            !JoinsObjects(psSel))
          continue;
        if (bCast || bCastT || bCastF)
          apsWork.push_back(&I);
      }
    if (apsWork.empty())
      break;
    for (Instruction *psAccess : apsWork) {
      Value *psPtr = getLoadStorePointerOperand(psAccess);
      SmallVector<Instruction *, 4> apsChain; // from the select outwards
      Value *psV = ChainFromJoin<SelectInst>(psPtr, apsChain);
      auto *psSel = cast<SelectInst>(psV);
      Instruction *psThen = nullptr, *psElse = nullptr;
      SplitBlockAndInsertIfThenElse(psSel->getCondition(), psAccess, &psThen, &psElse);
      Instruction *apsNew[2];
      Instruction *apsAt[2] = {psThen, psElse};
      Value *apsArm[2] = {psSel->getTrueValue(), psSel->getFalseValue()};
      for (unsigned s = 0; s < 2; ++s) {
        Value *psCur = apsArm[s];
        for (Instruction *psStep : apsChain) {
          Instruction *psCopy = psStep->clone();
          psCopy->setOperand(0, psCur);
          psCopy->insertBefore(apsAt[s]);
          psCur = psCopy;
        }
        Instruction *psCopy = psAccess->clone();
        psCopy->setOperand(isa<LoadInst>(psAccess) ? 0 : 1, psCur);
        psCopy->insertBefore(apsAt[s]);
        apsNew[s] = psCopy;
      }
      if (isa<LoadInst>(psAccess)) {
        PHINode *psPhi = PHINode::Create(psAccess->getType(), 2, psAccess->getName(),
                                         &psAccess->getParent()->front());
        psPhi->addIncoming(apsNew[0], psThen->getParent());
        psPhi->addIncoming(apsNew[1], psElse->getParent());
        psAccess->replaceAllUsesWith(psPhi);
      }
      psAccess->eraseFromParent();
      RecursivelyDeleteTriviallyDeadInstructions(psPtr);
      bChanged = true;
    }
  }
  return bChanged;
}

// The object and the steps from it to a pointer (outermost last); false when
// the pointer is not derived from one object through casts and steps.
static bool PathFromObject(Value *psPtr, SmallVectorImpl<Instruction *> &apsPath, bool &bCast) {
  SmallVector<Instruction *, 4> apsRev;
  Value *psV = psPtr;
  for (;;) {
    bool bDummy = false;
    if (isa<AllocaInst>(psV) || isa<GlobalVariable>(psV) || isa<Argument>(psV)) {
      if (!BaseObject(psV, bDummy))
        return false;
      break;
    }
    if (auto *psCast = dyn_cast<BitCastInst>(psV)) {
      bCast = true;
      apsRev.push_back(psCast);
      psV = psCast->getOperand(0);
    } else if (auto *psGEP = dyn_cast<GetElementPtrInst>(psV)) {
      apsRev.push_back(psGEP);
      psV = psGEP->getPointerOperand();
    } else {
      return false;
    }
  }
  apsPath.assign(apsRev.rbegin(), apsRev.rend());
  return true;
}

// The same for a phi of pointers on several paths into objects, one through
// a cast: the pointers do not exist where the access is, so the steps to
// each are rebuilt there from phis of their run-time operands, in a branch
// taken for the path the phi came in by.
static bool SplitPhiAccesses(Function &F) {
  bool bChanged = false;
  LLVMContext &sCtx = F.getContext();
  Type *psI32 = Type::getInt32Ty(sCtx);
  for (unsigned uRound = 0; uRound < 8; ++uRound) {
    SmallVector<Instruction *, 8> apsWork;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        bool bCast = false;
        Value *psV = AccessRoot(I, bCast);
        if (!psV)
          continue;
        auto *psPhi = dyn_cast<PHINode>(psV);
        if (!psPhi || !psPhi->getType()->isPointerTy())
          continue;
        bool bOk = true;
        for (Value *psIn : psPhi->incoming_values()) {
          SmallVector<Instruction *, 4> apsPath;
          bOk &= PathFromObject(psIn, apsPath, bCast);
        }
        if (bOk && bCast && JoinsObjects(psPhi))
          apsWork.push_back(&I);
      }
    if (apsWork.empty())
      break;
    for (Instruction *psAccess : apsWork) {
      Value *psPtr = getLoadStorePointerOperand(psAccess);
      SmallVector<Instruction *, 4> apsChain; // from the phi outwards
      Value *psV = ChainFromJoin<PHINode>(psPtr, apsChain);
      auto *psPhi = cast<PHINode>(psV);
      SmallVector<Value *, 4> apsIn;
      for (Value *psIn : psPhi->incoming_values())
        if (!is_contained(apsIn, psIn))
          apsIn.push_back(psIn);
      unsigned uN = apsIn.size();
      // Which of them came in.
      PHINode *psWhich = PHINode::Create(psI32, psPhi->getNumIncomingValues(), "path", psPhi);
      for (unsigned i = 0, n = psPhi->getNumIncomingValues(); i < n; ++i)
        psWhich->addIncoming(
            ConstantInt::get(psI32, find(apsIn, psPhi->getIncomingValue(i)) - apsIn.begin()),
            psPhi->getIncomingBlock(i));
      BasicBlock *psHead = psAccess->getParent();
      BasicBlock *psTail = psHead->splitBasicBlock(psAccess, psHead->getName() + ".paths");
      psHead->getTerminator()->eraseFromParent();
      SmallVector<BasicBlock *, 4> apsCase;
      for (unsigned s = 0; s < uN; ++s)
        apsCase.push_back(BasicBlock::Create(sCtx, psHead->getName() + ".path", &F, psTail));
      SwitchInst *psSwitch = SwitchInst::Create(psWhich, apsCase.back(), uN - 1, psHead);
      for (unsigned s = 0; s + 1 < uN; ++s)
        psSwitch->addCase(cast<ConstantInt>(ConstantInt::get(psI32, s)), apsCase[s]);
      SmallVector<Instruction *, 4> apsNew;
      for (unsigned s = 0; s < uN; ++s) {
        Instruction *psAt = BranchInst::Create(psTail, apsCase[s]);
        SmallVector<Instruction *, 4> apsPath;
        bool bDummy = false;
        PathFromObject(apsIn[s], apsPath, bDummy);
        Value *psCur = nullptr;
        for (Instruction *psStep : apsPath) {
          Instruction *psCopy = psStep->clone();
          for (unsigned o = 1; o < psCopy->getNumOperands(); ++o) {
            Value *psOp = psCopy->getOperand(o);
            if (isa<Constant>(psOp))
              continue;
            PHINode *psOpPhi = PHINode::Create(psOp->getType(), psPhi->getNumIncomingValues(),
                                               psOp->getName() + ".path", psPhi);
            for (unsigned i = 0, n = psPhi->getNumIncomingValues(); i < n; ++i)
              psOpPhi->addIncoming(psPhi->getIncomingValue(i) == apsIn[s]
                                       ? psOp
                                       : Constant::getNullValue(psOp->getType()),
                                   psPhi->getIncomingBlock(i));
            psCopy->setOperand(o, psOpPhi);
          }
          if (psCur)
            psCopy->setOperand(0, psCur);
          psCopy->insertBefore(psAt);
          psCur = psCopy;
        }
        if (!psCur)
          psCur = apsIn[s];
        for (Instruction *psStep : apsChain) {
          Instruction *psCopy = psStep->clone();
          psCopy->setOperand(0, psCur);
          psCopy->insertBefore(psAt);
          psCur = psCopy;
        }
        Instruction *psCopy = psAccess->clone();
        psCopy->setOperand(isa<LoadInst>(psAccess) ? 0 : 1, psCur);
        psCopy->insertBefore(psAt);
        apsNew.push_back(psCopy);
      }
      if (isa<LoadInst>(psAccess)) {
        PHINode *psResult = PHINode::Create(psAccess->getType(), uN, psAccess->getName(),
                                            &psTail->front());
        for (unsigned s = 0; s < uN; ++s)
          psResult->addIncoming(apsNew[s], apsCase[s]);
        psAccess->replaceAllUsesWith(psResult);
      }
      psAccess->eraseFromParent();
      RecursivelyDeleteTriviallyDeadInstructions(psPtr);
      RecursivelyDeleteTriviallyDeadInstructions(psWhich);
      bChanged = true;
    }
  }
  return bChanged;
}

//===----------------------------------------------------------------------===//
// Objects seen through one cast wherever their address leaves a path.
//===----------------------------------------------------------------------===//

// A pointer into a private object that goes through a phi or a select
// cannot be traced back to it, so it must address the object in its own
// elements. The optimiser makes such pointers of objects it has retyped
// (`ushort a[2]` with a constant initialiser becomes an i32 reached through
// a cast to [2 x i16]). When every such pointer sees the object through one
// cast, the object takes the cast's type; its other accesses then go
// through a cast and are rewritten below like any other.
class ObjectRetyper {
public:
  explicit ObjectRetyper(Function &F) : F(F), DL(F.getParent()->getDataLayout()) {}
  bool Run();

private:
  // The cast a pointer that leaves is derived through last, and its byte
  // offset in the object; a null cast: the object's own type.
  struct View {
    BitCastInst *psCast;
    int64_t iOffset;
    bool bConst; // whether iOffset is known
  };
  bool Retype(AllocaInst *psObj);

  Function &F;
  const DataLayout &DL;
};

// The size of the first scalar of a type: a union's is its largest member's.
static unsigned ScalarBitsOf(Type *psTy) {
  for (;;) {
    if (auto *psST = dyn_cast<StructType>(psTy)) {
      if (psST->getNumElements() == 0)
        return 0;
      psTy = psST->getElementType(0);
    } else if (auto *psAT = dyn_cast<ArrayType>(psTy)) {
      psTy = psAT->getElementType();
    } else if (auto *psVT = dyn_cast<VectorType>(psTy)) {
      psTy = psVT->getElementType();
    } else {
      return psTy->isSized() ? unsigned(psTy->getPrimitiveSizeInBits().getFixedSize()) : 0;
    }
  }
}

// The optimiser stores `(short *)p` as `p` into the slot cast to its type,
// and loads a pointer it will cast through the slot cast to the cast's type:
// both are put back in the slot's own pointer type, so that the object
// shows the view it is read back with, and the slot is read as written.
static bool PointersInSlotTypes(Function &F) {
  SmallVector<Instruction *, 8> apsWork;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      if ((isa<StoreInst>(&I) && cast<StoreInst>(&I)->getValueOperand()->getType()->isPointerTy()) ||
          (isa<LoadInst>(&I) && I.getType()->isPointerTy()))
        if (isa<BitCastInst>(getLoadStorePointerOperand(&I)))
          apsWork.push_back(&I);
  bool bChanged = false;
  for (Instruction *psAccess : apsWork) {
    Value *psSlot = getLoadStorePointerOperand(psAccess);
    while (auto *psCast = dyn_cast<BitCastInst>(psSlot))
      psSlot = psCast->getOperand(0);
    // What lies at the slot's first byte: its first member, element by element.
    Type *psSlotTy = psSlot->getType()->getPointerElementType();
    SmallVector<Value *, 4> apsZeros{ConstantInt::get(Type::getInt32Ty(F.getContext()), 0)};
    for (;;) {
      if (auto *psST = dyn_cast<StructType>(psSlotTy)) {
        if (psST->getNumElements() == 0)
          break;
        psSlotTy = psST->getElementType(0);
      } else if (auto *psAT = dyn_cast<ArrayType>(psSlotTy)) {
        psSlotTy = psAT->getElementType();
      } else {
        break;
      }
      apsZeros.push_back(apsZeros.front());
    }
    auto *psStore = dyn_cast<StoreInst>(psAccess);
    Type *psValTy = psStore ? psStore->getValueOperand()->getType() : psAccess->getType();
    if (!psSlotTy->isPointerTy() || psSlotTy == psValTy ||
        psSlotTy->getPointerAddressSpace() != psValTy->getPointerAddressSpace())
      continue;
    Value *psAt = psSlot;
    if (apsZeros.size() > 1)
      psAt = GetElementPtrInst::CreateInBounds(psSlot->getType()->getPointerElementType(), psSlot,
                                               apsZeros, "slot", psAccess);
    if (psStore) {
      psStore->setOperand(0, new BitCastInst(psStore->getValueOperand(), psSlotTy, "", psStore));
      psStore->setOperand(1, psAt);
    } else {
      auto *psLoad = cast<LoadInst>(psAccess);
      auto *psNew = new LoadInst(psSlotTy, psAt, psLoad->getName(), psLoad->isVolatile(),
                                 psLoad->getAlign(), psLoad);
      Utility::CopyMetaData(psLoad, psNew);
      psLoad->replaceAllUsesWith(new BitCastInst(psNew, psValTy, "", psLoad));
      psLoad->eraseFromParent();
    }
    bChanged = true;
  }
  return bChanged;
}

bool ObjectRetyper::Run() {
  SmallVector<AllocaInst *, 8> apsAllocas;
  for (Instruction &I : F.getEntryBlock())
    if (auto *psAlloca = dyn_cast<AllocaInst>(&I))
      apsAllocas.push_back(psAlloca);
  bool bChanged = false;
  for (AllocaInst *psAlloca : apsAllocas)
    bChanged |= Retype(psAlloca);
  return bChanged;
}

bool ObjectRetyper::Retype(AllocaInst *psObj) {
  Type *psObjTy = psObj->getAllocatedType();
  if (!psObjTy->isSized() || psObj->isArrayAllocation())
    return false;
  uint64_t uObjSize = DL.getTypeAllocSize(psObjTy);
  struct Item {
    Value *psPtr;
    BitCastInst *psCast;
    int64_t iOffset; // of psPtr in the object
    bool bConst;     // whether iOffset is known
    int64_t iCastOffset;
    bool bCastConst;
  };
  SmallVector<Item, 16> asWork{{psObj, nullptr, 0, true, 0, true}};
  SmallVector<View, 4> asLeaving;
  SmallPtrSet<Value *, 16> sSeen;
  bool bOther = false; // the address also goes where it cannot be followed
  while (!asWork.empty()) {
    Item sItem = asWork.pop_back_val();
    if (!sSeen.insert(sItem.psPtr).second)
      continue;
    for (User *psUser : sItem.psPtr->users()) {
      if (isa<LoadInst>(psUser))
        continue;
      if (auto *psStore = dyn_cast<StoreInst>(psUser)) {
        // A pointer stored into memory is read back as the slot's type.
        if (psStore->getValueOperand() == sItem.psPtr)
          asLeaving.push_back({sItem.psCast, sItem.iCastOffset, sItem.bCastConst});
        continue;
      }
      if (auto *psCast = dyn_cast<BitCastInst>(psUser)) {
        if (psCast->getType()->isPointerTy())
          asWork.push_back({psCast, psCast, sItem.iOffset, sItem.bConst, sItem.iOffset, sItem.bConst});
        else
          bOther = true;
        continue;
      }
      auto *psGEP = dyn_cast<GetElementPtrInst>(psUser);
      if (psGEP && psGEP->getPointerOperand() == sItem.psPtr) {
        APInt sOff(DL.getIndexTypeSizeInBits(psGEP->getType()), 0);
        bool bConst = sItem.bConst && psGEP->accumulateConstantOffset(DL, sOff);
        asWork.push_back({psGEP, sItem.psCast, bConst ? sItem.iOffset + sOff.getSExtValue() : 0,
                          bConst, sItem.iCastOffset, sItem.bCastConst});
        continue;
      }
      if (isa<PHINode>(psUser) || isa<SelectInst>(psUser)) {
        // A join into this object alone is traced through by the legaliser.
        if (JoinsObjects(psUser))
          asLeaving.push_back({sItem.psCast, sItem.iCastOffset, sItem.bCastConst});
        continue;
      }
      // Calls, comparisons and the like.
      bOther = true;
    }
  }
  // What cannot take one type: refused where a pointer that leaves sees
  // scalars of another size than the object's, which it could not address.
  auto Refuse = [&]() {
    unsigned uBits = ScalarBitsOf(psObjTy);
    for (const View &sView : asLeaving)
      if (sView.psCast && ScalarBitsOf(sView.psCast->getType()->getPointerElementType()) != uBits)
        Unsupported("a private object seen as another type through a pointer chosen at run "
                    "time",
                    sView.psCast);
    return false;
  };
  if (asLeaving.empty())
    return false;
  BitCastInst *psFirst = asLeaving.front().psCast;
  if (!psFirst || bOther)
    return Refuse();
  // Views of an array and of its element (`&a` and `&a[1]` as short*) are
  // one view: each is compared by what it holds below its arrays.
  auto ElementOf = [](Type *psTy) {
    while (auto *psAT = dyn_cast<ArrayType>(psTy))
      psTy = psAT->getElementType();
    return psTy;
  };
  Type *psViewTy = psFirst->getType()->getPointerElementType();
  for (const View &sView : asLeaving)
    if (sView.psCast && sView.psCast->getType()->getPointerElementType() != psViewTy)
      psViewTy = ElementOf(psViewTy);
  if (!psViewTy->isSized() || psViewTy->isStructTy())
    return Refuse();
  uint64_t uViewSize = DL.getTypeAllocSize(psViewTy);
  for (const View &sView : asLeaving)
    if (!sView.psCast || !sView.bConst ||
        (sView.psCast->getType()->getPointerElementType() != psViewTy &&
         ElementOf(sView.psCast->getType()->getPointerElementType()) != psViewTy))
      return Refuse();
  // The object as the view, or as an array of it when the view is one
  // element that steps through it.
  Type *psNewTy = nullptr;
  bool bWhole = uViewSize == uObjSize;
  for (const View &sView : asLeaving)
    bWhole &= sView.iOffset == 0 && sView.psCast->getType()->getPointerElementType() == psViewTy;
  if (bWhole) {
    psNewTy = psViewTy;
  } else {
    if (psViewTy->isAggregateType() || uViewSize == 0 || uObjSize % uViewSize != 0)
      return Refuse();
    for (const View &sView : asLeaving)
      if (sView.iOffset < 0 || uint64_t(sView.iOffset) % uViewSize != 0 ||
          uint64_t(sView.iOffset) + DL.getTypeAllocSize(sView.psCast->getType()->getPointerElementType()) >
              uObjSize)
        return Refuse();
    psNewTy = ArrayType::get(psViewTy, uObjSize / uViewSize);
  }
  Align sAlign = std::max(psObj->getAlign(), DL.getABITypeAlign(psNewTy));
  auto *psNew = new AllocaInst(psNewTy, psObj->getAddressSpace(), nullptr, sAlign,
                               psObj->getName() + ".view", psObj);
  Type *psI32 = Type::getInt32Ty(F.getContext());
  SmallPtrSet<BitCastInst *, 4> sDone;
  for (const View &sView : asLeaving) {
    if (!sDone.insert(sView.psCast).second)
      continue;
    Value *psRep = psNew;
    if (!bWhole)
      psRep = GetElementPtrInst::CreateInBounds(
          psNewTy, psNew,
          {ConstantInt::get(psI32, 0), ConstantInt::get(psI32, sView.iOffset / uViewSize)},
          sView.psCast->getName(), sView.psCast);
    if (psRep->getType() != sView.psCast->getType())
      psRep = new BitCastInst(psRep, sView.psCast->getType(), sView.psCast->getName(),
                              sView.psCast);
    sView.psCast->replaceAllUsesWith(psRep);
  }
  auto *psBack = new BitCastInst(psNew, psObj->getType(), psObj->getName(), psObj);
  psObj->replaceAllUsesWith(psBack);
  psObj->eraseFromParent();
  for (BitCastInst *psCast : sDone)
    RecursivelyDeleteTriviallyDeadInstructions(psCast);
  return true;
}

//===----------------------------------------------------------------------===//
// Accesses of private and local objects in their own elements.
//===----------------------------------------------------------------------===//

// A run-time part of a byte offset: value times stride, known to lie in
// [iLo, iHi] when bBounded. An index into an array or vector stays inside
// it; so does one that steps from an element of an array to another.
struct Term {
  Value *psValue;
  uint64_t uStride;
  bool bBounded;
  int64_t iLo, iHi;
};

// A byte offset C + sum of the terms.
struct Offset {
  int64_t iConst = 0;
  SmallVector<Term, 2> asTerms;
};

// Whether the sum of the terms plus iBase stays in [0, uSize).
bool StaysIn(ArrayRef<Term> asTerms, int64_t iBase, uint64_t uSize) {
  int64_t iLo = iBase, iHi = iBase;
  for (const Term &sTerm : asTerms) {
    if (!sTerm.bBounded)
      return false;
    iLo += sTerm.iLo;
    iHi += sTerm.iHi;
  }
  return iLo >= 0 && iHi < int64_t(uSize);
}

// The scalar of an object that holds a byte: its address, its type and the
// position of the byte inside it (constant, or a value). Padding between
// and after members has no scalar: psTy is null.
struct Leaf {
  Value *psPtr;
  Type *psTy;
  int64_t iConst;
  Value *psVar; // null when the position is constant
  uint64_t uAlign; // what the position is known to be a multiple of
};

class AccessLegaliser {
public:
  explicit AccessLegaliser(Function &F)
      : F(F), DL(F.getParent()->getDataLayout()), I32(Type::getInt32Ty(F.getContext())) {}
  bool Run();

private:
  // The object behind a pointer and the byte offset into it; null when the
  // pointer is not traced to an object, or reaches it without a cast.
  // *pbBitCast, where given, is set when a pointer cast is on the way.
  Value *Trace(Value *psPtr, Offset &sOff, bool &bCast, bool *pbBitCast = nullptr);
  Value *TraceJoin(Instruction *psJoin, Offset &sOff, bool &bCast);
  void AnalyseJoin(Instruction *psJoin);
  void BuildJoin(Instruction *psJoin);
  // The offset divided by uUnit, which divides every part of it.
  Value *Materialise(IRBuilder<> &B, const Offset &sOff, uint64_t uUnit = 1);
  // A structure reached at a run-time offset that may fall in more than one
  // of its members: the path to it and the offset inside it.
  struct Crossing {
    SmallVector<Value *, 6> apsIdx;
    Type *psAt = nullptr;
    Offset sRest;
  };
  // psCross, where given, is filled in (psAt set) instead of refusing such an
  // offset; with psFrom, sOff is inside the structure psFrom reached.
  Leaf Find(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
            Crossing *psCross = nullptr, const Crossing *psFrom = nullptr);
  // Each position such an offset can take, read or written under a compare.
  bool Positions(const Crossing &sCross, unsigned uBytes, SmallVectorImpl<int64_t> &aiAt);
  // The bytes [o, o + n) as an integer of n bytes, n a power of two.
  Value *LoadBytes(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                   unsigned uBytes, bool bVolatile, const Instruction *psAt,
                   const Crossing *psFrom = nullptr);
  void StoreBytes(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                  Value *psBits, unsigned uBytes, bool bVolatile, const Instruction *psAt,
                  const Crossing *psFrom = nullptr);
  Value *LoadValue(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                   Type *psValTy, bool bVolatile, const Instruction *psAt);
  void StoreValue(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                  Value *psValue, bool bVolatile, const Instruction *psAt);

  // A pointer that joins others (a phi or a select) reaches one object when
  // all of them do; its byte offset is then the join of theirs, an integer
  // phi or select of the offsets in units of what they are all multiples of.
  struct Join {
    bool bPending = true; // still being traced: a pointer reaching it again is a cycle
    Value *psBase = nullptr; // null: not one object
    bool bCast = false;
    bool bCyclic = false;
    SmallVector<Term, 2> asCommon; // terms every incoming offset has: outside the join
    bool bSame = false; // every incoming pointer at one offset, asCommon + sSame
    Offset sSame;
    uint64_t uUnit = 1;
    bool bBounded = false;
    int64_t iLo = 0, iHi = 0;
    Value *psOff = nullptr; // the offset over uUnit, once built
  };
  std::map<Instruction *, Join> mJoins;
  // Whether tracing may build the offsets of joins: only for the accesses
  // that are rewritten.
  bool bBuild = false;

  Function &F;
  const DataLayout &DL;
  Type *I32;
};

Offset Plus(const Offset &sOff, int64_t iMore) {
  Offset s = sOff;
  s.iConst += iMore;
  return s;
}

uint64_t KnownAlign(const Offset &sOff) {
  uint64_t g = sOff.iConst < 0 ? uint64_t(-sOff.iConst) : uint64_t(sOff.iConst);
  for (auto &sTerm : sOff.asTerms)
    g = std::gcd(g, sTerm.uStride);
  if (g == 0)
    return uint64_t(1) << 30;
  return g & (~g + 1); // the power-of-two part
}

Value *AccessLegaliser::Trace(Value *psPtr, Offset &sOff, bool &bCast, bool *pbBitCast) {
  for (;;) {
    if (isa<AllocaInst>(psPtr))
      return psPtr;
    // A local buffer passed in: an array of its pointee without end.
    if (auto *psArg = dyn_cast<Argument>(psPtr))
      return psArg->getType()->getPointerAddressSpace() == CL_ADDRSPACE_LOCAL ? psPtr : nullptr;
    if (isa<PHINode>(psPtr) || isa<SelectInst>(psPtr))
      return TraceJoin(cast<Instruction>(psPtr), sOff, bCast);
    if (auto *psGV = dyn_cast<GlobalVariable>(psPtr))
      return psGV->getAddressSpace() == CL_ADDRSPACE_LOCAL ||
                     psGV->getAddressSpace() == CL_ADDRSPACE_PRIVATE
                 ? psPtr
                 : nullptr;
    if (auto *psCast = dyn_cast<BitCastInst>(psPtr)) {
      bCast = true;
      if (pbBitCast)
        *pbBitCast = true;
      psPtr = psCast->getOperand(0);
      continue;
    }
    auto *psGEP = dyn_cast<GetElementPtrInst>(psPtr);
    if (!psGEP)
      return nullptr;
    // Stepping over whole objects from a pointer into an object is only
    // meant in bytes: the pointee may be a member, not an array element.
    auto *psFirst = dyn_cast<ConstantInt>(psGEP->getOperand(1));
    if (!psFirst || !psFirst->isZero())
      bCast = true;
    Type *psAt = psGEP->getSourceElementType();
    for (unsigned i = 1, n = psGEP->getNumOperands(); i < n; ++i) {
      Value *psIdx = psGEP->getOperand(i);
      uint64_t uCount = 0; // the elements the index stays among; 0: unbounded
      if (i > 1) {
        if (auto *psST = dyn_cast<StructType>(psAt)) {
          unsigned uField = cast<ConstantInt>(psIdx)->getZExtValue();
          sOff.iConst += DL.getStructLayout(psST)->getElementOffset(uField);
          psAt = psST->getElementType(uField);
          continue;
        }
        if (auto *psAT = dyn_cast<ArrayType>(psAt)) {
          uCount = psAT->getNumElements();
          psAt = psAT->getElementType();
        } else {
          auto *psVT = cast<FixedVectorType>(psAt);
          uCount = psVT->getNumElements();
          psAt = psVT->getElementType();
        }
      }
      uint64_t uSize = DL.getTypeAllocSize(psAt);
      // A first index steps from an element of an array to another of the
      // same array: from element c of N, by -c to N-1-c.
      if (i == 1 && !uCount)
        if (auto *psFrom = dyn_cast<GetElementPtrInst>(psGEP->getPointerOperand()))
          if (psFrom->getNumIndices() >= 2)
            if (auto *psLast = dyn_cast<ConstantInt>(psFrom->getOperand(psFrom->getNumOperands() - 1))) {
              SmallVector<Value *, 4> apsOuter(psFrom->idx_begin(), psFrom->idx_end() - 1);
              Type *psOuter = GetElementPtrInst::getIndexedType(psFrom->getSourceElementType(), apsOuter);
              uint64_t uN = 0;
              if (auto *psAT = dyn_cast_or_null<ArrayType>(psOuter))
                uN = psAT->getNumElements();
              else if (auto *psVT = dyn_cast_or_null<FixedVectorType>(psOuter))
                uN = psVT->getNumElements();
              Type *psElem = uN ? GetElementPtrInst::getTypeAtIndex(psOuter, psLast) : nullptr;
              if (psElem == psAt && !psLast->isNegative() && psLast->getZExtValue() < uN) {
                int64_t c = psLast->getSExtValue();
                if (!isa<ConstantInt>(psIdx)) {
                  sOff.asTerms.push_back({psIdx, uSize, true, -c * int64_t(uSize),
                                          (int64_t(uN) - 1 - c) * int64_t(uSize)});
                  continue;
                }
              }
            }
      if (auto *psC = dyn_cast<ConstantInt>(psIdx)) {
        // SROA steps from one member to a later one with an index past the
        // end of the first (a vector's lane 64): that too is meant in bytes.
        if (uCount && (psC->isNegative() || psC->getZExtValue() >= uCount))
          bCast = true;
        sOff.iConst += psC->getSExtValue() * int64_t(uSize);
      } else if (uSize)
        sOff.asTerms.push_back({psIdx, uSize, uCount != 0, 0, int64_t(uCount) * int64_t(uSize) - int64_t(uSize)});
    }
    psPtr = psGEP->getPointerOperand();
  }
}

// The incoming pointers of a join and where their offsets are made.
static SmallVector<std::pair<Value *, Instruction *>, 4> JoinIncoming(Instruction *psJoin) {
  SmallVector<std::pair<Value *, Instruction *>, 4> asIn;
  if (auto *psPhi = dyn_cast<PHINode>(psJoin)) {
    for (unsigned i = 0, n = psPhi->getNumIncomingValues(); i < n; ++i)
      asIn.push_back({psPhi->getIncomingValue(i), psPhi->getIncomingBlock(i)->getTerminator()});
  } else {
    auto *psSel = cast<SelectInst>(psJoin);
    asIn.push_back({psSel->getTrueValue(), psSel});
    asIn.push_back({psSel->getFalseValue(), psSel});
  }
  return asIn;
}

static bool SameTerm(const Term &x, const Term &y) {
  return x.psValue == y.psValue && x.uStride == y.uStride && x.bBounded == y.bBounded &&
         x.iLo == y.iLo && x.iHi == y.iHi;
}

// The offset less one of each of the terms.
static Offset Without(const Offset &sOff, ArrayRef<Term> asTerms) {
  Offset sRest = sOff;
  for (const Term &sTerm : asTerms)
    for (auto It = sRest.asTerms.begin(); It != sRest.asTerms.end(); ++It)
      if (SameTerm(*It, sTerm)) {
        sRest.asTerms.erase(It);
        break;
      }
  return sRest;
}

static bool SameOffset(const Offset &a, const Offset &b) {
  if (a.iConst != b.iConst || a.asTerms.size() != b.asTerms.size())
    return false;
  for (size_t i = 0; i < a.asTerms.size(); ++i)
    if (!SameTerm(a.asTerms[i], b.asTerms[i]))
      return false;
  return true;
}

void AccessLegaliser::AnalyseJoin(Instruction *psJoin) {
  Value *psBase = nullptr;
  bool bOne = true, bCast = false, bCyclic = false, bBounded = true;
  SmallVector<Offset, 4> asOffs;
  for (auto &sIn : JoinIncoming(psJoin)) {
    Offset sOff;
    bool bInCast = false;
    Value *psIn = Trace(sIn.first, sOff, bInCast);
    bCast |= bInCast;
    if (psIn == psJoin) { // around a loop
      bCyclic = true;
      continue;
    }
    // Nothing traced, or a cycle through another join still being traced.
    if (!psIn || !(isa<AllocaInst>(psIn) || isa<GlobalVariable>(psIn)) ||
        (psBase && psBase != psIn)) {
      bOne = false;
      break;
    }
    psBase = psIn;
    asOffs.push_back(sOff);
  }
  Join &s = mJoins[psJoin];
  s.bPending = false;
  if (!bOne || !psBase)
    return;
  s.psBase = psBase;
  s.bCast = bCast;
  s.bCyclic = bCyclic;
  if (bCyclic) {
    s.bBounded = false;
    return;
  }
  // What every incoming offset has in common (the row of an array of
  // structures, say) stays a term of its own, so that its bounds still tell
  // which element is reached.
  for (const Term &sTerm : asOffs[0].asTerms) {
    if (!sTerm.psValue)
      continue;
    bool bAll = true;
    for (const Offset &sOff : asOffs)
      bAll &= llvm::any_of(sOff.asTerms, [&](const Term &t) { return SameTerm(t, sTerm); });
    if (bAll)
      s.asCommon.push_back(sTerm);
  }
  for (Offset &sOff : asOffs)
    sOff = Without(sOff, s.asCommon);
  s.bSame = true;
  s.uUnit = uint64_t(1) << 30;
  int64_t iLo = INT64_MAX, iHi = INT64_MIN;
  for (const Offset &sOff : asOffs) {
    s.bSame &= SameOffset(sOff, asOffs[0]);
    // The offset of a join not yet built stands for nothing to compare.
    for (const Term &sTerm : sOff.asTerms)
      s.bSame &= sTerm.psValue != nullptr;
    s.uUnit = std::min(s.uUnit, KnownAlign(sOff));
    int64_t iL = sOff.iConst, iH = sOff.iConst;
    for (const Term &sTerm : sOff.asTerms) {
      bBounded &= sTerm.bBounded;
      iL += sTerm.iLo;
      iH += sTerm.iHi;
    }
    iLo = std::min(iLo, iL);
    iHi = std::max(iHi, iH);
  }
  if (s.bSame)
    s.sSame = asOffs[0];
  s.bBounded = bBounded;
  s.iLo = iLo;
  s.iHi = iHi;
}

void AccessLegaliser::BuildJoin(Instruction *psJoin) {
  Join &s = mJoins[psJoin];
  auto asIn = JoinIncoming(psJoin);
  auto Offset_ = [&](Value *psIn, Instruction *psAt) -> Value * {
    Offset sOff;
    bool bCast = false;
    Trace(psIn, sOff, bCast);
    IRBuilder<> B(psAt);
    return Materialise(B, Without(sOff, s.asCommon), s.uUnit);
  };
  if (auto *psPhi = dyn_cast<PHINode>(psJoin)) {
    // First, so that a cycle back to the phi finds its offset.
    PHINode *psOff = PHINode::Create(I32, psPhi->getNumIncomingValues(),
                                     psPhi->getName() + ".off", psPhi);
    s.psOff = psOff;
    DenseMap<BasicBlock *, Value *> mDone;
    for (unsigned i = 0, n = psPhi->getNumIncomingValues(); i < n; ++i) {
      BasicBlock *psBB = psPhi->getIncomingBlock(i);
      auto It = mDone.find(psBB);
      Value *psV = It != mDone.end() ? It->second : Offset_(asIn[i].first, asIn[i].second);
      mDone[psBB] = psV;
      psOff->addIncoming(psV, psBB);
    }
    return;
  }
  auto *psSel = cast<SelectInst>(psJoin);
  Value *psT = Offset_(asIn[0].first, asIn[0].second);
  Value *psF = Offset_(asIn[1].first, asIn[1].second);
  IRBuilder<> B(psSel);
  s.psOff = B.CreateSelect(psSel->getCondition(), psT, psF, psSel->getName() + ".off");
}

Value *AccessLegaliser::TraceJoin(Instruction *psJoin, Offset &sOff, bool &bCast) {
  auto sFound = mJoins.try_emplace(psJoin);
  Join &s = sFound.first->second; // std::map: stays where it is while others are added
  if (sFound.second)
    AnalyseJoin(psJoin);
  // Reached again while it is traced: the caller sees the cycle.
  if (s.bPending)
    return psJoin;
  if (!s.psBase)
    return nullptr;
  bCast |= s.bCast;
  sOff.asTerms.append(s.asCommon.begin(), s.asCommon.end());
  if (s.bSame) {
    sOff.iConst += s.sSame.iConst;
    sOff.asTerms.append(s.sSame.asTerms.begin(), s.sSame.asTerms.end());
    return s.psBase;
  }
  if (bBuild && !s.psOff)
    BuildJoin(psJoin);
  sOff.asTerms.push_back({s.psOff, s.uUnit, s.bBounded, s.iLo, s.iHi});
  return s.psBase;
}

Value *AccessLegaliser::Materialise(IRBuilder<> &B, const Offset &sOff, uint64_t uUnit) {
  Value *psSum = ConstantInt::get(I32, sOff.iConst / int64_t(uUnit));
  for (auto &sTerm : sOff.asTerms) {
    Value *psIdx = B.CreateSExtOrTrunc(sTerm.psValue, I32);
    uint64_t uStride = sTerm.uStride / uUnit;
    Value *psPart = uStride == 1 ? psIdx : B.CreateMul(psIdx, ConstantInt::get(I32, uStride), "leaf.off");
    psSum = B.CreateAdd(psSum, psPart, "leaf.off");
  }
  return psSum;
}

Leaf AccessLegaliser::Find(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                           Crossing *psCross, const Crossing *psFrom) {
  if (!psFrom && sOff.asTerms.empty() &&
      (sOff.iConst < 0 || uint64_t(sOff.iConst) >= DL.getTypeAllocSize(psTy)))
    Unsupported("an access outside the object", psBase);
  const Leaf sPadding{nullptr, nullptr, 0, nullptr, KnownAlign(sOff)};
  SmallVector<Value *, 6> apsIdx{ConstantInt::get(I32, 0)};
  Offset sRest = sOff;
  Value *psVar = nullptr; // the rest as a value, once it had to be divided at run time
  Type *psAt = psTy;
  if (psFrom) {
    apsIdx = psFrom->apsIdx;
    psAt = psFrom->psAt;
  }
  for (;;) {
    if (auto *psST = dyn_cast<StructType>(psAt)) {
      // A union is its largest member: the whole offset goes into it.
      if (psST->getNumElements() == 1) {
        apsIdx.push_back(ConstantInt::get(I32, 0));
        psAt = psST->getElementType(0);
        continue;
      }
      const StructLayout *psSL = DL.getStructLayout(psST);
      if (sRest.iConst < 0 || uint64_t(sRest.iConst) >= psSL->getSizeInBytes())
        Unsupported("an access outside the object", psBase);
      unsigned uField = psSL->getElementContainingOffset(sRest.iConst);
      Type *psField = psST->getElementType(uField);
      uint64_t uIn = sRest.iConst - psSL->getElementOffset(uField);
      uint64_t uFieldSize = DL.getTypeAllocSize(psField);
      // A run-time part has to stay inside the one member.
      if (psVar || (!sRest.asTerms.empty() && !StaysIn(sRest.asTerms, uIn, uFieldSize))) {
        if (psCross && !psVar) {
          psCross->apsIdx = apsIdx;
          psCross->psAt = psAt;
          psCross->sRest = sRest;
          return sPadding;
        }
        Unsupported("a structure reached at a run-time byte offset that does not follow "
                    "its elements", psBase);
      }
      if (uIn >= uFieldSize)
        return sPadding;
      apsIdx.push_back(ConstantInt::get(I32, uField));
      sRest.iConst = uIn;
      psAt = psField;
      continue;
    }
    Type *psElem = nullptr;
    uint64_t uSize = 0, uCount = 0;
    if (auto *psAT = dyn_cast<ArrayType>(psAt)) {
      psElem = psAT->getElementType();
      uSize = DL.getTypeAllocSize(psElem);
      uCount = psAT->getNumElements();
    } else if (auto *psVT = dyn_cast<FixedVectorType>(psAt)) {
      psElem = psVT->getElementType();
      uSize = DL.getTypeSizeInBits(psElem) / 8;
      uCount = psVT->getNumElements();
    }
    if (!psElem)
      break;
    if (uSize == 0)
      Unsupported("an object of elements without size", psBase);
    // Terms of whole elements make the index; what stays inside one element
    // (a member of a structure element, say) goes on to the element.
    SmallVector<Term, 2> asWhole, asInside;
    for (auto &sTerm : sRest.asTerms)
      (sTerm.uStride % uSize == 0 ? asWhole : asInside).push_back(sTerm);
    bool bSplits = !psVar && sRest.iConst >= 0 &&
                   (asInside.empty() ||
                    StaysIn(asInside, sRest.iConst % int64_t(uSize), uSize));
    if (bSplits) {
      // The bytes after the last element (the fourth of three lanes).
      if (sRest.asTerms.empty() && uint64_t(sRest.iConst) / uSize >= uCount)
        return sPadding;
      Value *psIdx = ConstantInt::get(I32, sRest.iConst / int64_t(uSize));
      for (auto &sTerm : asWhole) {
        Value *psV = B.CreateSExtOrTrunc(sTerm.psValue, I32);
        uint64_t m = sTerm.uStride / uSize;
        if (m != 1)
          psV = B.CreateMul(psV, ConstantInt::get(I32, m), "leaf.idx");
        psIdx = isa<ConstantInt>(psIdx) && cast<ConstantInt>(psIdx)->isZero()
                    ? psV
                    : B.CreateAdd(psIdx, psV, "leaf.idx");
      }
      apsIdx.push_back(psIdx);
      Offset sNext;
      sNext.iConst = sRest.iConst % int64_t(uSize);
      sNext.asTerms = asInside;
      sRest = sNext;
    } else {
      if (!psVar)
        psVar = Materialise(B, sRest);
      Constant *psSize = ConstantInt::get(I32, uSize);
      if (uSize == 1) {
        apsIdx.push_back(psVar);
        psVar = nullptr;
      } else if (isPowerOf2_64(uSize)) {
        apsIdx.push_back(B.CreateLShr(psVar, Log2_64(uSize), "leaf.idx"));
        psVar = B.CreateAnd(psVar, ConstantInt::get(I32, uSize - 1), "leaf.rem");
      } else {
        apsIdx.push_back(B.CreateUDiv(psVar, psSize, "leaf.idx"));
        psVar = B.CreateURem(psVar, psSize, "leaf.rem");
      }
      sRest = Offset();
    }
    psAt = psElem;
  }
  // A run-time position inside the scalar itself.
  if (!sRest.asTerms.empty()) {
    psVar = Materialise(B, sRest);
    sRest = Offset();
  }
  Value *psPtr = B.CreateInBoundsGEP(psTy, psBase, apsIdx, "leaf");
  return Leaf{psPtr, psAt, sRest.iConst, psVar, KnownAlign(sOff)};
}

// An integer of a leaf's bits, and back.
static Value *ToBits(IRBuilder<> &B, Value *psValue) {
  Type *psTy = psValue->getType();
  if (psTy->isIntegerTy())
    return psValue;
  return B.CreateBitCast(psValue, B.getIntNTy(psTy->getPrimitiveSizeInBits()), "leaf.bits");
}
static Value *FromBits(IRBuilder<> &B, Value *psBits, Type *psTy) {
  if (psBits->getType() == psTy)
    return psBits;
  return B.CreateBitCast(psBits, psTy, "leaf.val");
}

static bool IsScalarLeaf(Type *psTy) {
  return psTy->isIntegerTy() || psTy->isHalfTy() || psTy->isFloatTy();
}

bool AccessLegaliser::Positions(const Crossing &sCross, unsigned uBytes,
                                SmallVectorImpl<int64_t> &aiAt) {
  const Offset &sOff = sCross.sRest;
  int64_t iLo = sOff.iConst, iHi = sOff.iConst;
  for (const Term &sTerm : sOff.asTerms) {
    if (!sTerm.bBounded)
      return false;
    iLo += sTerm.iLo;
    iHi += sTerm.iHi;
  }
  int64_t iStep = int64_t(std::min<uint64_t>(KnownAlign(sOff), 1u << 16));
  int64_t iSize = int64_t(DL.getTypeAllocSize(sCross.psAt));
  // Multiples of the step from the constant part, where the access fits.
  int64_t iFirst = iLo + ((sOff.iConst - iLo) % iStep + iStep) % iStep;
  while (iFirst < 0)
    iFirst += iStep;
  iHi = std::min<int64_t>(iHi, iSize - int64_t(uBytes));
  if (iFirst > iHi || (iHi - iFirst) / iStep >= 64)
    return false;
  for (int64_t i = iFirst; i <= iHi; i += iStep)
    aiAt.push_back(i);
  return true;
}

Value *AccessLegaliser::LoadBytes(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                                  unsigned uBytes, bool bVolatile, const Instruction *psAt,
                                  const Crossing *psFrom) {
  Crossing sCross;
  Leaf sLeaf = Find(B, psBase, psTy, sOff, &sCross, psFrom);
  if (sCross.psAt) {
    // A run-time offset over several members: every position it can take.
    SmallVector<int64_t, 16> aiAt;
    if (!Positions(sCross, uBytes, aiAt))
      Find(B, psBase, psTy, sOff, nullptr, psFrom); // refuses
    Value *psOff = Materialise(B, sCross.sRest);
    Value *psResult = nullptr;
    for (int64_t iAt : aiAt) {
      Offset sHere;
      sHere.iConst = iAt;
      Value *psHere = LoadBytes(B, psBase, psTy, sHere, uBytes, bVolatile, psAt, &sCross);
      psResult = psResult ? B.CreateSelect(B.CreateICmpEQ(psOff, ConstantInt::get(I32, iAt)),
                                           psHere, psResult, "leaf.at")
                          : psHere;
    }
    return psResult;
  }
  if (sLeaf.psTy && !IsScalarLeaf(sLeaf.psTy))
    Unsupported("a pointer in memory read as something else", psAt);
  unsigned uLeafBytes = sLeaf.psTy ? unsigned(DL.getTypeStoreSize(sLeaf.psTy)) : 0;
  bool bFits = sLeaf.psTy && (sLeaf.psVar ? (sLeaf.uAlign % uBytes == 0 && uLeafBytes % uBytes == 0)
                                          : uint64_t(sLeaf.iConst) + uBytes <= uLeafBytes);
  Type *psIntTy = B.getIntNTy(8 * uBytes);
  if (bFits) {
    LoadInst *psLoad = B.CreateAlignedLoad(sLeaf.psTy, sLeaf.psPtr,
                                           DL.getABITypeAlign(sLeaf.psTy), bVolatile, "leaf.load");
    Utility::CopyMetaData(psAt, psLoad);
    Value *psBits = ToBits(B, psLoad);
    if (uLeafBytes == uBytes)
      return psBits;
    Value *psShift = sLeaf.psVar
                         ? B.CreateShl(sLeaf.psVar, 3, "leaf.shift")
                         : static_cast<Value *>(ConstantInt::get(I32, 8 * sLeaf.iConst));
    Value *psWide = B.CreateZExtOrTrunc(psBits, I32);
    if (!isa<ConstantInt>(psShift) || !cast<ConstantInt>(psShift)->isZero())
      psWide = B.CreateLShr(psWide, psShift, "leaf.part");
    return B.CreateTrunc(psWide, psIntTy, "leaf.part");
  }
  // A padding byte has no storage: it reads as 0.
  if (uBytes == 1)
    return ConstantInt::get(psIntTy, 0);
  // Two parts, the low one of a power of two bytes, each in one element or
  // split further.
  unsigned uHalf = isPowerOf2_32(uBytes) ? uBytes / 2 : unsigned(PowerOf2Floor(uBytes));
  Value *psLo = LoadBytes(B, psBase, psTy, sOff, uHalf, bVolatile, psAt, psFrom);
  Value *psHi =
      LoadBytes(B, psBase, psTy, Plus(sOff, uHalf), uBytes - uHalf, bVolatile, psAt, psFrom);
  Value *psResult = B.CreateZExt(psLo, psIntTy);
  return B.CreateOr(psResult, B.CreateShl(B.CreateZExt(psHi, psIntTy), 8 * uHalf), "leaf.join");
}

void AccessLegaliser::StoreBytes(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                                 Value *psBits, unsigned uBytes, bool bVolatile,
                                 const Instruction *psAt, const Crossing *psFrom) {
  Crossing sCross;
  Leaf sLeaf = Find(B, psBase, psTy, sOff, &sCross, psFrom);
  if (sCross.psAt) {
    // Every position the offset can take keeps its bytes unless it is the one.
    SmallVector<int64_t, 16> aiAt;
    if (!Positions(sCross, uBytes, aiAt))
      Find(B, psBase, psTy, sOff, nullptr, psFrom); // refuses
    Value *psOff = Materialise(B, sCross.sRest);
    for (int64_t iAt : aiAt) {
      Offset sHere;
      sHere.iConst = iAt;
      Value *psOld = LoadBytes(B, psBase, psTy, sHere, uBytes, bVolatile, psAt, &sCross);
      Value *psNew = B.CreateSelect(B.CreateICmpEQ(psOff, ConstantInt::get(I32, iAt)), psBits,
                                    psOld, "leaf.at");
      StoreBytes(B, psBase, psTy, sHere, psNew, uBytes, bVolatile, psAt, &sCross);
    }
    return;
  }
  unsigned uLeafBytes = sLeaf.psTy ? unsigned(DL.getTypeStoreSize(sLeaf.psTy)) : 0;
  if (sLeaf.psTy && !IsScalarLeaf(sLeaf.psTy)) {
    // Zeros over a whole pointer (a zeroing that LLVM made one wide store)
    // are its null pointer.
    auto *psZero = dyn_cast<Constant>(psBits);
    if (!(psZero && psZero->isNullValue() && sLeaf.psTy->isPointerTy() && !sLeaf.psVar &&
          sLeaf.iConst == 0 && uBytes == uLeafBytes))
      Unsupported("a pointer in memory written as something else", psAt);
    StoreInst *psStore = B.CreateAlignedStore(Constant::getNullValue(sLeaf.psTy), sLeaf.psPtr,
                                              DL.getABITypeAlign(sLeaf.psTy), bVolatile);
    Utility::CopyMetaData(psAt, psStore);
    return;
  }
  bool bFits = sLeaf.psTy && (sLeaf.psVar ? (sLeaf.uAlign % uBytes == 0 && uLeafBytes % uBytes == 0)
                                          : uint64_t(sLeaf.iConst) + uBytes <= uLeafBytes);
  if (bFits) {
    Align sAlign = DL.getABITypeAlign(sLeaf.psTy);
    if (uLeafBytes == uBytes) {
      StoreInst *psStore = B.CreateAlignedStore(FromBits(B, psBits, sLeaf.psTy), sLeaf.psPtr,
                                                sAlign, bVolatile);
      Utility::CopyMetaData(psAt, psStore);
      return;
    }
    // Merge the part into the element.
    Type *psLeafInt = B.getIntNTy(8 * uLeafBytes);
    LoadInst *psOld = B.CreateAlignedLoad(sLeaf.psTy, sLeaf.psPtr, sAlign, bVolatile, "leaf.old");
    Utility::CopyMetaData(psAt, psOld);
    Value *psShift = sLeaf.psVar
                         ? B.CreateShl(sLeaf.psVar, 3, "leaf.shift")
                         : static_cast<Value *>(ConstantInt::get(I32, 8 * sLeaf.iConst));
    Value *psOldBits = B.CreateZExtOrTrunc(ToBits(B, psOld), I32);
    Value *psMask = B.CreateShl(ConstantInt::get(I32, APInt::getLowBitsSet(32, 8 * uBytes)),
                                psShift, "leaf.mask");
    Value *psPart = B.CreateShl(B.CreateZExt(psBits, I32), psShift, "leaf.part");
    Value *psNew = B.CreateOr(B.CreateAnd(psOldBits, B.CreateNot(psMask)), psPart, "leaf.merge");
    StoreInst *psStore = B.CreateAlignedStore(
        FromBits(B, B.CreateTrunc(psNew, psLeafInt), sLeaf.psTy), sLeaf.psPtr, sAlign, bVolatile);
    Utility::CopyMetaData(psAt, psStore);
    return;
  }
  // A padding byte has no storage: writing it does nothing.
  if (uBytes == 1)
    return;
  unsigned uHalf = isPowerOf2_32(uBytes) ? uBytes / 2 : unsigned(PowerOf2Floor(uBytes));
  Type *psHalfTy = B.getIntNTy(8 * uHalf);
  Type *psRestTy = B.getIntNTy(8 * (uBytes - uHalf));
  StoreBytes(B, psBase, psTy, sOff, B.CreateTrunc(psBits, psHalfTy), uHalf, bVolatile, psAt,
             psFrom);
  StoreBytes(B, psBase, psTy, Plus(sOff, uHalf),
             B.CreateTrunc(B.CreateLShr(psBits, 8 * uHalf), psRestTy), uBytes - uHalf, bVolatile,
             psAt, psFrom);
}

Value *AccessLegaliser::LoadValue(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                                  Type *psValTy, bool bVolatile, const Instruction *psAt) {
  if (auto *psST = dyn_cast<StructType>(psValTy)) {
    Value *psAgg = UndefValue::get(psST);
    const StructLayout *psSL = DL.getStructLayout(psST);
    for (unsigned i = 0; i < psST->getNumElements(); ++i)
      psAgg = B.CreateInsertValue(
          psAgg, LoadValue(B, psBase, psTy, Plus(sOff, psSL->getElementOffset(i)),
                           psST->getElementType(i), bVolatile, psAt), i);
    return psAgg;
  }
  if (auto *psAT = dyn_cast<ArrayType>(psValTy)) {
    Value *psAgg = UndefValue::get(psAT);
    uint64_t uSize = DL.getTypeAllocSize(psAT->getElementType());
    for (unsigned i = 0; i < psAT->getNumElements(); ++i)
      psAgg = B.CreateInsertValue(
          psAgg, LoadValue(B, psBase, psTy, Plus(sOff, i * uSize), psAT->getElementType(),
                           bVolatile, psAt), i);
    return psAgg;
  }
  if (auto *psVT = dyn_cast<FixedVectorType>(psValTy)) {
    Value *psVec = UndefValue::get(psVT);
    uint64_t uSize = DL.getTypeSizeInBits(psVT->getElementType()) / 8;
    for (unsigned i = 0; i < psVT->getNumElements(); ++i)
      psVec = B.CreateInsertElement(
          psVec, LoadValue(B, psBase, psTy, Plus(sOff, i * uSize), psVT->getElementType(),
                           bVolatile, psAt), uint64_t(i));
    return psVec;
  }
  if (psValTy->isPointerTy()) {
    Leaf sLeaf = Find(B, psBase, psTy, sOff);
    if (sLeaf.psTy != psValTy || sLeaf.psVar || sLeaf.iConst)
      Unsupported("a pointer read from memory that holds something else", psAt);
    LoadInst *psLoad = B.CreateAlignedLoad(psValTy, sLeaf.psPtr, DL.getABITypeAlign(psValTy),
                                           bVolatile, "leaf.load");
    Utility::CopyMetaData(psAt, psLoad);
    return psLoad;
  }
  if (!IsScalarLeaf(psValTy))
    Unsupported("a value of this type read from memory", psAt);
  unsigned uBytes = DL.getTypeStoreSize(psValTy);
  if (psValTy->isIntegerTy(1))
    return B.CreateTrunc(LoadBytes(B, psBase, psTy, sOff, 1, bVolatile, psAt), psValTy);
  return FromBits(B, LoadBytes(B, psBase, psTy, sOff, uBytes, bVolatile, psAt), psValTy);
}

void AccessLegaliser::StoreValue(IRBuilder<> &B, Value *psBase, Type *psTy, const Offset &sOff,
                                 Value *psValue, bool bVolatile, const Instruction *psAt) {
  Type *psValTy = psValue->getType();
  if (auto *psST = dyn_cast<StructType>(psValTy)) {
    const StructLayout *psSL = DL.getStructLayout(psST);
    for (unsigned i = 0; i < psST->getNumElements(); ++i)
      StoreValue(B, psBase, psTy, Plus(sOff, psSL->getElementOffset(i)),
                 B.CreateExtractValue(psValue, i), bVolatile, psAt);
    return;
  }
  if (auto *psAT = dyn_cast<ArrayType>(psValTy)) {
    uint64_t uSize = DL.getTypeAllocSize(psAT->getElementType());
    for (unsigned i = 0; i < psAT->getNumElements(); ++i)
      StoreValue(B, psBase, psTy, Plus(sOff, i * uSize), B.CreateExtractValue(psValue, i),
                 bVolatile, psAt);
    return;
  }
  if (auto *psVT = dyn_cast<FixedVectorType>(psValTy)) {
    uint64_t uSize = DL.getTypeSizeInBits(psVT->getElementType()) / 8;
    for (unsigned i = 0; i < psVT->getNumElements(); ++i)
      StoreValue(B, psBase, psTy, Plus(sOff, i * uSize),
                 B.CreateExtractElement(psValue, uint64_t(i)), bVolatile, psAt);
    return;
  }
  if (psValTy->isPointerTy()) {
    Leaf sLeaf = Find(B, psBase, psTy, sOff);
    if (sLeaf.psTy != psValTy || sLeaf.psVar || sLeaf.iConst)
      Unsupported("a pointer written into memory that holds something else", psAt);
    StoreInst *psStore = B.CreateAlignedStore(psValue, sLeaf.psPtr, DL.getABITypeAlign(psValTy),
                                              bVolatile);
    Utility::CopyMetaData(psAt, psStore);
    return;
  }
  if (!IsScalarLeaf(psValTy))
    Unsupported("a value of this type written to memory", psAt);
  if (psValTy->isIntegerTy(1))
    psValue = B.CreateZExt(psValue, B.getInt8Ty());
  StoreBytes(B, psBase, psTy, sOff, ToBits(B, psValue), DL.getTypeStoreSize(psValue->getType()),
             bVolatile, psAt);
}

// More than any work-group has of local memory.
constexpr uint64_t kLocalBytes = uint64_t(1) << 20;

// Deletes the phi and the addresses made from it when nothing else uses them.
static void DeleteDeadPointerCycle(PHINode *psPhi) {
  SmallPtrSet<Instruction *, 8> sSet;
  SmallVector<Instruction *, 8> apsWork{psPhi};
  while (!apsWork.empty()) {
    Instruction *psInst = apsWork.pop_back_val();
    if (!sSet.insert(psInst).second)
      continue;
    if (!isa<PHINode>(psInst) && !isa<GetElementPtrInst>(psInst) && !isa<BitCastInst>(psInst) &&
        !isa<SelectInst>(psInst))
      return;
    for (User *psUser : psInst->users())
      apsWork.push_back(cast<Instruction>(psUser));
  }
  SmallVector<WeakTrackingVH, 8> asFeeding;
  for (Instruction *psInst : sSet)
    for (Value *psOp : psInst->operands())
      if (isa<Instruction>(psOp) && !sSet.count(cast<Instruction>(psOp)))
        asFeeding.push_back(psOp);
  for (Instruction *psInst : sSet)
    psInst->dropAllReferences();
  for (Instruction *psInst : sSet)
    psInst->eraseFromParent();
  for (WeakTrackingVH &sOp : asFeeding)
    if (sOp)
      RecursivelyDeleteTriviallyDeadInstructions(sOp);
}

bool AccessLegaliser::Run() {
  if (F.isDeclaration())
    return false;
  struct Access {
    Instruction *psInst;
    Value *psBase;
    Offset sOff;
  };
  SmallVector<Access, 16> asWork;
  SmallVector<std::pair<LoadInst *, Constant *>, 8> asFolded;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      Value *psPtr = nullptr;
      if (auto *psLoad = dyn_cast<LoadInst>(&I))
        psPtr = psLoad->getPointerOperand();
      else if (auto *psStore = dyn_cast<StoreInst>(&I))
        psPtr = psStore->getPointerOperand();
      if (!psPtr)
        continue;
      unsigned uAS = psPtr->getType()->getPointerAddressSpace();
      if (uAS != CL_ADDRSPACE_PRIVATE && uAS != CL_ADDRSPACE_LOCAL)
        continue;
      Offset sOff;
      bool bCast = false, bBitCast = false;
      Value *psBase = Trace(psPtr, sOff, bCast, &bBitCast);
      if (!psBase)
        continue;
      // Steps through a buffer passed in are its own elements' steps.
      if (isa<Argument>(psBase) && !bBitCast)
        continue;
      // clang keeps the initialisers of some private objects (those with
      // volatile members) in private globals that nothing writes; the
      // writer has no storage for them, so what is read is their value.
      auto *psGV = dyn_cast<GlobalVariable>(psBase);
      if (psGV && psGV->getAddressSpace() == CL_ADDRSPACE_PRIVATE) {
        auto *psLoad = dyn_cast<LoadInst>(&I);
        Constant *psValue = nullptr;
        if (psLoad && psGV->hasDefinitiveInitializer() && sOff.asTerms.empty() &&
            sOff.iConst >= 0)
          psValue = ConstantFoldLoadFromConst(psGV->getInitializer(), psLoad->getType(),
                                              APInt(64, sOff.iConst), DL);
        if (!psValue)
          Unsupported("a private global variable accessed other than by reading its "
                      "initialiser at a constant position", &I);
        asFolded.push_back({psLoad, psValue});
        continue;
      }
      if (!bCast)
        continue;
      asWork.push_back({&I, psBase, sOff});
    }
  for (auto &sFold : asFolded) {
    Value *psPtr = sFold.first->getPointerOperand();
    sFold.first->replaceAllUsesWith(sFold.second);
    sFold.first->eraseFromParent();
    RecursivelyDeleteTriviallyDeadInstructions(psPtr);
  }
  DenseMap<Argument *, Value *> sArgViews;
  // The offsets of joins are built only now, for the accesses rewritten.
  bBuild = true;
  SmallVector<WeakTrackingVH, 16> asDead;
  for (Access &sAccess : asWork) {
    bool bCast = false;
    sAccess.sOff = Offset();
    Trace(getLoadStorePointerOperand(sAccess.psInst), sAccess.sOff, bCast);
    if (auto *psArg = dyn_cast<Argument>(sAccess.psBase)) {
      Value *&psView = sArgViews[psArg];
      if (!psView) {
        Type *psElem = psArg->getType()->getPointerElementType();
        uint64_t uSize = std::max<uint64_t>(DL.getTypeAllocSize(psElem), 1);
        auto *psArrTy = ArrayType::get(psElem, kLocalBytes / uSize);
        psView = new BitCastInst(
            psArg, PointerType::get(psArrTy, CL_ADDRSPACE_LOCAL), psArg->getName() + ".elems",
            &*F.getEntryBlock().getFirstInsertionPt());
      }
      sAccess.psBase = psView;
    }
    IRBuilder<> B(sAccess.psInst);
    Type *psObjTy = isa<AllocaInst>(sAccess.psBase)
                        ? cast<AllocaInst>(sAccess.psBase)->getAllocatedType()
                    : isa<GlobalVariable>(sAccess.psBase)
                        ? cast<GlobalVariable>(sAccess.psBase)->getValueType()
                        : sAccess.psBase->getType()->getPointerElementType();
    if (auto *psLoad = dyn_cast<LoadInst>(sAccess.psInst)) {
      Value *psNew = LoadValue(B, sAccess.psBase, psObjTy, sAccess.sOff, psLoad->getType(),
                               psLoad->isVolatile(), psLoad);
      psLoad->replaceAllUsesWith(psNew);
    } else {
      auto *psStore = cast<StoreInst>(sAccess.psInst);
      StoreValue(B, sAccess.psBase, psObjTy, sAccess.sOff, psStore->getValueOperand(),
                 psStore->isVolatile(), psStore);
    }
    asDead.push_back(getLoadStorePointerOperand(sAccess.psInst));
    sAccess.psInst->eraseFromParent();
  }
  // The cast addresses go with the accesses, so later passes do not see them;
  // only now, as a join may serve several.
  for (WeakTrackingVH &sPtr : asDead)
    if (sPtr)
      RecursivelyDeleteTriviallyDeadInstructions(sPtr);
  // A pointer phi around a loop still feeds its own step.
  for (auto &sJoin : mJoins)
    if (sJoin.second.bCyclic && sJoin.second.psOff)
      DeleteDeadPointerCycle(cast<PHINode>(sJoin.first));
  return !asWork.empty() || !asFolded.empty();
}

// A private or local access through a pointer read from memory (no object
// to rewrite it in) that the optimiser made an integer of the same size
// (a uchar4 stored as an i32): it is done in the pointer's own type again,
// the value reinterpreted.
static bool UncastUntracedAccesses(Function &F) {
  SmallVector<Instruction *, 8> apsWork;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      bool bCast = false;
      Value *psRoot = AccessRoot(I, bCast);
      auto *psCast = psRoot ? dyn_cast<BitCastInst>(getLoadStorePointerOperand(&I)) : nullptr;
      if (!psCast || !isa<LoadInst>(psRoot))
        continue;
      Type *psFrom = psCast->getSrcTy()->getPointerElementType();
      Type *psTo = psCast->getType()->getPointerElementType();
      auto IsPlain = [](Type *psTy) {
        Type *psE = psTy->getScalarType();
        return (psE->isIntegerTy() || psE->isFloatingPointTy()) && !psTy->isIntegerTy(1);
      };
      if (!IsPlain(psFrom) || !IsPlain(psTo) || !psFrom->isSized() || !psTo->isSized() ||
          psFrom->getPrimitiveSizeInBits() != psTo->getPrimitiveSizeInBits())
        continue;
      apsWork.push_back(&I);
    }
  for (Instruction *psAccess : apsWork) {
    auto *psCast = cast<BitCastInst>(getLoadStorePointerOperand(psAccess));
    Value *psPtr = psCast->getOperand(0);
    Type *psFrom = psPtr->getType()->getPointerElementType();
    if (auto *psLoad = dyn_cast<LoadInst>(psAccess)) {
      auto *psNew = new LoadInst(psFrom, psPtr, psLoad->getName(), psLoad->isVolatile(),
                                 psLoad->getAlign(), psLoad);
      Utility::CopyMetaData(psLoad, psNew);
      psLoad->replaceAllUsesWith(new BitCastInst(psNew, psLoad->getType(), "", psLoad));
    } else {
      auto *psStore = cast<StoreInst>(psAccess);
      auto *psValue = new BitCastInst(psStore->getValueOperand(), psFrom, "", psStore);
      auto *psNew = new StoreInst(psValue, psPtr, psStore->isVolatile(), psStore->getAlign(),
                                  psStore);
      Utility::CopyMetaData(psStore, psNew);
    }
    psAccess->eraseFromParent();
    RecursivelyDeleteTriviallyDeadInstructions(psCast);
  }
  return !apsWork.empty();
}

class LegaliseMemoryAccesses : public FunctionPass {
public:
  static char ID;
  LegaliseMemoryAccesses() : FunctionPass(ID) {}
  StringRef getPassName() const override { return "Legalise memory accesses"; }
  bool runOnFunction(Function &F) override {
    bool bChanged = WideSplitter(F).Run();
    bChanged |= SplitSelectAccesses(F);
    bChanged |= SplitPhiAccesses(F);
    bChanged |= PointersInSlotTypes(F);
    bChanged |= ObjectRetyper(F).Run();
    bChanged |= UncastUntracedAccesses(F);
    bChanged |= AccessLegaliser(F).Run();
    return bChanged;
  }
};

} // namespace

char LegaliseMemoryAccesses::ID = 0;
static RegisterPass<LegaliseMemoryAccesses> X("LegaliseMemoryAccesses", "Legalise memory accesses");

Pass *llvm::createLegaliseMemoryAccessesPass() { return new LegaliseMemoryAccesses(); }
