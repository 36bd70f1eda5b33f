//===- Utility.cpp - Type, format and IR helpers shared by the back end ---===//
//
// Sizes follow the target's register model: every scalar is one 32-bit
// component, a 3-element vector takes the room of 4, a pointer one or two
// components by address space. Byte layout rounds each structure member up
// to its alignment, which is its own size for scalars and vectors; the
// memory accesses (address arithmetic, constant data) use the same rules.
//
//===----------------------------------------------------------------------===//

#include "Utility.h"

#include "APIInterface.h"
#include "kernc/IntrinsicTable.h"
#include "ZSKAssert.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Operator.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/MathExtras.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <numeric>

using namespace llvm;

namespace {

// Holds old instructions whose replacements are already built. They stay in the function until
// AddressSpaceReplace sweeps them, because the recursive walk still reads their use lists and
// operands.
typedef SmallVector<Instruction *, 16> InstList;
// Pairs an old PHI's replacement with one slot per incoming edge, in the old PHI's edge order. A
// null slot means the pointer on that edge has not been rebuilt. The new PHI itself has no
// incoming values until AddressSpaceReplace adds them at the end.
struct PhiReplacement {
  PHINode *psPhi;
  SmallVector<Value *, 4> apsIncoming;
};
// The recursion adds entries while an outer ReplacePhiNode call still holds an iterator, so this
// must be a container whose insertions leave iterators valid, as std::map does.
typedef std::map<PHINode *, PhiReplacement> PhiNodeMap;
// Old constant expressions, users before the expressions they use.
typedef SmallVector<ConstantExpr *, 4> ExprList;

// Pointer casts are stripped from the callee, so a call through a cast function is still
// recognised. An indirect call has no Function behind it and gives false.
bool IsIntrinsicCall(const Value *psValue, unsigned uNumber) {
  const CallInst *psCall = dyn_cast<CallInst>(psValue);
  if (!psCall)
    return false;
  const Function *psCallee =
      dyn_cast<Function>(psCall->getCalledOperand()->stripPointerCasts());
  return psCallee && kernc::getIntrinsicNumber(psCallee) == uNumber;
}

// Rounds up by division, so the alignment need not be a power of two: AlignUp(17, 16) is 32 and
// AlignUp(4, 3) is 6. An alignment of 0 leaves the value unchanged rather than dividing by zero.
uint32_t AlignUp(uint32_t uValue, uint32_t uAlign) {
  return uAlign ? (uValue + uAlign - 1) / uAlign * uAlign : uValue;
}

// A 3-element vector is laid out as 4.
uint32_t VectorSlots(const FixedVectorType *psVecTy) {
  unsigned uCount = psVecTy->getNumElements();
  return uCount == 3 ? 4 : uCount;
}

} // namespace

// Peels arrays, vectors and pointers in any nesting, so a pointer to [4 x <3 x float>] gives
// float. A structure has no single primitive type, and meeting one at any depth trips the
// assertion.
Type *Utility::GetPrimitiveType(Type *psType) {
  ZSK_ASSERT(psType);
  for (;;) {
    ZSK_ASSERT(!isa<StructType>(psType));
    if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
      psType = psArr->getElementType();
    else if (VectorType *psVec = dyn_cast<VectorType>(psType))
      psType = psVec->getElementType();
    else if (PointerType *psPtr = dyn_cast<PointerType>(psType))
      psType = psPtr->getPointerElementType();
    else
      return psType;
  }
}

// Unlike GetPrimitiveType, this stops at vectors and structures: a pointer to [4 x <3 x float>]
// gives <3 x float>.
Type *Utility::GetArrayElementType(Type *psType) {
  ZSK_ASSERT(psType);
  for (;;) {
    if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
      psType = psArr->getElementType();
    else if (PointerType *psPtr = dyn_cast<PointerType>(psType))
      psType = psPtr->getPointerElementType();
    else
      return psType;
  }
}

// Scalars, pointers and vectors align to their own size, so <3 x float> aligns to 16. An array
// aligns as its element does, whatever its length. A structure takes its largest member alignment,
// or 1 when it is packed or empty.
uint32_t Utility::GetAlignmentOfType(Type *psType) {
  ZSK_ASSERT(psType);
  if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
    return GetAlignmentOfType(psArr->getElementType());
  if (StructType *psSt = dyn_cast<StructType>(psType)) {
    uint32_t uAlign = 1;
    if (psSt->isPacked())
      return uAlign;
    for (Type *psMember : psSt->elements())
      uAlign = std::max(uAlign, GetAlignmentOfType(psMember));
    return uAlign;
  }
  return GetByteSizeOfType(psType);
}

// Gives the padded in-memory size. This, GetAlignmentOfType and GetStructElementOffset describe
// one layout, and CopyConstantAt writes data by it, so a change to one has to be carried into the
// others.
uint32_t Utility::GetByteSizeOfType(Type *psType) {
  ZSK_ASSERT(psType);
  // An i1 is special-cased because 1 / 8 would give it no storage. Other widths round down to
  // whole bytes, so i33 takes 4.
  if (IntegerType *psInt = dyn_cast<IntegerType>(psType))
    return psInt->getBitWidth() == 1 ? 1 : psInt->getBitWidth() / 8;
  if (psType->isFloatingPointTy())
    return psType->getPrimitiveSizeInBits().getFixedSize() / 8;
  if (isa<PointerType>(psType))
    return 4 * APIInterface::GetPointerSizeInRegisters(psType);
  if (FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType))
    return VectorSlots(psVec) * GetByteSizeOfType(psVec->getElementType());
  if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
    return psArr->getNumElements() * GetByteSizeOfType(psArr->getElementType());
  if (StructType *psSt = dyn_cast<StructType>(psType)) {
    // For {i8, <3 x float>, i16} the i8 ends at 1, the vector starts at 16 and ends at 32, and the
    // i16 ends at 34. The common multiple of 1, 16 and 2 is 16, so the size is 48. Packed, the
    // same members take 1 + 16 + 2 = 19 bytes.
    uint32_t uOffset = 0, uLCM = 1;
    for (Type *psMember : psSt->elements()) {
      // A packed structure (packed in the source, or the front end's exact
      // form of a layout with padding of its own) has no padding but its own.
      uint32_t uAlign = psSt->isPacked() ? 1 : GetAlignmentOfType(psMember);
      uOffset = AlignUp(uOffset, uAlign) + GetByteSizeOfType(psMember);
      if (uAlign)
        uLCM = std::lcm(uLCM, uAlign);
    }
    // The tail is rounded up so that the next structure in an array starts with its members
    // aligned. With power-of-two alignments the common multiple is simply the largest one.
    return AlignUp(uOffset, uLCM);
  }
  ZSK_FATAL("Unsupported type");
}

