//===- QNWriter.cpp - Module and kernel driver of the Quarnex generator ---===//
//
// For every kernel of the analysis' kernel list: reset the registers, place
// the local arrays, decide on extra instances, allocate the ID and
// work-group constant registers and the registers of globals, write the
// prologue, the argument records and the kernel, then every function it
// calls, and finally fill the kernel record. Instructions are dispatched to
// the visitors of the lowering families.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "APIInterface.h"
#include "ComputeInfo.h"
#include "QNHostAlloc.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKBackend.h"
#include "kernc/IntrinsicTable.h"
#include "kernc/ZSKFlags.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>

using namespace llvm;

// The widest vector anywhere inside a type (a three-element one counting as
// four); 1 when there is none.
static uint32_t WidestVector(Type *psType) {
  if (FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType))
    return psVec->getNumElements() == 3 ? 4 : psVec->getNumElements();
  // Arrays and structures are searched recursively: a structure of a float, an array of float3 and
  // a float2 gives 4, from the float3.
  if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
    return WidestVector(psArr->getElementType());
  uint32_t uWidest = 1;
  if (StructType *psSt = dyn_cast<StructType>(psType))
    for (Type *psMember : psSt->elements())
      uWidest = std::max(uWidest, WidestVector(psMember));
  return uWidest;
}

char QNWriter::ID = 0;

namespace {

// The module's bitcode as the preparation passes left it; a copy that cannot
// be allocated leaves no size behind either.
void StoreBitcode(const Module &sModule) {
  SmallVector<char, 4096> acBuffer;
  raw_svector_ostream sStream(acBuffer);
  WriteBitcodeToFile(sModule, sStream);
  // The size is recorded before the copy is made, so the failure path below has to clear it again.
  g_psOCLProgram->ui32BitcodeSize = static_cast<uint32_t>(acBuffer.size());
  if (acBuffer.empty())
    return;
  void *pvCopy = zsk::RecordMalloc(acBuffer.size());
  if (!pvCopy) {
    g_psOCLProgram->pui8Bitcode = nullptr;
    g_psOCLProgram->ui32BitcodeSize = 0;
    return;
  }
  std::memcpy(pvCopy, acBuffer.data(), acBuffer.size());
  g_psOCLProgram->pui8Bitcode = static_cast<uint8_t *>(pvCopy);
}

bool LocalAllocationLess(const GlobalVariable *psA,
                         const GlobalVariable *psB) {
  Type *psTa = psA->getValueType();
  Type *psTb = psB->getValueType();
  if (psTa == psTb)
    return false;
  if (Utility::GetArrayElementType(psTa)->isVectorTy() ||
      Utility::GetArrayElementType(psTb)->isVectorTy())
    return false;
  return Utility::GetNumElements(psTa) <= Utility::GetNumElements(psTb);
}

// ID-mask bits per dimension argument (0, 1, 2, not a constant).
struct IDMaskRow {
  // Bits 0 to 2 stand for local ID X, Y and Z, bits 3 to 5 for group ID X, Y and Z. A global ID
  // needs both kinds: dimension 0 is 0x09, local X with group X.
  unsigned uNumber;
  uint32_t auBits[4];
};

// Finds the metadata node describing the kernel's arguments, or null. The kernel is matched by
// name, and nodes of another shape are passed over rather than rejected.
const MDNode *FindKernelArgInfo(const Module &sModule, const Function &sKernel) {
  const NamedMDNode *psKernels = sModule.getNamedMetadata("opencl.kernels");
  if (!psKernels)
    return nullptr;
  for (const MDNode *psNode : psKernels->operands()) {
    if (!psNode || psNode->getNumOperands() == 0)
      continue;
    const Function *psFunc = mdconst::dyn_extract_or_null<Function>(
        psNode->getOperand(0).get());
    if (!psFunc || psFunc->getName() != sKernel.getName())
      continue;
    // Operand 0 is the function and the next five are the argument lists, which RunOnKernel reads
    // by position. Only the first list's tag is checked here.
    if (psNode->getNumOperands() < 6)
      continue;
    const MDNode *psList = dyn_cast_or_null<MDNode>(psNode->getOperand(1).get());
    if (!psList || psList->getNumOperands() == 0)
      continue;
    const MDString *psTag =
        dyn_cast_or_null<MDString>(psList->getOperand(0).get());
    if (psTag && psTag->getString() == "kernel_arg_addr_space")
      return psNode;
  }
  return nullptr;
}

// Entry i of one of the argument lists; null when the list is too short.
const Metadata *ArgListEntry(const MDNode *psList, unsigned i) {
  // Operand 0 of a list is its tag, so argument i sits at i + 1. A list for two arguments has
  // three operands, and asking for i = 2 gives null.
  if (i + 1 >= psList->getNumOperands())
    return nullptr;
  return psList->getOperand(i + 1).get();
}

// Null or non-string metadata gives empty text, so callers can compare the result without a check.
StringRef MDText(const Metadata *psMD) {
  if (const MDString *psStr = dyn_cast_or_null<MDString>(psMD))
    return psStr->getString();
  return StringRef();
}

} // namespace

