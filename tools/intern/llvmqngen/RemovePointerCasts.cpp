//===- RemovePointerCasts.cpp - Keep 3-element private vectors one type ---===//
//
// OpenCL code often reaches a private float3/int3 through a pointer to the
// 4-element vector it shares its storage size with. For the leading allocas
// of the entry block, loads and stores through such a cast become accesses of
// the 3-element vector itself with a shuffle on the side, so the variable
// keeps a single type and the writer sees no pointer cast. Casts that change
// the element type are left for the later pointer-cast lowering: rewriting
// them here would store a vector of one element type into another.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "ZSKAssert.h"
#include "Utility.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class RemovePointerCasts : public FunctionPass {
public:
  static char ID;
  RemovePointerCasts() : FunctionPass(ID) {}

  StringRef getPassName() const override { return "RemovePointerCasts"; }
  bool runOnFunction(Function &F) override;

private:
  bool OptimiseBitCast(AllocaInst *psAlloca, BitCastInst *psCast,
                       FixedVectorType *psV3,
                       SmallVectorImpl<Instruction *> &apsDeadCasts);
};

} // namespace

char RemovePointerCasts::ID = 0;
static RegisterPass<RemovePointerCasts> X("RemovePointerCasts",
                                          "RemovePointerCasts");

static bool IsLeadingIdentityShuffle(const ShuffleVectorInst *psShuffle) {
  ArrayRef<int> aiMask = psShuffle->getShuffleMask();
  return aiMask.size() >= 3 && aiMask[0] == 0 && aiMask[1] == 1 &&
         aiMask[2] == 2;
}

// Rewrites the loads and stores through one cast of a 3-element alloca.
// Returns true when any was rewritten; a cast left without uses is queued.
bool RemovePointerCasts::OptimiseBitCast(
    AllocaInst *psAlloca, BitCastInst *psCast, FixedVectorType *psV3,
    SmallVectorImpl<Instruction *> &apsDeadCasts) {
  auto *psPtrTy = dyn_cast<PointerType>(psCast->getType());
  if (!psPtrTy)
    return false;
  auto *psVW = dyn_cast<FixedVectorType>(psPtrTy->getPointerElementType());
  if (!psVW || psVW->getNumElements() <= 3 ||
      psVW->getElementType() != psV3->getElementType())
    return false;

  const DataLayout &DL = psAlloca->getModule()->getDataLayout();
  SmallVector<Instruction *, 8> apsErase;
  for (User *psUser : psCast->users()) {
    if (auto *psStore = dyn_cast<StoreInst>(psUser)) {
      if (psStore->getPointerOperand() != psCast)
        continue;
      Value *psW = psStore->getValueOperand();
      Value *psValue = nullptr;
      auto *psShuffle = dyn_cast<ShuffleVectorInst>(psW);
      if (psShuffle &&
          cast<FixedVectorType>(psShuffle->getType())->getNumElements() == 4 &&
          psShuffle->getOperand(0)->getType() == psV3 &&
          IsLeadingIdentityShuffle(psShuffle)) {
        psValue = psShuffle->getOperand(0);
      } else {
        psValue = new ShuffleVectorInst(psW, UndefValue::get(psW->getType()),
                                        ArrayRef<int>({0, 1, 2}), "", psStore);
      }
      auto *psNew = new StoreInst(psValue, psAlloca, false, Align(4), psStore);
      Utility::CopyMetaData(psStore, psNew, 0);
      apsErase.push_back(psStore);
    } else if (auto *psLoad = dyn_cast<LoadInst>(psUser)) {
      auto *psNew = new LoadInst(psV3, psAlloca, "", false,
                                 DL.getABITypeAlign(psV3), psLoad);
      SmallVector<int, 16> aiMask = {0, 1, 2};
      aiMask.append(psVW->getNumElements() - 3, 3);
      auto *psWide = new ShuffleVectorInst(psNew, UndefValue::get(psV3),
                                           aiMask, "", psLoad);
      psLoad->replaceAllUsesWith(psWide);
      Utility::CopyMetaData(psLoad, psNew, 0);
      apsErase.push_back(psLoad);
    }
  }
  for (auto It = apsErase.rbegin(); It != apsErase.rend(); ++It)
    (*It)->eraseFromParent();
  if (psCast->use_empty())
    apsDeadCasts.push_back(psCast);
  return !apsErase.empty();
}

bool RemovePointerCasts::runOnFunction(Function &F) {
  if (F.isDeclaration())
    return false;

  bool bChanged = false;
  SmallVector<Instruction *, 8> apsDeadCasts;
  for (Instruction &I : F.getEntryBlock()) {
    auto *psAlloca = dyn_cast<AllocaInst>(&I);
    if (!psAlloca)
      break;
    auto *psCount = dyn_cast<ConstantInt>(psAlloca->getArraySize());
    ZSK_ASSERT(psCount && "alloca count must be a constant integer");
    auto *psV3 = dyn_cast<FixedVectorType>(psAlloca->getAllocatedType());
    if (!psCount->isOne() || !psV3 || psV3->getNumElements() != 3)
      continue;

    // The rewrite adds uses of the alloca: take the casts first.
    SmallVector<BitCastInst *, 4> apsCasts;
    for (User *psUser : psAlloca->users())
      if (auto *psCast = dyn_cast<BitCastInst>(psUser))
        apsCasts.push_back(psCast);
    for (BitCastInst *psCast : apsCasts)
      bChanged |= OptimiseBitCast(psAlloca, psCast, psV3, apsDeadCasts);
  }
  for (auto It = apsDeadCasts.rbegin(); It != apsDeadCasts.rend(); ++It)
    (*It)->eraseFromParent();
  return bChanged || !apsDeadCasts.empty();
}

Pass *llvm::createRemovePointerCasts() { return new RemovePointerCasts(); }
