//===- BurstMerging.cpp - Word accesses merged into GPU bursts ------------===//
//
// The GPU reads and writes up to 16 consecutive words of global or
// constant memory with one instruction. Pending 32-bit accesses are keyed
// by a base pointer and a constant word offset; loads of one word become
// one load, and nearby words off one base read in one block become a burst
// load (gaps allowed), written ones a burst store (consecutive words only).
//
// A load only moves, or takes another's value, where nothing that may
// write its word can run in between.
//
//===----------------------------------------------------------------------===//

#include "BurstMerging.h"
#include "ComputeInfo.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/MemoryLocation.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

#include <algorithm>
#include <map>
#include <utility>

using namespace llvm;

namespace {

enum { kMaxBurst = 16, kMaxGaps = 7 };

// (base pointer, word offset)
typedef std::pair<Value *, int64_t> Pair;
typedef SmallVector<Pair, 16> PairList;
typedef std::map<Pair, Instruction *> PairLoadMap;

// Bases in the order they were first met, so that the bursts come out in
// the same order on every run.
class PairOrder {
public:
  bool operator()(const Pair &sA, const Pair &sB) const {
    unsigned uA = Rank(sA.first), uB = Rank(sB.first);
    return uA != uB ? uA < uB : sA.second < sB.second;
  }
  void Add(Value *psBase) { asRank.insert({psBase, asRank.size()}); }

private:
  unsigned Rank(Value *psBase) const { return asRank.lookup(psBase); }
  DenseMap<Value *, unsigned> asRank;
};

} // namespace

// Whether an instruction that may write sLoc can run after psFrom and
// before psTo on a path that does not run psFrom again. Arriving at psTo
// does not end a path: a loop may run psTo again without psFrom.
static bool MayBeClobberedBetween(Instruction *psFrom, Instruction *psTo,
                                  const MemoryLocation &sLoc, AAResults &sAA) {
  BasicBlock *psFromBB = psFrom->getParent();
  BasicBlock *psToBB = psTo->getParent();

  // Blocks from whose top psTo is reached without running psFrom.
  SmallPtrSet<BasicBlock *, 16> sReachesTo;
  SmallVector<BasicBlock *, 16> apsWork;
  if (psToBB != psFromBB || psTo->comesBefore(psFrom)) {
    sReachesTo.insert(psToBB);
    apsWork.push_back(psToBB);
  }
  while (!apsWork.empty()) {
    BasicBlock *psBB = apsWork.pop_back_val();
    for (BasicBlock *psPred : predecessors(psBB))
      if (psPred != psFromBB && sReachesTo.insert(psPred).second)
        apsWork.push_back(psPred);
  }

  // Scans the block from psStart: true when a write there is followed by
  // psTo, in the block or beyond it. bEnded when psFrom ends the path.
  auto scan = [&](BasicBlock *psBB, BasicBlock::iterator it, bool &bEnded) {
    bool bWritten = false;
    for (; it != psBB->end(); ++it) {
      Instruction &I = *it;
      if (&I == psFrom) {
        bEnded = true;
        return false;
      }
      if (&I == psTo && bWritten)
        return true;
      bWritten |= I.mayWriteToMemory() && isModSet(sAA.getModRefInfo(&I, sLoc));
    }
    if (bWritten)
      for (BasicBlock *psSucc : successors(psBB))
        if (sReachesTo.count(psSucc))
          return true;
    return false;
  };

  SmallPtrSet<BasicBlock *, 16> sSeen;
  SmallVector<BasicBlock *, 16> apsForward;
  bool bEnded = false;
  if (scan(psFromBB, std::next(psFrom->getIterator()), bEnded))
    return true;
  for (BasicBlock *psSucc : successors(psFromBB))
    if (sSeen.insert(psSucc).second)
      apsForward.push_back(psSucc);
  while (!apsForward.empty()) {
    BasicBlock *psBB = apsForward.pop_back_val();
    bEnded = false;
    if (scan(psBB, psBB->begin(), bEnded))
      return true;
    if (bEnded)
      continue;
    for (BasicBlock *psSucc : successors(psBB))
      if (sSeen.insert(psSucc).second)
        apsForward.push_back(psSucc);
  }
  return false;
}

