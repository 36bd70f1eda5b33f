// Readable text of the program record: what the code generator left for the
// host, field by field, with the instruction records as a listing.
#include "kernc/PrintRecord.h"

#include "zsk/Quarnex.h"
#include "zsk/ZskTesting.h"

#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>

using namespace llvm;

namespace kernc {

namespace {

// Shared by all printing in the process; while it is null, printKernel uses the built-in listing
// in printInstructions.
InstructionPrinter gpfnInstructionPrinter = nullptr;

// The cases are generated by expanding Opcodes.def with QN_OPCODE, so the names follow that table
// without a second list here. A number outside the table yields null, which printInstructions
// turns into "op" and the number.
const char *opcodeName(uint32_t eOp) {
    switch (eOp) {
#define QN_OPCODE(num, name, dests, srcs, fmt)                                                     \
    case num:                                                                                      \
        return #name;
#include "zsk/Opcodes.def"
    }
    return nullptr;
}

// Types and formats are printed as raw numbers. A register with type 1, number 5, format 0 and
// swizzle 0x1234 comes out as "t1:5 f0 s0x1234"; index and modifiers are added only when set. The
// width 6 given to format_hex counts the "0x", which leaves four digits for the 16-bit swizzle.
void printOperand(raw_ostream &sOS, const QN_REGISTER &sReg) {
    sOS << "t" << sReg.eType << ":" << sReg.uNum;
    if (sReg.eIndexType)
        sOS << "[" << sReg.uIndexNum << "]";
    sOS << " f" << sReg.eFormat << " s" << format_hex(sReg.u16Swizzle, 6);
    if (sReg.u8Modifiers)
        sOS << " m" << unsigned(sReg.u8Modifiers);
}

// Follows the psILink chain and numbers the records by their position in it, from 0. An empty
// chain prints nothing.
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
        // These defaults hold for an opcode without a descriptor: its operand counts are unknown,
        // so no destination is shown and all source slots are printed raw. The descriptor is
        // looked up only once ZskIsKnownOpcode has accepted the number.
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
            // The first source is set off by an arrow if a destination was printed and by a plain
            // space if not; later ones get a comma. One destination and two sources read "D <- S,
            // S".
            sOS << (s == 0 && uDests ? " <- " : s == 0 ? " " : ", ");
            printOperand(sOS, psInst->asSrc[s]);
        }
        sOS << "\n";
    }
}

// Puts spaces between the entries only, so the result fits inside brackets. A null list prints
// nothing even if the count is not zero; printTableMismatch is what makes that case visible.
template <typename T> void printList(raw_ostream &sOS, const T *pList, uint32_t uCount) {
    for (uint32_t i = 0; pList && i < uCount; i++)
        sOS << (i ? " " : "") << pList[i];
}

// Each word brings its own leading space, so callers end their label with a colon and no space.
// Width 10 is "0x" plus eight digits.
void printHexList(raw_ostream &sOS, const uint32_t *pList, uint32_t uCount) {
    for (uint32_t i = 0; pList && i < uCount; i++)
        sOS << " " << format_hex(pList[i], 10);
}

// Words the host never reads from us must stay zero: shown only when not.
void printReserved(raw_ostream &sOS, const char *pszIndent, const char *pszWhat, const uint32_t *puWords,
                   unsigned uCount) {
    // All words are scanned first, because a single nonzero one makes the whole group print, zeros
    // included; that keeps each word's position readable.
    bool bAny = false;
    for (unsigned i = 0; i < uCount; i++)
        bAny |= puWords[i] != 0;
    if (!bAny)
        return;
    sOS << pszIndent << "reserved " << pszWhat << " not zero:";
    printHexList(sOS, puWords, uCount);
    sOS << "\n";
}

// A table pointer without entries, or entries without a table.
void printTableMismatch(raw_ostream &sOS, const char *pszName, const void *pvTable, uint32_t uCount) {
    // The loops over these tables skip a null pointer silently, so a count without a table would
    // otherwise go unnoticed. A null table with a zero count is the normal empty case and prints
    // nothing.
    if (!pvTable && uCount)
        sOS << "  " << pszName << ": " << uCount << " entries but no table\n";
    else if (pvTable && !uCount)
        sOS << "  " << pszName << ": a table without entries\n";
}

