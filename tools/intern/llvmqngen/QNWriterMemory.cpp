//===- QNWriterMemory.cpp - Memory access lowering ------------------------===//
//
// alloca, getelementptr, load and store, chosen by the pointer's
// representation: a memory pointer is a two-word device address (high word
// first) reached through burst loads and stores; an index pointer is one
// integer component that indexes a register file (the private array, the
// local-memory coefficients or a constant range) through indexed operands.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"
#include "QNWriterHelpers.h"

#include "APIInterface.h"
#include "ComputeInfo.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace llvm::QNWriterHelpers;

namespace {

// The type that a pointer register indexes: its pointee, or the pointee's
// element type when that is an array.
Type *IndexedType(const QNRegister &sPtr) {
  // Null is a normal answer: a register may stand for no LLVM value, or for one that is not a
  // pointer. LocalIndex and RangeIndex then fall back to a stride of 1 if the caller gave none.
  if (!sPtr.psValue)
    return nullptr;
  PointerType *psPtrTy = dyn_cast<PointerType>(sPtr.psValue->getType());
  if (!psPtrTy)
    return nullptr;
  Type *psPointee = psPtrTy->getPointerElementType();
  // A single array level is removed: [4 x [2 x float]] gives [2 x float]. VectorWidth goes through
  // the remaining levels itself.
  if (ArrayType *psArr = dyn_cast<ArrayType>(psPointee))
    return psArr->getElementType();
  return psPointee;
}

// LLVM lets a getelementptr select a structure member only by a constant, so the field is known
// here as a plain number and needs no register.
unsigned StructFieldIndex(Value *psIndex) {
  const ConstantInt *psConst = dyn_cast<ConstantInt>(psIndex);
  ZSK_ASSERT(psConst && "Structure index is not a constant");
  return static_cast<unsigned>(psConst->getZExtValue());
}

// Takes one step of a getelementptr's type walk. The first index steps over the pointer itself and
// yields the pointee; later ones descend into it. The value of the index matters only for a
// structure, whose members differ in type.
Type *IndexedTypeOf(Type *psType, Value *psIndex) {
  if (StructType *psSt = dyn_cast<StructType>(psType))
    return psSt->getElementType(StructFieldIndex(psIndex));
  if (PointerType *psPtr = dyn_cast<PointerType>(psType))
    return psPtr->getPointerElementType();
  if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
    return psArr->getElementType();
  if (VectorType *psVec = dyn_cast<VectorType>(psType))
    return psVec->getElementType();
  ZSK_UNREACHABLE("Bad type indexed by a getelementptr");
}

} // namespace

// A constant index is taken by value (so an i64 constant needs no 64-bit
// register); anything else is its signed register.
static const QNRegister &IndexRegister(QNWriter &W, Value *psIndex) {
  // The cast keeps the low 32 bits of the sign-extended value: an i64 index of -1 becomes
  // 0xFFFFFFFF, which is -1 again in the signed format.
  if (const ConstantInt *psConst = dyn_cast<ConstantInt>(psIndex))
    return W.Const(static_cast<uint32_t>(psConst->getSExtValue()),
                   QN_REGFORMAT_S32);
  return W.Register(psIndex, QN_REGFORMAT_UNTYPED, RegType::Signed);
}

// Private memory is handed out by moving a stack pointer register that counts components, not
// bytes. The alloca's value is the stack pointer before the move: at 8, a float4 gets index 8 and
// leaves the pointer at 12.
void QNWriter::visitAllocaInst(AllocaInst &I) {
  if (!I.isStaticAlloca())
    ZSK_FATAL("Dynamic allocations are not supported.");
  const QNRegister &R = Register(&I);
  ZSK_ASSERT(psCurrFunction && psCurrFunction->psStackPtr && "psStackPtr");
  const QNRegister &SP = *psCurrFunction->psStackPtr;
  uint32_t n = Utility::GetNumElements(I.getAllocatedType());
  // The element count of the alloca multiplies the size of its type: a float with a count of 6
  // reserves 6 components.
  if (const ConstantInt *psCount = dyn_cast<ConstantInt>(I.getArraySize()))
    n *= static_cast<uint32_t>(psCount->getZExtValue());
  // The copy has to come before the add, or the result would index the first component behind its
  // own storage.
  R = Copy(SP);
  SP = Add(SP, Const(n, QN_REGFORMAT_S32));
}

