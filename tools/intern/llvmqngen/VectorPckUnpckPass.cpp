//===- VectorPckUnpckPass.cpp - 32-bit words for narrow global vectors ----===//
//
// Global memory is read and written by the word. A vector of 8- or 16-bit
// elements in global memory is loaded as its words and taken apart with
// shifts and truncations, and stored as words put together with zero
// extensions, shifts and ors; a load only converted to float, and a store
// of a rounded conversion from float, use the GPU's unpack and pack
// instead. Stores of whole structures are split into member stores first,
// so that their vector members get the same treatment.
//
//===----------------------------------------------------------------------===//

#include "APIInterface.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKPasses.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

// Holds no state of its own: each function is rewritten block by block, and the helpers below get
// all they need from the load or store passed to them.
class VectorPckUnpckPass : public FunctionPass {
public:
  static char ID;
  VectorPckUnpckPass() : FunctionPass(ID) {}

  StringRef getPassName() const override {
    return "Insert integer vector pack and unpack instructions";
  }
  bool runOnFunction(Function &F) override;
};

// The layout of a narrow vector in words.
struct Packing {
  Type *psElemTy;
  unsigned uWidth; // bits of an element
  unsigned uCount; // elements
  // 4 for 8-bit elements and 2 for 16-bit ones.
  unsigned uLanes; // elements per word
  unsigned uWords; // words of the vector, rounded up
};

} // namespace

// LLVM identifies a pass by the address of this variable, so its value does not matter.
char VectorPckUnpckPass::ID = 0;
static RegisterPass<VectorPckUnpckPass>
    X("VectorPckUnpckPass",
      "Insert integer vector pack and unpack instructions");

static unsigned GetSequentialNumElements(Type *psType) {
  if (auto *psVec = dyn_cast<FixedVectorType>(psType))
    return psVec->getNumElements();
  if (auto *psArr = dyn_cast<ArrayType>(psType))
    return psArr->getNumElements();
  ZSK_ASSERT(false && "Invalid sequential type");
  return 0;
}

// Needs a fixed vector with 8- or 16-bit elements, which IsNarrowGlobalVector has checked; a width
// below 8 would divide by zero. Three 16-bit elements give 2 lanes and (6 + 3) / 4 = 2 words, the
// second one half used.
static Packing GetPacking(Type *psType) {
  auto *psVec = cast<FixedVectorType>(psType);
  Packing sPack;
  sPack.psElemTy = psVec->getElementType();
  sPack.uWidth = sPack.psElemTy->getPrimitiveSizeInBits().getFixedSize();
  sPack.uCount = GetSequentialNumElements(psVec);
  sPack.uLanes = 4 / (sPack.uWidth / 8);
  sPack.uWords = (sPack.uCount * sPack.uWidth / 8 + 3) / 4;
  return sPack;
}

// What both selections ask of the type accessed and of its pointer.
static bool IsNarrowGlobalVector(Type *psType, Type *psPtrTy,
                                 const char *pszPointerMessage) {
  // The address space is tested first, so pointer values are rejected only when they are read from
  // or written to global memory. That includes pointer members which ExpandStructStores has just
  // split out of a structure.
  if (psPtrTy->getPointerAddressSpace() != CL_ADDRSPACE_GLOBAL)
    return false;
  if (psType->isPointerTy())
    zsk::assertFailed(pszPointerMessage, __FILE__, __LINE__, __func__);
  auto *psVec = dyn_cast<FixedVectorType>(psType);
  if (!psVec)
    return false;
  Type *psElem = psVec->getElementType();
  if (!psElem->isIntegerTy() && !psElem->isFloatingPointTy())
    return false;
  // Only 8- and 16-bit elements pack into words; 1-bit and wider ones
  // have no packing.
  unsigned uWidth = psElem->getPrimitiveSizeInBits().getFixedSize();
  if (uWidth != 8 && uWidth != 16)
    return false;
  // Vectors smaller than one word, such as two 8-bit elements, are left as they are.
  return Utility::GetByteSizeOfType(psVec) >= 4;
}

static bool LoadNeedsUnpacking(LoadInst *psLoad) {
  return IsNarrowGlobalVector(psLoad->getType(),
                              psLoad->getPointerOperandType(),
                              "Load unpacker cannot operate on pointers");
}

static bool StoreNeedsPacking(StoreInst *psStore) {
  return IsNarrowGlobalVector(psStore->getValueOperand()->getType(),
                              psStore->getPointerOperandType(),
                              "Store packer cannot operate on pointers");
}