// Repeats the member walk of GetByteSizeOfType but stops before uElement, then aligns for that
// member. In {i8, <3 x float>, i16}, element 1 is at byte 16 and element 2 at byte 32.
uint32_t Utility::GetStructElementOffset(StructType *psType, unsigned uElement) {
  ZSK_ASSERT(psType && uElement < psType->getNumElements());
  uint32_t uOffset = 0;
  auto MemberAlign = [psType](Type *psMember) {
    return psType->isPacked() ? 1u : GetAlignmentOfType(psMember);
  };
  for (unsigned i = 0; i < uElement; ++i) {
    Type *psMember = psType->getElementType(i);
    uOffset = AlignUp(uOffset, MemberAlign(psMember)) + GetByteSizeOfType(psMember);
  }
  return AlignUp(uOffset, MemberAlign(psType->getElementType(uElement)));
}

// Counts register components, not bytes: an i8 and a float each count as 1, and <3 x float> counts
// as 4. Structure members are summed without alignment gaps, so this count cannot be turned into a
// byte offset by a fixed factor.
uint32_t Utility::GetNumElements(Type *psType) {
  ZSK_ASSERT(psType);
  if (psType->isIntegerTy() || psType->isFloatingPointTy())
    return 1;
  if (FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType))
    return VectorSlots(psVec) * GetNumElements(psVec->getElementType());
  if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
    return psArr->getNumElements() * GetNumElements(psArr->getElementType());
  if (StructType *psSt = dyn_cast<StructType>(psType)) {
    uint32_t uCount = 0;
    for (Type *psMember : psSt->elements())
      uCount += GetNumElements(psMember);
    return uCount;
  }
  // A function pointer is counted by what the function returns, so one returning void counts 0.
  // Other pointers count the registers of their address space.
  if (PointerType *psPtr = dyn_cast<PointerType>(psType)) {
    if (FunctionType *psFnTy =
            dyn_cast<FunctionType>(psPtr->getPointerElementType()))
      return GetNumElements(psFnTy->getReturnType());
    return APIInterface::GetPointerSizeInRegisters(psType);
  }
  if (psType->isVoidTy())
    return 0;
  ZSK_FATAL("Unsupported type");
}

// Gives an offset in register components, the counterpart of GetStructElementOffset without
// padding. In {i32, <3 x float>, i32}, element 2 is at 1 + 4 = 5. For a pointer, uElement steps
// over whole pointees, as an index does.
uint32_t Utility::GetRegisterOffset(Type *psType, unsigned uElement) {
  ZSK_ASSERT(psType);
  // Element 0 is answered before the type is looked at, so even a scalar, which has no elements
  // and would otherwise end in the fatal error, is accepted here.
  if (uElement == 0)
    return 0;
  if (StructType *psStTy = dyn_cast<StructType>(psType)) {
    ZSK_ASSERT(uElement < psStTy->getNumElements());
    uint32_t uOffset = 0;
    for (unsigned i = 0; i < uElement; ++i)
      uOffset += GetNumElements(psStTy->getElementType(i));
    return uOffset;
  }
  if (FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType))
    return GetNumElements(psVec->getElementType()) * uElement;
  if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
    return uElement * GetNumElements(psArr->getElementType());
  if (PointerType *psPtr = dyn_cast<PointerType>(psType))
    return uElement * GetNumElements(psPtr->getPointerElementType());
  ZSK_FATAL("Unhandled offset psType!");
}

// Divides padded bytes by components. For <3 x i8> both include the fourth slot, 4 / 4 = 1. For a
// mixed structure the result is an average: {i8, i32} gives 8 / 2 = 4. A type with no components,
// such as an empty structure, trips the assertion.
uint32_t Utility::GetByteSizeOfElement(Type *psType) {
  uint32_t uCount = GetNumElements(psType);
  ZSK_ASSERT(uCount != 0);
  return GetByteSizeOfType(psType) / uCount;
}

uint32_t Utility::GetByteSizeOfRegFormat(agQN_REGFORMAT eFormat) {
  switch (eFormat) {
  case QN_REGFORMAT_F16:
  case QN_REGFORMAT_S16:
  case QN_REGFORMAT_U16:
    return 2;
  case QN_REGFORMAT_F32:
  case QN_REGFORMAT_S32:
  case QN_REGFORMAT_U32:
    return 4;
  case QN_REGFORMAT_S8:
  case QN_REGFORMAT_U8:
    return 1;
  default:
    ZSK_FATAL("Unhandled format!");
  }
}