QNWriter::QNWriter(const ZSKTargetMachine *psTargetMachine, raw_ostream &sOut)
    : ModulePass(ID), psTM(psTargetMachine), psOutStream(&sOut) {
  apsAllRegisters.reserve(50);
}

// runOnModule empties this map after each kernel, so functions are left here only if a run ended
// early.
QNWriter::~QNWriter() {
  for (auto &sEntry : asFunctions)
    delete sEntry.second;
}

void QNWriter::getAnalysisUsage(AnalysisUsage &sUsage) const {
  sUsage.setPreservesCFG();
  sUsage.addRequired<ComputeInfo>();
}

// Without a target machine no flag is set, and the floating-point options below read as false.
uint32_t QNWriter::ZSKFlags() const { return psTM ? psTM->getZSKFlags() : 0; }
bool QNWriter::UnsafeFPMath() const {
  return psTM && psTM->Options.UnsafeFPMath;
}
bool QNWriter::NoInfsFPMath() const {
  return psTM && psTM->Options.NoInfsFPMath;
}

bool QNWriter::runOnModule(Module &sModule) {
  psCI = &getAnalysis<ComputeInfo>();
  const std::vector<Function *> apsKernels = psCI->GetKernelList();

  // Done before the kernel list is tested, so a module without kernels still has its bitcode
  // stored.
  StoreBitcode(sModule);
  if (apsKernels.empty())
    return false;

  APIInterface::AllocateKernelRecords(static_cast<uint32_t>(apsKernels.size()));

  for (Function *psKernel : apsKernels) {
    psCurrKernel = psKernel;
    // Register numbers and usage flags start afresh for each kernel; nothing allocated for one
    // kernel may be used by the next.
    ResetRegAlloc();
    bUsesLocalMem = false;
    bUsesGlobalAtomics = false;
    uLocalMemRegUsed = 0;

    GatherAndSortLocalAllocations(sModule);

    bUseExtraInstances = (ZSKFlags() & ZSK_FLAG_EXTRA_INSTANCES) != 0;
    // The decision has to be made before Initialise, which chooses the ID registers by it, and
    // before RunOnKernel, which writes the matching prologue.
    ShouldUseExtraInstances(psKernel);

    Initialise(sModule);
    RunOnKernel();

    // The loop goes by index and reads the size each time, so it stays valid and reaches new
    // entries if writing a function adds callees to the list.
    for (unsigned i = 0; i < apsDependencies.size(); ++i)
      RunOnFunction(apsDependencies[i]);

    Finalise(sModule);

    // Functions are kept per kernel because their labels, stack pointers and return registers come
    // from this kernel's allocation. A callee shared by two kernels is written again for the
    // second.
    for (auto &sEntry : asFunctions)
      delete sEntry.second;
    asFunctions.clear();
    apsDependencies.clear();
    asStringIDs.clear();
    psCurrFunction = nullptr;
    psComputeArgs = nullptr;
  }

  ResetRegAlloc();
  return false;
}