// Folds the indices into R one at a time: the first step starts from the base pointer, each later
// one from R. An index pointer outside private memory counts vectors of its pointee's width, so
// its base is first brought to the unit in which the walk is done.
void QNWriter::visitGetElementPtrInst(GetElementPtrInst &I) {
  const QNRegister &R = Register(&I);
  const QNRegister &P = Register(I.getPointerOperand());
  const bool bIndex = R.ePtrType == RegType::Index;
  ZSK_ASSERT((bIndex && R.uLength == 1) ||
             (!bIndex && R.uLength == ZSK_PTR_SIZE_REGS));

  const unsigned uAS = I.getPointerAddressSpace();
  const QNRegister *psB = &P;
  // A structure's members are laid out in words, so a walk through one is
  // done in words and the result taken to its own unit at the end.
  bool bThroughStruct = false;
  if (bIndex && uAS != CL_ADDRSPACE_PRIVATE) {
    Type *psT = I.getPointerOperandType();
    // The last index is left out on purpose: a structure it lands on is the result itself, and
    // nothing inside it is walked.
    for (unsigned i = 1; i + 1 < I.getNumOperands(); ++i) {
      psT = IndexedTypeOf(psT, I.getOperand(i));
      if (psT->isStructTy())
        bThroughStruct = true;
    }
  }
  // The walk in words ends in the member's own unit: a structure whose size
  // or member offset is not a whole number of those units has no index there.
  if (bThroughStruct && PointeeVectorWidth(I.getType()) > 1) {
    // Both checks below guard the final right shift, which drops a remainder. For a float4 result,
    // word 6 would become 6 >> 2 = 1, which names word 4. The size counts as well as the offset,
    // because stepping over whole structures adds multiples of it.
    const unsigned nDst = 1u << Log2_32_Ceil(PointeeVectorWidth(I.getType()));
    Type *psT = I.getPointerOperandType();
    for (unsigned i = 1; i < I.getNumOperands(); ++i) {
      if (auto *psSt = dyn_cast<StructType>(psT)) {
        const uint32_t uOffset =
            Utility::GetRegisterOffset(psSt, StructFieldIndex(I.getOperand(i)));
        if (Utility::GetNumElements(psSt) % nDst != 0 || uOffset % nDst != 0)
          ZSK_FATAL("a pointer to a vector member of a structure in local or "
                    "constant memory whose size or member offset is not a "
                    "multiple of the vector's width");
      }
      psT = IndexedTypeOf(psT, I.getOperand(i));
    }
  }
  unsigned uWordsToDst = 0;
  if (bIndex && uAS == CL_ADDRSPACE_CONSTANT &&
      isa<GlobalVariable>(I.getPointerOperand())) {
    // The index into a global's constant range counts from the start of that range, so the walk
    // begins at 0. EmitIndexedLoad finds the range again and supplies its base register.
    psB = &Const(0, R.eFormat);
    if (bThroughStruct)
      uWordsToDst = Log2_32_Ceil(PointeeVectorWidth(I.getType()));
  } else if (bIndex && uAS != CL_ADDRSPACE_PRIVATE && bThroughStruct) {
    // The incoming index counts vectors of the source's width and the walk needs words: index 3 of
    // a float4 pointer becomes 3 << 2 = 12.
    const unsigned nSrc = PointeeVectorWidth(I.getPointerOperandType());
    if (nSrc > 1) {
      R = ShiftLeft(P, Const(Log2_32_Ceil(nSrc), QN_REGFORMAT_U32));
      psB = &R;
    }
    uWordsToDst = Log2_32_Ceil(PointeeVectorWidth(I.getType()));
  } else if (bIndex && uAS != CL_ADDRSPACE_PRIVATE) {
    // Without a structure on the way, the base goes straight from the source's unit to the
    // result's. Taking a float out of a float4 turns index 3 into 3 << 2 = 12; the opposite case
    // shifts right by the difference of the logarithms.
    const unsigned nSrc = PointeeVectorWidth(I.getPointerOperandType());
    const unsigned nDst = PointeeVectorWidth(I.getType());
    if (nSrc > nDst) {
      R = ShiftLeft(
          P, Const(Log2_32_Ceil(nSrc) - Log2_32_Ceil(nDst), QN_REGFORMAT_U32));
      // From here on R is the base, so the original pointer register keeps its value for its other
      // users.
      psB = &R;
    } else if (nSrc < nDst) {
      R = ShiftRight(
          P, Const(Log2_32_Ceil(nDst) - Log2_32_Ceil(nSrc), QN_REGFORMAT_U32));
      psB = &R;
    }
  }

  Type *psType = I.getPointerOperandType();
  // For a private [4 x [2 x float]] pointer P and the indices 0, 2, 1, the steps add 0 * 8, 2 * 2
  // and 1 * 1, which gives P + 5. psType has to advance together with the index, since it sets the
  // size of the next step.
  for (unsigned i = 1; i < I.getNumOperands(); ++i) {
    Value *psIndex = I.getOperand(i);
    if (bIndex)
      CreateIndexOffset(R, *psB, psType, psIndex, &I, bThroughStruct);
    else
      CreateMemoryOffset(R, *psB, psType, psIndex);
    psB = &R;
    psType = IndexedTypeOf(psType, psIndex);
  }
  if (uWordsToDst != 0)
    R = ShiftRight(R, Const(uWordsToDst, QN_REGFORMAT_U32));
}