// Each parameter block as its words.
template <typename T>
void printParamBlocks(raw_ostream &sOS, const char *pszName, const T *psBlocks, size_t uSize,
                      uint32_t uCount) {
    // The step from block to block is uSize bytes, not sizeof(T), which is why the pointer is cast
    // to char before the offset is added. uSize must be a multiple of 4 and no larger than
    // QN_SAMPLER_PARAMS_SIZE.
    for (uint32_t n = 0; psBlocks && n < uCount; n++) {
        // The buffer below is sized for sampler blocks but also receives image blocks; should the
        // image block ever outgrow it, the build stops here instead of memcpy writing past the
        // end.
        static_assert(QN_IMAGE_PARAMS_SIZE <= QN_SAMPLER_PARAMS_SIZE, "the larger block");
        uint32_t auWords[QN_SAMPLER_PARAMS_SIZE / 4];
        // Copying the bytes lets the block be read as 32-bit words whatever type T is, without
        // breaking the aliasing rules.
        memcpy(auWords, reinterpret_cast<const char *>(psBlocks) + n * uSize, uSize);
        sOS << "  " << pszName << " " << n << ":";
        printHexList(sOS, auWords, uint32_t(uSize / 4));
        sOS << "\n";
    }
}

// The tables behind the counts: per image and sampler number, the image-format
// and buffered-constant entries, the constant ranges and the parameter blocks.
void printTables(raw_ostream &sOS, const tagComputeKernel &sK) {
    if (sK.ui32NumImages) {
        sOS << "  image int coords: ";
        printList(sOS, sK.pbImageIntCoords, sK.ui32NumImages);
        sOS << "\n";
        printParamBlocks(sOS, "image parameters", sK.psImageParams, QN_IMAGE_PARAMS_SIZE,
                         sK.ui32NumImages);
    }
    // These checks stay outside the count test above, since a table with a zero count is one of
    // the two cases they report.
    printTableMismatch(sOS, "image argument indices", sK.pui32ImageArgIndex, sK.ui32NumImages);
    printTableMismatch(sOS, "image int coords", sK.pbImageIntCoords, sK.ui32NumImages);
    printTableMismatch(sOS, "image parameters", sK.psImageParams, sK.ui32NumImages);
    if (sK.ui32NumSamplers) {
        sOS << "  sampler images: ";
        for (uint32_t m = 0; sK.pui32SamplerImage && m < sK.ui32NumSamplers; m++) {
            sOS << (m ? " " : "");
            // All ones marks a sampler with no image attached, so it must not be printed as an
            // image number.
            if (sK.pui32SamplerImage[m] == 0xFFFFFFFFu)
                sOS << "none";
            else
                sOS << sK.pui32SamplerImage[m];
        }
        sOS << "  sampler int coords: ";
        printList(sOS, sK.pbSamplerIntCoords, sK.ui32NumSamplers);
        sOS << "\n";
        printParamBlocks(sOS, "sampler parameters", sK.psSamplerParams, QN_SAMPLER_PARAMS_SIZE,
                         sK.ui32NumSamplers);
    }
    printTableMismatch(sOS, "sampler list", sK.pui32SamplerList, sK.ui32NumSamplers);
    printTableMismatch(sOS, "sampler images", sK.pui32SamplerImage, sK.ui32NumSamplers);
    printTableMismatch(sOS, "sampler int coords", sK.pbSamplerIntCoords, sK.ui32NumSamplers);
    printTableMismatch(sOS, "sampler parameters", sK.psSamplerParams, sK.ui32NumSamplers);
    for (uint32_t i = 0; sK.psImageFormats && i < sK.ui32NumImageFormats; i++)
        sOS << "  image format " << i << ": argument " << sK.psImageFormats[i].ui32ArgIndex << " constant word "
            << sK.psImageFormats[i].ui32ConstOffset << "\n";
    printTableMismatch(sOS, "image formats", sK.psImageFormats, sK.ui32NumImageFormats);
    for (uint32_t r = 0; sK.psConstRanges && r < sK.ui32NumConstRanges; r++)
        sOS << "  constant range " << r << ": registers " << sK.psConstRanges[r].ui32Start << " to "
            << sK.psConstRanges[r].ui32End << "\n";
    printTableMismatch(sOS, "constant ranges", sK.psConstRanges, sK.ui32NumConstRanges);
    const tagOCLBufferedConstants *psBuffered = sK.u.sCL.psBufferedConstants;
    for (uint32_t b = 0; psBuffered && b < sK.u.sCL.ui32NumBufferedConstants; b++) {
        sOS << "  buffered constant " << b << ": constant word " << psBuffered[b].ui32ConstOffset << ", "
            << psBuffered[b].ui32Size << " bytes:";
        // The data is read as single bytes and shown as two hex digits each; streaming a uint8_t
        // directly would write it as a character. Without data only the size is shown.
        const uint8_t *pu8Data = static_cast<const uint8_t *>(psBuffered[b].pvData);
        for (uint32_t i = 0; pu8Data && i < psBuffered[b].ui32Size; i++)
            sOS << " " << format_hex_no_prefix(pu8Data[i], 2);
        sOS << "\n";
    }
    printTableMismatch(sOS, "buffered constants", psBuffered, sK.u.sCL.ui32NumBufferedConstants);
    // Words outside every filled register must stay zero.
    bool bHeader = false;
    for (uint32_t w = 0; sK.pui32ConstData && w < sK.ui32NumConstWords; w++) {
        // One mask bit stands for one constant word: word 37 is bit 5 of mask word 1. The shift
        // binds tighter than the &, so the bit is moved down before it is tested. Without a mask
        // all words count as unfilled.
        bool bFilled = sK.pui32ConstFilledMask && (sK.pui32ConstFilledMask[w / 32] >> (w % 32) & 1);
        if (bFilled || !sK.pui32ConstData[w])
            continue;
        // The heading waits for the first offending word, so a clean record gets no line at all;
        // bHeader also decides whether the closing newline is needed.
        if (!bHeader)
            sOS << "  unfilled constant words not zero:";
        bHeader = true;
        sOS << " [" << w << "]=" << format_hex(sK.pui32ConstData[w], 10);
    }
    if (bHeader)
        sOS << "\n";
    // Gathered into one array of 32-bit words, the 16-bit field widened, so that a single
    // printReserved call covers them in a fixed order.
    const uint32_t auReserved[] = {sK.ui16Reserved0,      sK.aui32Reserved1[0], sK.aui32Reserved1[1],
                                   sK.aui32Reserved2[0], sK.aui32Reserved2[1]};
    printReserved(sOS, "  ", "kernel words", auReserved, 5);
}