void QNWriter::RunOnFunction(Function *psFunc) {
  ZSK_ASSERT(!psCI->IsKernelFunc(psFunc));
  ZSK_ASSERT(!psFunc->isDeclaration() &&
             "No body to write - probably undefined function on input");
  ZSK_ASSERT(!psFunc->use_empty() && "How did this get on the dependency list?");
  psCurrFunction = GetQNFunction(psFunc);
  WriteFunction(psFunc);
}

void QNWriter::GatherAndSortLocalAllocations(Module &sModule) {
  // RenameGlobals empties this list as it places the arrays, so entries found here would belong to
  // an earlier kernel.
  ZSK_ASSERT(apsLocalAllocas.empty() &&
             "Allocations not cleared from last kernel!");
  for (GlobalVariable &sGV : sModule.globals()) {
    if (sGV.getAddressSpace() != CL_ADDRSPACE_LOCAL)
      continue;
    if (!psCI->IsGlobalUsedBy(&sGV, psCurrKernel))
      continue;
    apsLocalAllocas.push_back(&sGV);
    // Counts elements over all local arrays the kernel reaches; globals used only by other kernels
    // take no space.
    uLocalMemRegUsed += Utility::GetNumElements(sGV.getValueType());
  }
  if (!apsLocalAllocas.empty()) {
    bUsesLocalMem = true;
    apsLocalAllocas.sort(LocalAllocationLess);
  }
}

void QNWriter::Initialise(Module &sModule) {
  Function *psKernel = psCurrKernel;

  if (psCI->FunctionUsesBarrier(psKernel)) {
    // The barrier's two coefficients must be the first taken after the reset, because the index
    // has to be 0. Allocating any coefficient before this point breaks the assertion.
    uBarrierIndex = uNextReg[RegType::Coeff];
    uNextReg[RegType::Coeff] += 2;
    ZSK_ASSERT(uBarrierIndex == 0 && "The barrier coefficient is not 0!");
  }

  // Every slot gets a constant register, even those replaced below, so the numbering is the same
  // for kernels with and without a required work-group size.
  for (unsigned i = 0; i < CL_WGCONST_MAX; ++i)
    apsWGConsts[i] = &GetNextConst(QN_REGFORMAT_U32, 1);

  uint32_t uX = 0, uY = 0, uZ = 0;
  psCI->GetRequiredWGSize(psKernel, uX, uY, uZ);
  // A required size is known at compile time, so immediates replace the three local-size
  // registers. An X of 0 means that no size was given.
  if (uX != 0) {
    apsWGConsts[CL_WGCONST_LOCAL_SIZE0 + 0] = &Const(uX, QN_REGFORMAT_U32);
    apsWGConsts[CL_WGCONST_LOCAL_SIZE0 + 1] = &Const(uY, QN_REGFORMAT_U32);
    apsWGConsts[CL_WGCONST_LOCAL_SIZE0 + 2] = &Const(uZ, QN_REGFORMAT_U32);
  }

  uint32_t uMask = 0;
  if (ZSKFlags() & ZSK_FLAG_ALL_IDS) {
    uMask = 0x3F;
  } else {
    // Extra instances need all three local IDs from the start, whether or not the kernel asks for
    // them.
    uMask = bUseExtraInstances ? 0x7 : 0x0;
    static const IDMaskRow asRows[] = {
        {kernc::ZI_get_global_id, {0x09, 0x12, 0x22, 0x3B}},
        {kernc::ZI_get_group_id, {0x08, 0x10, 0x20, 0x38}},
        {kernc::ZI_get_local_id, {0x01, 0x02, 0x04, 0x07}},
    };
    for (Function &sFunc : sModule) {
      if (!sFunc.getName().startswith("llvm."))
        continue;
      const unsigned uNumber = kernc::getIntrinsicNumber(&sFunc);
      const IDMaskRow *psRow = nullptr;
      for (const IDMaskRow &sRow : asRows)
        if (sRow.uNumber == uNumber)
          psRow = &sRow;
      if (!psRow && uNumber != kernc::ZI_async_copy)
        continue;
      for (User *psUser : sFunc.users()) {
        CallInst *psCall = dyn_cast<CallInst>(psUser);
        // Uses of the intrinsic other than a direct call to it do not count.
        if (!psCall || psCall->getCalledOperand() != &sFunc)
          continue;
        if (!psCI->IsUserReachableFromFunction(psCall, psKernel))
          continue;
        // An asynchronous copy has no row in the table and needs all three local IDs.
        if (!psRow) {
          uMask |= 0x07;
          continue;
        }
        const ConstantInt *psDim =
            psCall->arg_size() ? dyn_cast<ConstantInt>(psCall->getArgOperand(0))
                               : nullptr;
        // A dimension known only at run time needs the IDs of all dimensions. A constant dimension
        // of 3 or more adds nothing.
        if (!psDim)
          uMask |= psRow->auBits[3];
        else if (psDim->getZExtValue() < 3)
          uMask |= psRow->auBits[psDim->getZExtValue()];
      }
    }
  }
  // printf finds the work-item's area from its global ID in every dimension.
  if (psCI->FunctionUsesPrintf(psKernel))
    uMask |= 0x3F;
  // Without extra instances local ID Y and Z share the register of slot 1.
  if (!bUseExtraInstances && (uMask & 0x6)) {
    // Slot 2 is dropped in favour of slot 1, so 0x3F becomes 0x3B. SetUpPrintf shows the packing:
    // Y is the low 16 bits and Z the bits above them.
    uMask &= ~0x4u;
    uMask |= 0x2;
  }

  for (unsigned i = CL_LOCAL_ID0; i <= CL_LOCAL_ID2; ++i)
    if (uMask & (1u << i))
      apsIDs[i] = &GetNextID();
  // Group IDs come from the coefficient registers, after the barrier's pair and before the local
  // arrays that RenameGlobals places.
  for (unsigned i = CL_GROUP_ID0; i <= CL_GROUP_ID2; ++i)
    if (uMask & (1u << i))
      apsIDs[i] = &GetNextCoeff(QN_REGFORMAT_U32, 1);

  // The local arrays placed next start on a multiple of four.
  AlignNextRegister(RegType::Coeff, 4);
  RenameGlobals(sModule, *psKernel);
}

