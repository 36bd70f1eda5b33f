//===- LowerPtrCasts.cpp - Narrow accesses of register-held buffers -------===//
//
// Private arrays and local buffers live in registers addressed by element,
// so an access through a pointer cast to a narrower element type has no
// address of its own there. Such loads become loads of the buffer's own
// element with a shift and a truncation, and one-element private arrays
// become their element. Where an access cannot be rewritten and the buffer
// is a local-memory kernel argument, the buffer moves to global memory at
// an offset per work-group, where byte addresses exist.
//
//===----------------------------------------------------------------------===//

#include "APIInterface.h"
#include "ComputeInfo.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKPasses.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include <set>

using namespace llvm;

namespace {

// Replaces one-element arrays by their element first, then gathers the pointer bitcasts in private
// and local memory whose scalar widths differ and hands them one at a time to OperateOnBitCast.
// Loads are rewritten in place, either directly on the cast or through an element pointer taken
// from it. An access with no such form goes to CannotRewrite, which notes the underlying buffer in
// a shared set or stops compilation. SpillBuffers acts on that set once, after the last cast, so
// the casts are examined while pointers still have their original address spaces. Replaced loads
// are not erased here and stay behind without users.
class LowerPointerCasts : public FunctionPass {
public:
  static char ID;
  LowerPointerCasts() : FunctionPass(ID) {}

  StringRef getPassName() const override { return "LowerPointerCasts"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    // Instructions are only added or replaced inside existing blocks, so analyses that depend on
    // the block structure alone stay valid.
    AU.setPreservesCFG();
    AU.addRequired<ComputeInfo>();
  }
  bool runOnFunction(Function &F) override;
};

// A buffer reached by several failing accesses is entered once and therefore moved once. Iteration
// follows pointer values, not program order.
typedef std::set<Value *> ValueSet;

} // namespace

// LLVM identifies a pass by the address of this variable; its value plays no part.
char LowerPointerCasts::ID = 0;
static RegisterPass<LowerPointerCasts> X("LowerPointerCasts",
                                         "LowerPointerCasts");

// Prints the offending instruction before stopping, since the fatal message does not contain it.
// It does not return, so callers need no recovery path.
[[noreturn]] static void UnhandledUse(const Value *psUser) {
  psUser->print(errs());
  errs() << "\n";
  ZSK_FATAL("Unhandled use of a one-element array; please send the kernel's "
            "source to the compiler team");
}