// Prints the scalar fields and argument list itself, leaves the table contents to printTables and
// ends with the instructions. Null names and tables are tolerated, so a partly filled record can
// still be printed.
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
        // The register number is shown only for a used argument; for an unused one the field is
        // not read.
        if (sA.bUsed)
            sOS << " register " << sA.ui32RegNum;
        else
            sOS << " unused";
        sOS << "\n";
        printReserved(sOS, "      ", "argument words", sA.aui32Reserved, 3);
    }
    sOS << "  stack: " << sK.aui32StackSize[0] << " vector: " << sK.aui32StackSize[1]
        << " local memory: " << sK.ui32LocalMemSize << "\n";
    sOS << "  IDs:";
    for (unsigned i = 0; i < CL_IDS_MAX; i++) {
        // 0xFFFF means the ID has no location. Otherwise the value counts components, four to a
        // register: 14 gives register 3, component 2, printed as "r3.z".
        if (sK.aui16IDLocation[i] == 0xFFFF)
            sOS << " -";
        else
            sOS << " r" << (sK.aui16IDLocation[i] / 4) << "." << "xyzw"[sK.aui16IDLocation[i] % 4];
    }
    // Width 5 is a minimum of "0x" and three digits; larger values are still printed in full.
    sOS << "  use flags: " << format_hex(sK.ui32IDUseFlags, 5) << "\n";
    sOS << "  required work-group size: " << sK.aui32ReqdWGSize[0] << " " << sK.aui32ReqdWGSize[1] << " "
        << sK.aui32ReqdWGSize[2] << "  hint: " << sK.aui32WGSizeHint[0] << " " << sK.aui32WGSizeHint[1] << " "
        << sK.aui32WGSizeHint[2];
    // The length is capped at 16, so a hint that fills all its characters without a terminator
    // does not run into the next field.
    if (sK.acVecTypeHint[0])
        sOS << "  vec type hint: " << StringRef(sK.acVecTypeHint, strnlen(sK.acVecTypeHint, 16));
    sOS << "\n";
    sOS << "  global atomics: " << sK.bUsesGlobalAtomics << "  extra instances: " << sK.bUseExtraInstances
        << "  barrier coefficient: ";
    // All ones stands for no coefficient and is spelled out, which keeps it distinct from a real
    // value of 0.
    if (sK.ui32BarrierCoeff == 0xFFFFFFFFu)
        sOS << "none\n";
    else
        sOS << sK.ui32BarrierCoeff << "\n";
    sOS << "  constants: " << sK.ui32NumConstWords << " words";
    if (sK.pui32ConstData && sK.ui32NumConstWords) {
        sOS << ":";
        for (uint32_t w = 0; w < sK.ui32NumConstWords; w++) {
            bool bFilled = sK.pui32ConstFilledMask && (sK.pui32ConstFilledMask[w / 32] >> (w % 32) & 1);
            // A filled word is printed even if it is zero, because the mask says it was set on
            // purpose. Unfilled words are left to printTables, which shows them only when nonzero.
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
    printTables(sOS, sK);
    sOS << "  strings: " << sK.ui32NumStrings << "\n";
    // Strings are numbered from 1 in the output, so entry 0 of the table appears as "1". A null
    // entry prints as an empty string.
    for (uint32_t s = 0; sK.ppszStrings && s < sK.ui32NumStrings; s++)
        sOS << "    " << (s + 1) << ": \"" << (sK.ppszStrings[s] ? sK.ppszStrings[s] : "") << "\"\n";
    sOS << "  instructions:\n";
    // The hook replaces only the listing; it gets the head of the chain, which may be null, and
    // must follow the links itself.
    if (gpfnInstructionPrinter)
        gpfnInstructionPrinter(sOS, sK.sInterface.psZSKInst);
    else
        printInstructions(sOS, sK.sInterface.psZSKInst);
}

} // namespace