bool QNWriter::IsUsedByReachablePrintf(const Value *psValue,
                                       const Function *psKernel,
                                       ComputeInfo &sCI) {
  return sCI.IsUsedByReachablePrintf(psValue, psKernel);
}

// Gives every global the kernel uses a register. Globals without an initialiser become constant
// ranges, initialised aggregates that need an address become memory pointers, and other
// initialised ones share the register of their initialiser. Local arrays come last, from the list
// gathered earlier.
void QNWriter::RenameGlobals(Module &sModule, Function &sKernel) {
  for (GlobalVariable &sGV : sModule.globals()) {
    if (sGV.getAddressSpace() == CL_ADDRSPACE_LOCAL)
      continue;
    if (!psCI->IsGlobalUsedBy(&sGV, &sKernel))
      continue;
    Type *psValueTy = sGV.getValueType();

    if (!sGV.hasInitializer()) {
      // Its data is put into its constant range, which has no memory address:
      // a pointer into it can only be an index that the writer follows back to
      // the range.
      const std::string sName = sGV.getName().str();
      if (Utility::GetNumElements(psValueTy) == 0)
        ZSK_FATAL(("global \"" + sName +
                   "\" has no initialiser and no size, so it has no constant range")
                      .c_str());
      if (psCI->RangeNeedsSpilling(&sGV))
        ZSK_FATAL(("global \"" + sName +
                   "\" has no initialiser, and its address is converted to an integer, "
                   "passed to a call, stored in memory or chosen among pointers into "
                   "other objects: "
                   "only an initialised constant has a memory address")
                      .c_str());
      QNRegister &sReg = NewConstRegister(
          Utility::GetZSKFormat(psValueTy, true),
          Utility::GetNumElements(psValueTy));
      sReg.uSwizzle = QN_SWIZZLE_XYZW;
      if (apsConstRanges.size() >= 18)
        ZSK_FATAL("Too many constant ranges in one kernel");
      // The tag is the range's position in apsConstRanges, so it must be taken before the push
      // below. With at most 18 ranges it runs from 0 to 17.
      sReg.uRangeTag = static_cast<uint8_t>(apsConstRanges.size());
      ZSK_ASSERT(!apsRegisters.count(&sGV));
      apsRegisters[&sGV] = &sReg;
      apsConstRanges.push_back(&sReg);
      continue;
    }

    const Constant *psInit = sGV.getInitializer();
    std::string sText;
    const bool bPrintfString = Utility::GetStringBytes(psInit, sText) &&
                               IsUsedByReachablePrintf(psInit, &sKernel, *psCI);

    // Structures and arrays whose address is really needed go to memory, and the two 32-bit
    // constants hold that address. Strings printed by a reachable printf are left out, since they
    // are known by ID.
    if ((psValueTy->isStructTy() || psValueTy->isArrayTy()) &&
        psCI->RangeNeedsSpilling(&sGV) && !bPrintfString) {
      ZSK_ASSERT(!apsRegisters.count(&sGV));
      QNRegister &sReg = NewConstRegister(QN_REGFORMAT_S32, 2);
      sReg.ePtrType = RegType::Memory;
      // Read whole (a select or a copy of the address) it gives both words,
      // as every memory pointer does.
      sReg.uSwizzle = QN_SWIZZLE_XYYY;
      sReg.psValue = &sGV;
      apsRegisters[&sGV] = &sReg;
      // Remembers which data belongs behind the address held in these two registers.
      asBufferedConstants.emplace_back(psInit, &sReg);
    } else {
      const QNRegister &sReg = Register(psInit, QN_REGFORMAT_UNTYPED, RegType::Own);
      RegisterAlias(&sGV, sReg);
    }

    if (bPrintfString) {
      if (!asStringIDs.count(sText)) {
        // IDs start at 1 and follow the order of first appearance. Globals with equal text share
        // one ID.
        const uint32_t uID = static_cast<uint32_t>(asStringIDs.size()) + 1;
        asStringIDs[sText] = uID;
      }
    }
  }

  // Arrays are placed in list order, and the list is empty afterwards, as the next kernel's
  // gathering requires.
  while (!apsLocalAllocas.empty()) {
    ZSK_ASSERT(bUsesLocalMem && uLocalMemRegUsed != 0);
    const GlobalVariable *psGV = apsLocalAllocas.front();
    apsLocalAllocas.pop_front();
    Type *psValueTy = psGV->getValueType();
    const uint32_t uNumReg = Utility::GetNumElements(psValueTy);
    uint32_t uStride = 1;
    if (FixedVectorType *psVecTy =
            dyn_cast<FixedVectorType>(Utility::GetArrayElementType(psValueTy)))
      uStride = psVecTy->getNumElements() == 3 ? 4 : psVecTy->getNumElements();
    ZSK_ASSERT((uNumReg % uStride) == 0 && "Bad stride calculated!");
    // A vector member of a structure is reached in units of its width, so
    // the array starts on the widest one.
    AlignNextRegister(RegType::Coeff,
                      static_cast<uint8_t>(std::max(uStride, WidestVector(psValueTy))));
    const uint32_t uBase = uNextReg[RegType::Coeff];
    uNextReg[RegType::Coeff] += uNumReg;
    ZSK_ASSERT(!apsRegisters.count(psGV));
    QNRegister *psReg = new QNRegister();
    psReg->psValue = psGV;
    psReg->eType = QNREG_TYPE_IMMEDIATE;
    psReg->eFormat = QN_REGFORMAT_S32;
    psReg->uLength = 1;
    // The base is counted in strides, not registers: a float4 array starting at coefficient 8 gets
    // base 2. The alignment above makes the division exact.
    psReg->uBaseNum = uBase / uStride;
    psReg->ePtrType = RegType::Index;
    psReg->uSwizzle = QN_SWIZZLE_XXXX;
    psReg->uStride = uStride;
    apsRegisters[psGV] = psReg;
  }
}

