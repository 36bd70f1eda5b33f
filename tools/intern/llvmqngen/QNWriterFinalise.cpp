//===- QNWriterFinalise.cpp - The kernel record of a written kernel -------===//
//
// Fills the host's kernel record from the writer's state once every function
// of a kernel is written: the instruction records, name, arguments, sizes,
// hints, ID placement, the constant file with its data and ranges, buffered
// constants, image and sampler tables and printf strings. Every block stored
// there is the host's afterwards.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "APIInterface.h"
#include "ComputeInfo.h"
#include "QNHostAlloc.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "kernc/ZSKFlags.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <cstdio>
#include <cstring>

using namespace llvm;

namespace {

// Written for a sampler register without a value, both in place of its source and in place of its
// image.
const uint32_t kNoSampler = 0xFFFFFFFF;

// Marks one bit per constant word: word 34 is bit 2 of mask element 1. The mask must have at least
// (uFirst + uCount + 31) / 32 elements, and a count of zero changes nothing.
void SetMaskBits(uint32_t *puMask, uint32_t uFirst, uint32_t uCount) {
  for (uint32_t w = uFirst; w < uFirst + uCount; ++w)
    puMask[w / 32] |= 1u << (w % 32);
}

// The text of a "vec_type_hint" type: "float4", "int", "char3" ...
void WriteVecTypeHint(Type *psHintTy, char (&acOut)[16]) {
  // The base name comes from the element type alone; the component count is appended at the end.
  Type *psElem = Utility::GetPrimitiveType(psHintTy);
  const bool bFloat = psElem->isFloatingPointTy();
  const char *pszBase = nullptr;
  // LLVM integers have no sign, so a hint of uint4 is written as "int4". Other widths, such as a
  // one-bit integer, have no name here and stop the compilation.
  switch (psElem->getPrimitiveSizeInBits()) {
  case 8:
    ZSK_ASSERT(!bFloat && "8-bit floating-point hint");
    pszBase = "char";
    break;
  case 16:
    pszBase = bFloat ? "half" : "short";
    break;
  case 32:
    pszBase = bFloat ? "float" : "int";
    break;
  case 64:
    pszBase = bFloat ? "double" : "long";
    break;
  default:
    ZSK_FATAL("Invalid type");
  }
  // A scalar gets no number, so float stays "float" and a vector of four becomes "float4".
  if (FixedVectorType *psVecTy = dyn_cast<FixedVectorType>(psHintTy))
    std::snprintf(acOut, sizeof(acOut), "%s%u", pszBase,
                  psVecTy->getNumElements());
  else
    std::snprintf(acOut, sizeof(acOut), "%s", pszBase);
}

// Reads only the first node of the named list and compares functions by pointer. A missing or
// empty list means the kernel is not in it.
bool NamedListHas(const Module &sModule, StringRef sName,
                  const Function *psKernel) {
  const NamedMDNode *psNamed = sModule.getNamedMetadata(sName);
  if (!psNamed || psNamed->getNumOperands() == 0)
    return false;
  const MDNode *psList = psNamed->getOperand(0);
  if (!psList)
    return false;
  // An operand can be null or something other than a function; the extraction then yields null,
  // which does not match the kernel.
  for (const MDOperand &sOp : psList->operands())
    if (mdconst::dyn_extract_or_null<Function>(sOp.get()) == psKernel)
      return true;
  return false;
}

// False for anything but a direct call, since an indirect call has no called function to take a
// name from. Comparing a prefix lets names with a suffix match too.
bool StartsWithName(const Value *psValue, StringRef sPrefix) {
  const CallInst *psCall = dyn_cast<CallInst>(psValue);
  const Function *psCallee = psCall ? psCall->getCalledFunction() : nullptr;
  return psCallee && psCallee->getName().startswith(sPrefix);
}

// Images and samplers are reported to the host by argument position, so a value from another
// function, or one that is no argument at all, cannot be expressed and ends the compilation.
unsigned KernelArgIndex(const Value *psValue, const Function *psKernel) {
  const Argument *psArg = dyn_cast<Argument>(psValue);
  if (!psArg || psArg->getParent() != psKernel)
    ZSK_FATAL("Value is not an argument to the current kernel");
  ZSK_ASSERT(psArg->getArgNo() < psKernel->arg_size() &&
             "Argument out of range?!");
  return psArg->getArgNo();
}

} // namespace