// Takes effect for all later records, not just the next one; passing null brings the built-in
// listing back.
void setInstructionPrinter(InstructionPrinter pfnPrinter) { gpfnInstructionPrinter = pfnPrinter; }

// Only reads the record, so it has to run before OCLReleaseProgramContents clears it.
void printProgramRecord(raw_ostream &sOS, const tagOCLProgram &sProgram) {
    sOS << "program record\n";
    sOS << "  kind tag: ";
    if (sProgram.ui32ProgramTag == OCL_PROGRAM_TAG_BLIB)
        sOS << "\"BLIB\"\n";
    else
        sOS << format_hex(sProgram.ui32ProgramTag, 10) << "\n";
    sOS << "  compile kernels: " << sProgram.bCompileKernels << "\n";
    // Size and pointer are reported separately, so a size without a copy of the bitcode shows up
    // in the text.
    sOS << "  bitcode: " << sProgram.ui32BitcodeSize << " bytes" << (sProgram.pui8Bitcode ? "" : " (no copy)")
        << "\n";
    sOS << "  kernels: " << sProgram.ui32NumKernels << "\n";
    // The count above is printed even when the kernel table is null; the loop then prints no
    // kernels.
    for (uint32_t k = 0; sProgram.psComputeKernel && k < sProgram.ui32NumKernels; k++)
        printKernel(sOS, k, sProgram.psComputeKernel[k]);
}

} // namespace kernc
