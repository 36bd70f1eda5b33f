//===- RepeatedCombines.cpp - No second InstCombine of the same IR --------===//
//
// The level-3 pipeline combines every function eight times, and each run
// costs as much as the first: on a long block most of it goes on known-bits
// walks through the operands. Most runs find the function just as the last
// one left it. Such a run changes nothing: the last one stopped after a round
// that visited every instruction of this same IR and combined none, and a run
// that changed nothing saw it too. So a run whose input is exactly what the
// last run on that function ended with is left out.
//
// "Exactly": every instruction with its operands, types, flags, attributes
// and metadata, the function's own attributes, and the name, type and
// attributes of each declaration it calls. A function that refers to a global
// variable, an alias, a constant expression or a function with a body, or
// holds an instruction kind not described here, is combined every time: what
// the alias analyses know of a global can change while the function does not.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/LegacyPassManagers.h"
#include "llvm/Pass.h"
#include "llvm/IR/Metadata.h"
#include "llvm/Support/xxhash.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"

#include <memory>

using namespace llvm;

namespace {

// What a function is, word by word; compared through a hash and a length.
struct Digest {
  uint64_t uHash = 0;
  size_t uWords = 0;
  bool operator==(const Digest &o) const {
    return uHash == o.uHash && uWords == o.uWords;
  }
};

// Types, attribute lists, metadata nodes and constant data live as long as
// the context and are never two things at one address: they are taken by
// address. Arguments, blocks and instructions are labelled by address too,
// each where it stands, so equal words are the same graph even when a value
// was freed and another took its place. Constant aggregates and declared
// callees go in by what they are made of.
class Digester {
public:
  Digester(const Function &sF, SmallVectorImpl<uint64_t> &aBuffer)
      : sFunction(sF), aWords(aBuffer) {
    aWords.clear();
  }

  // False when the function must be combined whatever it looks like.
  bool run(Digest &sOut) {
    put(sFunction.getFunctionType());
    put(sFunction.getAttributes().getRawPointer());
    put(sFunction.getCallingConv());
    for (const Argument &sA : sFunction.args())
      put(&sA);
    for (const BasicBlock &sBB : sFunction) {
      put(~0ull);
      put(&sBB);
      for (const Instruction &sI : sBB)
        instruction(sI);
    }
    sOut.uWords = aWords.size();
    sOut.uHash = xxHash64(ArrayRef<uint8_t>(
        reinterpret_cast<const uint8_t *>(aWords.data()),
        aWords.size() * sizeof(uint64_t)));
    return !bAlwaysCombine;
  }

private:
  const Function &sFunction;
  SmallVectorImpl<uint64_t> &aWords;
  SmallPtrSet<const Function *, 16> sDeclared;
  bool bAlwaysCombine = false;

  void put(uint64_t u) { aWords.push_back(u); }
  void put(const void *p) { aWords.push_back(reinterpret_cast<uintptr_t>(p)); }

  void value(const Value *psV) {
    if (isa<Instruction>(psV) || isa<Argument>(psV) || isa<BasicBlock>(psV)) {
      put(1);
      put(psV);
    } else if (const auto *psC = dyn_cast<Constant>(psV)) {
      constant(psC);
    } else if (const auto *psMD = dyn_cast<MetadataAsValue>(psV)) {
      if (isa<LocalAsMetadata>(psMD->getMetadata()) ||
          isa<DIArgList>(psMD->getMetadata()))
        bAlwaysCombine = true;
      put(2);
      put(psMD->getMetadata());
    } else {
      bAlwaysCombine = true;
    }
  }

  void constant(const Constant *psC) {
    if (isa<ConstantData>(psC)) {
      put(3);
      put(psC);
    } else if (isa<ConstantAggregate>(psC)) {
      put(4);
      put(psC->getType());
      put(psC->getNumOperands());
      for (const Use &sU : psC->operands())
        value(sU.get());
    } else if (const auto *psF = dyn_cast<Function>(psC)) {
      if (psF == &sFunction) {
        put(5);
      } else if (psF->isDeclaration()) {
        put(6);
        put(psF);
        // The declaration once a digest is enough: its name cannot change
        // within one.
        if (sDeclared.insert(psF).second) {
          put(xxHash64(psF->getName()));
          put(psF->getName().size());
        }
        put(psF->getFunctionType());
        put(psF->getAttributes().getRawPointer());
        put(psF->getCallingConv());
      } else {
        bAlwaysCombine = true;
      }
    } else {
      // Global variables, aliases, constant expressions, block addresses.
      bAlwaysCombine = true;
    }
  }