// The index counts elements of the pointee type. On the i32 pointer made by CreateWordPointer,
// index 2 therefore means byte offset 8.
static Instruction *CreatePackOffsetGEP(Value *psPtr, unsigned uIndex,
                                        Instruction *psBefore) {
  Instruction *psGEP = GetElementPtrInst::Create(
      psPtr->getType()->getPointerElementType(), psPtr,
      ConstantInt::get(Type::getInt32Ty(psBefore->getContext()), uIndex),
      "Offset", psBefore);
  Utility::CopyMetaData(psBefore, psGEP);
  return psGEP;
}

// The address space is carried over to the new pointer type, so the word accesses still go to
// global memory.
static Value *CreateWordPointer(Value *psPtr, Instruction *psBefore) {
  Type *psI32 = Type::getInt32Ty(psBefore->getContext());
  return new BitCastInst(
      psPtr,
      PointerType::get(psI32, psPtr->getType()->getPointerAddressSpace()),
      "UnPckPtr", psBefore);
}

static Value *WordPointer(Value *psUnPckPtr, unsigned uWord,
                          Instruction *psBefore) {
  return uWord == 0 ? psUnPckPtr
                    : CreatePackOffsetGEP(psUnPckPtr, uWord, psBefore);
}

// Gives null for anything but a direct call to a function without a body. The callers use this to
// recognise conversion builtins by name before reading that name.
static Function *DeclarationCallee(const Value *psUser) {
  auto *psCall = dyn_cast<CallInst>(psUser);
  Function *psCallee = psCall ? psCall->getCalledFunction() : nullptr;
  return psCallee && psCallee->isDeclaration() ? psCallee : nullptr;
}

// The calling convention is copied from the callee because LLVM treats a call whose convention
// differs from its function's as undefined behaviour.
static CallInst *CallIntrinsic(Function *psFunc, ArrayRef<Value *> apsArgs,
                               const char *pszName, Instruction *psBefore) {
  CallInst *psCall = CallInst::Create(psFunc, apsArgs, pszName, psBefore);
  psCall->setCallingConv(psFunc->getCallingConv());
  return psCall;
}