// Moves psInst before psWhere, with the operands that would not dominate
// it there. Only computations move along: nothing that touches memory or
// may trap leaves its place for it.
static bool MoveInstBefore(Instruction *psInst, Instruction *psWhere,
                           const DominatorTree *psDT, bool bOperand = false) {
  if (psDT->dominates(psInst, psWhere))
    return true;
  if (!psDT->dominates(psWhere->getParent(), psInst->getParent()))
    return false;
  if (bOperand && !isSafeToSpeculativelyExecute(psInst))
    return false;
  for (Value *psOp : psInst->operands()) {
    auto *psOpInst = dyn_cast<Instruction>(psOp);
    if (!psOpInst || psDT->dominates(psOpInst, psWhere))
      continue;
    if (isa<PHINode>(psOpInst) ||
        !MoveInstBefore(psOpInst, psWhere, psDT, true))
      return false;
    ZSK_ASSERT(psDT->dominates(psOpInst, psWhere));
  }
  psInst->moveBefore(psWhere);
  return true;
}

static bool SameIndices(const GetElementPtrInst *psGEP, Type *psSrcTy,
                        ArrayRef<Value *> apsIdx) {
  if (psGEP->getSourceElementType() != psSrcTy ||
      psGEP->getNumIndices() != apsIdx.size())
    return false;
  for (unsigned i = 0; i < apsIdx.size(); ++i)
    if (psGEP->getOperand(i + 1) != apsIdx[i])
      return false;
  return true;
}

// An element pointer over psGEP's pointer with these indices, typed like
// psGEP; an existing one is reused so that equal bases are one value.
static Value *BuildBurstGep(GEPOperator *psGEP, ArrayRef<Value *> apsIdx,
                            DominatorTree *psDT) {
  Value *psPtr = psGEP->getPointerOperand();
  Type *psSrcTy = psGEP->getSourceElementType();
  auto *psAt = dyn_cast<Instruction>(psGEP);
  for (User *psUser : psPtr->users()) {
    auto *psOld = dyn_cast<GetElementPtrInst>(psUser);
    if (!psOld || psOld == psAt || psOld->getPointerOperand() != psPtr ||
        !SameIndices(psOld, psSrcTy, apsIdx))
      continue;
    if (!psAt || !MoveInstBefore(psOld, psAt, psDT))
      continue;
    if (psOld->getType() == psGEP->getType())
      return psOld;
    for (User *psCastUser : psOld->users()) {
      auto *psCast = dyn_cast<BitCastInst>(psCastUser);
      if (psCast && psCast->getType() == psGEP->getType() &&
          MoveInstBefore(psCast, psAt, psDT))
        return psCast;
    }
  }
  if (!psAt) {
    // An element-pointer expression: a constant of the same kind.
    auto *psBase = cast<Constant>(psPtr);
    SmallVector<Constant *, 4> apsConstIdx;
    for (Value *psIdx : apsIdx)
      apsConstIdx.push_back(cast<Constant>(psIdx));
    Constant *psNew =
        ConstantExpr::getGetElementPtr(psSrcTy, psBase, apsConstIdx);
    return ConstantExpr::getPointerCast(psNew, psGEP->getType());
  }
  Instruction *psNew =
      GetElementPtrInst::Create(psSrcTy, psPtr, apsIdx, psGEP->getName(), psAt);
  if (psNew->getType() == psGEP->getType())
    return psNew;
  return CastInst::CreatePointerCast(psNew, psGEP->getType(), "BitCastBurstGep",
                                     psAt);
}

