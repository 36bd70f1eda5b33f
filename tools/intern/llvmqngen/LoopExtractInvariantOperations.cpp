//===- LoopExtractInvariantOperations.cpp - Hoist, and reorder inserts ----===//
//
// Moves out of every loop what LLVM can hoist as loop-invariant. On top of
// that, a chain of vector insertions that builds a vector inside a loop
// from partly invariant elements is reordered so that the insertions of
// invariant elements at constant indices come first, where they leave the
// loop too: each iteration then pays only for the variant elements.
//
// Hoisting follows Loop::makeLoopInvariant, with one difference: what was
// found not to be hoistable is remembered, so that a long chain of loop-variant
// operands is walked once, not again for every instruction that uses it (a
// non-hoistable instruction stays so: nothing here makes a loop-variant value
// invariant but hoisting it, and it was tried).
//
//===----------------------------------------------------------------------===//

#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKPasses.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/LoopPass.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Transforms/Utils/Local.h"

#include <set>
#include <vector>

using namespace llvm;

namespace {

class LoopExtractInvariantOperations : public LoopPass {
public:
  static char ID;
  LoopExtractInvariantOperations() : LoopPass(ID) {}

  StringRef getPassName() const override { return "Loop invariant extraction"; }
  void getAnalysisUsage(AnalysisUsage &) const override {}
  bool runOnLoop(Loop *L, LPPassManager &LPM) override;

private:
  bool MakeLoopInvariant(Loop *L, Value *psValue, bool &bChanged,
                         Instruction *psInsertPt);
  bool ReorderInsertElements(Loop *L, Instruction *psInst);
  void Forget(Value *psValue) {
    if (auto *psInst = dyn_cast<Instruction>(psValue))
      sNotHoistable.erase(psInst);
  }

  // Instructions of the current loop known not to be hoistable.
  DenseSet<Instruction *> sNotHoistable;
  // What the last MakeLoopInvariant moved.
  std::vector<Instruction *> apHoisted;
};

} // namespace

char LoopExtractInvariantOperations::ID = 0;
static RegisterPass<LoopExtractInvariantOperations>
    X("LoopExtractInvariantOperations", "Loop invariant extraction");

// insert(insert(V, x, i), y, j) with V and y invariant, x not: the
// insertion of y goes first, and out of the loop.
bool LoopExtractInvariantOperations::ReorderInsertElements(
    Loop *L, Instruction *psInst) {
  auto *psInsert = dyn_cast<InsertElementInst>(psInst);
  if (!psInsert || !isa<ConstantInt>(psInsert->getOperand(2)) ||
      !L->isLoopInvariant(psInsert->getOperand(0)))
    return false;
  // Another reader of the first insertion would see the element moved in.
  if (!psInsert->hasOneUse())
    return false;
  Instruction *psPreheaderEnd = L->getLoopPreheader()->getTerminator();
  for (User *psUser : psInsert->users()) {
    auto *psSecondInsert = dyn_cast<InsertElementInst>(psUser);
    if (!psSecondInsert)
      continue;
    ZSK_ASSERT(psSecondInsert->getOperand(0) == psInsert);
    if (!isa<ConstantInt>(psSecondInsert->getOperand(2)))
      continue;
    ZSK_ASSERT(psSecondInsert->getOperand(2) != psInsert->getOperand(2));
    Value *psElement = psSecondInsert->getOperand(1);
    if (!L->contains(psSecondInsert) || !L->isLoopInvariant(psElement))
      continue;

    auto *psNew = InsertElementInst::Create(
        psInsert->getOperand(0), psElement, psSecondInsert->getOperand(2),
        psSecondInsert->getName(), psInsert);
    Utility::CopyMetaData(psSecondInsert, psNew);
    SmallVector<std::pair<unsigned, MDNode *>, 4> asMD;
    psSecondInsert->getAllMetadata(asMD);
    psInsert->setOperand(0, psNew);
    psSecondInsert->replaceAllUsesWith(psInsert);
    Forget(psSecondInsert);
    psSecondInsert->eraseFromParent();
    bool bBlockChanged = false;
    L->makeLoopInvariant(psNew, bBlockChanged, psPreheaderEnd);
    ZSK_ASSERT(bBlockChanged && "New vector insert is not loop invariant!");
    // Hoisting drops the metadata LLVM cannot vouch for; the insertion
    // keeps that of the one it stands for.
    for (auto &sMD : asMD)
      psNew->setMetadata(sMD.first, sMD.second);
    return true;
  }
  return false;
}

