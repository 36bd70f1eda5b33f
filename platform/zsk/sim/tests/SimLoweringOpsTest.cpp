// The simulator rules the arithmetic, conversion and memory lowering relies
// on: rounding of integer-to-float moves, bit-exact float moves, the flushed
// reciprocal, absolute values, signed address indices and narrow stores.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

#include "gtest/gtest.h"

#include <cstring>
#include <vector>

using namespace zsksim;

namespace {

// Zeroing the record first leaves the fields not set here, such as the index type and stride, at
// zero, so an operand from this helper starts without indexing. The last argument serves two
// roles: a write mask for a destination, a swizzle for a source.
QN_REGISTER Reg(uint32_t eType, uint32_t uNum, uint32_t eFormat, uint16_t uSwizzle) {
    QN_REGISTER s;
    std::memset(&s, 0, sizeof(s));
    s.eType = eType;
    s.uNum = uNum;
    s.eFormat = eFormat;
    s.u16Swizzle = uSwizzle;
    return s;
}
// The value travels in the register number field as raw bits, so a float has to go through Bits
// first.
QN_REGISTER Imm(uint32_t uValue, uint32_t eFormat) { return Reg(QNREG_TYPE_IMMEDIATE, uValue, eFormat, 0); }

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Runs LABEL, the records and RETURN for one instance; returns temp words 0-7.
std::vector<uint32_t> RunBody(std::vector<QUARNEX_INST> asBody, Simulator &sSim) {
    // Two extra records make room for the opening LABEL and the closing RETURN; the body lands at
    // positions 1 to n.
    std::vector<QUARNEX_INST> asRec(asBody.size() + 2);
    std::memset(asRec.data(), 0, asRec.size() * sizeof(QUARNEX_INST));
    asRec[0].eOpCode = QNOP_LABEL;
    asRec[0].asSrc[0] = Reg(QNREG_TYPE_LABEL, 0xFFFFFFFF, 0, 0);
    for (size_t i = 0; i < asBody.size(); ++i)
        asRec[i + 1] = asBody[i];
    asRec.back().eOpCode = QNOP_RETURN;
    // Linking waits until the vector has its final size, because the links point into its storage.
    // The last record keeps a null link from the memset, which ends the list.
    for (size_t i = 0; i + 1 < asRec.size(); ++i)
        asRec[i].psILink = &asRec[i + 1];
    Program sProgram(asRec.data());
    WorkGroup sGroup;
    sGroup.asInstances.resize(1);
    sSim.RunGroup(sProgram, sGroup);
    std::vector<uint32_t> au;
    // A temporary takes four words, so these eight words are temporaries 0 and 1.
    for (uint32_t w = 0; w < 8; ++w)
        au.push_back(sGroup.asInstances[0].sTemp.Read(w));
    return au;
}

// Sources are copied in order and unused slots stay zero. The second destination matters to
// opcodes that write two results, such as MAD64.
QUARNEX_INST Inst(uint32_t eOp, std::vector<QN_REGISTER> asSrc, QN_REGISTER sDest,
                  QN_REGISTER sDest2 = QN_REGISTER()) {
    QUARNEX_INST s;
    std::memset(&s, 0, sizeof(s));
    s.eOpCode = eOp;
    for (size_t i = 0; i < asSrc.size(); ++i)
        s.asSrc[i] = asSrc[i];
    s.sDest = sDest;
    s.sDest2 = sDest2;
    return s;
}

TEST(ZskSimLowering, OneSourceOperations) {
    // Above 2^24 neighbouring floats are 2 apart, so 16777219 lies halfway between 16777218 and
    // 16777220: truncation gives the lower, ties-to-even the upper. Just below 2^32 the step is
    // 256, which is why 0xFFFFFFFF becomes 4294967040 or 4294967296. For the reciprocal, 1/2^127
    // is below the smallest normal float 2^-126 and turns into a zero that keeps its sign, while
    // 2^-125 survives.
    const struct {
        // Source and expected value are both bit patterns, so the comparison is between integers.
        // A float comparison would take -0.0 for 0.0 and could never match a NaN.
        uint32_t uOp, uSrc, eSrcFmt, eDstFmt, uExpected;
    } asRows[] = {
        // Integer to float: a plain move truncates, MOV_RNE rounds to even.
        {QNOP_MOV, 16777219, QN_REGFORMAT_S32, QN_REGFORMAT_F32, Bits(16777218.0f)},
        {QNOP_MOV_RNE, 16777219, QN_REGFORMAT_S32, QN_REGFORMAT_F32, Bits(16777220.0f)},
        {QNOP_MOV, uint32_t(-16777219), QN_REGFORMAT_S32, QN_REGFORMAT_F32, Bits(-16777218.0f)},
        {QNOP_MOV_RNE, 16777217, QN_REGFORMAT_S32, QN_REGFORMAT_F32, Bits(16777216.0f)},
        {QNOP_MOV, 0xFFFFFFFF, QN_REGFORMAT_U32, QN_REGFORMAT_F32, Bits(4294967040.0f)},
        {QNOP_MOV_RNE, 0xFFFFFFFF, QN_REGFORMAT_U32, QN_REGFORMAT_F32, Bits(4294967296.0f)},
        {QNOP_MOV, 7, QN_REGFORMAT_U32, QN_REGFORMAT_F32, Bits(7.0f)},
        // Float to float moves the bits, a signalling NaN too.
        {QNOP_MOV, 0x7F800001, QN_REGFORMAT_F32, QN_REGFORMAT_F32, 0x7F800001},
        // The reciprocal flushes what would be a denormal.
        {QNOP_RECIP, Bits(0x1p127f), QN_REGFORMAT_F32, QN_REGFORMAT_F32, 0},
        {QNOP_RECIP, Bits(-0x1p127f), QN_REGFORMAT_F32, QN_REGFORMAT_F32, 0x80000000},
        {QNOP_RECIP, Bits(0x1p125f), QN_REGFORMAT_F32, QN_REGFORMAT_F32, Bits(0x1p-125f)},
        {QNOP_ABS, Bits(-2.5f), QN_REGFORMAT_F32, QN_REGFORMAT_F32, Bits(2.5f)},
        {QNOP_ABS, Bits(-0.0f), QN_REGFORMAT_F32, QN_REGFORMAT_F32, 0},
        {QNOP_ABS, uint32_t(-7), QN_REGFORMAT_S32, QN_REGFORMAT_S32, 7},
    };
    for (const auto &sRow : asRows) {
        // A new simulator for each row keeps state from one operation out of the next.
        Simulator sSim;
        std::vector<uint32_t> au =
            RunBody({Inst(sRow.uOp, {Imm(sRow.uSrc, sRow.eSrcFmt)}, Reg(QNREG_TYPE_TEMP, 0, sRow.eDstFmt, 1))}, sSim);
        EXPECT_EQ(au[0], sRow.uExpected) << "opcode " << sRow.uOp << " of " << sRow.uSrc;
    }
}

// The first and last rows have the same index bits and the same low word, so only the high word
// shows how the index was widened. Signed, it is -1 and the address drops by 4 to 0x1:0x0000000C;
// unsigned, it adds 0x3:0xFFFFFFFC and gives 0x5:0x0000000C. The row with -5 subtracts 20 and
// borrows from the high word.
TEST(ZskSimLowering, AddressIndexIsReadInItsFormat) {
    // (hi:lo) = 0x1:0x00000010 plus index times 4.
    const struct {
        uint32_t uIndex, eFormat, uLo, uHi;
    } asRows[] = {
        {uint32_t(-1), QN_REGFORMAT_S32, 0x0C, 1},
        {uint32_t(-5), QN_REGFORMAT_S32, 0xFFFFFFFC, 0},
        {3, QN_REGFORMAT_S32, 0x1C, 1},
        {0xFFFFFFFF, QN_REGFORMAT_U32, 0x0C, 5},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        // MAD64 takes index, factor, low half and high half. The low result goes to y (mask 2) and
        // the high result to x (mask 1), so word 1 is the low half and word 0 the high half.
        std::vector<uint32_t> au = RunBody({Inst(QNOP_MAD64,
                                             {Imm(sRow.uIndex, sRow.eFormat), Imm(4, QN_REGFORMAT_U32),
                                              Imm(0x10, QN_REGFORMAT_U32), Imm(1, QN_REGFORMAT_U32)},
                                             Reg(QNREG_TYPE_TEMP, 0, QN_REGFORMAT_S32, 2),
                                             Reg(QNREG_TYPE_TEMP, 0, QN_REGFORMAT_S32, 1))},
                                       sSim);
        EXPECT_EQ(au[1], sRow.uLo) << sRow.uIndex;
        EXPECT_EQ(au[0], sRow.uHi) << sRow.uIndex;
    }
}

// The stored value is 0x11223344, whose bytes lie in memory as 44 33 22 11. The format picks how
// many of the low bytes make one element, and the length repeats that element: U16 with length 3
// writes 44 33 three times. F16 stores the low half as it is, without a conversion.
TEST(ZskSimLowering, StoreWritesTheValueFormatsWidth) {
    const struct {
        uint32_t eFormat, uLength;
        std::vector<uint8_t> acExpected;
    } asRows[] = {
        {QN_REGFORMAT_U8, 1, {0x44, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
        {QN_REGFORMAT_S8, 2, {0x44, 0x44, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
        {QN_REGFORMAT_S16, 1, {0x44, 0x33, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
        {QN_REGFORMAT_F16, 1, {0x44, 0x33, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
        {QN_REGFORMAT_U32, 1, {0x44, 0x33, 0x22, 0x11, 0xA5, 0xA5, 0xA5, 0xA5}},
        {QN_REGFORMAT_U16, 3, {0x44, 0x33, 0x44, 0x33, 0x44, 0x33, 0xA5, 0xA5}},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        // The fill byte differs from all four bytes of the value, so an untouched byte can be told
        // from a written one.
        std::vector<uint8_t> acInit(12, 0xA5);
        const uint64_t uAddr = sSim.sMemory.AddBuffer(acInit.data(), acInit.size());
        // Starting two bytes into the buffer exposes a store that rounds its address down to a
        // word. The 2 is added to the low half alone, so that sum must not carry into the high
        // half.
        RunBody({Inst(QNOP_STORE,
                  {Imm(uint32_t(uAddr >> 32), QN_REGFORMAT_U32), Imm(uint32_t(uAddr) + 2, QN_REGFORMAT_U32),
                   Imm(sRow.uLength, QN_REGFORMAT_U32), Imm(3, QN_REGFORMAT_U32),
                   Imm(0x11223344, sRow.eFormat)},
                  QN_REGISTER())},
            sSim);
        std::vector<uint8_t> acBytes = sSim.sMemory.Buffer(uAddr);
        // These two bytes lie in front of the store and must keep the fill; the eight after them
        // are compared with the row.
        EXPECT_EQ(acBytes[0], 0xA5);
        EXPECT_EQ(acBytes[1], 0xA5);
        EXPECT_EQ(std::vector<uint8_t>(acBytes.begin() + 2, acBytes.begin() + 10), sRow.acExpected)
            << "format " << sRow.eFormat;
    }
}

} // namespace