// Builds the replacement in front of the load and moves all uses over to it, but leaves the load
// itself in place; runOnFunction checks that it has no uses left and erases it.
static void CreateLoadUnpack(LoadInst *psLoad) {
  LLVMContext &sCtx = psLoad->getContext();
  Module &M = *psLoad->getModule();
  Type *psI32 = Type::getInt32Ty(sCtx);
  Packing sPack = GetPacking(psLoad->getType());

  Value *psUnPckPtr = CreateWordPointer(psLoad->getPointerOperand(), psLoad);
  SmallVector<Instruction *, 8> apsWords;
  // The words are read once and shared by both ways of unpacking below. A volatile load stays
  // volatile in each of its words.
  for (unsigned k = 0; k < sPack.uWords; ++k) {
    auto *psWord =
        new LoadInst(psI32, WordPointer(psUnPckPtr, k, psLoad), "RawLoad",
                     psLoad->isVolatile(), Align(4), psLoad);
    Utility::CopyMetaData(psLoad, psWord);
    apsWords.push_back(psWord);
  }

  // Conversions to float of the whole vector, all of one signedness.
  auto *psFloatVecTy =
      FixedVectorType::get(Type::getFloatTy(sCtx), sPack.uCount);
  // Users that are not such conversions do not matter here, since they are served by the rebuilt
  // integer vector. A conversion of another shape, or a mix of signed and unsigned ones, clears
  // bAgree and sends the whole load to the shifts.
  SmallVector<CallInst *, 4> apsConverts;
  bool bUnsigned = false, bAgree = true;
  for (User *psUser : psLoad->users()) {
    Function *psCallee = DeclarationCallee(psUser);
    if (!psCallee)
      continue;
    StringRef sName = psCallee->getName();
    if (sName.size() <= 12 || !sName.startswith("convert_float"))
      continue;
    auto *psCall = cast<CallInst>(psUser);
    // Only a call that is the conversion of this vector can take the
    // float vector's place.
    if (psCall->getType() != psFloatVecTy || psCall->arg_size() != 1) {
      bAgree = false;
      continue;
    }
    // The prefix "convert_float" has 13 characters, so the search from 14 also skips the first
    // character after it.
    bool bCallUnsigned = sName.find("uc", 14) != StringRef::npos ||
                         sName.find("us", 14) != StringRef::npos;
    if (!apsConverts.empty() && bCallUnsigned != bUnsigned)
      bAgree = false;
    bUnsigned = bCallUnsigned;
    apsConverts.push_back(psCall);
  }

  Value *psResult = UndefValue::get(psLoad->getType());
  // In this branch any conversion calls stay, and simply take the reassembled vector as their
  // operand.
  if (apsConverts.empty() || !bAgree) {
    for (unsigned k = 0; k < sPack.uWords; ++k)
      for (unsigned j = 0; j < sPack.uLanes; ++j) {
        unsigned e = k * sPack.uLanes + j;
        if (e >= sPack.uCount)
          break;
        // Element 0 sits in the lowest bits. For the word 0x44332211 with 8-bit elements, j = 2
        // shifts by 16 to 0x4433, and the truncation leaves 0x33.
        auto *psShift = BinaryOperator::Create(
            Instruction::LShr, apsWords[k],
            ConstantInt::get(psI32, j * sPack.uWidth), "RawUnpack", psLoad);
        Utility::CopyMetaData(psLoad, psShift);
        Instruction *psElem;
        // A half cannot be truncated out of an integer directly, so its 16 bits are cut out as i16
        // and then reinterpreted.
        if (sPack.psElemTy->isFloatingPointTy()) {
          ZSK_ASSERT(sPack.uWidth == 16 &&
                     "Unpacked load is a FP but not half?!");
          auto *psTrunc =
              new TruncInst(psShift, Type::getInt16Ty(sCtx), "", psLoad);
          psElem = new BitCastInst(psTrunc, sPack.psElemTy, "", psLoad);
          Utility::CopyMetaData(psLoad, psTrunc, 1, psElem);
        } else {
          psElem = new TruncInst(psShift, sPack.psElemTy, "", psLoad);
          Utility::CopyMetaData(psLoad, psElem);
        }
        auto *psInsert = InsertElementInst::Create(psResult, psElem,
                                                   ConstantInt::get(psI32, e),
                                                   "UnpackedData", psLoad);
        Utility::CopyMetaData(psLoad, psInsert);
        psResult = psInsert;
      }
    psLoad->replaceAllUsesWith(psResult);
    return;
  }

  // The widest case is 16 elements of 16 bits, which is 32 bytes or 8 words.
  ZSK_ASSERT(sPack.uWords <= 8);
  auto *psLaneFloatTy =
      FixedVectorType::get(Type::getFloatTy(sCtx), sPack.uLanes);
  auto *psLaneIntTy = FixedVectorType::get(psI32, sPack.uLanes);
  Function *psUnpack = kernc::getIntrinsicDeclaration(
      M, bUnsigned ? kernc::ZI_unpack_u : kernc::ZI_unpack_s,
      {psLaneFloatTy, psI32});
  Function *psPack = kernc::getIntrinsicDeclaration(
      M, bUnsigned ? kernc::ZI_pack_u : kernc::ZI_pack_s,
      {psLaneIntTy, psLaneFloatTy});
  Value *psFloats = UndefValue::get(psFloatVecTy);
  for (unsigned k = 0; k < sPack.uWords; ++k) {
    CallInst *psFields = CallIntrinsic(
        psUnpack, {apsWords[k], ConstantInt::get(psI32, sPack.uWidth)},
        "VectorUnpck", psLoad);
    Utility::CopyMetaData(psLoad, psFields);
    // The second condition stops at the last real element when the final word is only partly used:
    // three 16-bit elements take two lanes from word 0 and one from word 1.
    for (unsigned j = 0;
         j < sPack.uLanes && k * sPack.uLanes + j < sPack.uCount; ++j) {
      auto *psLane = ExtractElementInst::Create(
          psFields, ConstantInt::get(psI32, j), "", psLoad);
      psFloats = InsertElementInst::Create(
          psFloats, psLane, ConstantInt::get(psI32, k * sPack.uLanes + j), "",
          psLoad);
    }
    // The load may have users besides the conversions, and they still need integers. Packing the
    // floats at 32 bits gives one i32 per lane, which is then cut down to the element type.
    CallInst *psInts = CallIntrinsic(
        psPack, {psFields, ConstantInt::get(psI32, 32)}, "VectorPck", psLoad);
    Utility::CopyMetaData(psLoad, psInts);
    for (unsigned j = 0;
         j < sPack.uLanes && k * sPack.uLanes + j < sPack.uCount; ++j) {
      auto *psLane = ExtractElementInst::Create(
          psInts, ConstantInt::get(psI32, j), "", psLoad);
      auto *psElem = new TruncInst(psLane, sPack.psElemTy, "", psLoad);
      psResult = InsertElementInst::Create(
          psResult, psElem, ConstantInt::get(psI32, k * sPack.uLanes + j), "",
          psLoad);
    }
  }
  // The conversions may sit in other blocks. The float vector is built at the load, which
  // dominates its users, so it can stand in for each of them.
  for (auto it = apsConverts.rbegin(); it != apsConverts.rend(); ++it) {
    (*it)->replaceAllUsesWith(psFloats);
    (*it)->eraseFromParent();
  }
  psLoad->replaceAllUsesWith(psResult);
}