// The buffer comes zeroed, so this chiefly moves the position on by uCount words while checking
// that none of them already holds data.
uint32_t *QNWriter::CopyZeros(uint32_t *puOut, uint32_t uCount) {
  for (uint32_t i = 0; i < uCount; ++i) {
    ZSK_ASSERT(puOut[0] == 0 && "Memory overwrite!");
    puOut[0] = 0;
    ++puOut;
  }
  return puOut;
}

// Works recursively and returns the position behind the last word written, where the next element
// goes. A scalar takes one 32-bit word: the struct {i32 7, float 1.0} becomes 7, 0x3F800000. The
// target must be zeroed beforehand, because the overwrite checks rely on it.
uint32_t *QNWriter::WriteConstantData(uint32_t *puOut, const Constant *psConst) {
  // A nonzero word shows that two constants overlap. An earlier constant that wrote a zero there
  // cannot be noticed.
  auto PutWord = [&puOut](uint32_t uWord) {
    ZSK_ASSERT(puOut[0] == 0 && "Memory overwrite!");
    *puOut++ = uWord;
  };

  if (const ConstantInt *psInt = dyn_cast<ConstantInt>(psConst)) {
    ZSK_ASSERT(psInt->getValue().getMinSignedBits() <= 64);
    // Only the low 32 bits are kept, so the integer fills one word whatever its type.
    PutWord(static_cast<uint32_t>(psInt->getValue().getLoBits(32).getZExtValue()));
    return puOut;
  }
  if (const ConstantFP *psFP = dyn_cast<ConstantFP>(psConst)) {
    // Half and double values are converted to single precision, rounding to nearest; a double 0.1
    // is stored as 0x3DCCCCCD. Loss of precision is accepted, as bLost is not read.
    APFloat sValue = psFP->getValueAPF();
    bool bLost = false;
    sValue.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &bLost);
    PutWord(static_cast<uint32_t>(sValue.bitcastToAPInt().getZExtValue()));
    return puOut;
  }
  // These constants have no elements to walk through, so their width comes from the type.
  // Undefined values are written as zeros, which keeps the output deterministic.
  if (isa<UndefValue>(psConst) || isa<ConstantPointerNull>(psConst) ||
      isa<ConstantAggregateZero>(psConst))
    return CopyZeros(puOut, Utility::GetNumElements(psConst->getType()));

  // A global stands for its contents here, not for its address.
  if (const GlobalVariable *psGV = dyn_cast<GlobalVariable>(psConst)) {
    ZSK_ASSERT(psGV->hasInitializer());
    return WriteConstantData(puOut, psGV->getInitializer());
  }
  // Constant expressions have to be expanded before this point. The offending one is printed
  // before the compilation stops.
  if (const ConstantExpr *psExpr = dyn_cast<ConstantExpr>(psConst)) {
    psExpr->dump();
    ZSK_FATAL("Constant expression was not broken!");
  }

  // Packed data arrays and vectors keep their elements outside the operand list and report no
  // operands, so they need their own count. getAggregateElement then reads both kinds alike.
  unsigned uCount = 0;
  if (const ConstantDataSequential *psData =
          dyn_cast<ConstantDataSequential>(psConst))
    uCount = psData->getNumElements();
  else if (isa<ConstantArray>(psConst) || isa<ConstantStruct>(psConst) ||
           isa<ConstantVector>(psConst))
    uCount = psConst->getNumOperands();
  else
    ZSK_FATAL("Unhandled constant");

  // Each call continues where the last one ended. An array of the vectors {1, 2, 3} and {4, 5, 6}
  // gives 1, 2, 3, 0, 4, 5, 6, 0, the zeros being the padding added below.
  for (unsigned i = 0; i < uCount; ++i)
    puOut = WriteConstantData(puOut, psConst->getAggregateElement(i));

  // A three-element vector takes four components in registers; its data must
  // take the same four words or everything after it is shifted.
  if (FixedVectorType *psVecTy = dyn_cast<FixedVectorType>(psConst->getType()))
    if (psVecTy->getNumElements() == 3)
      puOut = CopyZeros(puOut, 1);
  return puOut;
}