// The printf area of the work-item: its flat global ID G(x) x GS(y) x GS(z)
// + G(y) x GS(z) + G(z) times the stride, from the buffer's address. Every
// work-item has its own area, so the set-up follows the local IDs (with
// extra instances they are derived first).
void QNWriter::SetUpPrintf(Function &sKernel) {
  if (!psCI->FunctionUsesPrintf(&sKernel)) {
    // Cleared so that a kernel without printf does not keep the register of the one before.
    psPrintfBaseTemp = nullptr;
    return;
  }
  psPrintfBaseTemp = &GetTemp(QN_REGFORMAT_U32, 2);
  auto W = [this](OCLWgConst eSlot) -> const QNRegister & { return GetWGConst(eSlot); };
  // Writes the global ID of one dimension as local size times group ID plus local ID, plus the
  // global offset. Local Y and Z are unpacked from their shared register unless extra instances
  // gave each its own.
  auto G = [&](unsigned d) -> const QNRegister & {
    const QNRegister &t = GetTemp(QN_REGFORMAT_U32, 1);
    if (d == 0)
      t = Copy(GetID(CL_LOCAL_ID0));
    else if (bUseExtraInstances)
      t = Copy(GetID(static_cast<tagCLIDs>(CL_LOCAL_ID0 + d)));
    else if (d == 1)
      t = And(GetID(CL_LOCAL_ID1), Const(0xFFFF, QN_REGFORMAT_U32));
    else
      t = ShiftRight(GetID(CL_LOCAL_ID1), Const(16, QN_REGFORMAT_U32));
    const QNRegister &g = GetTemp(QN_REGFORMAT_U32, 1);
    g = Mad(W(static_cast<OCLWgConst>(CL_WGCONST_LOCAL_SIZE0 + d)),
            GetID(static_cast<tagCLIDs>(CL_GROUP_ID0 + d)), t);
    g = Add(g, W(static_cast<OCLWgConst>(CL_WGCONST_GLOBAL_OFFSET0 + d)));
    return g;
  };
  const QNRegister &gx = G(0), &gy = G(1), &gz = G(2);
  const QNRegister &a = GetTemp(QN_REGFORMAT_U32, 1);
  const QNRegister &b = GetTemp(QN_REGFORMAT_U32, 1);
  const OCLWgConst eSizeY = static_cast<OCLWgConst>(CL_WGCONST_GLOBAL_SIZE0 + 1);
  const OCLWgConst eSizeZ = static_cast<OCLWgConst>(CL_WGCONST_GLOBAL_SIZE0 + 2);
  // Built up in three steps. With global sizes Y = 4 and Z = 2 and the ID (1, 2, 1), a is 2 x 2 +
  // 1 = 5, b is 1 x 4 = 4, and the final a is 4 x 2 + 5 = 13.
  a = Mad(gy, W(eSizeZ), gz);
  b = Mul(gx, W(eSizeY));
  a = Mad(b, W(eSizeZ), a);
  QNInstruction &sMad64 = Mad64(a, W(CL_WGCONST_PRINTF_STRIDE), W(CL_WGCONST_PRINTF_LO),
                                W(CL_WGCONST_PRINTF_HI));
  // One instruction yields both address words: its first destination is component 1 and its second
  // is component 0.
  SubRegister(*psPrintfBaseTemp, 1) = sMad64;
  sMad64.SetSecondDest(SubRegister(*psPrintfBaseTemp, 0));
}

