// The descriptor table and parameter-block filling of the shader compiler
// stand-in. Every opcode row comes from Opcodes.def; nothing restates a number.
#include "zsk/Quarnex.h"
#include "zsk/ZskTesting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by opcode number, with one row for each entry of the list. The constructor zeroes both
// arrays before the macro fills in the listed numbers, so gaps in the numbering stay unknown.
struct DescTable {
    QuarnexInputInstDesc asDesc[QNOP_MAXIMUM];
    // A separate flag is needed because an opcode without operands has zero counts too, just like
    // an empty row.
    bool abKnown[QNOP_MAXIMUM];
    DescTable() : asDesc(), abKnown() {
#define QN_OPCODE(num, name, dests, srcs, fmt)                                 \
    asDesc[num] = QuarnexInputInstDesc{dests, srcs, fmt, #name};               \
    abKnown[num] = true;
#include "zsk/Opcodes.def"
    }
};

// Built on the first call, so code that runs during static initialisation can use it as well.
const DescTable &Table() {
    static const DescTable sTable;
    return sTable;
}

ZskCallCounts gsCounts;

// Word i receives the base plus i. Only whole words are written, and memcpy lets the block have
// any alignment.
void FillPattern(uint8_t *pui8Block, size_t uBytes, uint32_t uBase) {
    for (size_t i = 0; i < uBytes / 4; i++) {
        uint32_t uWord = uBase + static_cast<uint32_t>(i);
        std::memcpy(pui8Block + i * 4, &uWord, 4);
    }
}

} // namespace

extern "C" const QuarnexInputInstDesc *VLRQuarnexGetInputInstDesc(tagQN_OPCODE eOpcode) {
    gsCounts.uDescQueries++;
    unsigned uOp = static_cast<unsigned>(eOpcode);
    // The range test must come first, since the flag array has no element beyond the maximum.
    if (uOp >= QNOP_MAXIMUM || !Table().abKnown[uOp]) {
        std::fprintf(stderr, "VLRQuarnexGetInputInstDesc: unknown opcode %u\n", uOp);
        std::abort();
    }
    // The table is static, so the pointer stays valid and the caller must not free it.
    return &Table().asDesc[uOp];
}

extern "C" void VLRQuarnexInitImageParameters(uint8_t *pui8Block) {
    gsCounts.uImageInits++;
    if (!pui8Block) {
        std::fprintf(stderr, "VLRQuarnexInitImageParameters: null block\n");
        std::abort();
    }
    FillPattern(pui8Block, QN_IMAGE_PARAMS_SIZE, ZSK_IMAGE_PATTERN);
}

extern "C" void VLRQuarnexInitSamplerParameters(uint8_t *pui8Block) {
    gsCounts.uSamplerInits++;
    if (!pui8Block) {
        std::fprintf(stderr, "VLRQuarnexInitSamplerParameters: null block\n");
        std::abort();
    }
    FillPattern(pui8Block, QN_SAMPLER_PARAMS_SIZE, ZSK_SAMPLER_PATTERN);
}

extern "C" ZskCallCounts ZskGetCallCounts(void) { return gsCounts; }

extern "C" void ZskResetCallCounts(void) { gsCounts = ZskCallCounts(); }

// Neither counts as a query nor aborts, so a caller can probe any number before asking for a
// descriptor.
extern "C" int ZskIsKnownOpcode(uint32_t eOpcode) {
    return eOpcode < QNOP_MAXIMUM && Table().abKnown[eOpcode];
}