// [1 x E] in private memory is E itself.
static bool DemoteArrayAlloca(Function &F) {
  // Only the unbroken run of allocas at the top of the entry block is visited. A replacement goes
  // in right after its original, so the loop reaches it next and nested arrays unwrap one level at
  // a time: [1 x [1 x [4 x float]]] becomes [1 x [4 x float]], then [4 x float].
  bool bChanged = false;
  BasicBlock &sEntry = F.getEntryBlock();
  for (auto it = sEntry.begin(); it != sEntry.end() && isa<AllocaInst>(*it);
       ++it) {
    auto *psAlloca = cast<AllocaInst>(&*it);
    auto *psArrTy = dyn_cast<ArrayType>(psAlloca->getAllocatedType());
    if (!psArrTy || psArrTy->getNumElements() != 1)
      continue;
    Type *psElemTy = psArrTy->getElementType();
    // A scalar element such as [1 x float] is left as an array; only array, pointer and vector
    // elements are unwrapped.
    if (!psElemTy->isArrayTy() && !psElemTy->isPointerTy() &&
        !psElemTy->isVectorTy())
      continue;

    // The replacement keeps the address space and alignment of the original, so rewritten
    // addresses have the same pointer types and the same alignment guarantees.
    auto *psRep =
        new AllocaInst(psElemTy, psAlloca->getType()->getAddressSpace(),
                       nullptr, psAlloca->getAlign(),
                       psAlloca->getName() + "_rep", psAlloca->getNextNode());
    // Rewritten users are erased only after the loop, because erasing one here would change the
    // use list being walked.
    SmallVector<Instruction *, 8> apsRewritten;
    for (User *psUser : psAlloca->users()) {
      if (auto *psGEP = dyn_cast<GetElementPtrInst>(psUser)) {
        ZSK_ASSERT(psGEP->getPointerOperand() == psAlloca);
        auto *psFirst = dyn_cast<ConstantInt>(psGEP->getOperand(1));
        ZSK_ASSERT(psFirst);
        // A first index other than 0 steps over the whole array, which has no counterpart inside
        // the element, so this address stays on the old alloca.
        if (!psFirst->isZero())
          continue;
        Instruction *psNew;
        if (psGEP->getNumOperands() > 2) {
          // Dropping the first index lets the array index take its place as the step over E. For
          // [1 x [4 x float]], indices 0, 0, k become 0, k on [4 x float], with the same result
          // type.
          SmallVector<Value *, 4> apsIdx(psGEP->idx_begin() + 1,
                                         psGEP->idx_end());
          auto *psNewGEP =
              GetElementPtrInst::Create(psElemTy, psRep, apsIdx, "", psGEP);
          psNewGEP->setIsInBounds(psGEP->isInBounds());
          psNew = psNewGEP;
        } else {
          // The array's own address, typed as the array.
          psNew = new BitCastInst(psRep, psGEP->getType(), "", psGEP);
        }
        psNew->takeName(psGEP);
        psGEP->replaceAllUsesWith(psNew);
        apsRewritten.push_back(psGEP);
      } else if (auto *psCast = dyn_cast<CastInst>(psUser)) {
        // The opcode can be reused because source and replacement are pointers in the same address
        // space, and the result type is unchanged, so users of the cast need no edits.
        Instruction *psNew = CastInst::Create(psCast->getOpcode(), psRep,
                                              psCast->getType(), "", psCast);
        psNew->takeName(psCast);
        psCast->replaceAllUsesWith(psNew);
        apsRewritten.push_back(psCast);
      } else if (isa<ConstantExpr>(psUser)) {
        ZSK_FATAL("I found a constant expression; it should've been broken");
      } else {
        // Anything that takes the array pointer directly, such as a load or store of the whole
        // array, ends here, because its type would have to change as well.
        UnhandledUse(psUser);
      }
    }
    for (auto rit = apsRewritten.rbegin(); rit != apsRewritten.rend(); ++rit)
      (*rit)->eraseFromParent();
    bChanged |= !apsRewritten.empty();
  }
  return bChanged;
}

// Width in bits of the scalar that Utility::GetPrimitiveType finds behind the pointer. Vector
// pointers are thus compared by lane width: <4 x float>* and float* both give 32.
static unsigned ScalarBits(Type *psPtrTy) {
  Type *psScalar = Utility::GetPrimitiveType(psPtrTy);
  return static_cast<uint8_t>(
      psScalar->getPrimitiveSizeInBits().getFixedSize());
}

// Element e of the narrow type, taken from position e of the wide word.
static void ExpandScalarLoadUses(LoadInst *psLoad, Value *psPtr,
                                 unsigned uSrcSize, unsigned uDstSize,
                                 unsigned uElement) {
  // The shift only selects a part of one wide word, so the wanted type must be strictly narrower.
  // The element number counts narrow parts from the low bits: up to 1 for 16-bit parts and up to 3
  // for 8-bit parts.
  ZSK_ASSERT((uDstSize < uSrcSize) && "Not implemented!");
  ZSK_ASSERT((uElement < 2 && uDstSize == 16) ||
             (uElement < 4 && uDstSize == 8));
  LLVMContext &sCtx = psLoad->getContext();
  Type *psWordTy = psPtr->getType()->getPointerElementType();
  // The wide load takes the place of the narrow one in program order, so it sees the same earlier
  // stores, and it keeps the volatile flag.
  auto *psWide =
      new LoadInst(psWordTy, psPtr, "", psLoad->isVolatile(), psLoad);
  Utility::CopyMetaData(psLoad, psWide);
  Instruction *psWord = psWide;
  // Shift and truncation exist only for integers, so a float word is first reinterpreted as an
  // integer of the same width.
  if (psWordTy->isFloatingPointTy()) {
    psWord = new BitCastInst(
        psWord, IntegerType::get(sCtx, psWordTy->getPrimitiveSizeInBits()), "",
        psLoad);
    Utility::CopyMetaData(psLoad, psWord);
  }
  // Element 3 of an i32 read as i8 is shifted right by 3 * 8 = 24 before truncation. Element 0
  // already sits in the low bits and needs no shift.
  if (uElement != 0) {
    psWord = BinaryOperator::Create(
        Instruction::LShr, psWord,
        ConstantInt::get(psWord->getType(), uElement * uDstSize), "", psLoad);
    Utility::CopyMetaData(psLoad, psWord);
  }
  Instruction *psResult =
      new TruncInst(psWord, IntegerType::get(sCtx, uDstSize), "", psLoad);
  // Truncation yields an integer. A load of another type, such as half, gets its 16 bits
  // reinterpreted; the metadata is copied to the truncation first because psResult then moves on
  // to the cast.
  if (psResult->getType() != psLoad->getType()) {
    Utility::CopyMetaData(psLoad, psResult);
    psResult = CastInst::CreateBitOrPointerCast(psResult, psLoad->getType(), "",
                                                psLoad);
  }
  Utility::CopyMetaData(psLoad, psResult);
  psLoad->replaceAllUsesWith(psResult);
}

