//===- MemOptPass.cpp - Memory accesses shaped for the GPU ----------------===//
//
// Read-only data goes to the constant address space: constant globals of
// the program, and kernel pointer arguments that are only ever read.
// Within a function the loads and stores of each address space are kept
// pending until something may change memory (an aliasing access, a call,
// a barrier, the end of a block or function); then pending global and
// constant accesses are merged into bursts, and local loads become views
// of local memory for their uses before that point. Vector stores that do
// not fill whole words are split, and by-value kernel arguments get a
// private copy. Volatile accesses and words accessed with less than word
// alignment join no burst.
//
//===----------------------------------------------------------------------===//

#include "APIInterface.h"
#include "BurstMerging.h"
#include "ComputeInfo.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKPasses.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/MemoryLocation.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/Pass.h"

#include <algorithm>

using namespace llvm;

namespace {

// OpenCL's fence flags.
enum { kLocalFence = 1, kGlobalFence = 2 };

// Filled in the order RunOnFunction walks the blocks and their instructions, so an earlier entry
// of the same block comes first in the list.
typedef SmallVector<Instruction *, 16> InstList;

// Works on one function at a time through its members: runOnModule sets psDT, psAA and psCI, and
// the other methods use them unchecked, so none of those may run before that. The lists carry
// pending work from one instruction to the next within RunOnFunction.
class MemOptPass : public ModulePass {
public:
  // The legacy pass manager identifies the pass by the address of this variable; its value has no
  // meaning.
  static char ID;
  MemOptPass() : ModulePass(ID) {}

  StringRef getPassName() const override { return "Memory optimisations"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    // The rewrites in this class add and erase instructions inside blocks and touch neither blocks
    // nor terminators. The dominator tree fetched at the start therefore still answers correctly
    // while the function is being changed.
    AU.setPreservesCFG();
    // The dominator tree first: asked for after alias analysis, which brings
    // one of its own, the legacy manager makes a second and never frees it.
    AU.addRequired<DominatorTreeWrapperPass>();
    AU.addRequiredTransitive<AAResultsWrapperPass>();
    AU.addRequired<ComputeInfo>();
    AU.addPreserved<DominatorTreeWrapperPass>();
  }
  bool runOnModule(Module &M) override;

private:
  bool RunOnFunction(Function &F);
  bool PromoteReadOnlyArgs(Function &F);
  // The sign of iKind picks the list: 1 for global loads, -1 for constant loads, 0 for local ones.
  // psLastFlushBlock is passed on for bursts, and psFlushPoint matters for local loads alone,
  // where null means that no use comes too late.
  void OperateOnLoads(int iKind, const BasicBlock *psLastFlushBlock,
                      const Instruction *psFlushPoint);
  void MergeStores();
  void FlushAll(Instruction *psAt);

  // Non-volatile loads of local memory seen since the last local flush. They may come from several
  // blocks, because the end of a block does not flush loads.
  InstList apsLocalLoads;
  InstList apsGlobalLoads;
  InstList apsConstantLoads;
  // Vector stores whose element stores are already in place. They are erased only after the walk
  // over their block, since erasing the instruction the loop stands on would invalidate its
  // iterator.
  InstList apsSplitStores;
  // Loads whose uses have all been moved elsewhere, kept until the end of the block or function
  // for the same reason as the split stores.
  InstList apsDeadInsts;
  // Non-volatile, word-aligned i32 and float stores waiting for a burst. They are handed over at
  // the end of their block at the latest, so a burst of stores does not span blocks.
  InstList apsGlobalStores;
  DominatorTree *psDT = nullptr;
  AAResults *psAA = nullptr;
  ComputeInfo *psCI = nullptr;
  // The block of the last barrier or mem_fence call that covered local memory, null before the
  // first one in a function. Flushes for other causes leave it as it is; psLastGlobalFlush works
  // the same way for global memory.
  const BasicBlock *psLastLocalFlush = nullptr;
  const BasicBlock *psLastGlobalFlush = nullptr;
  // Set by the helpers that rewrite code and cleared at the start of each function. RunOnFunction
  // combines it with its own local flag for the result.
  bool bChangedFunction = false;
};

} // namespace