static Pair DecomposeGepOffset(Value *psPtr, DominatorTree *psDT,
                               const DataLayout &DL) {
  Value *psStripped = psPtr;
  while (auto *psCast = dyn_cast<BitCastInst>(psStripped))
    psStripped = psCast->getOperand(0);
  auto *psGEP = dyn_cast<GEPOperator>(psStripped);
  if (!psGEP)
    return {psPtr, 0};

  // apsTypes[i]: the type index i steps over (the pointee for index 0,
  // else an element or member of the type before it); apsInto[i]: the
  // aggregate it indexes into, null for index 0.
  unsigned uCount = psGEP->getNumIndices();
  SmallVector<Type *, 4> apsTypes{psGEP->getSourceElementType()};
  SmallVector<Type *, 4> apsInto{nullptr};
  for (unsigned i = 1; i < uCount; ++i) {
    Type *psInto = apsTypes.back();
    Type *psNext;
    if (auto *psSt = dyn_cast<StructType>(psInto))
      psNext = psSt->getElementType(
          cast<ConstantInt>(psGEP->getOperand(i + 1))->getZExtValue());
    else if (auto *psArr = dyn_cast<ArrayType>(psInto))
      psNext = psArr->getElementType();
    else if (auto *psVec = dyn_cast<VectorType>(psInto))
      psNext = psVec->getElementType();
    else
      return {psPtr, 0};
    apsInto.push_back(psInto);
    apsTypes.push_back(psNext);
  }

  int64_t iWords = 0;
  int iStop = -1;           // index that stays whole in the base
  Value *psSplit = nullptr; // variable part of a split index
  int i = static_cast<int>(uCount) - 1;
  for (; i >= 0; --i) {
    Value *psIdx = psGEP->getOperand(i + 1);
    int64_t iBytes;
    Value *psVar = nullptr;
    if (auto *psSt = dyn_cast_or_null<StructType>(apsInto[i])) {
      iBytes = Utility::GetStructElementOffset(
          psSt, cast<ConstantInt>(psIdx)->getZExtValue());
    } else {
      int64_t iScale = Utility::GetByteSizeOfType(apsTypes[i]);
      if (auto *psConst = dyn_cast<ConstantInt>(psIdx)) {
        iBytes = psConst->getSExtValue() * iScale;
      } else {
        auto *psOp = dyn_cast<BinaryOperator>(psIdx);
        auto *psC = psOp ? dyn_cast<ConstantInt>(psOp->getOperand(1)) : nullptr;
        bool bAdd = psC && psOp->getOpcode() == Instruction::Add;
        // An or adds only when no bit is set on both sides.
        bool bOr = psC && psOp->getOpcode() == Instruction::Or &&
                   haveNoCommonBitsSet(psOp->getOperand(0), psC, DL);
        if (!bAdd && !bOr) {
          iStop = i;
          break;
        }
        iBytes = psC->getSExtValue() * iScale;
        psVar = psOp->getOperand(0);
      }
    }
    if (iBytes % 4 != 0) {
      iStop = i;
      break;
    }
    iWords += iBytes / 4;
    if (psVar) {
      psSplit = psVar;
      break;
    }
  }

  if (iStop == static_cast<int>(uCount) - 1)
    return {psPtr, 0};
  if (i < 0) {
    Pair sInner = DecomposeGepOffset(psGEP->getPointerOperand(), psDT, DL);
    return {sInner.first, sInner.second + iWords};
  }
  SmallVector<Value *, 4> apsIdx;
  int iKeep = psSplit ? i : iStop + 1;
  for (int k = 0; k < iKeep; ++k)
    apsIdx.push_back(psGEP->getOperand(k + 1));
  if (psSplit)
    apsIdx.push_back(psSplit);
  return {BuildBurstGep(psGEP, apsIdx, psDT), iWords};
}

static bool IsWordAccess(Type *psTy) {
  return psTy->isIntegerTy(32) || psTy->isFloatTy();
}

static bool IsCandidateLoad(LoadInst *psLoad, bool bConstant,
                            ComputeInfo &sCI) {
  if (!IsWordAccess(psLoad->getType()) || psLoad->getAlign().value() < 4)
    return false;
  if (!bConstant)
    return true;
  // Constant data of the program stays out; buffers from the host join.
  Value *psBase = sCI.GetOriginalPointer(psLoad->getPointerOperand());
  if (!psBase)
    return false;
  if (isa<Argument>(psBase))
    return true;
  auto *psCall = dyn_cast<CallInst>(psBase);
  Function *psCallee = psCall ? psCall->getCalledFunction() : nullptr;
  return psCallee &&
         kernc::getIntrinsicNumber(psCallee) == kernc::ZI_pointer_offset;
}