// Everything emitted here follows the kernel's label and precedes its body: the stack pointer, the
// barrier select, the derived IDs and the printf area. The argument records are filled in between,
// so that used arguments have registers before the body is written.
void QNWriter::RunOnKernel() {
  ZSK_ASSERT(psCI->IsKernelFunc(psCurrKernel));
  Function &sKernel = *psCurrKernel;
  auReqdWGSize[0] = auReqdWGSize[1] = auReqdWGSize[2] = 0;
  psCI->GetRequiredWGSize(&sKernel, auReqdWGSize[0], auReqdWGSize[1],
                          auReqdWGSize[2]);

  psCurrFunction = GetQNFunction(&sKernel);
  if (psCurrFunction->psStackPtr) {
    const QNRegister &sSP = *psCurrFunction->psStackPtr;
    // The stack pointer has to hold the kernel's base before the body can address the stack.
    sSP = Copy(Const(psCI->GetStackBase(&sKernel), sSP.eFormat));
  }

  if (psCI->FunctionUsesBarrier(&sKernel)) {
    psBarrierSelect = &GetTemp(QN_REGFORMAT_S32, 1);
    *psBarrierSelect = Copy(Const(0, QN_REGFORMAT_S32));
  } else {
    psBarrierSelect = nullptr;
  }


  const Module &sModule = *sKernel.getParent();
  const MDNode *psArgInfo = FindKernelArgInfo(sModule, sKernel);
  // In order: address space, access qualifier, type name, type qualifiers and argument name. All
  // stay null when the kernel has no metadata.
  const MDNode *apsLists[5] = {};
  if (psArgInfo)
    for (unsigned l = 0; l < 5; ++l) {
      apsLists[l] = dyn_cast_or_null<MDNode>(psArgInfo->getOperand(l + 1).get());
      ZSK_ASSERT(apsLists[l] && "Kernel argument list is not a node");
    }

  psComputeArgs = nullptr;
  if (sKernel.arg_size())
    psComputeArgs = zsk::HostCallocOf<tagComputeArg>(sKernel.arg_size());

  for (Argument &sArg : sKernel.args()) {
    const unsigned i = sArg.getArgNo();
    tagComputeArg &sRecord = psComputeArgs[i];
    // The record is first filled from the argument itself; metadata, where present, then refines
    // it.
    APIInterface::CreateArg(&sArg, sRecord, *psCI);
    if (psArgInfo) {
      if (const ConstantInt *psAS = mdconst::dyn_extract_or_null<ConstantInt>(
              ArgListEntry(apsLists[0], i)))
        sRecord.ui32AddressSpace = static_cast<uint32_t>(psAS->getZExtValue());
      if (const Metadata *psAccess = ArgListEntry(apsLists[1], i)) {
        StringRef sAccess = MDText(psAccess);
        // Any text other than the three known qualifiers gives 3.
        sRecord.eAccessQualifier = sAccess == "read_only"    ? 0
                                   : sAccess == "write_only" ? 1
                                   : sAccess == "read_write" ? 2
                                                             : 3;
      }
      if (const Metadata *psQual = ArgListEntry(apsLists[3], i)) {
        StringRef sQual = MDText(psQual);
        // The qualifiers add up as bits: "const volatile" gives 1 + 4 = 5.
        sRecord.ui32TypeQualifiers = (sQual.contains("const") ? 1 : 0) +
                                     (sQual.contains("restrict") ? 2 : 0) +
                                     (sQual.contains("volatile") ? 4 : 0);
      }
      if (const Metadata *psName = ArgListEntry(apsLists[4], i))
        sRecord.pszArgName = zsk::HostStrndup(MDText(psName));
      if (const Metadata *psType = ArgListEntry(apsLists[2], i))
        sRecord.pszTypeName = zsk::HostStrndup(MDText(psType));
    }
    // An argument nobody uses takes no register, and its record is not marked as used.
    if (!sArg.use_empty()) {
      sRecord.bUsed = 1;
      sRecord.ui32RegNum =
          Register(&sArg, QN_REGFORMAT_UNTYPED, RegType::Own).uBaseNum;
    }
  }

  if (bUseExtraInstances)
    ApplyExtraInstances();
  SetUpPrintf(sKernel);

  WriteFunction(&sKernel);
}