// Expects the kernel's functions to be written already and psCurrKernel to be set. The record is
// obtained first, then the instructions, then the metadata, and the helpers fill in the tables
// from the registers that were allocated.
void QNWriter::Finalise(const Module &sModule) {
  Function *psKernel = psCurrKernel;
  tagComputeKernel *psComputeKernel = APIInterface::Finalise(psKernel);

  // Sets psZSKInst through the reference; the following check confirms that the kernel starts with
  // its label.
  BuildKernel(psComputeKernel->sInterface.psZSKInst);
  ZSK_ASSERT(psComputeKernel->sInterface.psZSKInst &&
             psComputeKernel->sInterface.psZSKInst->eOpCode == QNOP_LABEL &&
             "Invalid start instruction of kernel");

  psComputeKernel->pszKernelName =
      zsk::HostStrndup(Utility::DemangleFunctionName(psKernel->getName(), false));

  // A zero first size means that the kernel requires none, which is also how ApplyExtraInstances
  // reads it.
  for (unsigned i = 0; i < 3; ++i)
    psComputeKernel->aui32ReqdWGSize[i] = auReqdWGSize[i];

  // A node holds the function in operand 0 and its hints, each a node starting with a name, in the
  // operands after it. Malformed or unrelated entries are skipped, since hints are optional.
  if (const NamedMDNode *psKernels = sModule.getNamedMetadata("opencl.kernels")) {
    for (const MDNode *psNode : psKernels->operands()) {
      if (!psNode || psNode->getNumOperands() < 2)
        continue;
      const Function *psFunc = mdconst::dyn_extract_or_null<Function>(
          psNode->getOperand(0).get());
      // The kernel is matched by name here, not by pointer as in NamedListHas.
      if (!psFunc || psFunc->getName() != psKernel->getName())
        continue;
      for (unsigned o = 1; o < psNode->getNumOperands(); ++o) {
        const MDNode *psHint = dyn_cast_or_null<MDNode>(psNode->getOperand(o).get());
        if (!psHint || psHint->getNumOperands() == 0)
          continue;
        const MDString *psName =
            dyn_cast_or_null<MDString>(psHint->getOperand(0).get());
        if (!psName)
          continue;
        if (psName->getString() == "vec_type_hint") {
          // The hint is carried by a value whose type is all that matters; the value itself is
          // ignored.
          const ValueAsMetadata *psTypeMD =
              psHint->getNumOperands() > 1
                  ? dyn_cast_or_null<ValueAsMetadata>(psHint->getOperand(1).get())
                  : nullptr;
          if (psTypeMD)
            WriteVecTypeHint(psTypeMD->getType(), psComputeKernel->acVecTypeHint);
        } else if (psName->getString() == "work_group_size_hint" &&
                   psHint->getNumOperands() == 4) {
          // The sizes are taken together or not at all: if one of (64, ?, 1) is not a constant
          // integer, three zeros are stored, not a partial hint. The node has four operands, the
          // name and three sizes.
          uint32_t auHint[3] = {0, 0, 0};
          bool bAllConst = true;
          for (unsigned d = 0; d < 3; ++d) {
            const ConstantInt *psDim =
                mdconst::dyn_extract_or_null<ConstantInt>(psHint->getOperand(d + 1).get());
            if (!psDim) {
              bAllConst = false;
              break;
            }
            auHint[d] = static_cast<uint32_t>(psDim->getValue().getLoBits(32).getZExtValue());
          }
          for (unsigned d = 0; d < 3; ++d)
            psComputeKernel->aui32WGSizeHint[d] = bAllConst ? auHint[d] : 0;
        }
      }
    }
  }

  // The argument array is handed over without a copy, so it belongs to the host from here on.
  // Without an array the count has to be zero already.
  psComputeKernel->psArgs = psComputeArgs;
  if (!psComputeArgs)
    ZSK_ASSERT(psComputeKernel->ui32NumArgs == 0);
  else
    psComputeKernel->ui32NumArgs = static_cast<uint32_t>(psKernel->arg_size());

  const ComputeInfo::StackSize &sStack = psCI->GetStackSizeRequirements(psKernel);
  // Bytes are rounded up to whole words: 13 bytes need 4.
  psComputeKernel->aui32StackSize[0] = (sStack.first + 3) / 4;
  psComputeKernel->aui32StackSize[1] = (sStack.second + 3) / 4;

  psComputeKernel->bUsesGlobalAtomics = bUsesGlobalAtomics ? 1 : 0;

  FinaliseIDsAndCoeffs(psComputeKernel);
  FinaliseConstantData(psComputeKernel);
  FinaliseTextureData(psComputeKernel);

  // The bits are added to those already set, so the lists act independently. A kernel in the first
  // two gains 0x03F.
  if (NamedListHas(sModule, "uses_local_id", psKernel))
    psComputeKernel->ui32IDUseFlags |= 0x007;
  if (NamedListHas(sModule, "uses_work_id", psKernel))
    psComputeKernel->ui32IDUseFlags |= 0x038;
  if (NamedListHas(sModule, "uses_local_size", psKernel))
    psComputeKernel->ui32IDUseFlags |= 0x400;

  if (!asStringIDs.empty()) {
    // String numbers start at 1 and the table at 0, so string 1 goes into slot 0. The map's order
    // has no influence on the placement.
    const uint32_t uNumStrings = static_cast<uint32_t>(asStringIDs.size());
    psComputeKernel->ui32NumStrings = uNumStrings;
    psComputeKernel->ppszStrings = zsk::HostCallocOf<char *>(uNumStrings);
    for (const auto &sEntry : asStringIDs) {
      const uint32_t uStringID = sEntry.second;
      ZSK_ASSERT(uStringID > 0);
      ZSK_ASSERT(uStringID <= uNumStrings && "String number out of range");
      // Going through c_str() ends the copy at the first null character, even if the stored text
      // continues after it.
      psComputeKernel->ppszStrings[uStringID - 1] = zsk::HostStrndup(
          StringRef(sEntry.first.c_str()));
    }
  }
}