// Loops down through functions, arrays and vectors until a type decides the format, so <4 x i8>
// gives S8 or U8. bSigned matters only for integers, and not for i33, which is always U32.
agQN_REGFORMAT Utility::GetZSKFormat(Type *psType, bool bSigned) {
  ZSK_ASSERT(psType);
  for (;;) {
    // Tested again at each level, because an API type may be the element of an array or the result
    // of a function. It must come before the switch, where a structure would otherwise be given
    // F32.
    if (APIInterface::IsAPIType(COMPUTE_API_OPENCL, psType))
      return QN_REGFORMAT_S32;
    switch (psType->getTypeID()) {
    case Type::VoidTyID:
    case Type::MetadataTyID:
      return QN_REGFORMAT_UNTYPED;
    case Type::HalfTyID:
      return QN_REGFORMAT_F16;
    case Type::FloatTyID:
    case Type::DoubleTyID:
    case Type::StructTyID:
      return QN_REGFORMAT_F32;
    case Type::IntegerTyID:
      switch (cast<IntegerType>(psType)->getBitWidth()) {
      // Booleans and 24-bit integers have no format of their own and occupy a full 32-bit
      // register.
      case 1:
      case 24:
      case 32:
        return bSigned ? QN_REGFORMAT_S32 : QN_REGFORMAT_U32;
      case 8:
        return bSigned ? QN_REGFORMAT_S8 : QN_REGFORMAT_U8;
      case 16:
        return bSigned ? QN_REGFORMAT_S16 : QN_REGFORMAT_U16;
      case 33:
        return QN_REGFORMAT_U32;
      case 64:
        ZSK_FATAL("Support 64-bit integers per above comment");
      default:
        ZSK_FATAL("Unsupported Integer type");
      }
    case Type::FunctionTyID:
      psType = cast<FunctionType>(psType)->getReturnType();
      break;
    case Type::ArrayTyID:
      psType = cast<ArrayType>(psType)->getElementType();
      break;
    case Type::FixedVectorTyID:
      psType = cast<FixedVectorType>(psType)->getElementType();
      break;
    case Type::PointerTyID: {
      Type *psPointee = cast<PointerType>(psType)->getPointerElementType();
      // A data pointer is itself the value in the register, so its pointee does not matter. Only a
      // function pointer is followed, to reach the return type.
      if (!isa<FunctionType>(psPointee))
        return QN_REGFORMAT_S32;
      psType = psPointee;
      break;
    }
    default:
      ZSK_FATAL("Unsupported type");
    }
  }
}

// Picks an integer format from a byte size alone. Three bytes are widened to the 32-bit format,
// and sizes such as 0 or 8 are fatal.
agQN_REGFORMAT Utility::GetZSKIFormat(uint32_t uByteSize, bool bSigned) {
  switch (uByteSize) {
  case 1:
    return bSigned ? QN_REGFORMAT_S8 : QN_REGFORMAT_U8;
  case 2:
    return bSigned ? QN_REGFORMAT_S16 : QN_REGFORMAT_U16;
  case 3:
  case 4:
    return bSigned ? QN_REGFORMAT_S32 : QN_REGFORMAT_U32;
  default:
    ZSK_FATAL("Invalid register size!");
  }
}

namespace {

// The outcome of a walk towards the base object: one base, bases that
// disagree, or nothing but a way back into a PHI that is still being
// walked (a cycle, which adds no base of its own).
struct BaseResult {
  enum Kind { Base, Unknown, Cycle } eKind;
  Value *psBase;
};

// Strips address arithmetic and casts, then splits at selects and PHIs. sActive holds the PHIs on
// the current path only, which is how a loop is told apart from a PHI that is merely reached
// twice.
BaseResult FindBasePointer(Value *psValue, SmallPtrSetImpl<PHINode *> &sActive) {
  for (;;) {
    if (GetElementPtrInst *psGEP = dyn_cast<GetElementPtrInst>(psValue))
      psValue = psGEP->getPointerOperand();
    else if (BitCastInst *psCast = dyn_cast<BitCastInst>(psValue))
      psValue = psCast->getOperand(0);
    // LLVM 14 splits the address-space change off the bitcast.
    else if (AddrSpaceCastInst *psSpace = dyn_cast<AddrSpaceCastInst>(psValue))
      psValue = psSpace->getOperand(0);
    else
      break;
  }
  if (SelectInst *psSel = dyn_cast<SelectInst>(psValue)) {
    BaseResult sTrue = FindBasePointer(psSel->getTrueValue(), sActive);
    BaseResult sFalse = FindBasePointer(psSel->getFalseValue(), sActive);
    // An arm that only leads back into a PHI under way says nothing new, so the other arm decides.
    // If both are cycles, Cycle is returned and the PHI further up settles the matter.
    if (sTrue.eKind == BaseResult::Cycle)
      return sFalse;
    if (sFalse.eKind == BaseResult::Cycle)
      return sTrue;
    if (sTrue.eKind == BaseResult::Base && sFalse.eKind == BaseResult::Base &&
        sTrue.psBase == sFalse.psBase)
      return sTrue;
    return {BaseResult::Unknown, nullptr};
  }
  PHINode *psPhi = dyn_cast<PHINode>(psValue);
  if (!psPhi)
    return {BaseResult::Base, psValue};
  // For p = phi [a, entry], [gep p, loop], the walk from the second edge comes back to p here. The
  // cycle is ignored and the base is a.
  if (sActive.count(psPhi))
    return {BaseResult::Cycle, nullptr};

  sActive.insert(psPhi);
  BaseResult sResult = {BaseResult::Cycle, nullptr};
  for (Value *psIncoming : psPhi->incoming_values()) {
    // An undefined incoming value may be taken as any pointer, so it does not contradict the base
    // found on the other edges.
    if (isa<UndefValue>(psIncoming))
      continue;
    BaseResult sIncoming = FindBasePointer(psIncoming, sActive);
    if (sIncoming.eKind == BaseResult::Cycle)
      continue;
    // An incoming pointer of unknown base leaves the PHI's base unknown.
    if (sIncoming.eKind == BaseResult::Unknown ||
        (sResult.eKind == BaseResult::Base && sIncoming.psBase != sResult.psBase)) {
      sResult = {BaseResult::Unknown, nullptr};
      break;
    }
    sResult = sIncoming;
  }
  // The PHI leaves the active set once it is done. Otherwise the second arm of a select that
  // reaches the same PHI would be mistaken for a cycle and dropped from the comparison.
  sActive.erase(psPhi);
  return sResult;
}

// Follows the value through the instructions derived from it and returns true at the first use
// that needs spilling. A value already seen returns false, which ends loops and leaves the answer
// to the visit that saw it first.
bool SpillWalk(const Value *psValue, SmallPtrSetImpl<const Value *> &sSeen) {
  if (!sSeen.insert(psValue).second)
    return false;
  if (isa<Argument>(psValue))
    return true;
  for (const User *psUser : psValue->users()) {
    // Any call counts, intrinsics included, whatever it does with the value.
    if (isa<CallInst>(psUser))
      return true;
    // Storing the value itself writes it to memory, where this walk cannot follow it. Storing
    // through it as an address does not count.
    if (const StoreInst *psStore = dyn_cast<StoreInst>(psUser))
      if (psStore->getValueOperand() == psValue)
        return true;
    // A PHI that merges different bases counts at once. With a single base, the walk goes on
    // through the PHI's own users.
    if (const PHINode *psPhi = dyn_cast<PHINode>(psUser)) {
      if (!Utility::GetOriginalPointer(const_cast<PHINode *>(psPhi)) ||
          SpillWalk(psPhi, sSeen))
        return true;
      continue;
    }
    // What a load or extract yields is a separate value, so its users say nothing about this
    // range. Users that are not instructions, such as constant expressions, are passed over.
    if (!isa<Instruction>(psUser) || isa<LoadInst>(psUser) ||
        isa<ExtractElementInst>(psUser) || isa<ExtractValueInst>(psUser))
      continue;
    if (SpillWalk(psUser, sSeen))
      return true;
  }
  return false;
}

} // namespace