// A narrow vector read as whole 32-bit words, each split by shifts.
static void ExpandVectorLoadUses(LoadInst *psLoad, Value *psPtr,
                                 unsigned uSrcSize, unsigned uDstSize,
                                 unsigned uDstVec) {
  ZSK_ASSERT((uDstSize < uSrcSize) && "Not implemented!");
  ZSK_ASSERT(uSrcSize == 32 && "Not implemented");
  // The width passed in and the width behind the actual pointer must both be 32, since the address
  // is reinterpreted below as a vector of i32.
  ZSK_ASSERT(
      Utility::GetPrimitiveType(psPtr->getType())->getPrimitiveSizeInBits() ==
          32 &&
      "Not implemented");
  // The lanes must fill whole words: eight i8 lanes make two words, while three i8 lanes make 24
  // bits and cannot be split this way. CanExpandLoad makes the same check before this is called.
  ZSK_ASSERT(((uDstSize * uDstVec) % uSrcSize) == 0 &&
             "Number of source loads is not even");
  LLVMContext &sCtx = psLoad->getContext();
  // For <8 x i8> this gives 8 * 8 / 32 = 2 words of 32 / 8 = 4 lanes each.
  unsigned uWords = uDstSize * uDstVec / uSrcSize;
  unsigned uPer = uSrcSize / uDstSize;
  Type *psI32 = Type::getInt32Ty(sCtx);
  auto *psWordsTy = FixedVectorType::get(psI32, uWords);
  auto *psCast = new BitCastInst(
      psPtr,
      PointerType::get(
          psWordsTy, psLoad->getPointerOperandType()->getPointerAddressSpace()),
      "", psLoad);
  auto *psWords =
      new LoadInst(psWordsTy, psCast, "", psLoad->isVolatile(), psLoad);
  Utility::CopyMetaData(psLoad, psCast, 1, psWords);

  auto *psVecTy = cast<FixedVectorType>(psLoad->getType());
  Type *psElemTy = psVecTy->getElementType();
  // The undefined start value never shows in the result, because the two loops write uWords * uPer
  // lanes, which is exactly the lane count.
  Value *psResult = UndefValue::get(psVecTy);
  for (unsigned i = 0; i < uWords; ++i) {
    auto *psWord = ExtractElementInst::Create(
        psWords, ConstantInt::get(psI32, i), "VecLoadExtr", psLoad);
    Utility::CopyMetaData(psLoad, psWord);
    // Lane i * uPer + j comes from bit j * uDstSize of word i. With i8 lanes, lane 6 is word 1
    // shifted right by 16.
    for (unsigned j = 0; j < uPer; ++j) {
      auto *psShift = BinaryOperator::Create(
          Instruction::LShr, psWord, ConstantInt::get(psI32, j * uDstSize), "",
          psLoad);
      Instruction *psPart =
          new TruncInst(psShift, IntegerType::get(sCtx, uDstSize), "", psLoad);
      Utility::CopyMetaData(psLoad, psShift, 1, psPart);
      if (psPart->getType() != psElemTy) {
        psPart = CastInst::CreateBitOrPointerCast(psPart, psElemTy, "", psLoad);
        Utility::CopyMetaData(psLoad, psPart);
      }
      auto *psInsert = InsertElementInst::Create(
          psResult, psPart, ConstantInt::get(psI32, i * uPer + j), "", psLoad);
      Utility::CopyMetaData(psLoad, psInsert);
      psResult = psInsert;
    }
  }
  psLoad->replaceAllUsesWith(psResult);
}