// Returns the number under which Finalise stores the text. Zero counts as not assigned, so both a
// missing entry and a zero one are fatal.
uint32_t QNWriter::LookupStringID(StringRef sText) const {
  auto it = asStringIDs.find(sText.str());
  if (it == asStringIDs.end() || it->second == 0)
    ZSK_FATAL("printf string has not been initialised");
  return it->second;
}

// Tells the host which register component receives each ID. 0xFFFF stands for an ID without a
// location and is set for all of them first, so the code below fills in only those in use.
void QNWriter::FinaliseIDsAndCoeffs(tagComputeKernel *psComputeKernel) {
  for (unsigned i = 0; i < CL_IDS_MAX; ++i)
    psComputeKernel->aui16IDLocation[i] = 0xFFFF;

  // Four components make up a register, so component 2 of register 5 is location 22.
  auto Location = [](const QNRegister &sReg) {
    return static_cast<uint16_t>(sReg.uBaseNum * 4 + sReg.Component());
  };

  if (!bUseExtraInstances) {
    ZSK_ASSERT(psComputeKernel->bUseExtraInstances == 0);
    for (unsigned i = 0; i < CL_IDS_MAX; ++i)
      if (apsIDs[i])
        psComputeKernel->aui16IDLocation[i] = Location(*apsIDs[i]);
  } else {
    // The host supplies only the flat number, in slot 0, and the group IDs. Local IDs 1 and 2 are
    // computed by the prologue from ApplyExtraInstances, so their locations stay at 0xFFFF even
    // when they have registers.
    psComputeKernel->bUseExtraInstances = 1;
    // The prologue reads the flat number from this slot, and the next line dereferences its
    // register without a null test.
    ZSK_ASSERT(IsIDUsed(CL_LOCAL_ID0));
    psComputeKernel->aui16IDLocation[CL_LOCAL_ID0] = Location(*apsIDs[CL_LOCAL_ID0]);
    for (unsigned i = CL_GROUP_ID0; i <= CL_GROUP_ID2; ++i)
      if (apsIDs[i])
        psComputeKernel->aui16IDLocation[i] = Location(*apsIDs[i]);
  }

  psComputeKernel->ui32BarrierCoeff =
      psCI->FunctionUsesBarrier(psCurrKernel) ? uBarrierIndex : 0xFFFFFFFF;
  // Counted in 32-bit words; ShouldUseExtraInstances multiplies the same count by 4 to get bytes.
  psComputeKernel->ui32LocalMemSize = uLocalMemRegUsed;
}