// The load that the others are read at: one that dominates them all.
static LoadInst *FindLoadInsertionPoint(ArrayRef<LoadInst *> apsLoads,
                                        const DominatorTree *psDT) {
  LoadInst *psCand = nullptr;
  for (LoadInst *psLoad : apsLoads) {
    if (!psLoad)
      continue;
    if (!psCand || !psDT->dominates(psCand, psLoad))
      psCand = psLoad;
  }
  for (LoadInst *psLoad : apsLoads)
    if (psLoad && psLoad != psCand && !psDT->dominates(psCand, psLoad))
      return nullptr;
  return psCand;
}

static void BuildBurstLoad(unsigned uSize, ArrayRef<LoadInst *> apsLoads,
                           DominatorTree *psDT, int64_t iOffset, Value *psBase,
                           AAResults &sAA) {
  ZSK_ASSERT(uSize <= 16);
  LoadInst *psFirst = apsLoads[0];
  LoadInst *psInsPt = FindLoadInsertionPoint(apsLoads, psDT);
  if (!psInsPt)
    return;
  for (LoadInst *psLoad : apsLoads)
    if (psLoad && psLoad != psInsPt &&
        MayBeClobberedBetween(psInsPt, psLoad, MemoryLocation::get(psLoad),
                              sAA))
      return;
  if (auto *psSource = dyn_cast<Instruction>(psBase)) {
    if (!psDT->dominates(psSource, psInsPt)) {
      if (!MoveInstBefore(psSource, psInsPt, psDT, true))
        return;
      ZSK_ASSERT(psDT->dominates(psSource, psInsPt));
    }
  }

  Module &M = *psFirst->getModule();
  Type *psElemTy = psFirst->getType();
  auto *psVecTy = FixedVectorType::get(psElemTy, kMaxBurst);
  Value *psPtr = psBase;
  auto *psBaseTy = cast<PointerType>(psBase->getType());
  if (!psBaseTy->getPointerElementType()->isFloatingPointTy())
    psPtr = CastInst::CreatePointerCast(
        psBase, PointerType::get(psVecTy, psBaseTy->getAddressSpace()), "",
        psInsPt);
  Function *psBurst = kernc::getIntrinsicDeclaration(
      M, kernc::ZI_burst_load, {psVecTy, psPtr->getType()});
  Type *psI32 = Type::getInt32Ty(M.getContext());
  CallInst *psCall = CallInst::Create(
      psBurst,
      {psPtr, ConstantInt::get(psI32, uSize), ConstantInt::get(psI32, iOffset)},
      "BurstLoad", psInsPt);
  psCall->setCallingConv(psBurst->getCallingConv());
  Utility::CopyMetaData(psFirst, psCall);
  for (unsigned i = 0; i < apsLoads.size(); ++i) {
    LoadInst *psLoad = apsLoads[i];
    if (!psLoad)
      continue;
    auto *psExtract = ExtractElementInst::Create(
        psCall, ConstantInt::get(psI32, i), "", psLoad);
    psExtract->takeName(psLoad);
    Utility::CopyMetaData(psLoad, psExtract);
    psLoad->replaceAllUsesWith(psExtract);
    psLoad->eraseFromParent();
  }
}

static void MergeLoads(PairList &asPairs, PairLoadMap &asLoads,
                       PairOrder &sOrder, DominatorTree *psDT, AAResults &sAA) {
  std::stable_sort(asPairs.begin(), asPairs.end(), sOrder);
  size_t uPos = 0;
  while (uPos < asPairs.size()) {
    Pair sStart = asPairs[uPos];
    auto *psFirst = cast<LoadInst>(asLoads[sStart]);
    SmallVector<LoadInst *, 16> apsSlots{psFirst};
    unsigned uGaps = 0;
    size_t uNext = uPos + 1;
    for (; uNext < asPairs.size(); ++uNext) {
      const Pair &sPair = asPairs[uNext];
      if (sPair.first != sStart.first)
        break;
      auto *psLoad = cast<LoadInst>(asLoads[sPair]);
      // One block only: a burst at a load in a dominating block would read
      // words the program reads on some paths only (maybe past a buffer).
      if (psLoad->getParent() != psFirst->getParent() ||
          psLoad->getType() != psFirst->getType())
        break;
      // Gaps are empty slots: at most 7 of them, at most 16 words in all.
      int64_t iSlot = sPair.second - sStart.second;
      unsigned uGap = static_cast<unsigned>(iSlot - apsSlots.size());
      if (iSlot >= kMaxBurst || uGaps + uGap > kMaxGaps)
        break;
      uGaps += uGap;
      apsSlots.resize(iSlot, nullptr);
      apsSlots.push_back(psLoad);
    }
    if (apsSlots.size() > 1)
      BuildBurstLoad(apsSlots.size(), apsSlots, psDT, sStart.second,
                     sStart.first, sAA);
    uPos = uNext;
  }
}