// Writes the words in front of the store and leaves the store itself to be erased by
// runOnFunction.
static void CreateStorePack(StoreInst *psStore) {
  LLVMContext &sCtx = psStore->getContext();
  Module &M = *psStore->getModule();
  Type *psI32 = Type::getInt32Ty(sCtx);
  Value *psValue = psStore->getValueOperand();
  Packing sPack = GetPacking(psValue->getType());
  Value *psUnPckPtr = CreateWordPointer(psStore->getPointerOperand(), psStore);

  // A rounded conversion from float stored and nothing else: one pack.
  Function *psCallee = DeclarationCallee(psValue);
  // The single use must be this store; any other user would still need the converted vector.
  if (psCallee && psValue->hasOneUse()) {
    auto *psConvert = cast<CallInst>(psValue);
    StringRef sName = psCallee->getName();
    if (psConvert->arg_size() >= 1 &&
        Utility::GetPrimitiveType(psConvert->getArgOperand(0)->getType())
            ->isFloatTy() &&
        sName.size() >= 8 && sName.startswith("convert_") &&
        sName.find("_rte", 8) != StringRef::npos) {
      Type *psWordTy =
          sPack.uWords == 1
              ? psI32
              : static_cast<Type *>(FixedVectorType::get(psI32, sPack.uWords));
      Value *psFloats = psConvert->getArgOperand(0);
      // Character 8 is the first one after "convert_", so a destination type starting with 'u'
      // selects the unsigned pack. The search for "_rte" from 8 has already succeeded, so the
      // index is within the name.
      Function *psPack = kernc::getIntrinsicDeclaration(
          M, sName[8] == 'u' ? kernc::ZI_pack_u : kernc::ZI_pack_s,
          {psWordTy, psFloats->getType()});
      // The pack goes in at the conversion, where its float operand is known to be available,
      // while the extracts and stores below go in at the original store.
      CallInst *psPacked = CallIntrinsic(
          psPack, {psFloats, ConstantInt::get(psI32, sPack.uWidth)},
          "VectorPck", psConvert);
      Utility::CopyMetaData(psConvert, psPacked);
      if (sPack.uWords == 1) {
        new StoreInst(psPacked, psUnPckPtr, psStore->isVolatile(),
                      psStore->getAlign(), psStore);
        return;
      }
      for (unsigned k = 0; k < sPack.uWords; ++k) {
        auto *psWord = ExtractElementInst::Create(
            psPacked, ConstantInt::get(psI32, k), "PackExtract", psStore);
        new StoreInst(psWord, WordPointer(psUnPckPtr, k, psStore),
                      psStore->isVolatile(), Align(4), psStore);
      }
      return;
    }
  }

  // Each word starts at zero and gathers its lanes with ors. For three 16-bit elements the second
  // word holds element 2 in its low half and zeros above, and those two zero bytes are written as
  // well.
  for (unsigned k = 0; k < sPack.uWords; ++k) {
    Value *psWord = ConstantInt::get(psI32, 0);
    for (unsigned j = 0; j < sPack.uLanes; ++j) {
      unsigned e = k * sPack.uLanes + j;
      if (e >= sPack.uCount)
        break;
      Instruction *psElem = ExtractElementInst::Create(
          psValue, ConstantInt::get(psI32, e), "PackExtract", psStore);
      Utility::CopyMetaData(psStore, psElem);
      if (sPack.psElemTy->isFloatingPointTy()) {
        ZSK_ASSERT(sPack.uWidth == 16 && "Packing FP data is not half?!");
        psElem =
            new BitCastInst(psElem, Type::getInt16Ty(sCtx), "ftoi", psStore);
        Utility::CopyMetaData(psStore, psElem);
      }
      // The extension must be a zero extension: sign bits from a negative element would spill into
      // the lanes above it. The bytes 0x11, 0x22, 0x33, 0x44 become 0x44332211.
      auto *psZExt = new ZExtInst(psElem, psI32, "PackZExt", psStore);
      auto *psShift = BinaryOperator::Create(
          Instruction::Shl, psZExt, ConstantInt::get(psI32, j * sPack.uWidth),
          "PackShr", psStore);
      auto *psOr = BinaryOperator::Create(Instruction::Or, psWord, psShift,
                                          "Pack", psStore);
      Utility::CopyMetaData(psStore, psZExt, 2, psShift, psOr);
      psWord = psOr;
    }
    auto *psWordStore =
        new StoreInst(psWord, WordPointer(psUnPckPtr, k, psStore),
                      psStore->isVolatile(), Align(4), psStore);
    Utility::CopyMetaData(psStore, psWordStore);
  }
}

