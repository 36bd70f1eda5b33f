/*
 * Checks the opcode descriptors and the parameter-block fillers against expectations written out
 * by hand. Operand counts and format flags are compared with fixed lists, so a changed row in the
 * opcode table shows up here as a mismatch. Unknown numbers have to end the process, which is why
 * the scan over the opcode range asks ZskIsKnownOpcode before it requests a descriptor. The filler
 * test resets the shared call counters first and reads them at the end.
 */
#include "zsk/Quarnex.h"
#include "zsk/ZskTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

struct Counts {
    unsigned uOp, uDests, uSrcs;
};

// Counts as the emitters and lowerings write them.
const Counts kWritten[] = {
    {0, 1, 2},   {1, 2, 3},   {5, 1, 3},   {6, 2, 4},   {7, 1, 3},
    {8, 1, 2},   {30, 2, 1},  {54, 1, 3},  {75, 1, 4},  {78, 1, 3},
    {83, 1, 6},  {86, 1, 7},  {110, 0, 5}, {117, 0, 0}, {119, 0, 1},
    {130, 0, 1}, {150, 0, 1}, {151, 0, 0}, {152, 1, 1}, {153, 1, 1},
    {162, 1, 4}, {167, 1, 4}, {170, 2, 2}, {171, 2, 2}, {180, 1, 5},
    {181, 0, 5}, {184, 2, 2}, {185, 2, 3}, {186, 0, 1}, {188, 0, 2},
    {189, 0, 0}, {191, 0, 0}, {195, 1, 3}, {201, 1, 4}, {202, 1, 2},
    {210, 0, 2}, {212, 0, 2}, {213, 1, 3}, {222, 1, 3}, {223, 0, 4},
};

TEST(QuarnexDescriptor, CountsMatchTheWriters) {
    for (const Counts &c : kWritten) {
        const QuarnexInputInstDesc *d = VLRQuarnexGetInputInstDesc(static_cast<tagQN_OPCODE>(c.uOp));
        // Stops the test here, as the lines below dereference the pointer.
        ASSERT_NE(d, nullptr) << c.uOp;
        EXPECT_EQ(d->uNumDests, c.uDests) << "opcode " << c.uOp;
        EXPECT_EQ(d->uNumSrcArgs, c.uSrcs) << "opcode " << c.uOp;
        // Strictly less, so even the longest source list leaves one slot of the maximum free.
        EXPECT_LT(d->uNumSrcArgs, QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT);
    }
}

TEST(QuarnexDescriptor, FormatOpcodesAreTheWrittenOnesOfTheFormatList) {
    // 46 format-carrying opcodes; 2, 81 and 179 are never written.
    std::set<unsigned> expected = {0, 1, 3, 4, 5, 6, 24, 25, 28, 50, 51, 52, 53, 54, 56,
                                   67, 83, 110, 152, 153, 160, 162, 167, 170, 171, 180,
                                   181, 184, 185, 192, 193, 195, 196, 197, 201, 202, 203,
                                   204, 205, 206, 213, 222, 223};
    std::set<unsigned> got;
    for (unsigned op = 0; op < QNOP_MAXIMUM; op++)
        if (ZskIsKnownOpcode(op) && VLRQuarnexGetInputInstDesc(static_cast<tagQN_OPCODE>(op))->bCarriesFormat)
            got.insert(op);
    // Comparing whole sets catches a missing flag as well as an extra one.
    EXPECT_EQ(got, expected);
}

TEST(QuarnexDescriptorDeathTest, UnknownOpcodeIsFatal) {
    // The first three are gaps inside the numbering; the other two lie above 223, the highest
    // number in the lists here.
    for (unsigned op : {2u, 81u, 179u, 224u, 0xFFFFFFFFu})
        EXPECT_DEATH(VLRQuarnexGetInputInstDesc(static_cast<tagQN_OPCODE>(op)), "unknown opcode")
            << op;
}

TEST(QuarnexParams, BlocksGetARecognisablePatternAndNothingBeyond) {
    // The four extra bytes behind each block are guards: they hold 0xEE, and a filler that runs
    // one word too far would overwrite them.
    uint8_t image[QN_IMAGE_PARAMS_SIZE + 4];
    uint8_t sampler[QN_SAMPLER_PARAMS_SIZE + 4];
    std::memset(image, 0xEE, sizeof(image));
    std::memset(sampler, 0xEE, sizeof(sampler));
    // The counters are shared by the whole process, so calls made by earlier tests would otherwise
    // spoil the exact counts below.
    ZskResetCallCounts();
    VLRQuarnexInitImageParameters(image);
    VLRQuarnexInitSamplerParameters(sampler);
    uint32_t w;
    for (unsigned i = 0; i < QN_IMAGE_PARAMS_SIZE / 4; i++) {
        std::memcpy(&w, image + 4 * i, 4);
        EXPECT_EQ(w, ZSK_IMAGE_PATTERN + i);
    }
    for (unsigned i = 0; i < QN_SAMPLER_PARAMS_SIZE / 4; i++) {
        std::memcpy(&w, sampler + 4 * i, 4);
        EXPECT_EQ(w, ZSK_SAMPLER_PATTERN + i);
    }
    EXPECT_EQ(image[QN_IMAGE_PARAMS_SIZE], 0xEE);
    EXPECT_EQ(sampler[QN_SAMPLER_PARAMS_SIZE], 0xEE);
    ZskCallCounts c = ZskGetCallCounts();
    EXPECT_EQ(c.uImageInits, 1u);
    EXPECT_EQ(c.uSamplerInits, 1u);
}

} // namespace