void BurstMerging::OperateOnLoads(InstList &apsLoads, bool bConstant,
                                  const BasicBlock *psLastFlushBlock,
                                  InstList &apsDeadInsts, DominatorTree &sDT,
                                  AAResults &sAA, ComputeInfo &sCI) {
  // Loads of one address: the later ones take the first one's value.
  for (size_t i = 0; i < apsLoads.size(); ++i) {
    auto *psL1 = cast<LoadInst>(apsLoads[i]);
    if (psL1->use_empty())
      continue;
    for (size_t j = i + 1; j < apsLoads.size(); ++j) {
      auto *psL2 = cast<LoadInst>(apsLoads[j]);
      if (psL2->use_empty() ||
          psL2->getPointerOperand() != psL1->getPointerOperand())
        continue;
      MemoryLocation sLoc = MemoryLocation::get(psL2);
      if (psL1->getParent() != psL2->getParent() &&
          !sDT.dominates(psL1->getParent(), psL2->getParent())) {
        BasicBlock *psCommon = sDT.findNearestCommonDominator(
            psL1->getParent(), psL2->getParent());
        if (!psCommon ||
            (psLastFlushBlock && sDT.dominates(psCommon, psLastFlushBlock)))
          continue;
        Instruction *psTerm = psCommon->getTerminator();
        if (MayBeClobberedBetween(psTerm, psL1, sLoc, sAA) ||
            MayBeClobberedBetween(psTerm, psL2, sLoc, sAA) ||
            !MoveInstBefore(psL1, psTerm, &sDT))
          continue;
      } else if (MayBeClobberedBetween(psL1, psL2, sLoc, sAA)) {
        continue;
      }
      psL2->replaceAllUsesWith(psL1);
      apsDeadInsts.push_back(psL2);
    }
  }

  PairList asPairs;
  PairLoadMap asMap;
  PairOrder sOrder;
  for (Instruction *psInst : apsLoads) {
    auto *psLoad = cast<LoadInst>(psInst);
    if (psLoad->use_empty()) {
      apsDeadInsts.push_back(psLoad);
      continue;
    }
    if (!IsCandidateLoad(psLoad, bConstant, sCI))
      continue;
    Pair sPair = DecomposeGepOffset(psLoad->getPointerOperand(), &sDT,
                                    psLoad->getModule()->getDataLayout());
    auto it = asMap.find(sPair);
    if (it == asMap.end()) {
      asMap[sPair] = psLoad;
      sOrder.Add(sPair.first);
      asPairs.push_back(sPair);
      continue;
    }
    auto *psMapped = cast<LoadInst>(it->second);
    // One word read twice, maybe through two types: only one type merges.
    if (psMapped->getType() != psLoad->getType())
      continue;
    MemoryLocation sLoc = MemoryLocation::get(psLoad);
    if (!sDT.dominates(psMapped, psLoad)) {
      BasicBlock *psCommon = sDT.findNearestCommonDominator(
          psMapped->getParent(), psLoad->getParent());
      if (!psCommon)
        continue;
      auto *psPtrInst = dyn_cast<Instruction>(psLoad->getPointerOperand());
      if (psPtrInst && !sDT.dominates(psCommon, psPtrInst->getParent()))
        continue;
      Instruction *psTerm = psCommon->getTerminator();
      if (MayBeClobberedBetween(psTerm, psMapped, sLoc, sAA) ||
          MayBeClobberedBetween(psTerm, psLoad, sLoc, sAA) ||
          !MoveInstBefore(psMapped, psTerm, &sDT))
        continue;
    } else if (MayBeClobberedBetween(psMapped, psLoad, sLoc, sAA)) {
      continue;
    }
    psLoad->replaceAllUsesWith(psMapped);
    Utility::CopyMetaData(psLoad, psMapped);
    apsDeadInsts.push_back(psLoad);
  }

  MergeLoads(asPairs, asMap, sOrder, &sDT, sAA);
  apsLoads.clear();
}