// One store per member, for the stores of structures in the block.
static bool ExpandStructStores(BasicBlock &BB) {
  const DataLayout &DL = BB.getModule()->getDataLayout();
  Type *psI32 = Type::getInt32Ty(BB.getContext());
  bool bChanged = false;
  // Splitting a structure that contains a structure produces a new structure store, so rounds
  // repeat until none is found. Each round removes one level of nesting, which is why the loop
  // ends.
  for (;;) {
    // Stores are collected before any change, because adding and erasing instructions while
    // walking the block would disturb the iteration.
    SmallVector<StoreInst *, 8> apsStores;
    for (Instruction &I : BB)
      if (auto *psStore = dyn_cast<StoreInst>(&I))
        if (auto *psSt =
                dyn_cast<StructType>(psStore->getValueOperand()->getType()))
          if (!psSt->isOpaque())
            apsStores.push_back(psStore);
    if (apsStores.empty())
      return bChanged;
    for (auto it = apsStores.rbegin(); it != apsStores.rend(); ++it) {
      StoreInst *psStore = *it;
      Value *psValue = psStore->getValueOperand();
      auto *psSt = cast<StructType>(psValue->getType());
      const StructLayout *psLayout = DL.getStructLayout(psSt);
      // For a store aligned to 16, the member at offset 0 keeps 16, one at offset 4 gets 4 and one
      // at offset 8 gets 8. A structure without members yields no stores at all.
      for (unsigned i = 0; i < psSt->getNumElements(); ++i) {
        auto *psPtr = GetElementPtrInst::Create(
            psSt, psStore->getPointerOperand(),
            {ConstantInt::get(psI32, 0), ConstantInt::get(psI32, i)},
            "ExpandStPtr", psStore);
        auto *psData =
            ExtractValueInst::Create(psValue, {i}, "ExpandStData", psStore);
        // A member is as aligned as the structure at its offset.
        Align sAlign =
            commonAlignment(psStore->getAlign(), psLayout->getElementOffset(i));
        auto *psMember = new StoreInst(psData, psPtr, psStore->isVolatile(),
                                       sAlign, psStore);
        Utility::CopyMetaData(psStore, psPtr, 2, psData, psMember);
      }
      psStore->eraseFromParent();
    }
    bChanged = true;
  }
}

bool VectorPckUnpckPass::runOnFunction(Function &F) {
  bool bChanged = false;
  for (BasicBlock &BB : F) {
    // Must run before the collection below, so that narrow vector members of global structures are
    // found as stores of their own.
    bChanged |= ExpandStructStores(BB);

    SmallVector<LoadInst *, 8> apsLoads;
    SmallVector<StoreInst *, 8> apsStores;
    for (Instruction &I : BB) {
      if (auto *psLoad = dyn_cast<LoadInst>(&I)) {
        if (LoadNeedsUnpacking(psLoad))
          apsLoads.push_back(psLoad);
      } else if (auto *psStore = dyn_cast<StoreInst>(&I)) {
        if (StoreNeedsPacking(psStore))
          apsStores.push_back(psStore);
      }
    }
    // Loads go first. When a loaded vector is stored again, its store then already refers to the
    // rebuilt vector by the time CreateStorePack reads its operand. Rewriting loads erases only
    // loads and conversion calls, so the collected store pointers stay valid.
    for (auto it = apsLoads.rbegin(); it != apsLoads.rend(); ++it) {
      CreateLoadUnpack(*it);
      ZSK_ASSERT((*it)->use_empty());
      (*it)->eraseFromParent();
    }
    for (auto it = apsStores.rbegin(); it != apsStores.rend(); ++it) {
      CreateStorePack(*it);
      (*it)->eraseFromParent();
    }
    bChanged |= !apsLoads.empty() || !apsStores.empty();
  }
  // True as soon as a block had a structure store split or a load or store rewritten, which tells
  // LLVM that the function was modified.
  return bChanged;
}

Pass *llvm::createVectorPackUnpackPass() { return new VectorPckUnpckPass(); }