// Matches the index forms c, Y * m + c and Y * m (constants m and c).
static bool MatchIndex(Value *psIndex, BinaryOperator *&psMul, Value *&psY,
                       int64_t &iMult, int64_t &iConst) {
  psMul = nullptr;
  psY = nullptr;
  iMult = 0;
  iConst = 0;
  if (auto *psC = dyn_cast<ConstantInt>(psIndex)) {
    // Constants are read as signed, so offsets before the pointer come out negative.
    iConst = psC->getSExtValue();
    return true;
  }
  auto *psOp = dyn_cast<BinaryOperator>(psIndex);
  if (!psOp)
    return false;
  Value *psProduct = psOp;
  if (psOp->getOpcode() == Instruction::Add) {
    auto *psC0 = dyn_cast<ConstantInt>(psOp->getOperand(0));
    auto *psC1 = dyn_cast<ConstantInt>(psOp->getOperand(1));
    if (psC1) {
      iConst = psC1->getSExtValue();
      psProduct = psOp->getOperand(0);
    } else if (psC0) {
      iConst = psC0->getSExtValue();
      psProduct = psOp->getOperand(1);
    } else {
      return false;
    }
  }
  auto *psProd = dyn_cast<BinaryOperator>(psProduct);
  if (!psProd || psProd->getOpcode() != Instruction::Mul) {
    // Y + c: a multiplier of 1.
    if (psProduct == psIndex)
      return false;
    psY = psProduct;
    iMult = 1;
    return true;
  }
  auto *psM0 = dyn_cast<ConstantInt>(psProd->getOperand(0));
  auto *psM1 = dyn_cast<ConstantInt>(psProd->getOperand(1));
  if (psM1) {
    psY = psProd->getOperand(0);
    iMult = psM1->getSExtValue();
  } else if (psM0) {
    psY = psProd->getOperand(1);
    iMult = psM0->getSExtValue();
  } else {
    return false;
  }
  psMul = psProd;
  return true;
}

// C++ division rounds toward zero, so the quotient is lowered by one when there is a remainder and
// the signs differ. -1 / 4 gives 0 with remainder -1, which becomes -1.
static int64_t FloorDiv(int64_t iA, int64_t iB) {
  int64_t iQ = iA / iB;
  return (iA % iB != 0 && (iA < 0) != (iB < 0)) ? iQ - 1 : iQ;
}

// Whether a load through the cast can be rewritten here: a scalar part of
// one element, or a vector of whole 32-bit words.
static bool CanExpandLoad(LoadInst *psLoad, Value *psSrc, unsigned uSrcSize,
                          unsigned uDstSize) {
  // An equal or wider access would need bits from outside the one source element, so it is refused
  // for scalars and vectors alike.
  if (uDstSize >= uSrcSize)
    return false;
  auto *psVecTy = dyn_cast<FixedVectorType>(psLoad->getType());
  if (!psVecTy)
    return true;
  return uSrcSize == 32 && ScalarBits(psSrc->getType()) == 32 &&
         (uDstSize * psVecTy->getNumElements()) % uSrcSize == 0;
}