// Fills the constant file from two lists, the single constants and the ranges, then writes the
// buffered constants, which keep their data in blocks of their own. Positions are register numbers
// in some fields and words, four to a register, in others.
void QNWriter::FinaliseConstantData(tagComputeKernel *psComputeKernel) {
  const uint32_t uWords = NumRegAllocd(RegType::Const);
  const uint32_t uRangeCount = static_cast<uint32_t>(apsConstRanges.size());
  psComputeKernel->ui32NumConstWords = uWords;
  psComputeKernel->ui32NumConstRanges = uRangeCount;

  // Register 3 starts at word 12. The data may be shorter than the register but not longer; the
  // mask marks the full length as filled, so words left over count as constant zeros.
  auto WriteRegister = [&](const QNRegister &sReg) {
    const Constant *psConst = dyn_cast_or_null<Constant>(sReg.psValue);
    ZSK_ASSERT(psConst && "Constant register without a constant");
    const uint32_t uFirst = sReg.uBaseNum * 4;
    ZSK_ASSERT(uFirst + sReg.uLength <= uWords);
    uint32_t *puEnd =
        WriteConstantData(&psComputeKernel->pui32ConstData[uFirst], psConst);
    ZSK_ASSERT(puEnd <= &psComputeKernel->pui32ConstData[uFirst + sReg.uLength] &&
               "Constant data overruns its register");
    SetMaskBits(psComputeKernel->pui32ConstFilledMask, uFirst, sReg.uLength);
  };

  if (uWords != 0) {
    // One bit per word, rounded up: 33 words need two mask elements. Both blocks must exist before
    // WriteRegister runs, and the data must start out as zero for the overwrite checks.
    psComputeKernel->pui32ConstFilledMask =
        zsk::HostCallocOf<uint32_t>((uWords + 31) / 32);
    psComputeKernel->pui32ConstData =
        static_cast<uint32_t *>(zsk::HostCalloc(uWords, sizeof(uint32_t)));
    // Empties the list while writing. Going from back to front makes no difference, as the
    // position comes from the register.
    while (!apsVectorConsts.empty()) {
      const QNRegister *psReg = apsVectorConsts.back();
      apsVectorConsts.pop_back();
      WriteRegister(*psReg);
    }
  }

  if (uRangeCount != 0) {
    psComputeKernel->psConstRanges = static_cast<tagOCLConstRange *>(
        zsk::HostCalloc(uRangeCount, sizeof(tagOCLConstRange)));
    for (const QNRegister *psReg : apsConstRanges) {
      // A range without a constant has no data known at compile time. It gets its bounds below,
      // but its words stay unmarked.
      if (psReg->psValue)
        WriteRegister(*psReg);
      // The tag selects the slot, so the host finds a range by tag whatever the order of the list.
      const uint32_t uTag = psReg->uRangeTag;
      ZSK_ASSERT(uTag < uRangeCount);
      // Bounds are in registers, not words, and the end is exclusive: six words from register 2
      // take two registers and give 2 to 4.
      psComputeKernel->psConstRanges[uTag].ui32Start = psReg->uBaseNum;
      psComputeKernel->psConstRanges[uTag].ui32End =
          psReg->uBaseNum + (psReg->uLength + 3) / 4;
    }
  }

  psComputeKernel->u.sCL.ui32NumBufferedConstants =
      static_cast<uint32_t>(asBufferedConstants.size());
  if (asBufferedConstants.empty()) {
    ZSK_ASSERT(psComputeKernel->u.sCL.psBufferedConstants == NULL);
    return;
  }
  tagOCLBufferedConstants *psBuffered = static_cast<tagOCLBufferedConstants *>(
      zsk::HostCalloc(asBufferedConstants.size(), sizeof(tagOCLBufferedConstants)));
  psComputeKernel->u.sCL.psBufferedConstants = psBuffered;
  unsigned i = 0;
  for (const auto &sEntry : asBufferedConstants) {
    const Constant *psConst = sEntry.first;
    tagOCLBufferedConstants &sOut = psBuffered[i++];
    // Sized in bytes, unlike the constant file. Each constant gets its own zeroed block.
    sOut.ui32Size = Utility::GetByteSizeOfType(psConst->getType());
    sOut.pvData = zsk::HostCalloc(1, sOut.ui32Size);
    Utility::TrimmedCopyConstant(psConst, static_cast<uint8_t *>(sOut.pvData));
    // The word in the constant file where this constant's register begins.
    sOut.ui32ConstOffset = sEntry.second->uBaseNum * 4;
  }
}

