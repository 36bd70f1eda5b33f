//===- APIInterface.cpp - How OpenCL shows up in an LLVM module -----------===//
//
// OpenCL objects are pointers to opaque "opencl." structures. The image
// names carry the dimension at position 12 and tell arrays ('a') and
// buffers ('b') apart at position 15, which holds for the access-qualified
// names of newer front ends too ("opencl.image2d_ro_t",
// "opencl.image1d_array_wo_t").
//
//===----------------------------------------------------------------------===//

#include "APIInterface.h"

#include "kernc/OCLProgram.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/ErrorHandling.h"

#include <cstdlib>

using namespace llvm;

namespace {

// The opaque structure behind an OpenCL object pointer, or null.
const StructType *OpaqueStructBehind(const Type *psType) {
  const PointerType *psPtr = dyn_cast<PointerType>(psType);
  if (!psPtr)
    return nullptr;
  const StructType *psSt = dyn_cast<StructType>(psPtr->getPointerElementType());
  // An opaque structure has no elements, and getName() may be called only on a structure that has
  // a name.
  if (!psSt || psSt->getNumElements() != 0 || !psSt->hasName())
    return nullptr;
  return psSt;
}

StringRef ImageName(const Type *psImgTy) {
  ZSK_ASSERT(APIInterface::IsImageType(psImgTy));
  return OpaqueStructBehind(psImgTy)->getName();
}

// The three integers of a work-group size node, or false when one of them
// is not an integer constant.
bool ReadWGSize(const MDNode *psNode, ComputeInfo::ReqWGSize &sSize) {
  uint32_t auValues[3];
  // Operand 0 is the attribute's tag, so the sizes sit in operands 1 to 3; the caller has checked
  // that there are four.
  for (unsigned i = 0; i < 3; ++i) {
    ConstantInt *psInt = mdconst::dyn_extract<ConstantInt>(psNode->getOperand(i + 1));
    if (!psInt)
      return false;
    ZSK_ASSERT(psInt->getValue().getSignificantBits() <= 64 ||
               psInt->getValue().getActiveBits() <= 64);
    // Keeps the low 32 bits: a 64-bit 4294967304 (2^32 + 8) becomes 8.
    auValues[i] = static_cast<uint32_t>(psInt->getValue().getLoBits(32).getZExtValue());
  }
  sSize.X = auValues[0];
  sSize.Y = auValues[1];
  sSize.Z = auValues[2];
  return true;
}

// The kernel array that AllocateKernelRecords made and its length.
tagComputeKernel *psKernelArray = nullptr;
// Zero until the first allocation, so Finalise() can accept no index before it.
uint32_t uKernelArraySize = 0;

} // namespace

// The result points into a static array that is filled again on each call, so it outlives the call
// and must not be freed. The array has room for 8 tables.
ArrayRef<const BuiltinMap *> APIInterface::GetBuiltinMaps() {
  // The tables that exist, in search order.
  static const BuiltinMap *apsPresent[8];
  unsigned uCount = 0;
  for (const BuiltinMap *psMap : apsBuiltinMaps)
    if (psMap)
      apsPresent[uCount++] = psMap;
  return ArrayRef<const BuiltinMap *>(apsPresent, uCount);
}

bool APIInterface::IsAPIType(tagComputeAPI eAPI, const Type *psType) {
  ZSK_ASSERT(psType);
  if (eAPI != COMPUTE_API_OPENCL)
    return false;
  const StructType *psSt = OpaqueStructBehind(psType);
  return psSt && psSt->getName().size() >= 7 &&
         psSt->getName().startswith("opencl.");
}

bool APIInterface::IsImageType(const Type *psType) {
  ZSK_ASSERT(psType);
  const StructType *psSt = OpaqueStructBehind(psType);
  return psSt && psSt->getName().size() >= 12 &&
         psSt->getName().startswith("opencl.image");
}