void BurstMerging::MergeStores(InstList &apsStores, DominatorTree &sDT) {
  PairList asPairs;
  PairLoadMap asMap;
  PairOrder sOrder;
  // The last store to a word is the one whose value stays: it represents
  // the word, the earlier ones stay plain stores the burst overwrites.
  while (!apsStores.empty()) {
    auto *psStore = cast<StoreInst>(apsStores.pop_back_val());
    Pair sPair = DecomposeGepOffset(psStore->getPointerOperand(), &sDT,
                                    psStore->getModule()->getDataLayout());
    if (asMap.count(sPair))
      continue;
    asMap[sPair] = psStore;
    sOrder.Add(sPair.first);
    asPairs.push_back(sPair);
  }
  std::stable_sort(asPairs.begin(), asPairs.end(), sOrder);

  size_t uPos = 0;
  while (uPos < asPairs.size()) {
    Pair sStart = asPairs[uPos];
    auto *psFirst = cast<StoreInst>(asMap[sStart]);
    Type *psTy = psFirst->getValueOperand()->getType();
    SmallVector<StoreInst *, 16> apsRun{psFirst};
    size_t uNext = uPos + 1;
    for (; uNext < asPairs.size() && apsRun.size() < kMaxBurst; ++uNext) {
      const Pair &sPair = asPairs[uNext];
      auto *psStore = cast<StoreInst>(asMap[sPair]);
      if (sPair.first != sStart.first ||
          sPair.second != sStart.second + static_cast<int64_t>(apsRun.size()) ||
          psStore->getValueOperand()->getType() != psTy)
        break;
      apsRun.push_back(psStore);
    }
    uPos = uNext;
    if (apsRun.size() < 2)
      continue;

    StoreInst *psLast = apsRun[0];
    for (StoreInst *psStore : apsRun)
      if (psLast->comesBefore(psStore))
        psLast = psStore;
    Value *psBase = sStart.first;
    if (auto *psBaseInst = dyn_cast<Instruction>(psBase))
      if (!sDT.dominates(psBaseInst, psLast) &&
          !MoveInstBefore(psBaseInst, psLast, &sDT, true))
        continue;
    auto *psBaseTy = cast<PointerType>(psBase->getType());
    PointerType *psWanted = PointerType::get(psTy, psBaseTy->getAddressSpace());
    if (psBaseTy != psWanted)
      psBase = CastInst::CreatePointerCast(psBase, psWanted,
                                           "BurstStoreBitcast", psLast);
    Module &M = *psLast->getModule();
    Type *psI32 = Type::getInt32Ty(M.getContext());
    auto *psVecTy = FixedVectorType::get(psTy, kMaxBurst);
    Value *psData = UndefValue::get(psVecTy);
    for (unsigned i = 0; i < apsRun.size(); ++i)
      psData = InsertElementInst::Create(psData, apsRun[i]->getValueOperand(),
                                         ConstantInt::get(psI32, i),
                                         "BurstPack", psLast);
    Function *psBurst = kernc::getIntrinsicDeclaration(
        M, kernc::ZI_burst_store, {psBase->getType(), psVecTy});
    CallInst *psCall =
        CallInst::Create(psBurst,
                         {psBase, ConstantInt::get(psI32, apsRun.size()),
                          ConstantInt::get(psI32, sStart.second), psData},
                         "", psLast);
    psCall->setCallingConv(psBurst->getCallingConv());
    Utility::CopyMetaData(psFirst, psCall);
    for (StoreInst *psStore : apsRun)
      psStore->eraseFromParent();
  }
}