// Image and sampler tables are indexed by register number, so the order in which the containers
// are walked does not matter. The images come first because the format table at the end reads
// pui32ImageArgIndex.
void QNWriter::FinaliseTextureData(tagComputeKernel *psComputeKernel) {
  const uint32_t uNumImages = static_cast<uint32_t>(apsImages.size());
  const uint32_t uNumSamplers = static_cast<uint32_t>(apsSamplers.size());
  psComputeKernel->ui32NumImages = uNumImages;
  psComputeKernel->ui32NumSamplers = uNumSamplers;
  const bool bIntCoords = (ZSKFlags() & ZSK_FLAG_INT_COORDS) != 0;
  Function *psKernel = psCurrKernel;

  if (uNumImages) {
    psComputeKernel->psImageParams = static_cast<uint8_t *>(
        zsk::HostCalloc(uNumImages, QN_IMAGE_PARAMS_SIZE));
    psComputeKernel->pbImageIntCoords = zsk::HostCallocOf<uint32_t>(uNumImages);
    psComputeKernel->pui32ImageArgIndex = zsk::HostCallocOf<uint32_t>(uNumImages);
    for (const auto &sEntry : apsImages) {
      const unsigned a = KernelArgIndex(sEntry.first, psKernel);
      const uint32_t n = sEntry.second->uBaseNum;
      ZSK_ASSERT(n < uNumImages && "Image number out of range!");
      psComputeKernel->pui32ImageArgIndex[n] = a;
      psComputeKernel->pbImageIntCoords[n] =
          psCI->ImageUsesIntCoords(sEntry.first, bIntCoords) ? 1 : 0;
      // The defaults for the whole block are set before its first two words are replaced; the
      // other way round they would be lost.
      uint8_t *pui8Block = &psComputeKernel->psImageParams[n * QN_IMAGE_PARAMS_SIZE];
      VLRQuarnexInitImageParameters(pui8Block);
      uint32_t auWords[2];
      // The first word is 1 for two-dimensional images and the second is 1 for arrays, so an
      // image2d_array_t gets 1, 1.
      switch (psComputeArgs[a].eArgKind) {
      case 0: // image1d_t
      case 1: // image1d_buffer_t
        auWords[0] = 0, auWords[1] = 0;
        break;
      case 2: // image1d_array_t
        auWords[0] = 0, auWords[1] = 1;
        break;
      case 3: // image2d_t
        auWords[0] = 1, auWords[1] = 0;
        break;
      case 4: // image2d_array_t
        auWords[0] = 1, auWords[1] = 1;
        break;
      default:
        ZSK_FATAL("Unsupported image type");
      }
      std::memcpy(pui8Block, auWords, sizeof(auWords));
    }
  }

  if (uNumSamplers) {
    psComputeKernel->psSamplerParams = static_cast<uint8_t *>(
        zsk::HostCalloc(uNumSamplers, QN_SAMPLER_PARAMS_SIZE));
    psComputeKernel->pbSamplerIntCoords = zsk::HostCallocOf<uint32_t>(uNumSamplers);
    for (uint32_t m = 0; m < uNumSamplers; ++m) {
      uint8_t *pui8Block = &psComputeKernel->psSamplerParams[m * QN_SAMPLER_PARAMS_SIZE];
      VLRQuarnexInitSamplerParameters(pui8Block);
      // Bytes 4 to 11 are replaced after the defaults are set; the rest of the block keeps them.
      const uint32_t uOne = 1;
      std::memcpy(pui8Block + 4, &uOne, 4);
      std::memcpy(pui8Block + 8, &uOne, 4);
    }
    psComputeKernel->pui32SamplerList = zsk::HostCallocOf<uint32_t>(uNumSamplers);
    psComputeKernel->pui32SamplerImage = zsk::HostCallocOf<uint32_t>(uNumSamplers);
    // The tables are sized by the number of samplers but indexed by register number, so the two
    // counts have to agree.
    ZSK_ASSERT(uNumSamplers == uNextReg[RegType::Sampler]);

    for (const QNRegister *psSampler : apsSamplers) {
      const uint32_t m = psSampler->uBaseNum;
      ZSK_ASSERT(m < uNumSamplers && "Sampler number out of range!");
      const Value *psValue = psSampler->psValue;
      // Such a register has neither a source nor users to search, so it takes fixed entries and
      // skips the rest.
      if (!psValue) {
        psComputeKernel->pui32SamplerList[m] = kNoSampler;
        psComputeKernel->pui32SamplerImage[m] = kNoSampler;
        psComputeKernel->pbSamplerIntCoords[m] = 1;
        continue;
      }

      // Looks for an image that this sampler is used with: the first call whose first argument is
      // a known image decides.
      for (const User *psUser : psValue->users()) {
        const CallInst *psCall = dyn_cast<CallInst>(psUser);
        if (!psCall || psCall->arg_size() == 0)
          continue;
        const Value *psCandidate = psCall->getArgOperand(0);
        if (StartsWithName(psCall, "__DuplicateSampler")) {
          // The first argument of a duplicating call is the sampler, not an image, so the search
          // moves one step on, to the calls that use the duplicate. If there are several, the last
          // one visited supplies the candidate.
          psCandidate = nullptr;
          for (const User *psDupUser : psCall->users())
            if (const CallInst *psDupCall = dyn_cast<CallInst>(psDupUser))
              if (psDupCall->arg_size())
                psCandidate = psDupCall->getArgOperand(0);
        }
        auto itImage = psCandidate ? apsImages.find(psCandidate) : apsImages.end();
        if (itImage != apsImages.end()) {
          psComputeKernel->pui32SamplerImage[m] = itImage->second->uBaseNum;
          break;
        }
      }

      psComputeKernel->pbSamplerIntCoords[m] =
          psCI->SamplerUsesIntCoords(psValue, bIntCoords) ? 1 : 0;

      // A duplicate is traced back to the sampler it was made from. One step is enough because a
      // duplicate may not be duplicated again.
      const Value *psSource = psValue;
      if (isa<CallInst>(psSource)) {
        ZSK_ASSERT(StartsWithName(psSource, "__DuplicateSampler") &&
                   "Duplicate samplers shouldn't be duplicated");
        psSource = cast<CallInst>(psSource)->getArgOperand(0);
        ZSK_ASSERT(!isa<CallInst>(psSource) &&
                   "Duplicate samplers shouldn't be duplicated");
      }
      // The top bit tells the two sources apart: argument 2 is stored as 2, while a constant
      // sampler of value 0x10 is stored as 0x80000010.
      if (isa<Argument>(psSource)) {
        psComputeKernel->pui32SamplerList[m] = KernelArgIndex(psSource, psKernel);
      } else {
        const uint32_t uValue = Utility::GetSamplerValue(psSource);
        ZSK_ASSERT(uValue != 0xFFFFFFFF && "Sampler without a value");
        psComputeKernel->pui32SamplerList[m] = uValue | 0x80000000u;
      }
    }
  }

  // Has to follow the image loop, which fills the argument indices it looks up.
  FinaliseTextureFormat(psComputeKernel);
}