bool APIInterface::IsImageArray(const Type *psImgTy) {
  StringRef sName = ImageName(psImgTy);
  ZSK_ASSERT(sName.size() > 15);
  // Position 15 follows the dimension and an underscore: 'a' in opencl.image2d_array_t, but 't' in
  // opencl.image2d_t and 'r' in opencl.image2d_ro_t. The shortest of these has 16 characters, just
  // enough for the assertion above.
  return sName[15] == 'a';
}

bool APIInterface::IsImageBuffer(const Type *psImgTy) {
  StringRef sName = ImageName(psImgTy);
  ZSK_ASSERT(sName.size() > 15);
  return sName[15] == 'b';
}

unsigned APIInterface::GetImageDimension(const Type *psImgTy) {
  StringRef sName = ImageName(psImgTy);
  // A bare opencl.image has 12 characters and passes IsImageType(), so the length is checked
  // before position 12 is read; such a name ends in the fatal default.
  switch (sName.size() > 12 ? sName[12] : '\0') {
  case '1':
    return 1;
  case '2':
    return 2;
  case '3':
    return 3;
  default:
    ZSK_FATAL("Unsupported image type");
  }
}

// Looks at the structure itself, unlike IsImageType(), which looks behind a pointer; a pointer
// type gives false.
bool APIInterface::IsSamplerType(const Type *psType) {
  ZSK_ASSERT(psType);
  const StructType *psSt = dyn_cast<StructType>(psType);
  return psSt && psSt->getNumElements() == 0 && psSt->hasName() &&
         psSt->getName().size() >= 14 &&
         psSt->getName().startswith("opencl.sampler");
}

bool APIInterface::IsReadImageCall(const User *psUser) {
  const CallInst *psCall = dyn_cast<CallInst>(psUser);
  if (!psCall)
    return false;
  // An indirect call has no Function as its called operand and gives false, as does a call to a
  // function with a body in the module.
  const Function *psCallee = dyn_cast<Function>(psCall->getCalledOperand());
  if (!psCallee || !psCallee->isDeclaration())
    return false;
  StringRef sName = Utility::DemangleFunctionName(psCallee->getName(), false);
  return sName.size() > 9 && sName.startswith("read_image");
}

// Decides mainly from how a value is used, because a sampler may be a plain integer. Calls count
// if they go to __DuplicateSampler; constants and arguments count if some read_image call takes
// them as its sampler; an unused argument is looked up in the kernel metadata.
bool APIInterface::IsUsedAsSampler(const Value *psValue) {
  ZSK_ASSERT(psValue);
  if (const CallInst *psCall = dyn_cast<CallInst>(psValue)) {
    const Function *psCallee = dyn_cast<Function>(psCall->getCalledOperand());
    return psCallee && psCallee->getName() == "__DuplicateSampler";
  }
  if (!isa<ConstantInt>(psValue) && !isa<Argument>(psValue))
    return false;

  if (!psValue->use_empty()) {
    for (const User *psUser : psValue->users()) {
      const CallInst *psCall = dyn_cast<CallInst>(psUser);
      // Operand 1 is the sampler in read_image(image, sampler, coordinate). One such use is
      // enough, whatever the others are.
      if (psCall && APIInterface::IsReadImageCall(psCall) &&
          psCall->arg_size() > 1 && psCall->getArgOperand(1) == psValue)
        return true;
    }
    return false;
  }
  if (isa<ConstantInt>(psValue))
    return false;

  // An unused kernel argument is a sampler when its declared type says so.
  const Argument *psArg = cast<Argument>(psValue);
  const Function *psFunc = psArg->getParent();
  const NamedMDNode *psKernels =
      psFunc->getParent()->getNamedMetadata("opencl.kernels");
  if (!psKernels)
    return false;
  unsigned uIndex = 0;
  bool bFound = false;
  for (const Argument &sFormal : psFunc->args()) {
    if (&sFormal == psArg) {
      bFound = true;
      break;
    }
    ++uIndex;
  }
  if (!bFound)
    ZSK_FATAL("Value is not an argument to the current kernel");

  // The function's name ties it to its node. Operand 3 holds the argument types behind a leading
  // entry, so argument 2 is found in operand 3 of that list, which then needs at least four
  // operands.
  for (const MDNode *psNode : psKernels->operands()) {
    if (psNode->getNumOperands() == 0)
      continue;
    const Function *psKernel =
        mdconst::dyn_extract_or_null<Function>(psNode->getOperand(0));
    if (!psKernel || psKernel->getName() != psFunc->getName())
      continue;
    if (psNode->getNumOperands() <= 3)
      return false;
    const MDNode *psTypes = dyn_cast_or_null<MDNode>(psNode->getOperand(3));
    if (!psTypes || psTypes->getNumOperands() <= uIndex + 1)
      return false;
    const MDString *psName = dyn_cast_or_null<MDString>(psTypes->getOperand(uIndex + 1));
    return psName && psName->getString() == "sampler_t";
  }
  return false;
}