// Loop::makeLoopInvariant, step for step, with the memo.
bool LoopExtractInvariantOperations::MakeLoopInvariant(
    Loop *L, Value *psValue, bool &bChanged, Instruction *psInsertPt) {
  auto *psInst = dyn_cast<Instruction>(psValue);
  if (!psInst || L->isLoopInvariant(psInst))
    return true;
  if (sNotHoistable.count(psInst))
    return false;
  if (!isSafeToSpeculativelyExecute(psInst) || psInst->mayReadFromMemory() ||
      psInst->isEHPad()) {
    sNotHoistable.insert(psInst);
    return false;
  }
  for (Value *psOperand : psInst->operands())
    if (!MakeLoopInvariant(L, psOperand, bChanged, psInsertPt)) {
      sNotHoistable.insert(psInst);
      return false;
    }
  psInst->moveBefore(psInsertPt);
  apHoisted.push_back(psInst);
  // Above a condition, metadata that depended on it would be wrong.
  psInst->dropUnknownNonDebugMetadata();
  bChanged = true;
  return true;
}

// Each block is scanned as if from its start again after every change, until
// a scan changes nothing. Only what a change can have affected is looked at
// again: the instructions before the change did nothing the last time and do
// nothing now, except an insertion whose second insertion's element was just
// hoisted, one that lost another user, and the insertion just reordered.
bool LoopExtractInvariantOperations::runOnLoop(Loop *L, LPPassManager &) {
  sNotHoistable.clear();
  // Hoisting needs somewhere to go.
  BasicBlock *psPreheader = L->getLoopPreheader();
  if (!psPreheader)
    return false;
  Instruction *psInsertPt = psPreheader->getTerminator();
  bool bChanged = false;
  for (BasicBlock *psBB : L->blocks()) {
    std::vector<WeakVH> asInsts;
    DenseMap<Instruction *, unsigned> sIndex;
    for (Instruction &I : *psBB) {
      sIndex[&I] = asInsts.size();
      asInsts.emplace_back(&I);
    }
    // Positions that may act again: after the current one in this scan, or
    // at or before it, in the scan after the next change.
    std::set<unsigned> sThisScan, sNextScan;
    unsigned uFrontier = 0; // first position never looked at
    int iPos = -1;
    auto again = [&](Value *psValue) {
      auto *psInsert = dyn_cast<InsertElementInst>(psValue);
      if (!psInsert)
        return;
      auto sIt = sIndex.find(psInsert);
      if (sIt == sIndex.end() || sIt->second >= uFrontier)
        return;
      (static_cast<int>(sIt->second) > iPos ? sThisScan : sNextScan).insert(sIt->second);
    };
    auto restart = [&]() {
      iPos = -1;
      sThisScan.insert(sNextScan.begin(), sNextScan.end());
      sNextScan.clear();
    };
    // An insertion whose second insertion takes a hoisted element.
    auto afterHoisting = [&]() {
      for (Instruction *psHoisted : apHoisted)
        for (User *psUser : psHoisted->users())
          if (auto *psSecond = dyn_cast<InsertElementInst>(psUser))
            if (psSecond->getOperand(1) == psHoisted)
              again(psSecond->getOperand(0));
      apHoisted.clear();
    };
    for (;;) {
      unsigned uAt;
      if (!sThisScan.empty()) {
        uAt = *sThisScan.begin();
        sThisScan.erase(sThisScan.begin());
      } else if (uFrontier < asInsts.size()) {
        uAt = uFrontier++;
      } else {
        break;
      }
      iPos = static_cast<int>(uAt);
      auto *psInst = dyn_cast_or_null<Instruction>(static_cast<Value *>(asInsts[uAt]));
      if (!psInst || psInst->getParent() != psBB)
        continue;

      SmallPtrSet<Value *, 8> sDead;
      SmallVector<Value *, 8> apOperands;
      if (RecursivelyDeleteTriviallyDeadInstructions(
              psInst, nullptr, nullptr, [&](Value *psDead) {
                Forget(psDead);
                sDead.insert(psDead);
                if (auto *psUser = dyn_cast<User>(psDead))
                  for (Value *psOp : psUser->operands())
                    apOperands.push_back(psOp);
              })) {
        bChanged = true;
        restart();
        for (Value *psOp : apOperands)
          if (!sDead.count(psOp))
            again(psOp);
        continue;
      }
      bool bMoved = false;
      apHoisted.clear();
      if (MakeLoopInvariant(L, psInst, bMoved, psInsertPt)) {
        if (bMoved) {
          bChanged = true;
          restart();
        }
        afterHoisting();
        continue;
      }
      // Operands hoisted on the way count from the next change on.
      afterHoisting();
      if (ReorderInsertElements(L, psInst)) {
        bChanged = true;
        restart();
        again(psInst);
      }
    }
  }
  sNotHoistable.clear();
  return bChanged;
}

Pass *llvm::createLoopExtractInvariantOperationsPass() {
  return new LoopExtractInvariantOperations();
}