char MemOptPass::ID = 0;
static RegisterPass<MemOptPass> X("MemOptPass", "Memory optimisations");

// Keeps the first occurrence and the order: a, b, a becomes a, b. EraseAll depends on this, as
// erasing one instruction twice would touch freed memory.
static void RemoveDuplicateEntries(InstList &apsList) {
  SmallPtrSet<Instruction *, 16> sSeen;
  InstList apsUnique;
  for (Instruction *psInst : apsList)
    if (sSeen.insert(psInst).second)
      apsUnique.push_back(psInst);
  apsList.swap(apsUnique);
}

static void EraseAll(InstList &apsList) {
  RemoveDuplicateEntries(apsList);
  // Back to front, so that an instruction listed after one of its operands goes before that
  // operand. Nothing outside the list may still use an entry, because eraseFromParent needs an
  // instruction without uses.
  for (auto it = apsList.rbegin(); it != apsList.rend(); ++it)
    (*it)->eraseFromParent();
  apsList.clear();
}

// Whether every use of a global, through its element pointers and casts,
// is one that Replace can move.
static bool CanReplace(const Value *psValue) {
  for (const User *psUser : psValue->users()) {
    if (psUser->use_empty() && !isa<Constant>(psUser))
      continue;
    // A constant expression is followed only if the global is its base. Other constants that hold
    // the address, such as the initializer of another global, match none of the cases and end at
    // the refusal below.
    if (const auto *psExpr = dyn_cast<ConstantExpr>(psUser)) {
      if ((psExpr->getOpcode() != Instruction::GetElementPtr &&
           psExpr->getOpcode() != Instruction::BitCast) ||
          psExpr->getOperand(0) != psValue || !CanReplace(psExpr))
        return false;
      continue;
    }
    if (const auto *psGEP = dyn_cast<GetElementPtrInst>(psUser)) {
      if (psGEP->getPointerOperand() != psValue || !CanReplace(psGEP))
        return false;
      continue;
    }
    if (const auto *psLoad = dyn_cast<LoadInst>(psUser)) {
      if (psLoad->getPointerOperand() != psValue)
        return false;
      continue;
    }
    // A cast to an integer would expose an address that changes with the move, and an address
    // space cast names its source space in its type, so both are refused.
    if (const auto *psCast = dyn_cast<CastInst>(psUser)) {
      if (!psCast->getType()->isPointerTy() || isa<AddrSpaceCastInst>(psCast) ||
          !CanReplace(psCast))
        return false;
      continue;
    }
    return false;
  }
  return true;
}