unsigned APIInterface::GetPointerSizeInRegisters(const Type *psPtrTy) {
  ZSK_ASSERT(psPtrTy && psPtrTy->isPointerTy());
  switch (psPtrTy->getPointerAddressSpace()) {
  case CL_ADDRSPACE_PRIVATE:
  case CL_ADDRSPACE_LOCAL:
    return 1;
  case CL_ADDRSPACE_GLOBAL:
  case CL_ADDRSPACE_CONSTANT:
    return ZSK_PTR_SIZE_REGS;
  default:
    ZSK_FATAL("Unknown address space variant.");
  }
}

// Appends the kernels in metadata order and fills the size maps for those with a size attribute. A
// module without opencl.kernels leaves the list and the maps untouched, and a null pasHints drops
// the hints.
void APIInterface::FillKernelList(const Module &sModule,
                                  std::vector<Function *> &apsKernels,
                                  WGSizeMap &asReqd, WGSizeMap *pasHints) {
  const NamedMDNode *psKernels = sModule.getNamedMetadata("opencl.kernels");
  if (!psKernels)
    return;
  for (const MDNode *psNode : psKernels->operands()) {
    ZSK_ASSERT(psNode && psNode->getNumOperands() > 0);
    Function *psKernel = mdconst::dyn_extract_or_null<Function>(psNode->getOperand(0));
    ZSK_ASSERT(psKernel);
    apsKernels.push_back(psKernel);

    for (unsigned j = 1, n = psNode->getNumOperands(); j < n; ++j) {
      const MDNode *psAttr = dyn_cast_or_null<MDNode>(psNode->getOperand(j));
      // A size attribute is a tag and three numbers. Another list may have four operands too, for
      // instance a tag with an entry for each of three arguments, so the tag is compared as well.
      if (!psAttr || psAttr->getNumOperands() != 4)
        continue;
      const MDString *psTag = dyn_cast_or_null<MDString>(psAttr->getOperand(0));
      if (!psTag)
        continue;
      // Only the required size binds the work-group shape; the hint is
      // kept apart so that nothing takes it for a promise.
      WGSizeMap *pasTarget = nullptr;
      if (psTag->getString() == "reqd_work_group_size")
        pasTarget = &asReqd;
      else if (psTag->getString() == "work_group_size_hint")
        pasTarget = pasHints;
      ComputeInfo::ReqWGSize sSize;
      // A size that cannot be read adds no map entry; a repeated attribute overwrites the earlier
      // one.
      if (pasTarget && ReadWGSize(psAttr, sSize))
        (*pasTarget)[psKernel] = sSize;
    }
  }
}