// Applies one index to a two-word device address, in bytes. The low word is the instruction's
// first result and the high word its second, so that a carry reaches the high word. From the
// second index on, sDest and sBase are the same register.
void QNWriter::CreateMemoryOffset(const QNRegister &sDest,
                                  const QNRegister &sBase, Type *psType,
                                  Value *psIndex) {
  // Component 0 is the high word: sources and destinations name the low
  // word first.
  if (StructType *psSt = dyn_cast<StructType>(psType)) {
    // This offset is in bytes, whereas CreateIndexOffset counts a member's offset in components.
    const uint32_t uOffset =
        Utility::GetStructElementOffset(psSt, StructFieldIndex(psIndex));
    QNInstruction &sAdd = Add6432(SubRegister(sBase, 1), SubRegister(sBase, 0),
                                  Const(uOffset, QN_REGFORMAT_U32));
    SubRegister(sDest, 1) = sAdd;
    sAdd.SetSecondDest(SubRegister(sDest, 0));
    return;
  }
  ZSK_ASSERT(psType->isPointerTy() || psType->isArrayTy() ||
             psType->isVectorTy());
  Type *psElem = IndexedTypeOf(psType, psIndex);
  // Scaling and adding are one 64-bit multiply-add: index 3 into an array of float4 adds 3 * 16 =
  // 48 bytes to the base.
  const uint32_t uSize = Utility::GetByteSizeOfType(psElem);
  QNInstruction &sMad =
      Mad64(IndexRegister(*this, psIndex), Const(uSize, QN_REGFORMAT_U32),
            SubRegister(sBase, 1), SubRegister(sBase, 0));
  SubRegister(sDest, 1) = sMad;
  sMad.SetSecondDest(SubRegister(sDest, 0));
}