// Rewrites the narrow loads through an element pointer of the cast;
// false when its index or its users have no form that can be.
static bool ExpandGepUses(GetElementPtrInst *psGep, unsigned uSrcSize,
                          unsigned uDstSize, Value *psCompat) {
  // Only a single index is understood: one step in units of the narrow element. A cast to a wider
  // element is refused too, because the ratio below would be 0.
  if (psGep->getNumOperands() != 2 || uSrcSize < uDstSize)
    return false;
  // Users, index form and multiplier are all checked before the first new instruction is created,
  // so a false return leaves the function as it was.
  for (User *psUser : psGep->users()) {
    if (isa<StoreInst>(psUser))
      return false;
    if (auto *psLoad = dyn_cast<LoadInst>(psUser))
      if (psLoad->getType()->isVectorTy() ||
          !CanExpandLoad(psLoad, psCompat, uSrcSize, uDstSize))
        return false;
  }
  // Number of narrow elements in one source element, for example 32 / 8 = 4.
  int64_t iRatio = uSrcSize / uDstSize;

  BinaryOperator *psMul;
  Value *psY;
  int64_t iMultiplier, iConst;
  if (!MatchIndex(psGep->getOperand(1), psMul, psY, iMultiplier, iConst))
    return false;
  ZSK_ASSERT((!psY || iMultiplier != 0) &&
             "What? 0 multiplier as argument to gep?");
  // The variable part must step whole source elements, or it has no place
  // in a rewritten address.
  if (psY && iMultiplier % iRatio != 0)
    return false;

  Type *psIdxTy = psGep->getOperand(1)->getType();
  Type *psSrcTy = psCompat->getType()->getPointerElementType();
  bool bScalarElement = !psGep->getSourceElementType()->isVectorTy();
  Value *psBase = psCompat;
  if (psY) {
    // The scaled product is placed beside the old multiplication, a point where Y is already
    // computed.
    auto *psScaled = BinaryOperator::Create(
        Instruction::Mul, psY,
        ConstantInt::get(psY->getType(), iMultiplier / iRatio),
        "LowerPtrCastMult", psMul);
    psBase = GetElementPtrInst::Create(psSrcTy, psCompat, psScaled,
                                       "LowerPtrCastAdjustedPtr", psGep);
  }
  // Floor division keeps r in 0 .. ratio - 1 for negative offsets too.
  int64_t iQuot = FloorDiv(iConst, iRatio);
  unsigned uRem = static_cast<unsigned>(iConst - iQuot * iRatio);
  Value *psPtr = psBase;
  if (iQuot != 0)
    psPtr = GetElementPtrInst::Create(
        psSrcTy, psBase, ConstantInt::get(psIdxTy, iQuot), "", psGep);

  SmallVector<User *, 8> apsUsers(psGep->users());
  for (User *psUser : apsUsers) {
    if (auto *psLoad = dyn_cast<LoadInst>(psUser)) {
      ExpandScalarLoadUses(psLoad, psPtr, uSrcSize, uDstSize, uRem);
    } else if (auto *psCast = dyn_cast<BitCastInst>(psUser)) {
      auto *psToTy = dyn_cast<PointerType>(psCast->getType());
      // c counts narrow scalars only when the cast points to one; the
      // wider element is stepped by its whole size.
      if (!psToTy || !bScalarElement ||
          !psToTy->getPointerElementType()->isSized())
        continue;
      unsigned uToBits =
          Utility::GetByteSizeOfType(psToTy->getPointerElementType()) * 8;
      // Casting the narrow pointer back to something wider is the only case handled here; other
      // casts stay on the old pointer.
      if (uDstSize >= uToBits)
        continue;
      int64_t iPer = uToBits / uDstSize;
      // The offset must land on a whole element of the wider type. From i8 to float, 8 / 4 gives
      // index 2, while 6 is no multiple of 4 and the cast is left alone.
      if (iConst % iPer != 0)
        continue;
      // This starts from psBase, not psPtr, because the whole constant offset is applied again in
      // units of the new type.
      auto *psNewCast = new BitCastInst(psBase, psToTy, "", psCast);
      auto *psNewGep = GetElementPtrInst::Create(
          psToTy->getPointerElementType(), psNewCast,
          ConstantInt::get(psIdxTy, iConst / iPer), "", psCast);
      psCast->replaceAllUsesWith(psNewGep);
    }
  }
  return true;
}

// An access through a cast that cannot be rewritten in registers: a local
// buffer passed in moves to global memory. An object of its own was
// rewritten before, when its accesses could be traced to it; one chosen
// at run time among several cannot be.
static void CannotRewrite(Value *psSrc, User *psUser, ValueSet &sToSpill,
                          ComputeInfo &sCI) {
  if (Value *psOrig = sCI.GetOriginalPointer(psSrc)) {
    sToSpill.insert(psOrig);
    return;
  }
  std::string sText;
  raw_string_ostream sOut(sText);
  psUser->print(sOut);
  report_fatal_error("a " +
                         Twine(psSrc->getType()->getPointerAddressSpace() ==
                                       CL_ADDRSPACE_LOCAL
                                   ? "local"
                                   : "private") +
                         " pointer chosen at run time, then read or written "
                         "as another type:" +
                         sOut.str(),
                     false);
}