// Returns null when the paths disagree on the base, and also when they hold nothing but cycles or
// undefined values. Callers must handle null as "base not known".
Value *Utility::GetOriginalPointer(Value *psValue) {
  ZSK_ASSERT(psValue);
  SmallPtrSet<PHINode *, 8> sActive;
  BaseResult sResult = FindBasePointer(psValue, sActive);
  return sResult.eKind == BaseResult::Base ? sResult.psBase : nullptr;
}

bool Utility::RangeNeedsSpilling(const Value *psValue) {
  ZSK_ASSERT(psValue);
  SmallPtrSet<const Value *, 16> sSeen;
  return SpillWalk(psValue, sSeen);
}

// uCount is the number of extra destinations after psDst, and exactly that many Instruction
// pointers must follow, since the variadic read cannot check them. Kinds present on the source
// replace those on each destination, and other kinds there are kept.
void Utility::CopyMetaData(const Instruction *psSrc, Instruction *psDst,
                           unsigned uCount, ...) {
  ZSK_ASSERT(psSrc && psDst);
  SmallVector<Instruction *, 4> apsDst{psDst};
  va_list ap;
  va_start(ap, uCount);
  for (unsigned i = 0; i < uCount; ++i)
    apsDst.push_back(va_arg(ap, Instruction *));
  va_end(ap);

  if (!psSrc->hasMetadata())
    return;
  SmallVector<std::pair<unsigned, MDNode *>, 8> asMD;
  psSrc->getAllMetadata(asMD);
  for (Instruction *psInst : apsDst) {
    ZSK_ASSERT(psInst);
    for (auto &sMD : asMD)
      psInst->setMetadata(sMD.first, sMD.second);
  }
}

// Walks back through sampler duplication calls to a literal. A function argument, or a constant
// that does not fit 32 bits, gives kNoSamplerValue. Any other origin trips the assertion.
uint32_t Utility::GetSamplerValue(const Value *psSampler) {
  for (;;) {
    ZSK_ASSERT(psSampler);
    if (const ConstantInt *psConst = dyn_cast<ConstantInt>(psSampler))
      return psConst->getValue().isIntN(32)
                 ? static_cast<uint32_t>(psConst->getZExtValue())
                 : kNoSamplerValue;
    if (isa<Argument>(psSampler))
      return kNoSamplerValue;
    const CallInst *psCall = dyn_cast<CallInst>(psSampler);
    const Function *psCallee =
        psCall ? dyn_cast<Function>(psCall->getCalledOperand()) : nullptr;
    ZSK_ASSERT(psCallee && psCallee->getName() == "__DuplicateSampler" &&
               "isa<Argument>(psSampler)");
    psSampler = psCall->getArgOperand(0);
  }
}

// Handles only the plain form of prefix, length and name: "_Z3fooi" gives "foo", or "fooi" with
// bKeepTail. The result points into sName's storage, so it is valid only as long as that is.
StringRef Utility::DemangleFunctionName(StringRef sName, bool bKeepTail) {
  if (sName.size() <= 1 || !sName.startswith("_Z"))
    return sName;
  size_t uPos = 2, uLength = 0;
  while (uPos < sName.size() && isDigit(sName[uPos])) {
    uLength = uLength * 10 + (sName[uPos] - '0');
    // A length that runs past the name is not a mangled base name.
    if (uLength > sName.size())
      return sName;
    ++uPos;
  }
  // No digits after the prefix means a nested or special name, such as one starting "_ZN". These,
  // and names too short for their stated length, are returned unchanged.
  if (uPos == 2 || uPos >= sName.size() || uLength > sName.size() - uPos)
    return sName;
  return bKeepTail ? sName.substr(uPos) : sName.substr(uPos, uLength);
}