// The counterpart of CreateMemoryOffset for index pointers: one index is applied to a single
// component. The unit is a component for private memory and for walks in words, otherwise a vector
// of the result's width.
void QNWriter::CreateIndexOffset(const QNRegister &sDest,
                                 const QNRegister &sBase, Type *psType,
                                 Value *psIndex,
                                 const GetElementPtrInst *psGEP,
                                 bool bWords) {
  if (StructType *psSt = dyn_cast<StructType>(psType)) {
    const unsigned k = StructFieldIndex(psIndex);
    // The member's offset is the sum of the component counts before it: in { float, float4, int },
    // member 2 starts at 1 + 4 = 5.
    uint32_t uOffset = 0;
    for (unsigned f = 0; f < k; ++f)
      uOffset += Utility::GetNumElements(psSt->getElementType(f));
    sDest = Add(sBase, Const(uOffset, QN_REGFORMAT_U32));
    return;
  }
  ZSK_ASSERT(psType->isPointerTy() || psType->isArrayTy() ||
             psType->isVectorTy());
  Type *psElem = IndexedTypeOf(psType, psIndex);
  const uint32_t uNumRegs = Utility::GetNumElements(psElem);
  ZSK_ASSERT(uNumRegs != 0 && "Bad number of registers for type");
  // The stride converts components to the pointer's own unit. Stepping over a [2 x float4] in
  // local memory covers 8 components, or 8 / 4 = 2 vectors; in private memory the same step stays
  // 8.
  uint32_t uStride = 1;
  if (!bWords && psGEP->getPointerAddressSpace() != CL_ADDRSPACE_PRIVATE &&
      !psElem->isStructTy())
    uStride = VectorWidth(psGEP->getResultElementType());
  // The division below must be exact, or the index would fall inside a vector.
  ZSK_ASSERT((uNumRegs % uStride) == 0);
  sDest = Mad(Const(uNumRegs / uStride, QN_REGFORMAT_U32),
              IndexRegister(*this, psIndex), sBase);
}

// Chooses between three sources: a register file through an index, the constant range of a global,
// and device memory through a burst load. A burst delivers words, so a value whose components are
// not one word each goes through a temporary and is unpacked.
void QNWriter::visitLoadInst(LoadInst &I) {
  Type *psType = I.getType();
  const QNRegister &R = Register(&I);
  ZSK_ASSERT(R.uLength == Utility::GetNumElements(psType));
  const QNRegister &P = Register(I.getPointerOperand());

  if (P.ePtrType == RegType::Index) {
    EmitIndexedLoad(R, P);
    return;
  }
  // An uninitialised global read whole, not through an element pointer: its
  // constant range holds the value, one component per element.
  const GlobalVariable *psGV = dyn_cast<GlobalVariable>(I.getPointerOperand());
  if (psGV && !psGV->hasInitializer() && P.eType == QNREG_TYPE_CONST) {
    ZSK_ASSERT(P.uLength == R.uLength && "Range and value differ in length");
    R = Copy(Reformat(P, R.eFormat == QN_REGFORMAT_UNTYPED ? QN_REGFORMAT_U32
                                                           : R.eFormat));
    return;
  }
  ZSK_ASSERT(P.ePtrType == RegType::Memory && "sAddr.ePtrType == RegType::Memory");
  // Register gives a local pointer the index form in both of its cases, so such a load has to be
  // finished by the branch above.
  ZSK_ASSERT(I.getPointerAddressSpace() != CL_ADDRSPACE_LOCAL);

  const uint32_t uSize = Utility::GetByteSizeOfType(psType);
  // Rounds the size up to whole words: 6 bytes give 1 with a remainder and so 2, a single byte
  // gives 0 and so 1.
  uint32_t n = uSize / 4;
  bool bPartial = (uSize % 4) != 0;
  if (bPartial)
    ++n;
  FixedVectorType *psVecTy = dyn_cast<FixedVectorType>(psType);
  ArrayType *psArrTy = dyn_cast<ArrayType>(psType);
  StructType *psStTy = dyn_cast<StructType>(psType);
  // A three-element vector of words reads three words, not its padding.
  if (n == 4 && psVecTy && psVecTy->getNumElements() == 3 &&
      Utility::GetByteSizeOfElement(psVecTy) == 4)
    n = 3;
  // Size alone does not show that unpacking is needed. A char4 fills exactly one word in memory,
  // but its register has a component for each element. Structures are unpacked whatever their
  // members are.
  if ((psVecTy && Utility::GetByteSizeOfElement(psVecTy) != 4) ||
      (psArrTy && Utility::GetByteSizeOfElement(psArrTy) != 4) || psStTy)
    bPartial = true;

  if (!bPartial) {
    R = Load(P, 0, n, I.getPointerAddressSpace());
    return;
  }

  // A scalar keeps the format of its result. Composites are fetched as 32-bit words, except for
  // two bytes of byte elements, such as a char2, which are fetched as one 16-bit component.
  agQN_REGFORMAT eFormat = R.eFormat;
  if (psVecTy || psArrTy || psStTy)
    eFormat = (!psStTy && uSize == 2 &&
               Utility::GetByteSizeOfElement(psType) == 1)
                  ? QN_REGFORMAT_U16
                  : QN_REGFORMAT_U32;
  const QNRegister &Tmp = GetTemp(eFormat, n);
  Tmp = Load(P, 0, n, I.getPointerAddressSpace());
  // The unpackers spread the words over the components of R. A narrow scalar is masked instead: 1
  // byte gives 0xFFFFFFFF >> 24 = 0xFF, 2 bytes give 0xFFFF. The mask clears the upper bits and
  // does not extend the sign, so a char of -1 arrives as 0xFF.
  if (psVecTy)
    CreateVectorUnpack(Tmp, R, psVecTy, 0, 0);
  else if (psStTy)
    CreateStructUnpack(Tmp, Reformat(R, Tmp.eFormat), psStTy, 0, 0);
  else if (psArrTy)
    CreateArrayUnpack(Tmp, R, psArrTy, 0, 0);
  else if (psType->isSingleValueType())
    R = And(Tmp, Const(0xFFFFFFFFu >> (32 - 8 * uSize), QN_REGFORMAT_U32));
  else
    ZSK_UNREACHABLE("Unhandled composite type on burst load");
}