static bool OperateOnBitCast(BitCastInst *psCast, ValueSet &sToSpill,
                             ComputeInfo &sCI, unsigned uSrcSize,
                             unsigned uDstSize) {
  Value *psSrc = psCast->getOperand(0);
  auto *psSrcTy = cast<PointerType>(psSrc->getType());
  Type *psScalar = Utility::GetPrimitiveType(psSrcTy);
  // Loads are rebuilt on a pointer to the source's scalar, so one index step equals uSrcSize bits
  // even when the source points to vectors: <4 x float>* is stepped as float*.
  PointerType *psCompatTy =
      PointerType::get(psScalar, psSrcTy->getAddressSpace());
  Instruction *psCompat = CastInst::CreatePointerCast(
      psSrc, psCompatTy, "LowerPtrCastCompatPtr", psCast);
  unsigned uCount =
      Utility::GetNumElements(psCast->getType()->getPointerElementType());

  // The users are copied first, so rewriting does not disturb the iteration.
  SmallVector<User *, 8> apsUsers(psCast->users());
  for (User *psUser : apsUsers) {
    if (auto *psGep = dyn_cast<GetElementPtrInst>(psUser)) {
      if (psGep->getPointerOperand() != psCast)
        continue;
      if (!ExpandGepUses(psGep, uSrcSize, uDstSize, psCompat))
        CannotRewrite(psSrc, psGep, sToSpill, sCI);
    } else if (auto *psStore = dyn_cast<StoreInst>(psUser)) {
      // A store that has the cast as its stored value writes the pointer itself and is not an
      // access through it.
      if (psStore->getPointerOperand() == psCast)
        CannotRewrite(psSrc, psStore, sToSpill, sCI);
    } else if (auto *psLoad = dyn_cast<LoadInst>(psUser)) {
      if (!CanExpandLoad(psLoad, psCompat, uSrcSize, uDstSize)) {
        CannotRewrite(psSrc, psLoad, sToSpill, sCI);
      } else if (psLoad->getType()->isVectorTy()) {
        ExpandVectorLoadUses(psLoad, psCompat, uSrcSize, uDstSize, uCount);
      } else {
        Value *psPtr = psCompat;
        if (isa<GetElementPtrInst>(psSrc) && psSrc->getType() != psCompatTy)
          psPtr = CastInst::CreatePointerCast(psSrc, psCompatTy, "AdjustCompat",
                                              psCast);
        // A load directly on the cast reads the start of the buffer element, which is part 0.
        ExpandScalarLoadUses(psLoad, psPtr, uSrcSize, uDstSize, 0);
      }
    }
  }
  // The compatible pointer was inserted in any case, so the function has changed even when no load
  // was rewritten.
  return true;
}

// Code placed here comes after the leading allocas and before other work in the entry block, so
// its results are available to every later access.
static Instruction *GetFirstInstruction(Function &F) {
  for (Instruction &I : F.getEntryBlock())
    if (!isa<AllocaInst>(I))
      return &I;
  ZSK_UNREACHABLE("Entry block without a terminator");
}

// The byte offset of this work-group's copy of a spilled buffer.
static Value *BuildLocalMemSpillOffset(Module &M, uint32_t uSize,
                                       Instruction *psAt) {
  Type *psI32 = Type::getInt32Ty(M.getContext());
  Function *psGroupID =
      kernc::getIntrinsicDeclaration(M, kernc::ZI_get_group_id);
  Function *psLocalSize =
      kernc::getIntrinsicDeclaration(M, kernc::ZI_get_local_size);
  auto call = [&](Function *psFunc, unsigned uDim, const char *pszName) {
    CallInst *psCall = CallInst::Create(psFunc, {ConstantInt::get(psI32, uDim)},
                                        pszName, psAt);
    // In LLVM a call whose calling convention differs from its callee's is undefined behaviour, so
    // it is copied from the declaration.
    psCall->setCallingConv(psFunc->getCallingConv());
    return psCall;
  };
  Value *psWGID0 = call(psGroupID, 0, "WGID0");
  Value *psWGID1 = call(psGroupID, 1, "WGID1");
  Value *psWGSize1 = call(psLocalSize, 1, "WGSize1");
  Value *psWGID2 = call(psGroupID, 2, "WGID2");
  Value *psWGSize2 = call(psLocalSize, 2, "WGSize2");
  auto mul = [&](Value *psA, Value *psB, const char *pszName) {
    return BinaryOperator::Create(Instruction::Mul, psA, psB, pszName, psAt);
  };
  auto add = [&](Value *psA, Value *psB, const char *pszName) {
    return BinaryOperator::Create(Instruction::Add, psA, psB, pszName, psAt);
  };
  Value *psT1 = mul(psWGID0, psWGSize1, "");
  Value *psT2 = mul(psT1, psWGSize2, "");
  Value *psT3 = mul(psWGID1, psWGSize2, "");
  Value *psT4 = add(psT2, psT3, "");
  Value *psFlat = add(psT4, psWGID2, "FlatWGID");
  return mul(psFlat, ConstantInt::get(psI32, uSize), "LocalOffset");
}