// Creates the function's record on first request, without its body. A call can therefore name the
// label and return register of a function that is written later.
QNFunction *QNWriter::GetQNFunction(const Function *psFunc) {
  auto it = asFunctions.find(psFunc);
  if (it != asFunctions.end())
    return it->second;
  const QNRegister *psStack = nullptr;
  // The current kernel's need decides, not psFunc's, so all functions written for one kernel agree
  // on whether they have a stack pointer.
  if (psCI->GetStackSizeRequirements(psCurrKernel).first != 0)
    psStack = &GetTemp(QN_REGFORMAT_S32, 1);
  // Void functions have no return register, and GetReturn asserts if asked for one.
  const QNRegister *psReturn = nullptr;
  if (!psFunc->getReturnType()->isVoidTy())
    psReturn = &GetTemp(psFunc->getReturnType(), true);
  const QNRegister &sLabel =
      Register(psFunc, QN_REGFORMAT_UNTYPED, RegType::Own);
  QNFunction *psQNFunc = new QNFunction(sLabel, psStack, psReturn);
  asFunctions[psFunc] = psQNFunc;
  return psQNFunc;
}

void QNWriter::WriteFunction(Function *psFunc) {
  for (BasicBlock &sBlock : *psFunc) {
    Block(Register(&sBlock, QN_REGFORMAT_UNTYPED, RegType::Own));
    // PHIs are skipped here and never reach Dispatch.
    BasicBlock::iterator it = sBlock.getFirstNonPHI()->getIterator();
    for (; it != sBlock.end(); ++it)
      Dispatch(*it);
  }
}