// Tells the host, for each image whose format the kernel reads, which argument it is and where in
// the constant file the format belongs.
void QNWriter::FinaliseTextureFormat(tagComputeKernel *psComputeKernel) {
  const uint32_t uCount = static_cast<uint32_t>(apsImageFormats.size());
  psComputeKernel->ui32NumImageFormats = uCount;
  if (!uCount)
    return;
  tagOCLImageFormat *psFormats = static_cast<tagOCLImageFormat *>(
      zsk::HostCalloc(uCount, sizeof(tagOCLImageFormat), "Out of memory."));
  psComputeKernel->psImageFormats = psFormats;
  for (uint32_t i = 0; i < uCount; ++i) {
    const Value *psImage = apsImageFormats[i].first;
    const QNRegister &sImgFmt = *apsImageFormats[i].second;
    // Only the register number goes into the offset, so a format starting at another component
    // would be reported at the wrong word.
    ZSK_ASSERT(sImgFmt.Component() == 0 && "Image format component not 4 aligned");
    auto itImage = apsImages.find(psImage);
    ZSK_ASSERT(itImage != apsImages.end() && "Image format of an unknown image");
    // Goes from the image to its register number and from there to the kernel argument.
    psFormats[i].ui32ArgIndex =
        psComputeKernel->pui32ImageArgIndex[itImage->second->uBaseNum];
    // In words: a format in register 7 is at offset 28.
    psFormats[i].ui32ConstOffset = sImgFmt.uBaseNum * 4;
  }
}