// Moves every use of a global onto its copy in the constant space.
static void Replace(Value *psOriginal, Value *psReplacement) {
  SmallVector<Instruction *, 8> apsErase;
  SmallVector<ConstantExpr *, 4> apsDestroy;
  // A copy of the user list, because the loop body creates and erases users while it runs.
  SmallVector<User *, 8> apsUsers(psOriginal->users());
  unsigned uSpace = psReplacement->getType()->getPointerAddressSpace();
  for (User *psUser : apsUsers) {
    if (psUser->use_empty()) {
      if (auto *psInst = dyn_cast<Instruction>(psUser))
        apsErase.push_back(psInst);
      else if (auto *psExpr = dyn_cast<ConstantExpr>(psUser))
        apsDestroy.push_back(psExpr);
      continue;
    }
    if (auto *psExpr = dyn_cast<ConstantExpr>(psUser)) {
      // The cast holds because a constant expression has only constant operands: its base is the
      // global itself or an expression over it, and the replacement built for either is a constant
      // too.
      auto *psNewBase = cast<Constant>(psReplacement);
      Constant *psNew;
      if (auto *psGEP = dyn_cast<GEPOperator>(psExpr)) {
        SmallVector<Constant *, 4> apsIdx;
        for (Use &sIdx : psGEP->indices())
          apsIdx.push_back(cast<Constant>(sIdx.get()));
        psNew = ConstantExpr::getGetElementPtr(psGEP->getSourceElementType(),
                                               psNewBase, apsIdx,
                                               psGEP->isInBounds());
      } else if (psExpr->getOpcode() == Instruction::BitCast) {
        // In the new space: a bitcast cannot change the address space.
        psNew = ConstantExpr::getBitCast(
            psNewBase, PointerType::get(
                           psExpr->getType()->getPointerElementType(), uSpace));
      } else {
        ZSK_ASSERT(false && "Unhandled constant expr of global variable");
        continue;
      }
      Replace(psExpr, psNew);
      apsDestroy.push_back(psExpr);
      continue;
    }
    auto *psInst = dyn_cast<Instruction>(psUser);
    ZSK_ASSERT(psInst && "Unhandled global variable use");
    if (auto *psGEP = dyn_cast<GetElementPtrInst>(psInst)) {
      ZSK_ASSERT(psGEP->getPointerOperand() == psOriginal);
      SmallVector<Value *, 4> apsIdx(psGEP->indices());
      auto *psNew = GetElementPtrInst::Create(psGEP->getSourceElementType(),
                                              psReplacement, apsIdx, "", psGEP);
      psNew->setIsInBounds(psGEP->isInBounds());
      psNew->takeName(psGEP);
      Utility::CopyMetaData(psGEP, psNew);
      Replace(psGEP, psNew);
    } else if (auto *psLoad = dyn_cast<LoadInst>(psInst)) {
      auto *psNew =
          new LoadInst(psLoad->getType(), psReplacement, "",
                       psLoad->isVolatile(), psLoad->getAlign(), psLoad);
      psNew->takeName(psLoad);
      Utility::CopyMetaData(psLoad, psNew);
      psLoad->replaceAllUsesWith(psNew);
    } else if (auto *psCast = dyn_cast<CastInst>(psInst)) {
      ZSK_ASSERT(psCast->getOperand(0) == psOriginal);
      Type *psTy =
          PointerType::get(psCast->getType()->getPointerElementType(), uSpace);
      Instruction *psNew = CastInst::Create(psCast->getOpcode(), psReplacement,
                                            psTy, "", psCast);
      Utility::CopyMetaData(psCast, psNew);
      Replace(psCast, psNew);
    } else {
      ZSK_ASSERT(false && "Unhandled global variable use");
    }
    apsErase.push_back(psInst);
  }
  // The recursive calls have already erased the users of the old pointers, and the loads have
  // passed their uses to their replacements, so the old instructions are free to go by now.
  for (auto it = apsErase.rbegin(); it != apsErase.rend(); ++it)
    if ((*it)->use_empty())
      (*it)->eraseFromParent();
  for (ConstantExpr *psExpr : apsDestroy)
    if (psExpr->use_empty())
      psExpr->destroyConstant();
}

// Gathers what is reachable from the pointer through element pointers and PHIs. The insertion test
// ends the recursion on loops, such as a PHI that merges the argument with its own value plus one.
// The set serves both the PHI check in IsReadOnlyPointer and the alias test between arguments.
static void CollectDerivedPointers(Value *psValue,
                                   SmallPtrSetImpl<Value *> &sSet) {
  for (User *psUser : psValue->users())
    if ((isa<GetElementPtrInst>(psUser) || isa<PHINode>(psUser)) &&
        sSet.insert(psUser).second)
      CollectDerivedPointers(psUser, sSet);
}

// Only read through, and in forms the move to another address space takes.
static bool IsReadOnlyPointer(Value *psValue, SmallPtrSetImpl<PHINode *> &sPhis,
                              const SmallPtrSetImpl<Value *> &sDerived,
                              Value *psArg) {
  for (User *psUser : psValue->users()) {
    if (isa<StoreInst>(psUser) || isa<AtomicRMWInst>(psUser) ||
        isa<AtomicCmpXchgInst>(psUser) || isa<BitCastInst>(psUser) ||
        isa<SelectInst>(psUser) || isa<CallInst>(psUser))
      return false;
    // A null on the right can be rewritten for the constant space. A comparison with another
    // pointer would be left with operands in two different spaces.
    if (auto *psCmp = dyn_cast<CmpInst>(psUser)) {
      if (psCmp->getOperand(0) != psValue ||
          !isa<ConstantPointerNull>(psCmp->getOperand(1)))
        return false;
      continue;
    }
    if (auto *psGEP = dyn_cast<GetElementPtrInst>(psUser)) {
      if (psGEP->getPointerOperand() != psValue ||
          !IsReadOnlyPointer(psGEP, sPhis, sDerived, psArg))
        return false;
      continue;
    }
    if (auto *psPhi = dyn_cast<PHINode>(psUser)) {
      // A PHI seen before is being judged, or has been, by the call that first met it. Without
      // this test a pointer advanced in a loop would recurse forever.
      if (!sPhis.insert(psPhi).second)
        continue;
      // A PHI moves only when all that it merges moves with it.
      for (Value *psIn : psPhi->incoming_values())
        if (psIn != psArg && psIn != psPhi && !sDerived.count(psIn))
          return false;
      if (!IsReadOnlyPointer(psPhi, sPhis, sDerived, psArg))
        return false;
      continue;
    }
    // Neither result is a pointer derived from this one by type, so the search along this path
    // ends here.
    if (isa<LoadInst>(psUser) || isa<PtrToIntInst>(psUser))
      continue;
    // Nothing else can follow the pointer into the constant space.
    return false;
  }
  return true;
}