static bool SpillBuffers(Function &F, ValueSet &sToSpill, ComputeInfo &sCI) {
  bool bChanged = false;
  for (Value *psValue : sToSpill) {
    // The check sits inside the loop, so functions that are not kernels pass as long as they have
    // nothing to move.
    ZSK_ASSERT(
        sCI.IsKernelFunc(&F) &&
        "The spillers assume the function is a kernel; need implementing!");
    if (psValue && isa<AllocaInst>(psValue))
      continue;
    // A module-level array is no argument whose pointer could be replaced at entry, so it ends
    // compilation with its own message.
    if (psValue && isa<GlobalVariable>(psValue))
      ZSK_FATAL("a local array read or written as another type at a "
                "position that cannot be followed");
    auto *psArg = dyn_cast_or_null<Argument>(psValue);
    if (!psArg) {
      if (psValue) {
        psValue->print(errs());
        errs() << "\n";
      }
      ZSK_FATAL("Unhandled local memory allocation");
    }

    Module &M = *F.getParent();
    auto *psArgTy = cast<PointerType>(psArg->getType());
    Type *psPointee = psArgTy->getPointerElementType();
    // The intrinsic is declared for this pair of pointer types: global and original, with the same
    // pointee.
    Function *psOffsetFn = kernc::getIntrinsicDeclaration(
        M, kernc::ZI_pointer_offset,
        {PointerType::get(psPointee, CL_ADDRSPACE_GLOBAL), psArgTy});
    Instruction *psAt = GetFirstInstruction(F);
    Value *psOffset = BuildLocalMemSpillOffset(
        M, Utility::GetByteSizeOfType(psPointee), psAt);
    CallInst *psSpill =
        CallInst::Create(psOffsetFn, {psArg, psOffset}, "LocalMemSpill", psAt);
    psSpill->setCallingConv(psOffsetFn->getCallingConv());
    Utility::AddressSpaceReplace(psArg, psSpill);
    bChanged = true;
  }
  return bChanged;
}

bool LowerPointerCasts::runOnFunction(Function &F) {
  ComputeInfo &sCI = getAnalysis<ComputeInfo>();
  // This runs before casts are collected, because it erases casts of one-element arrays and
  // creates new ones in their place.
  bool bChanged = DemoteArrayAlloca(F);

  // Casts are gathered first because the rewriting inserts further bitcasts into the blocks being
  // scanned.
  SmallVector<BitCastInst *, 16> apsCasts;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      auto *psCast = dyn_cast<BitCastInst>(&I);
      if (!psCast)
        continue;
      auto *psSrcTy = dyn_cast<PointerType>(psCast->getSrcTy());
      auto *psDstTy = dyn_cast<PointerType>(psCast->getDestTy());
      if (!psSrcTy || !psDstTy ||
          psSrcTy->getPointerElementType()->isStructTy() ||
          psDstTy->getPointerElementType()->isStructTy())
        continue;
      ZSK_ASSERT(psDstTy->getAddressSpace() == psSrcTy->getAddressSpace());
      unsigned uAS = psSrcTy->getAddressSpace();
      // Casts that keep the scalar width, such as float* to int*, need nothing, since each element
      // still has its own register address.
      if ((uAS == CL_ADDRSPACE_PRIVATE || uAS == CL_ADDRSPACE_LOCAL) &&
          ScalarBits(psSrcTy) != ScalarBits(psDstTy))
        apsCasts.push_back(psCast);
    }

  ValueSet sToSpill;
  for (BitCastInst *psCast : apsCasts) {
    // A cast whose users an earlier one took over has nothing left to do.
    if (psCast->use_empty())
      continue;
    bChanged |=
        OperateOnBitCast(psCast, sToSpill, sCI, ScalarBits(psCast->getSrcTy()),
                         ScalarBits(psCast->getDestTy()));
  }

  bChanged |= SpillBuffers(F, sToSpill, sCI);
  return bChanged;
}

Pass *llvm::createLowerPointerCasts() { return new LowerPointerCasts(); }