namespace {

// A store writes as many bytes per component as its value's format holds,
// so narrow data is packed into a register of the width it has in memory.
agQN_REGFORMAT PackedFormat(uint32_t uBytes) {
  if (uBytes == 1)
    return QN_REGFORMAT_U8;
  if (uBytes == 2)
    return QN_REGFORMAT_U16;
  return QN_REGFORMAT_U32;
}

} // namespace

// Mirrors visitLoadInst: index pointers go to EmitIndexedStore, and memory pointers get a burst
// store, with vectors of narrow elements packed first.
void QNWriter::visitStoreInst(StoreInst &I) {
  const QNRegister &P = Register(I.getPointerOperand());
  Value *psValue = I.getValueOperand();
  Type *psType = psValue->getType();
  const QNRegister &V = Register(psValue);
  FixedVectorType *psVecTy = dyn_cast<FixedVectorType>(psType);

  if (P.ePtrType == RegType::Index) {
    // A three-element vector occupies four components, but only three are written, which leaves
    // the padding component as it was.
    const unsigned c = psVecTy && psVecTy->getNumElements() == 3
                           ? 3
                           : Utility::GetNumElements(psType);
    EmitIndexedStore(V, P, c);
    return;
  }
  ZSK_ASSERT(P.ePtrType == RegType::Memory && "sAddr.ePtrType == RegType::Memory");

  if (psVecTy) {
    if (Utility::GetByteSizeOfElement(psVecTy) == 4) {
      // The count is the vector's own, so an int3 writes three words and not its padding.
      Store(P, V, psVecTy->getNumElements());
      return;
    }
    const uint32_t uBytes = Utility::GetByteSizeOfType(psVecTy);
    // The temporary holds the bytes rounded up to words: a short4 has 8 bytes and takes (8 + 3) /
    // 4 = 2 components, a char2 takes (2 + 3) / 4 = 1 component of 16 bits.
    const QNRegister &Tmp = GetTemp(PackedFormat(uBytes), (uBytes + 3) / 4);
    const uint32_t c = CreateVectorPack(V, Tmp, psVecTy, 0, 0);
    Store(P, Tmp, c);
    return;
  }
  // Arrays and structures are not accepted for device memory. What remains is a scalar in one
  // component, and its format decides how many bytes are written.
  ZSK_ASSERT(!psType->isAggregateType() && "Implemented");
  Store(P, V, 1);
}