// Works in three steps: find the global pointer arguments with uses, withdraw those that may
// overlap a written one, then redirect the rest to the constant space. The three vectors run in
// parallel, with one index standing for the same argument in each.
bool MemOptPass::PromoteReadOnlyArgs(Function &F) {
  SmallVector<Argument *, 8> apsCandidates;
  SmallVector<SmallPtrSet<Value *, 16>, 8> asDerived;
  SmallVector<bool, 8> abReadOnly;
  for (Argument &A : F.args()) {
    auto *psPtrTy = dyn_cast<PointerType>(A.getType());
    if (A.use_empty() || !psPtrTy ||
        psPtrTy->getAddressSpace() != CL_ADDRSPACE_GLOBAL ||
        APIInterface::IsAPIType(COMPUTE_API_OPENCL, psPtrTy))
      continue;
    apsCandidates.push_back(&A);
    asDerived.emplace_back();
    // The argument's own accesses count as well as its element pointers'.
    asDerived.back().insert(&A);
    CollectDerivedPointers(&A, asDerived.back());
    SmallPtrSet<PHINode *, 8> sPhis;
    abReadOnly.push_back(IsReadOnlyPointer(&A, sPhis, asDerived.back(), &A));
  }

  // A read-only argument that may alias a written one of its type is not.
  bool bRestart = true;
  // Runs to a fixed point, since a withdrawn argument counts as written for the others. With a, b
  // and c of one type and c written, b falls because it may alias c; in the next round a falls if
  // it may alias b, even if it cannot alias c. Each restart turns one flag from true to false, so
  // the loop ends.
  while (bRestart) {
    bRestart = false;
    for (unsigned a = 0; a < apsCandidates.size() && !bRestart; ++a) {
      if (!abReadOnly[a])
        continue;
      for (unsigned b = 0; b < apsCandidates.size() && !bRestart; ++b) {
        if (a == b || abReadOnly[b] ||
            apsCandidates[a]->getType() != apsCandidates[b]->getType())
          continue;
        for (Value *psA : asDerived[a]) {
          // The location has no known size and extends to both sides of the pointer, so accesses
          // at any offset from it are covered, not just those at the address itself.
          for (Value *psB : asDerived[b])
            if (psAA->alias(MemoryLocation::getBeforeOrAfter(psA),
                            MemoryLocation::getBeforeOrAfter(psB)) !=
                AliasResult::NoAlias) {
              abReadOnly[a] = false;
              bRestart = true;
              break;
            }
          if (bRestart)
            break;
        }
      }
    }
  }

  bool bPromoted = false;
  Module &M = *F.getParent();
  Type *psI32 = Type::getInt32Ty(M.getContext());
  for (unsigned a = 0; a < apsCandidates.size(); ++a) {
    if (!abReadOnly[a])
      continue;
    Argument *psArg = apsCandidates[a];
    // At the top of the entry block the new pointer dominates all the places where the argument is
    // used.
    Instruction *psAt = &*F.getEntryBlock().getFirstInsertionPt();
    auto *psPtrTy = cast<PointerType>(psArg->getType());
    Type *psPointee = psPtrTy->getPointerElementType();
    bool bStruct = psPointee->isStructTy();
    Value *psPassed = psArg;
    Type *psTarget = psPointee;
    // A struct pointer passes through the intrinsic as an i8 pointer and is cast back afterwards,
    // so the overload types never contain the struct.
    if (bStruct) {
      psTarget = Type::getInt8Ty(M.getContext());
      psPassed = new BitCastInst(
          psArg, PointerType::get(psTarget, CL_ADDRSPACE_GLOBAL), "PtrValidate",
          psAt);
    }
    Function *psOffsetFn = kernc::getIntrinsicDeclaration(
        M, kernc::ZI_pointer_offset,
        {PointerType::get(psTarget, CL_ADDRSPACE_CONSTANT),
         psPassed->getType()});
    // The offset is zero: the call is there for the change from a global to a constant pointer,
    // and the address stays the same.
    CallInst *psCall =
        CallInst::Create(psOffsetFn, {psPassed, ConstantInt::get(psI32, 0)},
                         "ReadOnlyArg", psAt);
    psCall->setCallingConv(psOffsetFn->getCallingConv());
    Value *psNew = psCall;
    if (bStruct)
      psNew = new BitCastInst(
          psCall, PointerType::get(psPointee, CL_ADDRSPACE_CONSTANT),
          "PtrValidate", psAt);
    Utility::AddressSpaceReplace(psArg, psNew);
    bPromoted = true;
  }
  return bPromoted;
}