  void instruction(const Instruction &sI) {
    put(&sI);
    put(sI.getOpcode());
    put(sI.getType());
    put(sI.getRawSubclassOptionalData());
    put(sI.getNumOperands());
    for (const Use &sU : sI.operands())
      value(sU.get());
    if (sI.hasMetadata()) {
      SmallVector<std::pair<unsigned, MDNode *>, 4> asMD;
      sI.getAllMetadata(asMD);
      put(asMD.size());
      for (const auto &sMD : asMD) {
        put(sMD.first);
        put(sMD.second);
      }
    } else {
      put(uint64_t(0));
    }
    switch (sI.getOpcode()) {
    case Instruction::ICmp:
    case Instruction::FCmp:
      put(cast<CmpInst>(sI).getPredicate());
      break;
    case Instruction::Load: {
      const auto &sL = cast<LoadInst>(sI);
      put(sL.getAlign().value());
      put(sL.isVolatile());
      put(static_cast<unsigned>(sL.getOrdering()));
      put(sL.getSyncScopeID());
      break;
    }
    case Instruction::Store: {
      const auto &sS = cast<StoreInst>(sI);
      put(sS.getAlign().value());
      put(sS.isVolatile());
      put(static_cast<unsigned>(sS.getOrdering()));
      put(sS.getSyncScopeID());
      break;
    }
    case Instruction::Alloca: {
      const auto &sA = cast<AllocaInst>(sI);
      put(sA.getAllocatedType());
      put(sA.getAlign().value());
      put(sA.isUsedWithInAlloca());
      put(sA.isSwiftError());
      break;
    }
    case Instruction::GetElementPtr:
      put(cast<GetElementPtrInst>(sI).getSourceElementType());
      break;
    case Instruction::Call: {
      const auto &sC = cast<CallInst>(sI);
      put(sC.getFunctionType());
      put(sC.getAttributes().getRawPointer());
      put(sC.getCallingConv());
      put(static_cast<unsigned>(sC.getTailCallKind()));
      if (sC.hasOperandBundles())
        bAlwaysCombine = true;
      break;
    }
    case Instruction::PHI: {
      const auto &sP = cast<PHINode>(sI);
      for (const BasicBlock *psBB : sP.blocks())
        value(psBB);
      break;
    }
    case Instruction::ShuffleVector:
      for (int i : cast<ShuffleVectorInst>(sI).getShuffleMask())
        put(static_cast<uint64_t>(static_cast<int64_t>(i)));
      break;
    case Instruction::ExtractValue:
      put(cast<ExtractValueInst>(sI).getNumIndices());
      for (unsigned u : cast<ExtractValueInst>(sI).indices())
        put(u);
      break;
    case Instruction::InsertValue:
      put(cast<InsertValueInst>(sI).getNumIndices());
      for (unsigned u : cast<InsertValueInst>(sI).indices())
        put(u);
      break;
    case Instruction::Ret:
    case Instruction::Br:
    case Instruction::Switch:
    case Instruction::Unreachable:
    case Instruction::Select:
    case Instruction::ExtractElement:
    case Instruction::InsertElement:
    case Instruction::Freeze:
      break;
    default:
      if (!sI.isBinaryOp() && !sI.isUnaryOp() && !sI.isCast())
        bAlwaysCombine = true;
      break;
    }
  }
};

struct Memo {
  DenseMap<const Function *, Digest> sLast;
  SmallVector<uint64_t, 0> aBuffer;
};

bool digestOf(const Function &sF, Memo &sMemo, Digest &sOut) {
  return Digester(sF, sMemo.aBuffer).run(sOut);
}

class CombineUnlessUnchanged : public FunctionPass {
public:
  static char ID;
  CombineUnlessUnchanged(FunctionPass *psCombine, std::shared_ptr<Memo> psM)
      : FunctionPass(ID), psInner(psCombine), psMemo(std::move(psM)) {}

  StringRef getPassName() const override { return psInner->getPassName(); }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    psInner->getAnalysisUsage(AU);
  }

  bool runOnFunction(Function &F) override {
    Digest sBefore;
    bool bKnown = digestOf(F, *psMemo, sBefore);
    if (bKnown) {
      auto it = psMemo->sLast.find(&F);
      if (it != psMemo->sLast.end() && it->second == sBefore)
        return false;
    }
    // The combiner finds its analyses through a resolver of its own on the
    // same pass manager (a pass deletes its resolver).
    PMDataManager &sPMD = getResolver()->getPMDataManager();
    if (!psInner->getResolver())
      psInner->setResolver(new AnalysisResolver(sPMD));
    sPMD.initializeAnalysisImpl(psInner.get());
    bool bChanged = psInner->runOnFunction(F);
    Digest sAfter = sBefore;
    if (bChanged)
      bKnown = digestOf(F, *psMemo, sAfter);
    if (bKnown)
      psMemo->sLast[&F] = sAfter;
    else
      psMemo->sLast.erase(&F);
    return bChanged;
  }

private:
  std::unique_ptr<FunctionPass> psInner;
  std::shared_ptr<Memo> psMemo;
};

char CombineUnlessUnchanged::ID = 0;

// Hands every pass on, each InstCombine in the wrapper.
class CombineFilter : public legacy::PassManagerBase {
public:
  explicit CombineFilter(legacy::PassManagerBase &sTo)
      : sReal(sTo), psMemo(std::make_shared<Memo>()) {}

  void add(Pass *psP) override {
    if (psP->getPassID() == &InstructionCombiningPass::ID)
      psP = new CombineUnlessUnchanged(static_cast<FunctionPass *>(psP),
                                       psMemo);
    sReal.add(psP);
  }

private:
  legacy::PassManagerBase &sReal;
  std::shared_ptr<Memo> psMemo;
};

} // namespace

void llvm::addWithoutRepeatedCombines(
    legacy::PassManagerBase &sPM,
    function_ref<void(legacy::PassManagerBase &)> pfnAdd) {
  CombineFilter sFilter(sPM);
  pfnAdd(sFilter);
}

bool llvm::digestForCombine(const Function &F, uint64_t &uHash,
                            size_t &uWords) {
  Memo sMemo;
  Digest sDigest;
  bool bKnown = digestOf(F, sMemo, sDigest);
  uHash = sDigest.uHash;
  uWords = sDigest.uWords;
  return bKnown;
}