// Emits one copy per component of the destination. The index register is the same for all of them;
// the component number goes into the operand's base register and swizzle.
void QNWriter::EmitIndexedLoad(const QNRegister &sDest,
                               const QNRegister &sAddr) {
  ZSK_ASSERT(sAddr.ePtrType == RegType::Index);
  const agQN_REGFORMAT eFormat = sDest.eFormat;
  switch (sAddr.GetAddressSpace()) {
  case CL_ADDRSPACE_CONSTANT: {
    // The index is relative to a range, so the constant it came from has to be known. Register
    // asks the same question and makes the pointer a memory pointer when there is no answer, which
    // keeps such pointers out of this path.
    Value *psOrig = psCI->GetOriginalPointer(const_cast<Value *>(sAddr.psValue));
    ZSK_ASSERT(psOrig && "This buffer should've been spilled");
    const QNRegister &B = Register(psOrig);
    // The final 0 lets RangeIndex take the stride from the pointer's type.
    for (unsigned e = 0; e < sDest.uLength; ++e)
      SubRegister(sDest, e) = Copy(RangeIndex(B, sAddr, e, eFormat, 0));
    return;
  }
  case CL_ADDRSPACE_LOCAL:
    for (unsigned e = 0; e < sDest.uLength; ++e)
      SubRegister(sDest, e) = Copy(LocalIndex(sAddr, e, eFormat, 0));
    return;
  case CL_ADDRSPACE_PRIVATE:
    for (unsigned e = 0; e < sDest.uLength; ++e)
      SubRegister(sDest, e) = Copy(PrivateIndex(sAddr, eFormat, e));
    return;
  default:
    ZSK_UNREACHABLE("Invalid indexed load");
  }
}

// The caller chooses uCount, which may be smaller than the value's register, as for a
// three-element vector. Constant memory has no case here because it cannot be written.
void QNWriter::EmitIndexedStore(const QNRegister &sValue,
                                const QNRegister &sAddr, unsigned uCount) {
  ZSK_ASSERT(sAddr.ePtrType == RegType::Index);
  if (sAddr.GetAddressSpace() == CL_ADDRSPACE_LOCAL) {
    for (unsigned e = 0; e < uCount; ++e) {
      // The operand first: making it may write the copy of its index.
      const QNRegister &D = LocalIndex(sAddr, e, sValue.eFormat, 0);
      D = Copy(SubRegister(sValue, e));
    }
    return;
  }
  ZSK_ASSERT(sAddr.GetAddressSpace() == CL_ADDRSPACE_PRIVATE);
  for (unsigned e = 0; e < uCount; ++e) {
    const QNRegister &D = PrivateIndex(sAddr, sValue.eFormat, e);
    D = Copy(SubRegister(sValue, e));
  }
}

// The index of an indexed operand is read from component x of a temporary:
// anything else is copied into a fresh one first.
static const QNRegister &IndexTemp(QNWriter &W, const QNRegister &sPtr) {
  // The low three bits of the swizzle select the first component, 0 being x. A temporary that
  // already starts there is used directly, which saves a copy for every element of a vector
  // access.
  if (sPtr.eType == QNREG_TYPE_TEMP && (sPtr.uSwizzle & 7) == 0)
    return sPtr;
  const QNRegister &Tmp = W.GetTemp(sPtr.eFormat, 1);
  Tmp = W.Copy(W.SubRegister(sPtr, 0));
  return Tmp;
}