// Whether the use happens before psPoint on every path: a PHI's use
// happens at the end of its incoming block; psPoint reads its operands
// before it writes.
static bool UseDominates(const DominatorTree &sDT, const Use &sUse,
                         const Instruction *psPoint) {
  auto *psUser = dyn_cast<Instruction>(sUse.getUser());
  if (!psUser)
    return false;
  if (auto *psPhi = dyn_cast<PHINode>(psUser))
    psUser = psPhi->getIncomingBlock(sUse)->getTerminator();
  return psUser == psPoint || sDT.dominates(psUser, psPoint);
}

void MemOptPass::OperateOnLoads(int iKind, const BasicBlock *psLastFlushBlock,
                                const Instruction *psFlushPoint) {
  // Global and constant loads go to the burst merger, which adds loads to be erased to
  // apsDeadInsts.
  if (iKind != 0) {
    BurstMerging::OperateOnLoads(iKind > 0 ? apsGlobalLoads : apsConstantLoads,
                                 iKind < 0, psLastFlushBlock, apsDeadInsts,
                                 *psDT, *psAA, *psCI);
    return;
  }
  // Uses before the flush point read local memory in place; later ones
  // keep the value loaded. So do global stores still pending: their burst
  // goes where the last of them is, which may be past the flush point.
  SmallPtrSet<Instruction *, 16> sMoving(apsGlobalStores.begin(), apsGlobalStores.end());
  for (Instruction *psInst : apsLocalLoads) {
    auto *psLoad = cast<LoadInst>(psInst);
    // Collected before any is changed, because setting a use unlinks it from the list being
    // walked.
    SmallVector<Use *, 8> apsUses;
    for (Use &sUse : psLoad->uses())
      if ((!psFlushPoint || UseDominates(*psDT, sUse, psFlushPoint)) &&
          !sMoving.count(cast<Instruction>(sUse.getUser())))
        apsUses.push_back(&sUse);
    if (!apsUses.empty()) {
      Value *psPtr = psLoad->getPointerOperand();
      Function *psAlias = kernc::getIntrinsicDeclaration(
          *psLoad->getModule(), kernc::ZI_load_alias,
          {psLoad->getType(), psPtr->getType()});
      // Created right where the load stands, so it dominates the same uses. If a loaded value is
      // used once before a barrier and once after it, the first use gets this call and the second
      // keeps the load, which then stays in the function.
      CallInst *psCall =
          CallInst::Create(psAlias, {psPtr}, "LoadAlias", psLoad);
      psCall->setCallingConv(psAlias->getCallingConv());
      Utility::CopyMetaData(psLoad, psCall);
      for (Use *psUse : apsUses)
        psUse->set(psCall);
      bChangedFunction = true;
    }
    if (psLoad->use_empty())
      apsDeadInsts.push_back(psLoad);
  }
  // Each load is dealt with by a single flush. Callers that loop over this list must leave the
  // loop after the call.
  apsLocalLoads.clear();
}

