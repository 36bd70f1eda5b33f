// Readable text of the program record: what the code generator left for the
// host, field by field, with the instruction records as a listing.
#include "kernc/PrintRecord.h"

#include "zsk/Quarnex.h"
#include "zsk/ZskTesting.h"

#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace kernc {

namespace {

InstructionPrinter gpfnInstructionPrinter = nullptr;

const char *opcodeName(uint32_t eOp) {
    switch (eOp) {
#define QN_OPCODE(num, name, dests, srcs, fmt)                                                     \
    case num:                                                                                      \
        return #name;
#include "zsk/Opcodes.def"
    }
    return nullptr;
}

void printOperand(raw_ostream &sOS, const QN_REGISTER &sReg) {
    sOS << "t" << sReg.eType << ":" << sReg.uNum;
    if (sReg.eIndexType)
        sOS << "[" << sReg.uIndexNum << "]";
    sOS << " f" << sReg.eFormat << " s" << format_hex(sReg.u16Swizzle, 6);
    if (sReg.u8Modifiers)
        sOS << " m" << unsigned(sReg.u8Modifiers);
}

void printInstructions(raw_ostream &sOS, const QUARNEX_INST *psFirst) {
    unsigned uIndex = 0;
    // Bounded, so that a broken link cannot loop forever.
    for (const QUARNEX_INST *psInst = psFirst; psInst && uIndex < 1000000; psInst = psInst->psILink, uIndex++) {
        const char *pszName = opcodeName(psInst->eOpCode);
        sOS << "    " << format("%4u", uIndex) << "  ";
        if (pszName)
            sOS << pszName;
        else
            sOS << "op" << psInst->eOpCode;
        unsigned uDests = 0, uSrcs = QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT;
        if (ZskIsKnownOpcode(psInst->eOpCode)) {
            const QuarnexInputInstDesc *psDesc = VLRQuarnexGetInputInstDesc(static_cast<tagQN_OPCODE>(psInst->eOpCode));
            uDests = psDesc->uNumDests;
            uSrcs = psDesc->uNumSrcArgs;
        }
        if (uDests > 0) {
            sOS << " ";
            printOperand(sOS, psInst->sDest);
        }
        if (uDests > 1) {
            sOS << ", ";
            printOperand(sOS, psInst->sDest2);
        }
        for (unsigned s = 0; s < uSrcs; s++) {
            sOS << (s == 0 && uDests ? " <- " : s == 0 ? " " : ", ");
            printOperand(sOS, psInst->asSrc[s]);
        }
        sOS << "\n";
    }
}

template <typename T> void printList(raw_ostream &sOS, const T *pList, uint32_t uCount) {
    for (uint32_t i = 0; pList && i < uCount; i++)
        sOS << (i ? " " : "") << pList[i];
}

void printKernel(raw_ostream &sOS, unsigned uIndex, const tagComputeKernel &sK) {
    sOS << "kernel " << uIndex << ": " << (sK.pszKernelName ? sK.pszKernelName : "(no name)") << "\n";
    sOS << "  arguments: " << sK.ui32NumArgs << "\n";
    for (uint32_t a = 0; sK.psArgs && a < sK.ui32NumArgs; a++) {
        const tagComputeArg &sA = sK.psArgs[a];
        sOS << "    " << a << ": " << (sA.pszArgName ? sA.pszArgName : "?") << " \""
            << (sA.pszTypeName ? sA.pszTypeName : "") << "\" kind " << sA.eArgKind << " space "
            << sA.ui32AddressSpace << " size " << sA.ui32ElementSize << "x" << sA.ui32NumElements
            << (sA.bIsPointer ? " pointer" : "") << (sA.bByVal ? " byval" : "") << (sA.bSpilled ? " spilled" : "")
            << " access " << sA.eAccessQualifier << " qualifiers " << sA.ui32TypeQualifiers;
        if (sA.bUsed)
            sOS << " register " << sA.ui32RegNum;
        else
            sOS << " unused";
        sOS << "\n";
    }
    sOS << "  stack: " << sK.aui32StackSize[0] << " vector: " << sK.aui32StackSize[1]
        << " local memory: " << sK.ui32LocalMemSize << "\n";
    sOS << "  IDs:";
    for (unsigned i = 0; i < CL_IDS_MAX; i++) {
        if (sK.aui16IDLocation[i] == 0xFFFF)
            sOS << " -";
        else
            sOS << " r" << (sK.aui16IDLocation[i] / 4) << "." << "xyzw"[sK.aui16IDLocation[i] % 4];
    }
    sOS << "  use flags: " << format_hex(sK.ui32IDUseFlags, 5) << "\n";
    sOS << "  required work-group size: " << sK.aui32ReqdWGSize[0] << " " << sK.aui32ReqdWGSize[1] << " "
        << sK.aui32ReqdWGSize[2] << "  hint: " << sK.aui32WGSizeHint[0] << " " << sK.aui32WGSizeHint[1] << " "
        << sK.aui32WGSizeHint[2];
    if (sK.acVecTypeHint[0])
        sOS << "  vec type hint: " << StringRef(sK.acVecTypeHint, strnlen(sK.acVecTypeHint, 16));
    sOS << "\n";
    sOS << "  global atomics: " << sK.bUsesGlobalAtomics << "  extra instances: " << sK.bUseExtraInstances
        << "  barrier coefficient: ";
    if (sK.ui32BarrierCoeff == 0xFFFFFFFFu)
        sOS << "none\n";
    else
        sOS << sK.ui32BarrierCoeff << "\n";
    sOS << "  constants: " << sK.ui32NumConstWords << " words";
    if (sK.pui32ConstData && sK.ui32NumConstWords) {
        sOS << ":";
        for (uint32_t w = 0; w < sK.ui32NumConstWords; w++) {
            bool bFilled = sK.pui32ConstFilledMask && (sK.pui32ConstFilledMask[w / 32] >> (w % 32) & 1);
            if (bFilled)
                sOS << " [" << w << "]=" << format_hex(sK.pui32ConstData[w], 10);
        }
    }
    sOS << "\n  constant ranges: " << sK.ui32NumConstRanges << "  buffered constants: "
        << sK.u.sCL.ui32NumBufferedConstants << "\n";
    sOS << "  images: " << sK.ui32NumImages << " (arguments ";
    printList(sOS, sK.pui32ImageArgIndex, sK.ui32NumImages);
    sOS << ")  samplers: " << sK.ui32NumSamplers << " (";
    printList(sOS, sK.pui32SamplerList, sK.ui32NumSamplers);
    sOS << ")  image formats: " << sK.ui32NumImageFormats << "\n";
    sOS << "  strings: " << sK.ui32NumStrings << "\n";
    for (uint32_t s = 0; sK.ppszStrings && s < sK.ui32NumStrings; s++)
        sOS << "    " << (s + 1) << ": \"" << (sK.ppszStrings[s] ? sK.ppszStrings[s] : "") << "\"\n";
    sOS << "  instructions:\n";
    if (gpfnInstructionPrinter)
        gpfnInstructionPrinter(sOS, sK.sInterface.psZSKInst);
    else
        printInstructions(sOS, sK.sInterface.psZSKInst);
}

} // namespace

void setInstructionPrinter(InstructionPrinter pfnPrinter) { gpfnInstructionPrinter = pfnPrinter; }

void printProgramRecord(raw_ostream &sOS, const tagOCLProgram &sProgram) {
    sOS << "program record\n";
    sOS << "  kind tag: ";
    if (sProgram.ui32ProgramTag == OCL_PROGRAM_TAG_BLIB)
        sOS << "\"BLIB\"\n";
    else
        sOS << format_hex(sProgram.ui32ProgramTag, 10) << "\n";
    sOS << "  compile kernels: " << sProgram.bCompileKernels << "\n";
    sOS << "  bitcode: " << sProgram.ui32BitcodeSize << " bytes" << (sProgram.pui8Bitcode ? "" : " (no copy)")
        << "\n";
    sOS << "  kernels: " << sProgram.ui32NumKernels << "\n";
    for (uint32_t k = 0; sProgram.psComputeKernel && k < sProgram.ui32NumKernels; k++)
        printKernel(sOS, k, sProgram.psComputeKernel[k]);
}

} // namespace kernc