namespace {

// Emits the low bytes first, whatever the host's byte order: 0x01020304 in 4 bytes becomes 04 03
// 02 01. Other sizes are fatal, so a 64-bit integer constant stops here.
void WriteBytes(uint8_t *pui8Dst, uint64_t uValue, uint32_t uSize) {
  if (uSize != 1 && uSize != 2 && uSize != 4)
    ZSK_FATAL("Invalid constant size");
  for (uint32_t i = 0; i < uSize; ++i)
    pui8Dst[i] = static_cast<uint8_t>(uValue >> (8 * i));
}

// Writes the constant at its place in the layout that GetByteSizeOfType
// and GetStructElementOffset describe.
void CopyConstantAt(const Constant *psConst, uint8_t *pui8Dst) {
  Type *psType = psConst->getType();
  uint32_t uSize = Utility::GetByteSizeOfType(psType);

  // Zeros are already there; undefined bytes (a union's padding) may be
  // anything, so they stay zero too.
  if (isa<ConstantAggregateZero>(psConst) || isa<ConstantPointerNull>(psConst) ||
      isa<UndefValue>(psConst))
    return;

  if (StructType *psSt = dyn_cast<StructType>(psType)) {
    for (unsigned i = 0, n = psSt->getNumElements(); i < n; ++i)
      CopyConstantAt(psConst->getAggregateElement(i),
                     pui8Dst + Utility::GetStructElementOffset(psSt, i));
    return;
  }
  if (isa<ArrayType>(psType) || isa<FixedVectorType>(psType)) {
    Type *psElemTy = isa<ArrayType>(psType)
                         ? cast<ArrayType>(psType)->getElementType()
                         : cast<FixedVectorType>(psType)->getElementType();
    // This is the real element count, not the padded one: a 3-element vector writes three elements
    // and leaves its fourth slot as it was in the buffer.
    unsigned uCount = isa<ArrayType>(psType)
                          ? cast<ArrayType>(psType)->getNumElements()
                          : cast<FixedVectorType>(psType)->getNumElements();
    uint32_t uStride = Utility::GetByteSizeOfType(psElemTy);
    for (unsigned i = 0; i < uCount; ++i) {
      const Constant *psElem = psConst->getAggregateElement(i);
      if (!psElem)
        ZSK_FATAL("Invalid constant type");
      CopyConstantAt(psElem, pui8Dst + i * uStride);
    }
    return;
  }
  if (const ConstantInt *psInt = dyn_cast<ConstantInt>(psConst)) {
    // Narrowing to 64 bits first keeps getZExtValue from asserting on wider integers. WriteBytes
    // then keeps the low uSize bytes, so an i33 loses its top bit.
    WriteBytes(pui8Dst, psInt->getValue().getLoBits(64).getZExtValue(), uSize);
    return;
  }
  if (const ConstantFP *psFP = dyn_cast<ConstantFP>(psConst)) {
    // Half keeps its own 16-bit pattern. It must be handled before the conversion below, which
    // would turn it into a 32-bit single whose low two bytes are not the half value.
    if (psType->isHalfTy()) {
      WriteBytes(pui8Dst, psFP->getValueAPF().bitcastToAPInt().getZExtValue(),
                 uSize);
      return;
    }
    APFloat sValue = psFP->getValueAPF();
    bool bLost = false;
    sValue.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &bLost);
    WriteBytes(pui8Dst, sValue.bitcastToAPInt().getZExtValue(), uSize);
    return;
  }
  ZSK_FATAL("Invalid constant type");
}

} // namespace

// pui8Dst must have room for GetByteSizeOfType bytes and be zeroed beforehand, because padding,
// zero and undefined parts are skipped rather than written. The returned pointer is just past the
// constant, trailing padding included, so constants can be written one after another.
uint8_t *Utility::TrimmedCopyConstant(const Constant *psConst, uint8_t *pui8Dst) {
  ZSK_ASSERT(psConst && pui8Dst);
  CopyConstantAt(psConst, pui8Dst);
  return pui8Dst + GetByteSizeOfType(psConst->getType());
}

// Returns true as soon as one user takes the boolean as a value rather than as a condition. Users
// not named here, such as stores, returns and PHIs, count as needing it. With no users the answer
// is false.
bool Utility::NeedsScalarBooleanResult(const Instruction *psInst) {
  ZSK_ASSERT(psInst);
  for (const User *psUser : psInst->users()) {
    if (psUser->getType()->isVectorTy())
      continue;
    // Being the select's condition needs no scalar value, but being one of the two values chosen
    // does.
    if (const SelectInst *psSel = dyn_cast<SelectInst>(psUser)) {
      if (psSel->getTrueValue() == psInst || psSel->getFalseValue() == psInst)
        return true;
      continue;
    }
    if (const BranchInst *psBr = dyn_cast<BranchInst>(psUser)) {
      if (psBr->isConditional() && psBr->getCondition() == psInst)
        continue;
      return true;
    }
    if (isa<CastInst>(psUser)) {
      // Sign extension alone among the casts can do without the scalar form. Zero extension, for
      // one, needs it.
      if (isa<SExtInst>(psUser))
        continue;
      return true;
    }
    if (const BinaryOperator *psBin = dyn_cast<BinaryOperator>(psUser)) {
      unsigned uOp = psBin->getOpcode();
      // A logical operation only passes the question on, so its own users decide. An And whose
      // result feeds just a conditional branch needs no scalar. Other binary operators fall
      // through to true.
      if (uOp == Instruction::And || uOp == Instruction::Or ||
          uOp == Instruction::Xor) {
        if (NeedsScalarBooleanResult(psBin))
          return true;
        continue;
      }
    }
    return true;
  }
  return false;
}