// Builds an operand that names a register file, a fixed base and an index register. It takes no
// number from the allocator. The index is kept by address, so it has to live as long as the
// operand; ResetRegAlloc frees both.
static const QNRegister &NewIndexed(QNWriter &W, QNREG_TYPE eType,
                                    agQN_REGFORMAT eFormat, uint32_t uBaseNum,
                                    unsigned uElement, uint8_t uRangeTag,
                                    uint32_t uStride, const QNRegister &sIndex,
                                    RegType::PtrType ePtrType) {
  QNRegister *psReg = new QNRegister();
  psReg->eType = eType;
  psReg->eFormat = eFormat;
  psReg->uLength = 1;
  // Element numbers run on across registers: element 6 on base 10 is register 10 + 6 / 4 = 11,
  // component 6 % 4 = 2, which is z.
  psReg->uBaseNum = uBaseNum + uElement / 4;
  psReg->ePtrType = ePtrType;
  psReg->uSwizzle = SwizzleForComponent(uElement % 4);
  psReg->uRangeTag = uRangeTag;
  psReg->psIndexReg = &sIndex;
  psReg->uStride = uStride;
  W.apsAllRegisters.push_back(psReg);
  return *psReg;
}

// The base is 0 because the pointer already holds the full position: visitAllocaInst copied it
// from the stack pointer. The stride is 1, as private indices count components.
const QNRegister &QNWriter::PrivateIndex(const QNRegister &sPtr,
                                         agQN_REGFORMAT eFormat,
                                         unsigned uElement) {
  return NewIndexed(*this, QNREG_TYPE_INDEXED, eFormat, 0, uElement, 0, 1,
                    IndexTemp(*this, sPtr), RegType::Not);
}

// Differs from PrivateIndex only in the range tag, 1 in place of 0.
const QNRegister &QNWriter::PrivateVectorIndex(const QNRegister &sPtr,
                                               agQN_REGFORMAT eFormat,
                                               unsigned uElement) {
  return NewIndexed(*this, QNREG_TYPE_INDEXED, eFormat, 0, uElement, 1, 1,
                    IndexTemp(*this, sPtr), RegType::Not);
}

// An untyped format and a length of 0 both mean "take it from the pointer's type". A pointer that
// carries no LLVM value must therefore come with a format.
const QNRegister &QNWriter::LocalIndex(const QNRegister &sPtr,
                                       unsigned uElement,
                                       agQN_REGFORMAT eFormat,
                                       unsigned uLength) {
  Type *psIndexed = IndexedType(sPtr);
  if (eFormat == QN_REGFORMAT_UNTYPED) {
    ZSK_ASSERT(psIndexed &&
               "If the index doesn't have a value, you gotta give me a type!");
    eFormat = Utility::GetZSKFormat(psIndexed, true);
  }
  // The stride has to agree with the unit CreateIndexOffset used: a float4 pointer counts vectors,
  // so its stride is 4.
  if (uLength == 0)
    uLength = psIndexed ? VectorWidth(psIndexed) : 1;
  return NewIndexed(*this, QNREG_TYPE_COEFFICIENT, eFormat, 0, uElement, 0,
                    uLength, IndexTemp(*this, sPtr), RegType::Not);
}

// Addresses a component of a constant range: the range's first register is the fixed base, the
// pointer supplies the moving part, and the pointer kind is taken over from the base.
const QNRegister &QNWriter::RangeIndex(const QNRegister &sBase,
                                       const QNRegister &sPtr,
                                       unsigned uElement,
                                       agQN_REGFORMAT eFormat,
                                       unsigned uLength) {
  ZSK_ASSERT(sBase.eType == QNREG_TYPE_CONST &&
             "Base of range index isn't a constant");
  if (eFormat == QN_REGFORMAT_UNTYPED)
    eFormat = sBase.eFormat;
  if (uLength == 0) {
    Type *psIndexed = IndexedType(sPtr);
    uLength = psIndexed ? VectorWidth(psIndexed) : 1;
  }
  return NewIndexed(*this, QNREG_TYPE_CONST, eFormat, sBase.uBaseNum, uElement,
                    1, uLength, IndexTemp(*this, sPtr), sBase.ePtrType);
}
