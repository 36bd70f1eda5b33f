// The instruction listing of kernc: one line per record with the opcode's
// name, destinations and sources by register file, number, swizzle or write
// mask, format (for the opcodes that carry one), index and modifiers.
#include "Listing.h"

#include "zsk/QNRegisterTypes.h"
#include "zsk/ZskTesting.h"

#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace {

// Opcodes.def is expanded with QN_OPCODE defined as one case label per entry, so the switch
// follows the table by itself. A number without an entry gives null, which the listing prints as
// "op" and the number.
const char *OpcodeName(uint32_t eOp) {
    switch (eOp) {
#define QN_OPCODE(num, name, dests, srcs, fmt)                                                     \
    case num:                                                                                      \
        return #name;
#include "zsk/Opcodes.def"
    }
    return nullptr;
}

// Null for a type without a name here; PrintOperand then falls back to "t" with the raw type and
// number.
const char *FileName(const QN_REGISTER &sReg) {
    switch (sReg.eType) {
    case QNREG_TYPE_TEMP: return "r";
    case QNREG_TYPE_CONST: return "c";
    case QNREG_TYPE_SAMPLER: return "smp";
    case QNREG_TYPE_LABEL: return "L";
    case QNREG_TYPE_ID: return "id";
    case QNREG_TYPE_INDEXED: return sReg.uRangeTag == 1 ? "vx" : "px";
    case QNREG_TYPE_IMAGE: return "img";
    case QNREG_TYPE_COEFFICIENT: return "k";
    default: return nullptr;
    }
}

const char *FormatName(uint32_t eFormat) {
    switch (eFormat) {
    case QN_REGFORMAT_F32: return "f32";
    case QN_REGFORMAT_F16: return "f16";
    case QN_REGFORMAT_S32: return "s32";
    case QN_REGFORMAT_U32: return "u32";
    case QN_REGFORMAT_S16: return "s16";
    case QN_REGFORMAT_U16: return "u16";
    case QN_REGFORMAT_S8: return "s8";
    case QN_REGFORMAT_U8: return "u8";
    default: return "f?";
    }
}

void PrintOperand(raw_ostream &sOS, const QN_REGISTER &sReg, bool bDest, bool bFormat) {
    // A source selector has three bits, so the table needs eight entries: 4 to 7 print as "?"
    // instead of reading past the end.
    static const char acChannel[] = "xyzw????";
    if (!bDest && (sReg.u8Modifiers & QN_MOD_NEGATE))
        sOS << "-";
    if (sReg.eType == QNREG_TYPE_IMMEDIATE) {
        // The width of 10 counts the "0x", which leaves eight digits: the bits of 1.0f print as
        // #0x3f800000.
        sOS << "#" << format_hex(sReg.uNum, 10);
    } else if (sReg.eType == QNREG_TYPE_LABEL) {
        if (sReg.uNum == 0xFFFFFFFFu)
            sOS << "L<kernel>";
        else
            sOS << "L" << sReg.uNum;
        // A label ends here, without swizzle, format or modifiers.
        return;
    } else {
        const char *pszFile = FileName(sReg);
        if (pszFile)
            sOS << pszFile << sReg.uNum;
        else
            sOS << "t" << sReg.eType << ":" << sReg.uNum;
        if (sReg.eIndexType)
            sOS << "[r" << sReg.uIndexNum << ".x*" << sReg.uStride << "]";
        sOS << ".";
        // The same field is read in two ways. For a destination it is a mask with one bit per
        // channel, so 0x5 prints "xz".
        if (bDest) {
            for (unsigned c = 0; c < 4; ++c)
                if ((sReg.u16Swizzle >> c) & 1)
                    sOS << acChannel[c];
        } else {
            // For a source it holds four selectors of three bits, the first in the lowest bits:
            // 0x688 prints "xyzw", 0 prints "xxxx".
            for (unsigned c = 0; c < 4; ++c)
                sOS << acChannel[(sReg.u16Swizzle >> (3 * c)) & 7];
        }
    }
    if (bFormat)
        sOS << ":" << FormatName(sReg.eFormat);
    if (bDest && (sReg.u8Modifiers & QN_MOD_SATURATE))
        sOS << " sat";
    if (sReg.eType == QNREG_TYPE_CONST && sReg.uRangeTag && sReg.uRangeTag != 18)
        sOS << " range" << sReg.uRangeTag;
}

} // namespace

void printInstructionListing(raw_ostream &sOS, const QUARNEX_INST *psFirst) {
    unsigned uIndex = 0;
    // Bounded, so that a broken link cannot loop forever.
    for (const QUARNEX_INST *ps = psFirst; ps && uIndex < 1000000; ps = ps->psILink, ++uIndex) {
        sOS << "    " << format("%4u", uIndex) << "  ";
        const char *pszName = OpcodeName(ps->eOpCode);
        // Both checks come before the descriptor lookup below, so an unknown number costs one line
        // of the listing and the walk goes on.
        if (!pszName || !ZskIsKnownOpcode(ps->eOpCode)) {
            sOS << "op" << ps->eOpCode << "\n";
            continue;
        }
        const QuarnexInputInstDesc *psDesc =
            VLRQuarnexGetInputInstDesc(static_cast<tagQN_OPCODE>(ps->eOpCode));
        const bool bFormat = psDesc->bCarriesFormat != 0;
        sOS << pszName;
        if (psDesc->uNumDests > 0) {
            sOS << " ";
            PrintOperand(sOS, ps->sDest, true, bFormat);
        }
        if (psDesc->uNumDests > 1) {
            sOS << ", ";
            PrintOperand(sOS, ps->sDest2, true, bFormat);
        }
        // The arrow stands before the first source when there is a destination to its left;
        // otherwise a space parts it from the name.
        for (unsigned s = 0; s < psDesc->uNumSrcArgs; ++s) {
            sOS << (s == 0 ? (psDesc->uNumDests ? " <- " : " ") : ", ");
            PrintOperand(sOS, ps->asSrc[s], false, bFormat);
        }
        sOS << "\n";
    }
}