namespace {

// Keeps the pointee and takes only the address space from psNew. The scalar type is read first so
// that a vector of pointers works too.
PointerType *PointerInSpaceOf(Type *psPointee, const Value *psNew) {
  unsigned uAS = psNew->getType()->getScalarType()->getPointerAddressSpace();
  return PointerType::get(psPointee, uAS);
}

void AddOnce(InstList &apsList, Instruction *psInst) {
  if (std::find(apsList.begin(), apsList.end(), psInst) == apsList.end())
    apsList.push_back(psInst);
}

// Replaces the copy with element loads and stores placed before the call, moving whichever side
// was psOld. The count must be a constant, and after the swap both pointers must have the same
// type, address space included. The caller queues the call for removal, also when the count is 0
// and nothing is emitted.
void ExpandAsyncCopy(CallInst *psCall, Value *psOld, Value *psNew) {
  ZSK_ASSERT(psCall->arg_size() >= 3);
  Value *psTo = psCall->getArgOperand(0);
  Value *psFrom = psCall->getArgOperand(1);
  if (psTo == psOld)
    psTo = psNew;
  else
    psFrom = psNew;
  ZSK_ASSERT(psTo->getType() == psFrom->getType());
  ConstantInt *psCount = dyn_cast<ConstantInt>(psCall->getArgOperand(2));
  ZSK_ASSERT(psCount);
  uint64_t uCount = psCount->getZExtValue();
  if (uCount == 0)
    return;

  Type *psElemTy = psFrom->getType()->getPointerElementType();
  uint32_t uSize = Utility::GetByteSizeOfType(psElemTy);
  // Isolates the lowest set bit, the largest power of two dividing the size, because Align accepts
  // nothing else. A 12-byte element gives 4 and a 16-byte one gives 16. Every element address is a
  // multiple of the size, so this holds for each index if it holds for the first.
  Align sAlign(uSize ? (uSize & (~uSize + 1)) : 1);
  Type *psI32 = Type::getInt32Ty(psCall->getContext());
  SmallVector<Value *, 16> apsLoads;
  for (uint64_t i = 0; i < uCount; ++i) {
    Value *psAddr = GetElementPtrInst::Create(
        psElemTy, psFrom, ConstantInt::get(psI32, i), "", psCall);
    apsLoads.push_back(new LoadInst(psElemTy, psAddr, "", false, sAlign, psCall));
  }
  // Stores start only after all the loads, so overlapping source and destination ranges still copy
  // the original contents.
  for (uint64_t i = 0; i < uCount; ++i) {
    Value *psAddr = GetElementPtrInst::Create(
        psElemTy, psTo, ConstantInt::get(psI32, i), "", psCall);
    new StoreInst(apsLoads[i], psAddr, false, sAlign, psCall);
  }
}

void ReplaceWorker(Value *psOld, Value *psNew, InstList &apsList,
                   PhiNodeMap &asPhis, ExprList &apsExprs);

// May run several times for one PHI, once for each incoming pointer that gets rebuilt. Each run
// fills the matching slots, and the PHI stays incomplete until the whole walk is over.
void ReplacePhiNode(PHINode *psOldPhi, Value *psOld, Value *psNew,
                    InstList &apsList, PhiNodeMap &asPhis, ExprList &apsExprs) {
  auto it = asPhis.find(psOldPhi);
  bool bCreated = it == asPhis.end();
  if (bCreated) {
    PhiReplacement sRepl;
    sRepl.psPhi = PHINode::Create(psNew->getType(),
                                  psOldPhi->getNumIncomingValues(), "", psOldPhi);
    sRepl.psPhi->takeName(psOldPhi);
    Utility::CopyMetaData(psOldPhi, sRepl.psPhi);
    sRepl.apsIncoming.assign(psOldPhi->getNumIncomingValues(), nullptr);
    it = asPhis.emplace(psOldPhi, sRepl).first;
  }
  // One slot per incoming edge of the old PHI, so that repeated edges from
  // one block keep their count.
  for (unsigned i = 0, n = psOldPhi->getNumIncomingValues(); i < n; ++i) {
    if (psOldPhi->getIncomingValue(i) != psOld)
      continue;
    Value *&psSlot = it->second.apsIncoming[i];
    ZSK_ASSERT(!psSlot || psSlot == psNew);
    psSlot = psNew;
  }
  AddOnce(apsList, psOldPhi);
  // Only the run that created the PHI follows its users. The entry is already in the map by then,
  // so a loop from the PHI through a GEP and back finds it and fills a slot instead of recursing
  // forever.
  if (bCreated)
    ReplaceWorker(psOldPhi, it->second.psPhi, apsList, asPhis, apsExprs);
}

// Rebuilds each user of psOld on psNew. Where the result is again a pointer whose type changes, it
// recurses into that result's users. Where the result type is unchanged, replacing the uses is
// enough. An unsupported user is fatal, possibly with part of the function already rewritten.
void ReplaceWorker(Value *psOld, Value *psNew, InstList &apsList,
                   PhiNodeMap &asPhis, ExprList &apsExprs) {
  // Users are rebuilt in place, so walk a copy of the use list.
  SmallVector<User *, 16> apsUsers;
  // One instruction appears in the use list once per operand, so duplicates are dropped to keep it
  // from being rebuilt twice.
  for (User *psUser : psOld->users())
    if (std::find(apsUsers.begin(), apsUsers.end(), psUser) == apsUsers.end())
      apsUsers.push_back(psUser);
  for (User *psUser : apsUsers) {
    // psNew may itself be computed from psOld, for example as a cast of it. Rewriting it would
    // make it its own operand.
    if (psUser == psNew)
      continue;

    if (ConstantExpr *psExpr = dyn_cast<ConstantExpr>(psUser)) {
      // A constant expression can hold only constant operands, so it can move only when the new
      // pointer is a constant too.
      Constant *psNewConst = dyn_cast<Constant>(psNew);
      if (!psNewConst)
        ZSK_FATAL("Unhandled constant expression");
      Constant *psNewExpr;
      if (GEPOperator *psGEP = dyn_cast<GEPOperator>(psExpr)) {
        SmallVector<Constant *, 4> apsIdx;
        for (auto &sIdx : psGEP->indices())
          apsIdx.push_back(cast<Constant>(sIdx.get()));
        psNewExpr = ConstantExpr::getInBoundsGetElementPtr(
            psGEP->getSourceElementType(), psNewConst, apsIdx);
      } else if (psExpr->getOpcode() == Instruction::BitCast) {
        Type *psTy = psExpr->getType();
        if (PointerType *psPtrTy = dyn_cast<PointerType>(psTy))
          psTy = PointerInSpaceOf(psPtrTy->getPointerElementType(), psNew);
        psNewExpr = ConstantExpr::getBitCast(psNewConst, psTy);
      } else {
        ZSK_FATAL("Unhandled constant expression");
      }
      ReplaceWorker(psExpr, psNewExpr, apsList, asPhis, apsExprs);
      // Queued after the recursion, so an expression that uses this one is already in the list.
      // Destroying in list order then frees the users first.
      apsExprs.push_back(psExpr);
      continue;
    }

    Instruction *psInst = dyn_cast<Instruction>(psUser);
    if (!psInst)
      ZSK_FATAL("Invalid read-only use");

    if (LoadInst *psLoad = dyn_cast<LoadInst>(psInst)) {
      LoadInst *psNewLoad =
          new LoadInst(psLoad->getType(), psNew, "", psLoad->isVolatile(),
                       psLoad->getAlign(), psLoad);
      psNewLoad->takeName(psLoad);
      psLoad->replaceAllUsesWith(psNewLoad);
      Utility::CopyMetaData(psLoad, psNewLoad);
    } else if (StoreInst *psStore = dyn_cast<StoreInst>(psInst)) {
      // Storing the pointer itself would need it in the old space.
      if (psStore->getPointerOperand() != psOld)
        ZSK_FATAL("Invalid read-only use");
      StoreInst *psNewStore =
          new StoreInst(psStore->getValueOperand(), psNew,
                        psStore->isVolatile(), psStore->getAlign(), psStore);
      Utility::CopyMetaData(psStore, psNewStore);
    } else if (GetElementPtrInst *psGEP = dyn_cast<GetElementPtrInst>(psInst)) {
      if (psGEP->getPointerOperand() != psOld)
        ZSK_FATAL("Invalid read-only use");
      SmallVector<Value *, 4> apsIdx(psGEP->indices());
      GetElementPtrInst *psNewGEP = GetElementPtrInst::Create(
          psGEP->getSourceElementType(), psNew, apsIdx, "", psGEP);
      psNewGEP->takeName(psGEP);
      psNewGEP->setIsInBounds(psGEP->isInBounds());
      Utility::CopyMetaData(psGEP, psNewGEP);
      // The new GEP has a pointer type in another address space, so its uses cannot simply be
      // swapped. Each has to be rebuilt in turn.
      ReplaceWorker(psGEP, psNewGEP, apsList, asPhis, apsExprs);
    } else if (AtomicRMWInst *psRMW = dyn_cast<AtomicRMWInst>(psInst)) {
      ZSK_ASSERT(psRMW->getPointerOperand() == psOld);
      AtomicRMWInst *psNewRMW = new AtomicRMWInst(
          psRMW->getOperation(), psNew, psRMW->getValOperand(),
          psRMW->getAlign(), psRMW->getOrdering(), psRMW->getSyncScopeID(),
          psRMW);
      psNewRMW->setVolatile(psRMW->isVolatile());
      psNewRMW->takeName(psRMW);
      psRMW->replaceAllUsesWith(psNewRMW);
      Utility::CopyMetaData(psRMW, psNewRMW);
    } else if (AtomicCmpXchgInst *psCX = dyn_cast<AtomicCmpXchgInst>(psInst)) {
      ZSK_ASSERT(psCX->getPointerOperand() == psOld);
      AtomicCmpXchgInst *psNewCX = new AtomicCmpXchgInst(
          psNew, psCX->getCompareOperand(), psCX->getNewValOperand(),
          psCX->getAlign(), psCX->getSuccessOrdering(),
          psCX->getFailureOrdering(), psCX->getSyncScopeID(), psCX);
      psNewCX->setVolatile(psCX->isVolatile());
      psNewCX->setWeak(psCX->isWeak());
      psNewCX->takeName(psCX);
      psCX->replaceAllUsesWith(psNewCX);
      Utility::CopyMetaData(psCX, psNewCX);
    } else if (PtrToIntInst *psP2I = dyn_cast<PtrToIntInst>(psInst)) {
      Instruction *psNewCast =
          CastInst::CreatePointerCast(psNew, psP2I->getType(), "", psP2I);
      psNewCast->takeName(psP2I);
      psP2I->replaceAllUsesWith(psNewCast);
      Utility::CopyMetaData(psP2I, psNewCast);
    } else if (BitCastInst *psCast = dyn_cast<BitCastInst>(psInst)) {
      // A cast that only feeds this intrinsic stays on the old pointer and is not queued, so the
      // old pointer keeps that use.
      if (psCast->hasOneUse() && IsIntrinsicCall(*psCast->user_begin(), kernc::ZI_pointer_offset))
        continue;
      Type *psTy = psCast->getType();
      if (PointerType *psPtrTy = dyn_cast<PointerType>(psTy))
        psTy = PointerInSpaceOf(psPtrTy->getPointerElementType(), psNew);
      Instruction *psNewCast = new BitCastInst(psNew, psTy, "", psCast);
      psNewCast->takeName(psCast);
      Utility::CopyMetaData(psCast, psNewCast);
      // The type is unchanged when psNew is in the same address space as before, or when the cast
      // does not yield a plain pointer. The users then accept the new cast as it is.
      if (psTy == psCast->getType())
        psCast->replaceAllUsesWith(psNewCast);
      else
        ReplaceWorker(psCast, psNewCast, apsList, asPhis, apsExprs);
    } else if (ICmpInst *psCmp = dyn_cast<ICmpInst>(psInst)) {
      // Only comparisons with null are supported, because the null can be recreated in the new
      // address space. The operand order is kept, so the predicate needs no swapping.
      unsigned uOld = psCmp->getOperand(0) == psOld ? 0 : 1;
      ZSK_ASSERT(isa<ConstantPointerNull>(psCmp->getOperand(1 - uOld)));
      PointerType *psNewTy = dyn_cast<PointerType>(psNew->getType());
      ZSK_ASSERT(psNewTy != nullptr);
      Value *psNull = ConstantPointerNull::get(psNewTy);
      Value *psLHS = uOld == 0 ? psNew : psNull;
      Value *psRHS = uOld == 0 ? psNull : psNew;
      ICmpInst *psNewCmp = new ICmpInst(psCmp, psCmp->getPredicate(), psLHS, psRHS);
      psNewCmp->takeName(psCmp);
      psCmp->replaceAllUsesWith(psNewCmp);
      Utility::CopyMetaData(psCmp, psNewCmp);
    } else if (PHINode *psPhi = dyn_cast<PHINode>(psInst)) {
      ReplacePhiNode(psPhi, psOld, psNew, apsList, asPhis, apsExprs);
      // ReplacePhiNode has already queued the PHI.
      continue;
    } else if (IsIntrinsicCall(psInst, kernc::ZI_async_copy)) {
      ExpandAsyncCopy(cast<CallInst>(psInst), psOld, psNew);
    } else if (isa<CallInst>(psInst)) {
      ZSK_FATAL("Unhandled function");
    } else {
      ZSK_FATAL("Invalid read-only use");
    }
    AddOnce(apsList, psInst);
  }
}

} // namespace