void MemOptPass::MergeStores() {
  // Anything pending counts as a change, whether or not a burst comes of it.
  if (!apsGlobalStores.empty())
    bChangedFunction = true;
  BurstMerging::MergeStores(apsGlobalStores, *psDT);
}

// Something that may read or write any memory: everything pending goes.
void MemOptPass::FlushAll(Instruction *psAt) {
  MergeStores();
  OperateOnLoads(1, psLastGlobalFlush, psAt);
  OperateOnLoads(0, psLastLocalFlush, psAt);
}

bool MemOptPass::RunOnFunction(Function &F) {
  bool bChanged = false;
  bChangedFunction = false;
  // Comes before the walk, which sorts loads by address space: a load through a promoted argument
  // is then already a constant one.
  if (psCI->IsKernelFunc(&F))
    bChanged |= PromoteReadOnlyArgs(F);

  psLastLocalFlush = psLastGlobalFlush = nullptr;
  for (BasicBlock &BB : F) {
    for (Instruction &I : BB) {
      if (auto *psLoad = dyn_cast<LoadInst>(&I)) {
        unsigned uSpace = psLoad->getPointerAddressSpace();
        // A burst of stores is placed at its last store. With a store to p[0], a load of p[0] and
        // a store to p[1], merging both stores at the second would let the load see the old value,
        // so the pending stores are closed off first. Volatile loads need this too, hence the
        // place before the test for them.
        if (uSpace == CL_ADDRSPACE_GLOBAL) {
          MemoryLocation sLoc = MemoryLocation::get(psLoad);
          for (Instruction *psStore : apsGlobalStores)
            if (psAA->alias(sLoc, MemoryLocation::get(cast<StoreInst>(
                                      psStore))) != AliasResult::NoAlias) {
              MergeStores();
              break;
            }
        }
        if (psLoad->isVolatile())
          continue;
        if (uSpace == CL_ADDRSPACE_CONSTANT)
          apsConstantLoads.push_back(psLoad);
        else if (uSpace == CL_ADDRSPACE_LOCAL)
          apsLocalLoads.push_back(psLoad);
        else if (uSpace == CL_ADDRSPACE_GLOBAL)
          apsGlobalLoads.push_back(psLoad);
        continue;
      }

      if (auto *psCall = dyn_cast<CallInst>(&I)) {
        Function *psCallee = psCall->getCalledFunction();
        // Three cases follow from the two flags. A call that touches no memory disturbs nothing;
        // one that only reads needs the earlier stores done but lets loads stay pending; any other
        // call flushes loads as well, unless it is a fence with its own rules below.
        bool bReadNone = psCall->doesNotAccessMemory();
        bool bReadOnly = psCall->onlyReadsMemory();
        if (!bReadNone)
          MergeStores();
        StringRef sName =
            psCallee ? Utility::DemangleFunctionName(psCallee->getName(), false)
                     : StringRef();
        if ((sName == "barrier" || sName == "mem_fence") &&
            psCall->arg_size() >= 1) {
          // Flags known only at run time may name either memory.
          auto *psFlags = dyn_cast<ConstantInt>(psCall->getArgOperand(0));
          // A flag value of 0 or 1 flushes local loads, 2 flushes global ones, and 3 or a value
          // not known at compile time flushes both.
          const uint64_t uFlags =
              psFlags ? psFlags->getZExtValue() : kLocalFence | kGlobalFence;
          // Without a fence flag a barrier still orders local memory.
          if (uFlags == 0 || (uFlags & kLocalFence)) {
            OperateOnLoads(0, psLastLocalFlush, psCall);
            psLastLocalFlush = &BB;
          }
          if (uFlags & kGlobalFence) {
            OperateOnLoads(1, psLastGlobalFlush, psCall);
            psLastGlobalFlush = &BB;
          }
        } else if (!bReadNone && !bReadOnly) {
          OperateOnLoads(1, psLastGlobalFlush, psCall);
          OperateOnLoads(0, psLastLocalFlush, psCall);
        }
        continue;
      }

      // Flushes both spaces whichever one the atomic works on.
      if (isa<AtomicRMWInst>(&I) || isa<AtomicCmpXchgInst>(&I) ||
          isa<FenceInst>(&I)) {
        FlushAll(&I);
        continue;
      }

      auto *psStore = dyn_cast<StoreInst>(&I);
      if (!psStore)
        continue;
      unsigned uSpace = psStore->getPointerAddressSpace();
      MemoryLocation sLoc = MemoryLocation::get(psStore);
      // One possible overlap flushes the whole list of local loads, which also empties it. The
      // store counts as a use before the flush point, so a value it takes from a pending load can
      // still be read in place.
      if (uSpace == CL_ADDRSPACE_LOCAL) {
        // A local load read in place after this store would see it.
        for (Instruction *psLoad : apsLocalLoads)
          if (psAA->alias(sLoc, MemoryLocation::get(cast<LoadInst>(psLoad))) !=
              AliasResult::NoAlias) {
            OperateOnLoads(0, psLastLocalFlush, psStore);
            break;
          }
        continue;
      }
      if (uSpace != CL_ADDRSPACE_GLOBAL)
        continue;
      // Loads from before and after this store must not share a burst when the store may change
      // what they read, so the earlier ones are merged now. No flush point is given, as only local
      // loads use it.
      for (Instruction *psLoad : apsGlobalLoads)
        if (psAA->alias(sLoc, MemoryLocation::get(cast<LoadInst>(psLoad))) !=
            AliasResult::NoAlias) {
          OperateOnLoads(1, psLastGlobalFlush, nullptr);
          break;
        }

      Value *psValue = psStore->getValueOperand();
      Type *psTy = psValue->getType();
      // The size matters for vectors alone; the 4 for other types is a filler. A vector of two i8
      // has 2 bytes and is split, while one of four i8 fills a word and is not.
      uint32_t uBytes =
          psTy->isVectorTy() ? Utility::GetByteSizeOfType(psTy) : 4;
      if (psTy->isVectorTy() && (uBytes < 4 || uBytes % 4 != 0)) {
        auto *psVecTy = cast<FixedVectorType>(psTy);
        Type *psElemTy = psVecTy->getElementType();
        Type *psI32 = Type::getInt32Ty(F.getContext());
        auto *psPtr = new BitCastInst(
            psStore->getPointerOperand(),
            PointerType::get(psElemTy, CL_ADDRSPACE_GLOBAL), "", psStore);
        Utility::CopyMetaData(psStore, psPtr);
        uint32_t uElemBytes = Utility::GetByteSizeOfType(psElemTy);
        for (unsigned i = 0; i < psVecTy->getNumElements(); ++i) {
          auto *psAddr = GetElementPtrInst::Create(
              psElemTy, psPtr, ConstantInt::get(psI32, i), "", psStore);
          auto *psElem = ExtractElementInst::Create(
              psValue, ConstantInt::get(psI32, i), "", psStore);
          // Each part gets the alignment its offset leaves: with i16 elements and a store aligned
          // to 4, the offsets 0, 2 and 4 give 4, 2 and 4. The parts are inserted before the
          // original store, behind the walk, so the loop does not visit them.
          auto *psPart = new StoreInst(
              psElem, psAddr, psStore->isVolatile(),
              commonAlignment(psStore->getAlign(), i * uElemBytes), psStore);
          Utility::CopyMetaData(psStore, psAddr, 2, psElem, psPart);
        }
        apsSplitStores.push_back(psStore);
        bChanged = true;
      } else if (psStore->isVolatile()) {
        // Stays a store of its own, after the stores before it.
        MergeStores();
      } else if ((psTy->isIntegerTy(32) || psTy->isFloatTy()) &&
                 psStore->getAlign().value() >= 4) {
        // A burst goes where the last of its stores is: an earlier pending
        // store to this word, reached through another pointer, could land
        // in a burst after this one and undo it.
        for (Instruction *psPending : apsGlobalStores)
          if (psAA->alias(sLoc, MemoryLocation::get(cast<StoreInst>(
                                    psPending))) != AliasResult::NoAlias) {
            MergeStores();
            break;
          }
        apsGlobalStores.push_back(psStore);
      }
    }

    // Merged within the block, while pending loads carry on into the next one. The erasures wait
    // until here because the loop over the block has finished with its iterators.
    MergeStores();
    EraseAll(apsSplitStores);
    EraseAll(apsDeadInsts);
  }

  // With no flush point left, the remaining local loads can be read in place at all their uses.
  OperateOnLoads(1, psLastGlobalFlush, nullptr);
  OperateOnLoads(0, psLastLocalFlush, nullptr);
  // The only flush of constant loads, so they are merged with the whole function in view.
  OperateOnLoads(-1, nullptr, nullptr);
  if (!apsDeadInsts.empty())
    bChangedFunction = true;
  EraseAll(apsDeadInsts);

  if (psCI->IsKernelFunc(&F)) {
    // Taken once, so the copies of several arguments line up in argument order ahead of the old
    // first instruction.
    Instruction *psAt = &F.getEntryBlock().front();
    for (Argument &A : F.args()) {
      auto *psPtrTy = dyn_cast<PointerType>(A.getType());
      if (!psPtrTy || psPtrTy->getAddressSpace() != CL_ADDRSPACE_PRIVATE ||
          !A.hasByValAttr())
        continue;
      Type *psTy = A.getParamByValType();
      auto *psCopy =
          new AllocaInst(psTy, CL_ADDRSPACE_PRIVATE,
                         ConstantInt::get(Type::getInt32Ty(F.getContext()), 1),
                         "ByValArgAlloca", psAt);
      // Must come before the load below is created. Otherwise that load would be redirected as
      // well and would read the copy before anything is stored in it.
      A.replaceAllUsesWith(psCopy);
      auto *psValue = new LoadInst(psTy, &A, "ArgLoad", psAt);
      // Volatile, so later LLVM passes may not drop the store.
      new StoreInst(psValue, psCopy, true, psAt);
      bChanged = true;
    }
  }
  return bChanged || bChangedFunction;
}