// Must run before the first Finalise(), which accepts no other array. The program's kernel count
// is left alone: if it is 0 and uCount is 3, three Finalise() calls succeed and a fourth is fatal.
tagComputeKernel *APIInterface::AllocateKernelRecords(uint32_t uCount) {
  ZSK_ASSERT(g_psOCLProgram != NULL);
  ZSK_ASSERT(uCount != 0);
  tagComputeKernel *psArray =
      static_cast<tagComputeKernel *>(std::calloc(uCount, sizeof(tagComputeKernel)));
  if (!psArray)
    ZSK_FATAL("Out of memory!");
  g_psOCLProgram->psComputeKernel = psArray;
  psKernelArray = psArray;
  uKernelArraySize = uCount;
  return psArray;
}

tagComputeKernel *APIInterface::Finalise(const Function *psKernel) {
  (void)psKernel;
  ZSK_ASSERT(g_psOCLProgram != NULL);
  ZSK_ASSERT(g_psOCLProgram->psComputeKernel != NULL);
  // Only an array whose length we know can be indexed safely; the count
  // is the record's own, whatever it held when the array was made.
  if (g_psOCLProgram->psComputeKernel != psKernelArray ||
      g_psOCLProgram->ui32NumKernels >= uKernelArraySize)
    ZSK_FATAL("Kernel record index out of range");
  // Takes the next record and counts it in the same step, so records are handed out in call order,
  // whichever kernel is passed.
  uint32_t uIndex = g_psOCLProgram->ui32NumKernels++;
  return &g_psOCLProgram->psComputeKernel[uIndex];
}

void APIInterface::CreateArg(const Argument *psArg, tagComputeArg &sArg,
                             ComputeInfo &sCI) {
  ZSK_ASSERT(psArg);
  Type *psType = psArg->getType();
  // Kind 8 stays for an argument that is neither image nor sampler; the branches below replace it
  // for those two.
  sArg.eArgKind = 8;

  if (IsImageType(psType)) {
    switch (GetImageDimension(psType)) {
    case 2:
      sArg.eArgKind = IsImageArray(psType) ? 4 : 3;
      break;
    case 3:
      sArg.eArgKind = 5;
      break;
    case 1:
      sArg.eArgKind = IsImageArray(psType) ? 2 : IsImageBuffer(psType) ? 1 : 0;
      break;
    default:
      ZSK_FATAL("Unsupported image dimension");
    }
  } else if (IsUsedAsSampler(psArg)) {
    sArg.eArgKind = 6;
  } else {
    sArg.bIsPointer = psType->isPointerTy() ? 1 : 0;
  }

  // bIsPointer is not written for images and samplers and keeps what the caller had there, so the
  // kind has to be tested too.
  if (sArg.bIsPointer && sArg.eArgKind == 8) {
    Type *psElemTy = psType->getPointerElementType();
    sArg.ui32ElementSize = Utility::GetByteSizeOfType(psElemTy);
    sArg.bByVal = psArg->hasByValAttr() ? 1 : 0;
    sArg.ui32AddressSpace = psType->getPointerAddressSpace();
    // Local pointers get a computed element count and a spill flag; for the others the count is 1
    // and bSpilled keeps its value.
    if (sArg.ui32AddressSpace == CL_ADDRSPACE_LOCAL) {
      sArg.ui32NumElements = Utility::GetNumElements(psElemTy);
      sArg.bSpilled = sCI.IsBufferSpilledForFunction(psArg, psArg->getParent()) ? 1 : 0;
    } else {
      sArg.ui32NumElements = 1;
    }
    return;
  }

  sArg.bByVal = 0;
  // LLVM gives 0 bits for a pointer, so an image gets size 0. A vector of four floats has 128
  // bits, or 16 bytes, and the division below brings that to 4 bytes per element.
  sArg.ui32ElementSize = psType->getPrimitiveSizeInBits().getFixedSize() / 8;
  if (FixedVectorType *psVec = dyn_cast<FixedVectorType>(psType)) {
    sArg.ui32NumElements = Utility::GetNumElements(psType);
    sArg.ui32ElementSize /= psVec->getNumElements();
  } else if (IsImageType(psType)) {
    sArg.ui32NumElements = 7;
  } else {
    sArg.ui32NumElements = 1;
  }
}