void QNWriter::Dispatch(Instruction &I) {
  // GPU intrinsics carry LLVM's intrinsic ID 0; the host's table knows them.
  if (CallInst *psCall = dyn_cast<CallInst>(&I)) {
    const Function *psCallee = psCall->getCalledFunction();
    if (psCallee && psCallee->isIntrinsic() &&
        psCallee->getIntrinsicID() == Intrinsic::not_intrinsic &&
        kernc::getIntrinsicNumber(psCallee) != 0) {
      // LLVM's visitor chooses by intrinsic ID and would send a call with ID 0 to the visitor for
      // ordinary calls, so these are routed by hand.
      visitIntrinsicInst(*cast<IntrinsicInst>(psCall));
      return;
    }
  }
  visit(I);
}

void QNWriter::BuildKernel(QUARNEX_INST *&psOut) {
  // The kernel first, then its callees in the order they were first called,
  // so the same module always gives the same records.
  SmallVector<const QNFunction *, 8> apsOrder;
  auto itKernel = asFunctions.find(psCurrKernel);
  if (itKernel != asFunctions.end())
    apsOrder.push_back(itKernel->second);
  for (const Function *psDep : apsDependencies) {
    auto it = asFunctions.find(psDep);
    if (it != asFunctions.end())
      apsOrder.push_back(it->second);
  }
  // Adds functions that are in the map but not in the dependency list. The search keeps those
  // already placed from being written twice.
  for (const auto &sEntry : asFunctions)
    if (std::find(apsOrder.begin(), apsOrder.end(), sEntry.second) ==
        apsOrder.end())
      apsOrder.push_back(sEntry.second);

  unsigned uInstCount = 0;
  for (const QNFunction *psFunc : apsOrder)
    uInstCount += psFunc->GetNumRecords();
  if (uInstCount == 0) {
    psOut = nullptr;
    return;
  }

  // One zeroed block holds the records of all functions. Build relies on the zeros for operands it
  // does not write, and the links at both ends stay null because of them.
  QUARNEX_INST *psRecords = static_cast<QUARNEX_INST *>(
      zsk::HostCalloc(uInstCount, sizeof(QUARNEX_INST)));
  unsigned uPos = 0;
  for (const QNFunction *psFunc : apsOrder)
    for (const QNInstruction *psInst : psFunc->Instructions())
      uPos += psInst->Build(&psRecords[uPos]);
  // Fails if an instruction wrote a different number of records than it announced.
  ZSK_ASSERT(uPos == uInstCount);

  ZSK_ASSERT(uInstCount > 1);
  ZSK_ASSERT(psRecords[0].psBLink == nullptr);
  // Links the records both ways across function boundaries, so the kernel and its callees form a
  // single list.
  for (unsigned i = 0; i + 1 < uInstCount; ++i) {
    psRecords[i].psILink = &psRecords[i + 1];
    psRecords[i + 1].psBLink = &psRecords[i];
  }
  ZSK_ASSERT(psRecords[uInstCount - 1].psILink == nullptr);
  psOut = psRecords;
}

ModulePass *llvm::createQNWriterPass(const ZSKTargetMachine *psTM,
                                     raw_ostream &sOut) {
  return new QNWriter(psTM, sOut);
}

// The visitor's last resort: an instruction kind without a visitor of its own ends here instead of
// being dropped silently.
void QNWriter::visitInstruction(Instruction &I) {
  ZSK_UNREACHABLE("Bad instruction");
}