// Globals are moved before the functions are visited, so the walk already sees their loads as
// constant ones and can merge them.
bool MemOptPass::runOnModule(Module &M) {
  psCI = &getAnalysis<ComputeInfo>();
  bool bChanged = false;

  // Gathered first, because the second loop adds globals to the module and erases old ones, which
  // would upset an iteration over the module's own list.
  SmallVector<GlobalVariable *, 8> apsGlobals;
  for (GlobalVariable &GV : M.globals()) {
    unsigned uSpace = GV.getAddressSpace();
    if (GV.isConstant() && !GV.use_empty() && GV.hasInitializer() &&
        uSpace != CL_ADDRSPACE_CONSTANT && uSpace != CL_ADDRSPACE_LOCAL &&
        !psCI->RangeNeedsSpilling(&GV) && CanReplace(&GV))
      apsGlobals.push_back(&GV);
  }
  for (auto it = apsGlobals.rbegin(); it != apsGlobals.rend(); ++it) {
    GlobalVariable *psOld = *it;
    // Inserted next to the old global with the same initializer, and private, so the copy is not
    // visible outside the module. The name can move over only while the old global still exists.
    auto *psNew = new GlobalVariable(
        M, psOld->getValueType(), true, GlobalValue::PrivateLinkage,
        psOld->getInitializer(), "", psOld, psOld->getThreadLocalMode(),
        CL_ADDRSPACE_CONSTANT);
    psNew->takeName(psOld);
    psNew->setAlignment(psOld->getAlign());
    Replace(psOld, psNew);
    if (psOld->use_empty())
      psOld->eraseFromParent();
    bChanged = true;
  }

  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    // A module pass gets function analyses on demand, one function at a time. The results describe
    // this function alone and have to be fetched anew for the next.
    psDT = &getAnalysis<DominatorTreeWrapperPass>(F).getDomTree();
    psAA = &getAnalysis<AAResultsWrapperPass>(F).getAAResults();
    bChanged |= RunOnFunction(F);
  }
  // The results must not be used beyond the loop, so no pointer to them is kept.
  psDT = nullptr;
  psAA = nullptr;
  return bChanged;
}

Pass *llvm::createMemOptPass() { return new MemOptPass(); }