// Works in phases that must stay in order: build the replacements, complete the new PHIs, erase
// the old instructions, then destroy the old constant expressions. psNew should point to the same
// pointee type as psOld, since loads and GEPs are rebuilt with their original element types. psOld
// itself is not erased.
void Utility::AddressSpaceReplace(Value *psOld, Value *psNew) {
  ZSK_ASSERT(psOld && psNew);
  InstList apsList;
  PhiNodeMap asPhis;
  ExprList apsExprs;
  ReplaceWorker(psOld, psNew, apsList, asPhis, apsExprs);

  // A rebuilt PHI is complete only when every incoming pointer moved with
  // it; one from elsewhere has no counterpart in the new address space.
  for (auto &sPair : asPhis) {
    PHINode *psOldPhi = sPair.first;
    for (unsigned i = 0, n = psOldPhi->getNumIncomingValues(); i < n; ++i) {
      Value *psIncoming = sPair.second.apsIncoming[i];
      if (!psIncoming)
        ZSK_FATAL("Invalid read-only use");
      sPair.second.psPhi->addIncoming(psIncoming, psOldPhi->getIncomingBlock(i));
    }
  }

  // Each erasure may free the operands of what was erased, so the search starts again from the
  // front. For a load through a GEP, the load goes first and the GEP has no uses on the next pass.
  // List order does not matter, so the last entry fills the gap.
  for (;;) {
    auto it = std::find_if(apsList.begin(), apsList.end(),
                           [](Instruction *psInst) { return psInst->use_empty(); });
    if (it == apsList.end())
      break;
    (*it)->eraseFromParent();
    *it = apsList.back();
    apsList.pop_back();
  }

  // What stays is either still used from outside the list or a cycle of
  // old instructions only (a PHI and the GEP that steps it); drop the cycles
  // so that nothing keeps the old pointer alive.
  SmallPtrSet<Instruction *, 16> sDead(apsList.begin(), apsList.end());
  // Starts by assuming everything left is dead and removes whatever has a user outside the set,
  // repeating until nothing changes. A PHI and a GEP that use only each other stay in. If
  // something outside uses the GEP, the GEP leaves the set and the PHI follows.
  for (bool bChanged = true; bChanged;) {
    bChanged = false;
    for (Instruction *psInst : apsList) {
      if (!sDead.count(psInst))
        continue;
      for (User *psUser : psInst->users()) {
        Instruction *psUserInst = dyn_cast<Instruction>(psUser);
        if (!psUserInst || !sDead.count(psUserInst)) {
          sDead.erase(psInst);
          bChanged = true;
          break;
        }
      }
    }
  }
  // All operands are dropped before anything is erased, because in a cycle no order exists in
  // which each instruction is unused when its turn comes.
  for (Instruction *psInst : sDead)
    psInst->dropAllReferences();
  for (Instruction *psInst : sDead)
    psInst->eraseFromParent();

  // The old expressions lose their last users with the instructions above.
  for (ConstantExpr *psExpr : apsExprs)
    if (psExpr->use_empty())
      psExpr->destroyConstant();
}

// Accepts arrays of 8-bit integers only. The bytes are copied whole, with embedded and trailing
// zeros, so sBytes.size() is the array length and not the C string length. On false, a null psInit
// included, sBytes is left untouched.
bool Utility::GetStringBytes(const Constant *psInit, std::string &sBytes) {
  if (const auto *psData = dyn_cast_or_null<ConstantDataSequential>(psInit)) {
    if (!psData->isString())
      return false;
    sBytes = psData->getRawDataValues().str();
    return true;
  }
  const auto *psArray = psInit ? dyn_cast<ArrayType>(psInit->getType()) : nullptr;
  // LLVM stores an all-zero array as ConstantAggregateZero rather than as data, so it would miss
  // the branch above. A zeroed [4 x i8] gives four zero bytes.
  if (isa_and_nonnull<ConstantAggregateZero>(psInit) && psArray && psArray->getElementType()->isIntegerTy(8)) {
    sBytes.assign(psArray->getNumElements(), '\0');
    return true;
  }
  return false;
}
