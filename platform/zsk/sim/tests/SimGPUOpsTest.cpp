// The simulator rules of the hardware operations that the intrinsic,
// built-in, atomic and copy lowering write: float functions, minimum and
// maximum, products, bit counts and fields, double-width arithmetic, pack
// and unpack, locks, atomics and block copies.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

#include "gtest/gtest.h"

#include <functional>

#include <cmath>
#include <cstring>
#include <vector>

using namespace zsksim;

namespace {

// Value a register file word still holds when nothing has written it. Tests compare against it to
// show that an operation left a channel or a neighbouring word alone.
const uint32_t kUnwritten = RegisterFile::kPoison;

// Zeroes the whole operand first because the simulator stops on non-zero reserved fields. The
// swizzle field has two encodings: a destination holds a write mask with one bit per channel, a
// source holds four 3-bit channel selectors.
QN_REGISTER Reg(uint32_t eType, uint32_t uNum, uint32_t eFormat, uint16_t uSwizzle) {
    QN_REGISTER s;
    std::memset(&s, 0, sizeof(s));
    s.eType = eType;
    s.uNum = uNum;
    s.eFormat = eFormat;
    s.u16Swizzle = uSwizzle;
    return s;
}
// An immediate carries its value in the register number field. Floats therefore go in as bit
// patterns, with the F32 format telling the opcode how to read them.
QN_REGISTER Imm(uint32_t uValue, uint32_t eFormat = QN_REGFORMAT_U32) {
    return Reg(QNREG_TYPE_IMMEDIATE, uValue, eFormat, 0);
}
// Temporary n, all four channels, as a destination and as a source.
QN_REGISTER Dst(uint32_t n, uint32_t eFormat, uint16_t uMask = 0xF) {
    // Mask bits 1, 2, 4 and 8 stand for x, y, z and w, so the default 0xF writes all four
    // channels.
    return Reg(QNREG_TYPE_TEMP, n, eFormat, uMask);
}
// 0x688 is 011 010 001 000 in binary, which selects channels 3, 2, 1, 0 from the top down and so
// reads each channel in its own place. A swizzle of 0 reads x in all four channels.
QN_REGISTER Src(uint32_t n, uint32_t eFormat, uint16_t uSwizzle = 0x688) {
    return Reg(QNREG_TYPE_TEMP, n, eFormat, uSwizzle);
}

// Copies the bytes instead of casting the pointer, which keeps the reinterpretation within the
// aliasing rules. Flt is the inverse.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float Flt(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Builds one record from an all-zero start, so operands the caller leaves out stay zero. The
// simulator needs this: it stops when an operand the opcode does not use is non-zero. The caller
// must pass no more sources than the record's source array holds, as the copy loop does not check.
QUARNEX_INST Inst(uint32_t eOp, std::vector<QN_REGISTER> asSrc, QN_REGISTER sDest = QN_REGISTER(),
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

// Temporary 0 holds the four words given (as U32 moves); then the body.
std::vector<QUARNEX_INST> WithInput(const std::vector<uint32_t> &au, std::vector<QUARNEX_INST> asBody) {
    std::vector<QUARNEX_INST> as;
    // An immediate is one value, so each channel needs its own move with a single mask bit. At
    // most four words fit, one per channel of temporary 0.
    for (unsigned c = 0; c < au.size(); ++c)
        as.push_back(Inst(QNOP_MOV, {Imm(au[c])}, Dst(0, QN_REGFORMAT_U32, uint16_t(1u << c))));
    // With four input words the body starts at record 5, after the LABEL at 0 and the moves at 1
    // to 4. The death tests rely on this when they expect "record 5" in the message.
    as.insert(as.end(), asBody.begin(), asBody.end());
    return as;
}

// Runs LABEL, the records and RETURN for uInstances instances of one group.
WorkGroup RunRecords(std::vector<QUARNEX_INST> asBody, Simulator &sSim, unsigned uInstances = 1,
                     std::function<void(WorkGroup &)> pfnSetUp = nullptr) {
    // Two extra records make room for the LABEL in front and the RETURN at the end. The vector
    // gets its final size here because the links set below point into it and would dangle if it
    // grew.
    std::vector<QUARNEX_INST> asRec(asBody.size() + 2);
    std::memset(asRec.data(), 0, asRec.size() * sizeof(QUARNEX_INST));
    asRec[0].eOpCode = QNOP_LABEL;
    asRec[0].asSrc[0] = Reg(QNREG_TYPE_LABEL, 0xFFFFFFFF, 0, 0);
    for (size_t i = 0; i < asBody.size(); ++i)
        asRec[i + 1] = asBody[i];
    asRec.back().eOpCode = QNOP_RETURN;
    // Chains each record to its successor. The last one, RETURN, keeps the null link it got from
    // the zero fill.
    for (size_t i = 0; i + 1 < asRec.size(); ++i)
        asRec[i].psILink = &asRec[i + 1];
    Program sProgram(asRec.data());
    WorkGroup sGroup;
    sGroup.asInstances.resize(uInstances);
    for (unsigned i = 0; i < uInstances; ++i) {
        // Numbers must be distinct and match the position: the race detector uses uNumber to index
        // the vector clocks and to tell one instance's accesses from another's.
        sGroup.asInstances[i].uNumber = i;
        // Puts the instance number into word 0 of its ID registers, where operands of type
        // QNREG_TYPE_ID with number 0 and swizzle 0 read it.
        sGroup.asInstances[i].sID.Write(0, i);
    }
    // Runs once the instances exist but before the first record, so a test can seed local words
    // that would otherwise still be unwritten.
    if (pfnSetUp)
        pfnSetUp(sGroup);
    sSim.RunGroup(sProgram, sGroup);
    // The group goes back to the caller for checks on registers, local words and locks. Global
    // memory and the recorded races stay in the simulator the caller passed in.
    return sGroup;
}

// Reads a temporary of instance 0, whatever the size of the group. Registers lie four words apart
// in the flat file, so temporary 2 starts at word 8.
std::vector<uint32_t> Words(const WorkGroup &s, uint32_t uReg, unsigned n = 4) {
    std::vector<uint32_t> au;
    for (unsigned c = 0; c < n; ++c)
        au.push_back(s.asInstances[0].sTemp.Read(uReg * 4 + c));
    return au;
}

// Results are compared exactly. Most inputs have results that a float holds exactly, and the sine,
// cosine and arctangent rows expect the same float as the standard library. FRAC subtracts the
// floor, so -1.25 gives -1.25 + 2 = 0.75. LOG of 0.25 is -2, which makes it base 2 like LOG2.
TEST(ZskSimGPU, FloatFunctions) {
    const struct {
        uint32_t uOp;
        float fIn, fOut;
    } asRows[] = {
        {QNOP_RSQRT, 4.0f, 0.5f},       {QNOP_EXP2, 3.0f, 8.0f},
        {QNOP_LOG, 0.25f, -2.0f},       {QNOP_LOG2, 1024.0f, 10.0f},
        {QNOP_FRAC, -1.25f, 0.75f},     {QNOP_CEIL, -1.5f, -1.0f},
        {QNOP_CEIL, 1.25f, 2.0f},       {QNOP_SQRT, 2.25f, 1.5f},
        {QNOP_SIN, 0.5f, std::sin(0.5f)}, {QNOP_COS, 0.5f, std::cos(0.5f)},
        {QNOP_ATAN, 1.0f, std::atan(1.0f)},
    };
    for (const auto &sRow : asRows) {
        // A new simulator for each row keeps memory and recorded races from carrying over to the
        // next.
        Simulator sSim;
        WorkGroup s = RunRecords({Inst(sRow.uOp, {Imm(Bits(sRow.fIn), QN_REGFORMAT_F32)}, Dst(1, QN_REGFORMAT_F32, 1))},
                          sSim);
        EXPECT_EQ(Flt(Words(s, 1)[0]), sRow.fOut) << "opcode " << sRow.uOp;
    }
    // Sine into the first destination, cosine into the second.
    Simulator sSim;
    WorkGroup s = RunRecords({Inst(QNOP_SINCOS, {Imm(Bits(1.0f), QN_REGFORMAT_F32)}, Dst(1, QN_REGFORMAT_F32, 1),
                            Dst(2, QN_REGFORMAT_F32, 1))},
                      sSim);
    EXPECT_EQ(Flt(Words(s, 1)[0]), std::sin(1.0f));
    EXPECT_EQ(Flt(Words(s, 2)[0]), std::cos(1.0f));
}

// The same bits order differently by format: 0xFFFFFFFF is -1 as S32 and loses to 1 in MAX, but is
// the largest U32 and wins. In the S8 row 0xFF is read as -1 and written back sign-extended to the
// full word. In the last row one operand is a NaN, and MIN returns the other one.
TEST(ZskSimGPU, MinimumAndMaximumFollowTheFormats) {
    const struct {
        uint32_t uOp, a, b, eFormat, uExpected;
    } asRows[] = {
        {QNOP_MAX, uint32_t(-1), 1, QN_REGFORMAT_S32, 1},
        {QNOP_MAX, uint32_t(-1), 1, QN_REGFORMAT_U32, 0xFFFFFFFF},
        {QNOP_MIN, uint32_t(-1), 1, QN_REGFORMAT_S32, 0xFFFFFFFF},
        {QNOP_MIN, uint32_t(-1), 1, QN_REGFORMAT_U32, 1},
        {QNOP_MIN, 0xFF, 1, QN_REGFORMAT_S8, 0xFFFFFFFF},
        {QNOP_MAX, Bits(-2.0f), Bits(1.5f), QN_REGFORMAT_F32, Bits(1.5f)},
        {QNOP_MIN, 0x7FC00000, Bits(1.5f), QN_REGFORMAT_F32, Bits(1.5f)},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        WorkGroup s = RunRecords(
            {Inst(sRow.uOp, {Imm(sRow.a, sRow.eFormat), Imm(sRow.b, sRow.eFormat)}, Dst(1, sRow.eFormat, 1))},
            sSim);
        EXPECT_EQ(Words(s, 1)[0], sRow.uExpected) << sRow.uOp << " " << sRow.a << " " << sRow.b;
    }
}

// With a = (1, 2, 3, 4) and b = (5, -6, 7, 8) the expected results are -6.5 for DOT2ADD, 14 for
// DOT3, 46 for DOT4 and (32, 8, -16) for CROSS. All are exact in a float, so equality is a fair
// check.
TEST(ZskSimGPU, DotAndCrossProducts) {
    Simulator sSim;
    const std::vector<uint32_t> a = {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f)};
    const std::vector<uint32_t> b = {Bits(5.0f), Bits(-6.0f), Bits(7.0f), Bits(8.0f)};
    std::vector<QUARNEX_INST> as;
    for (unsigned c = 0; c < 4; ++c) {
        // Moving the float patterns as U32 passes the bits through unchanged. The products below
        // then read them as floats through operands with format 0.
        as.push_back(Inst(QNOP_MOV, {Imm(a[c])}, Dst(0, QN_REGFORMAT_U32, uint16_t(1u << c))));
        as.push_back(Inst(QNOP_MOV, {Imm(b[c])}, Dst(1, QN_REGFORMAT_U32, uint16_t(1u << c))));
    }
    // The three dot products write x, y and z of temporary 2 through masks 1, 2 and 4, so one run
    // checks them all and also shows that each respects its mask.
    as.push_back(Inst(QNOP_DOT2ADD, {Src(0, 0), Src(1, 0), Imm(Bits(0.5f), QN_REGFORMAT_F32)}, Dst(2, 0, 1)));
    as.push_back(Inst(QNOP_DOT3, {Src(0, 0), Src(1, 0)}, Dst(2, 0, 2)));
    as.push_back(Inst(QNOP_DOT4, {Src(0, 0), Src(1, 0)}, Dst(2, 0, 4)));
    as.push_back(Inst(QNOP_CROSS, {Src(0, 0), Src(1, 0)}, Dst(3, 0, 7)));
    WorkGroup s = RunRecords(as, sSim);
    std::vector<uint32_t> au = Words(s, 2);
    EXPECT_EQ(Flt(au[0]), 1 * 5 - 2 * 6 + 0.5f);
    EXPECT_EQ(Flt(au[1]), 1 * 5 - 2 * 6 + 3 * 7);
    EXPECT_EQ(Flt(au[2]), 1 * 5 - 2 * 6 + 3 * 7 + 4 * 8);
    au = Words(s, 3);
    EXPECT_EQ(Flt(au[0]), 2 * 7 - 3 * -6);
    EXPECT_EQ(Flt(au[1]), 3 * 5 - 1 * 7);
    EXPECT_EQ(Flt(au[2]), 1 * -6 - 2 * 5);
    // The mask 7 on CROSS leaves w out, so that word must still be unwritten.
    EXPECT_EQ(au[3], kUnwritten);
}

// Covers the inputs with no set bit as well as ordinary ones. FLBS of 0 gives all ones, while CTLZ
// and CTTZ of 0 give the full 32. CTLZ_S inverts negative values first: 0xFFFF0000 becomes
// 0x0000FFFF with 16 leading zeros, and one is taken off for the sign bit itself, which leaves 15.
TEST(ZskSimGPU, BitOperations) {
    const struct {
        uint32_t uOp, uIn, uOut;
    } asRows[] = {
        {QNOP_FLBS, 1, 0},           {QNOP_FLBS, 0x80000000, 31}, {QNOP_FLBS, 0, 0xFFFFFFFF},
        {QNOP_CTLZ, 1, 31},          {QNOP_CTLZ, 0, 32},          {QNOP_CTLZ, 0xF000, 16},
        {QNOP_CTTZ, 0x100, 8},       {QNOP_CTTZ, 0, 32},          {QNOP_CBS, 0xF0F0000F, 12},
        {QNOP_CTLZ_S, 0, 31},        {QNOP_CTLZ_S, 0xFFFFFFFF, 31}, {QNOP_CTLZ_S, 1, 30},
        {QNOP_CTLZ_S, 0xFFFF0000, 15}, {QNOP_BITREV, 0x00000001, 0x80000000},
        {QNOP_BITREV, 0x12345678, 0x1E6A2C48},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        WorkGroup s = RunRecords({Inst(sRow.uOp, {Imm(sRow.uIn)}, Dst(1, 0, 1))}, sSim);
        EXPECT_EQ(Words(s, 1)[0], sRow.uOut) << "opcode " << sRow.uOp << " of " << sRow.uIn;
    }
}

// The amount is taken modulo the width, so 36 rotates a 32-bit value by 4 and 9 rotates an 8-bit
// value by 1. For 0x8001 by 4 in 16 bits, the left part is 0x0010 and the wrapped part 0x8001 >>
// 12 = 0x8, together 0x0018. The S8 row turns 0x40 into 0x80, which is stored sign-extended as
// 0xFFFFFF80.
TEST(ZskSimGPU, RotateStaysInTheDestinationWidth) {
    const struct {
        uint32_t uValue, uAmount, eFormat, uOut;
    } asRows[] = {
        {0x80000001, 1, QN_REGFORMAT_U32, 0x00000003},
        {0x12345678, 36, QN_REGFORMAT_S32, 0x23456781},
        {0x81, 1, QN_REGFORMAT_U8, 0x03},
        {0x81, 9, QN_REGFORMAT_U8, 0x03},
        {0x40, 1, QN_REGFORMAT_S8, 0xFFFFFF80},
        {0x8001, 4, QN_REGFORMAT_U16, 0x0018},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        WorkGroup s = RunRecords({Inst(QNOP_ROTATE, {Imm(sRow.uValue, sRow.eFormat), Imm(sRow.uAmount, sRow.eFormat)},
                                Dst(1, sRow.eFormat, 1))},
                          sSim);
        EXPECT_EQ(Words(s, 1)[0], sRow.uOut) << std::hex << sRow.uValue << " by " << sRow.uAmount;
    }
}

// Width 8 at offset 4 of 0x12345F78 gives the field 0xF7; its top bit is set, so IBFE extends it
// to 0xFFFFFFF7. Width 12 at offset 24 runs past bit 31: IBFE then shifts arithmetically and UBFE
// fills with zeros, giving 0xFFFFFF80 and 0x80. BFI with width 0 has an empty mask and returns the
// base.
TEST(ZskSimGPU, BitFields) {
    const struct {
        uint32_t uOp;
        std::vector<uint32_t> auSrc;
        uint32_t uOut;
    } asRows[] = {
        // width, offset, value
        {QNOP_UBFE, {8, 4, 0x12345678}, 0x67},
        {QNOP_IBFE, {8, 4, 0x12345F78}, 0xFFFFFFF7},
        {QNOP_IBFE, {8, 4, 0x12345778}, 0x77},
        {QNOP_UBFE, {0, 4, 0xFFFFFFFF}, 0},
        {QNOP_IBFE, {12, 24, 0x80000000}, 0xFFFFFF80},
        {QNOP_UBFE, {12, 24, 0x80000000}, 0x80},
        // width, offset, insert, base
        {QNOP_BFI, {8, 8, 0xABCD, 0x11111111}, 0x1111CD11},
        {QNOP_BFI, {0, 8, 0xABCD, 0x11111111}, 0x11111111},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        std::vector<QN_REGISTER> asSrc;
        for (uint32_t u : sRow.auSrc)
            asSrc.push_back(Imm(u));
        WorkGroup s = RunRecords({Inst(sRow.uOp, asSrc, Dst(1, 0, 1))}, sSim);
        EXPECT_EQ(Words(s, 1)[0], sRow.uOut) << "opcode " << sRow.uOp << " of " << std::hex << sRow.auSrc.back();
    }
}

// The format decides how the sources widen before the operation, which shows in the high word.
// 0xFFFFFFFF + 1 is 2^32 as U32, so the high word is 1, but -1 + 1 = 0 as S32. The U32 MAD2 row
// takes the largest sources there are: (2^32 - 1)^2 + 2^32 - 1 = 2^64 - 2^32, which still fits in
// the two words.
TEST(ZskSimGPU, DoubleWidthArithmetic) {
    const struct {
        uint32_t uOp, eFormat;
        std::vector<uint32_t> auSrc;
        uint32_t uLo, uHi;
    } asRows[] = {
        {QNOP_ADD2, QN_REGFORMAT_U32, {0xFFFFFFFF, 1}, 0, 1},
        {QNOP_ADD2, QN_REGFORMAT_S32, {0xFFFFFFFF, 1}, 0, 0},
        {QNOP_ADD2, QN_REGFORMAT_S32, {0xFFFFFFFF, 0xFFFFFFFE}, 0xFFFFFFFD, 0xFFFFFFFF},
        {QNOP_MUL2, QN_REGFORMAT_U32, {0xFFFFFFFF, 0xFFFFFFFF}, 1, 0xFFFFFFFE},
        {QNOP_MUL2, QN_REGFORMAT_S32, {0xFFFFFFFF, 0xFFFFFFFF}, 1, 0},
        {QNOP_MUL2, QN_REGFORMAT_S32, {0x80000000, 2}, 0, 0xFFFFFFFF},
        {QNOP_MAD2, QN_REGFORMAT_U32, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0, 0xFFFFFFFF},
        {QNOP_MAD2, QN_REGFORMAT_S32, {0x10000, 0x10000, 0xFFFFFFFF}, 0xFFFFFFFF, 0},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        std::vector<QN_REGISTER> asSrc;
        for (uint32_t u : sRow.auSrc)
            asSrc.push_back(Imm(u, sRow.eFormat));
        WorkGroup s = RunRecords({Inst(sRow.uOp, asSrc, Dst(1, sRow.eFormat, 1), Dst(2, sRow.eFormat, 1))}, sSim);
        EXPECT_EQ(Words(s, 1)[0], sRow.uLo) << "opcode " << sRow.uOp;
        EXPECT_EQ(Words(s, 2)[0], sRow.uHi) << "opcode " << sRow.uOp;
    }
}

TEST(ZskSimGPU, PackAndUnpack) {
    // Pack rounds to nearest even and clamps each channel to the field.
    const struct {
        // Codes 0 and 1 are unsigned and signed 8-bit fields, 3 and 4 the 16-bit pair, 6 and 7 the
        // 32-bit pair. In the first row 1.5 and 2.5 both round to 2, 300 clamps to 255 and -4 to
        // 0, which packs from the low byte up as 0x00FF0202. In the code 3 row 65535.6 rounds to
        // 65536 first and is then clamped to 65535.
        uint32_t uCode;
        std::vector<float> afIn;
        std::vector<uint32_t> auOut;
    } asPacks[] = {
        {0, {1.5f, 2.5f, 300.0f, -4.0f}, {0x00FF0202, 0, 0, 0}},
        {1, {-1.0f, 127.4f, -300.0f, 5.0f}, {0x05807FFF, 0, 0, 0}},
        {3, {1.0f, 65535.6f, 2.0f, -1.0f}, {0xFFFF0001, 0x00000002, 0, 0}},
        {4, {-2.0f, 40000.0f, 0.0f, -40000.0f}, {0x7FFFFFFE, 0x80000000, 0, 0}},
        {7, {-1.0f, 2.0f, 3.0f, 4.0f}, {0xFFFFFFFF, 2, 3, 4}},
    };
    for (const auto &sRow : asPacks) {
        Simulator sSim;
        std::vector<uint32_t> au;
        for (float f : sRow.afIn)
            au.push_back(Bits(f));
        WorkGroup s = RunRecords(WithInput(au, {Inst(QNOP_PACK, {Src(0, 0), Imm(sRow.uCode, 0), Imm(0, 0), Imm(0, 0)},
                                              Dst(1, QN_REGFORMAT_U32))}),
                          sSim);
        // Compares all four channels, so the channels after the packed words must be written as 0
        // and not left unwritten.
        EXPECT_EQ(Words(s, 1), sRow.auOut) << "code " << sRow.uCode;
    }
    // Unpack: channel c takes field c mod (32 / width) of source channel
    // c / (32 / width), as a number of the destination's format.
    const struct {
        // 0x88667700 holds the bytes 00, 77, 66, 88 from the low end. Code 1 reads the last as
        // 0x88 - 0x100 = -0x78, and code 4 reads 0x8866 as 0x8866 - 0x10000 = -0x779A. The words
        // used with the 32-bit codes have zero low bytes or are small, so converting them to float
        // loses nothing.
        uint32_t uCode;
        std::vector<float> afOut;
    } asUnpacks[] = {
        {0, {0x00, 0x77, 0x66, 0x88}},
        {1, {0, 0x77, 0x66, -0x78}},
        {3, {0x7700, 0x8866, 0x1100, 0x3344}},
        {4, {0x7700, -0x779A, 0x1100, 0x3344}},
        {6, {float(0x88667700u), float(0x33441100u), float(0xF0F0F000u), 1}},
        {7, {float(int32_t(0x88667700u)), float(0x33441100), float(int32_t(0xF0F0F000u)), 1}},
    };
    for (const auto &sRow : asUnpacks) {
        Simulator sSim;
        WorkGroup s = RunRecords(WithInput({0x88667700, 0x33441100, 0xF0F0F000, 1},
                                    {Inst(QNOP_UNPACK, {Src(0, QN_REGFORMAT_U32), Imm(sRow.uCode, 0), Imm(0, 0),
                                                        Imm(0, 0)},
                                          Dst(1, QN_REGFORMAT_F32))}),
                          sSim);
        std::vector<uint32_t> au = Words(s, 1);
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(Flt(au[c]), sRow.afOut[c]) << "code " << sRow.uCode << " channel " << c;
    }
}

// The value operand is S32 in each row and just the destination format changes, so it is the
// destination that decides signedness: MIN of 5 and 0xFFFFFFFF stores -1 as S32 but keeps 5 as
// U32.
TEST(ZskSimGPU, GlobalAtomicsReturnTheOldWord) {
    const struct {
        uint32_t uOp, eFormat, uOld, uValue, uNew;
    } asRows[] = {
        {QNOP_GATOM_ADD, QN_REGFORMAT_S32, 5, 7, 12},
        {QNOP_GATOM_SUB, QN_REGFORMAT_S32, 5, 7, uint32_t(-2)},
        {QNOP_GATOM_XCHG, QN_REGFORMAT_F32, Bits(1.0f), Bits(2.0f), Bits(2.0f)},
        {QNOP_GATOM_AND, QN_REGFORMAT_S32, 0xF0F0, 0xFF00, 0xF000},
        {QNOP_GATOM_OR, QN_REGFORMAT_S32, 0xF0F0, 0xFF00, 0xFFF0},
        {QNOP_GATOM_XOR, QN_REGFORMAT_S32, 0xF0F0, 0xFF00, 0x0FF0},
        {QNOP_GATOM_MIN, QN_REGFORMAT_S32, 5, uint32_t(-1), uint32_t(-1)},
        {QNOP_GATOM_MIN, QN_REGFORMAT_U32, 5, uint32_t(-1), 5},
        {QNOP_GATOM_MAX, QN_REGFORMAT_S32, 5, uint32_t(-1), 5},
        {QNOP_GATOM_MAX, QN_REGFORMAT_U32, 5, uint32_t(-1), uint32_t(-1)},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        // The second word is a guard. It must still be 99 afterwards, which shows that the atomic
        // touched one word.
        const uint32_t auInit[2] = {sRow.uOld, 99};
        const uint64_t uAddr = sSim.sMemory.AddBuffer(auInit, 8);
        // The address takes two sources, high word first, as in the burst loads and stores.
        WorkGroup s = RunRecords({Inst(sRow.uOp,
                                {Imm(uint32_t(uAddr >> 32)), Imm(uint32_t(uAddr)),
                                 Imm(sRow.uValue, QN_REGFORMAT_S32)},
                                Dst(1, sRow.eFormat, 1))},
                          sSim);
        EXPECT_EQ(Words(s, 1)[0], sRow.uOld) << "opcode " << sRow.uOp;
        EXPECT_EQ(sSim.sMemory.ReadWord(uAddr), sRow.uNew) << "opcode " << sRow.uOp;
        EXPECT_EQ(sSim.sMemory.ReadWord(uAddr + 4), 99u);
    }
    // Compare and exchange writes only on a match.
    for (uint32_t uCompare : {5u, 6u}) {
        Simulator sSim;
        const uint32_t uInit = 5;
        const uint64_t uAddr = sSim.sMemory.AddBuffer(&uInit, 4);
        // The sources after the address are the value to compare with and then the value to store.
        // The old word, 5, comes back in both cases, so a caller detects success by comparing it
        // with what it expected.
        WorkGroup s = RunRecords({Inst(QNOP_GATOM_CMPXCHG,
                                {Imm(uint32_t(uAddr >> 32)), Imm(uint32_t(uAddr)), Imm(uCompare), Imm(9)},
                                Dst(1, QN_REGFORMAT_S32, 1))},
                          sSim);
        EXPECT_EQ(Words(s, 1)[0], 5u);
        EXPECT_EQ(sSim.sMemory.ReadWord(uAddr), uCompare == 5 ? 9u : 5u);
    }
}

// Local word: coefficient register 1, component y.
QN_REGISTER LocalY() { return Reg(QNREG_TYPE_COEFFICIENT, 1, QN_REGFORMAT_S32, 0x249); }

// Each row starts from 5 in the local word. The opcodes ending in _NR get an all-zero destination,
// and the old value must then not appear in temporary 1.
TEST(ZskSimGPU, LocalAtomicsOnOneComponent) {
    const struct {
        uint32_t uOp;
        bool bResult;
        uint32_t uValue, uNew;
    } asRows[] = {
        {QNOP_LATOM_ADD, true, 7, 12},      {QNOP_LATOM_SUB, true, 7, uint32_t(-2)},
        {QNOP_LATOM_XCHG, true, 7, 7},      {QNOP_LATOM_MIN, true, 3, 3},
        {QNOP_LATOM_MAX, true, 3, 5},       {QNOP_LATOM_AND, true, 4, 4},
        {QNOP_LATOM_OR, true, 2, 7},        {QNOP_LATOM_XOR, true, 1, 4},
        {QNOP_LATOM_AND_NR, false, 4, 4},   {QNOP_LATOM_OR_NR, false, 2, 7},
        {QNOP_LATOM_XOR_NR, false, 1, 4},
    };
    for (const auto &sRow : asRows) {
        Simulator sSim;
        // Names the same word as LocalY but as a destination, so y is mask bit 0x2 here and not
        // the selector pattern 0x249 of a source. Register 1, component y is flat local word 1 * 4
        // + 1 = 5.
        QN_REGISTER sInit = Reg(QNREG_TYPE_COEFFICIENT, 1, QN_REGFORMAT_S32, 0x2);
        WorkGroup s = RunRecords({Inst(QNOP_MOV, {Imm(5, QN_REGFORMAT_S32)}, sInit),
                           Inst(sRow.uOp, {LocalY(), Imm(sRow.uValue, QN_REGFORMAT_S32)},
                                sRow.bResult ? Dst(1, QN_REGFORMAT_S32, 1) : QN_REGISTER())},
                          sSim);
        EXPECT_EQ(s.sCoeff.Read(5), sRow.uNew) << "opcode " << sRow.uOp;
        // Words 4 and 6 are the x and z neighbours, which neither the move nor the atomic may
        // write.
        EXPECT_FALSE(s.sCoeff.Written(4) || s.sCoeff.Written(6));
        EXPECT_EQ(Words(s, 1)[0], sRow.bResult ? 5u : kUnwritten) << "opcode " << sRow.uOp;
    }
}

// Every instance of two chunks adds its number under the lock; each sees a
// distinct old value and the sum is complete, in every schedule.
TEST(ZskSimGPU, LockedLocalAddFromEveryInstance) {
    for (Schedule e : {Schedule::Forward, Schedule::Reverse, Schedule::Interleaved}) {
        Simulator sSim;
        sSim.eSchedule = e;
        // The lock has to surround the atomic because local atomics are atomic just within a
        // chunk, and 40 instances span two. The set-up function zeroes the word first so that the
        // sum starts from a known value.
        WorkGroup s = RunRecords({Inst(QNOP_LOCK, {Imm(0)}),
                                  Inst(QNOP_LATOM_ADD, {LocalY(), Reg(QNREG_TYPE_ID, 0, QN_REGFORMAT_S32, 0)},
                                       Dst(1, QN_REGFORMAT_S32, 1)),
                                  Inst(QNOP_RELEASE, {Imm(0)})},
                                 sSim, 40, [](WorkGroup &sG) { sG.sCoeff.Write(5, 0); });
        // The sum of 0 to 39 is 780. A lost update from either chunk would make it smaller.
        EXPECT_EQ(s.sCoeff.Read(5), 40u * 39u / 2u) << ScheduleName(e);
        EXPECT_TRUE(sSim.sRaces.asRaces.empty()) << ScheduleName(e);
        // Every lock must end without holders, which shows that each acquisition was matched by
        // its release.
        for (const auto &sLock : s.asLocks)
            EXPECT_TRUE(sLock.second.auHolders.empty());
    }
}

// Without the lock the two chunks' adds race.
TEST(ZskSimGPU, UnlockedLocalAddOfTwoChunksRaces) {
    Simulator sSim;
    RunRecords({Inst(QNOP_LATOM_ADD, {LocalY(), Reg(QNREG_TYPE_ID, 0, QN_REGFORMAT_S32, 0)},
                     Dst(1, QN_REGFORMAT_S32, 1))},
               sSim, 40, [](WorkGroup &sG) { sG.sCoeff.Write(5, 0); });
    // This must be an ASSERT because the next line takes the front of the list, which is undefined
    // when the list is empty.
    ASSERT_FALSE(sSim.sRaces.asRaces.empty());
    const Race &r = sSim.sRaces.asRaces.front();
    EXPECT_TRUE(r.bLocal);
    EXPECT_EQ(r.uWord, 5u);
}

// Within one chunk the local atomics need no lock.
TEST(ZskSimGPU, LocalAddWithinOneChunkIsAtomic) {
    // 32 instances fill exactly one chunk. The detector exempts a pair of local accesses when both
    // are atomic and from the same chunk, so the list stays empty, and the sum of 0 to 31 is 496.
    Simulator sSim;
    WorkGroup s = RunRecords({Inst(QNOP_LATOM_ADD, {LocalY(), Reg(QNREG_TYPE_ID, 0, QN_REGFORMAT_S32, 0)},
                                   Dst(1, QN_REGFORMAT_S32, 1))},
                             sSim, 32, [](WorkGroup &sG) { sG.sCoeff.Write(5, 0); });
    EXPECT_EQ(s.sCoeff.Read(5), 32u * 31u / 2u);
    EXPECT_TRUE(sSim.sRaces.asRaces.empty());
}

TEST(ZskSimGPU, BlockCopiesBetweenGlobalAndLocal) {
    Simulator sSim;
    // The output starts with a fill pattern, so the two words past the end of the copy show
    // whether the store wrote too far.
    std::vector<uint32_t> auIn(6), auOut(6, 0xA5A5A5A5);
    for (unsigned i = 0; i < 6; ++i)
        auIn[i] = 0x100 + i;
    const uint64_t uIn = sSim.sMemory.AddBuffer(auIn.data(), 24);
    const uint64_t uOut = sSim.sMemory.AddBuffer(auOut.data(), 24);
    // Five words into local words 6 .. 10, then four of them back from word 7.
    WorkGroup s = RunRecords({Inst(QNOP_BLOCKLOAD, {Imm(uint32_t(uIn >> 32)), Imm(uint32_t(uIn)), Imm(5)},
                            Reg(QNREG_TYPE_COEFFICIENT, 1, QN_REGFORMAT_S32, 0x4)),
                       Inst(QNOP_BLOCKSTORE, {Imm(uint32_t(uOut >> 32)), Imm(uint32_t(uOut)),
                                              Reg(QNREG_TYPE_COEFFICIENT, 1, QN_REGFORMAT_S32, 0x6DB), Imm(4)})},
                      sSim);
    // The destination mask 0x4 picks z of register 1, local word 6. Checking words 0 to 11 catches
    // a copy that starts too early or runs past the fifth word.
    for (unsigned w = 0; w < 12; ++w)
        EXPECT_EQ(s.sCoeff.Read(w), w >= 6 && w < 11 ? 0x100 + (w - 6) : kUnwritten) << w;
    // The store's source swizzle 0x6DB selects w in each channel, so it starts at local word 7.
    // That word holds the second input, which is why the output begins with 0x101.
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(sSim.sMemory.ReadWord(uOut + 4 * i), i < 4 ? 0x101 + i : 0xA5A5A5A5) << i;
}

} // namespace

namespace {

// Work-items of two chunks: instance 0 writes local word 5, then every
// instance passes the synchronisation given and reads the word.
std::vector<QUARNEX_INST> PublishThenRead(std::vector<QUARNEX_INST> asSync) {
    // With the LABEL at index 0, these are records 1 to 4 and the write is record 3. A test below
    // expects that index in the race report, so adding a record in front of the move would change
    // it.
    std::vector<QUARNEX_INST> as = {
        Inst(QNOP_TESTEQ, {Reg(QNREG_TYPE_ID, 0, QN_REGFORMAT_U32, 0), Imm(0)}, Dst(1, QN_REGFORMAT_U32, 1)),
        Inst(QNOP_IFNZ, {Src(1, QN_REGFORMAT_U32, 0)}),
        Inst(QNOP_MOV, {Imm(7, QN_REGFORMAT_S32)}, Reg(QNREG_TYPE_COEFFICIENT, 1, QN_REGFORMAT_S32, 0x2)),
        Inst(QNOP_ENDIF, {})};
    // The synchronisation goes after ENDIF so that all instances pass it, not just the one that
    // wrote.
    as.insert(as.end(), asSync.begin(), asSync.end());
    as.push_back(Inst(QNOP_MOV, {LocalY()}, Dst(2, QN_REGFORMAT_S32, 1)));
    return as;
}

// Places the two barrier counters at local words 0 and 1, the register that Counter addresses, and
// zeroes them, since the barrier adds to whatever is there.
void ClearCounters(WorkGroup &sG) {
    sG.uBarrierCoeff = 0;
    sG.sCoeff.Write(0, 0);
    sG.sCoeff.Write(1, 0);
}

// Multiplying by 0x249 repeats the component number in all four 3-bit selectors: word 1 gives
// 0x249, y in each channel. The count is the number of arrivals that completes the barrier.
QUARNEX_INST Counter(unsigned uWord, uint32_t uCount) {
    return Inst(QNOP_BARRIERCOUNT,
                {Reg(QNREG_TYPE_COEFFICIENT, 0, QN_REGFORMAT_U32, uint16_t(uWord * 0x249)), Imm(uCount)});
}

} // namespace

// Every instance adds one to the counter; the arrival that completes it
// clears the other counter, which the next barrier then counts on.
TEST(ZskSimGPU, BarrierCountersAlternate) {
    for (Schedule e : {Schedule::Forward, Schedule::Reverse, Schedule::Interleaved}) {
        Simulator sSim;
        sSim.eSchedule = e;
        // Counter 1 starts at 99 on purpose. It can reach exactly 70 only if the completion of the
        // first barrier cleared it before the second began to count.
        WorkGroup s = RunRecords({Counter(0, 70), Counter(1, 70)}, sSim, 70, [](WorkGroup &sG) {
            ClearCounters(sG);
            sG.sCoeff.Write(1, 99);
        });
        // Counter 1 keeps its final count because no later barrier clears it, while counter 0 was
        // cleared when the second barrier completed.
        EXPECT_EQ(s.sCoeff.Read(1), 70u) << ScheduleName(e);
        EXPECT_EQ(s.sCoeff.Read(0), 0u) << ScheduleName(e);
        for (const Instance &sI : s.asInstances)
            EXPECT_EQ(sI.eState, Instance::Returned);
    }
}

// The counter barrier orders the write of one chunk before the reads of the
// other in every schedule; a fence orders only its own chunk's accesses.
TEST(ZskSimGPU, CounterBarrierOrdersChunksAndTheFenceDoesNot) {
    for (Schedule e : {Schedule::Forward, Schedule::Reverse, Schedule::Interleaved}) {
        Simulator sSim;
        sSim.eSchedule = e;
        // 64 instances make two chunks, so the readers in the second chunk depend on the counter
        // for their order after instance 0's write.
        WorkGroup s = RunRecords(PublishThenRead({Counter(0, 64)}), sSim, 64, ClearCounters);
        EXPECT_TRUE(sSim.sRaces.asRaces.empty()) << ScheduleName(e);
        // Flat word 8 is x of temporary 2, where each instance put the value it read. All must see
        // the 7.
        for (const Instance &sI : s.asInstances)
            EXPECT_EQ(sI.sTemp.Read(8), 7u) << ScheduleName(e) << " instance " << sI.uNumber;
    }
    Simulator sOneChunk;
    RunRecords(PublishThenRead({Inst(QNOP_BARRIER, {})}), sOneChunk, 32, ClearCounters);
    EXPECT_TRUE(sOneChunk.sRaces.asRaces.empty());
    Simulator sTwoChunks;
    RunRecords(PublishThenRead({Inst(QNOP_BARRIER, {})}), sTwoChunks, 64, ClearCounters);
    ASSERT_FALSE(sTwoChunks.sRaces.asRaces.empty());
    EXPECT_EQ(sTwoChunks.sRaces.asRaces.front().uWord, 5u);
    // Side A of a race is the earlier access. Here it is the write in record 3, so the report
    // names the move and not one of the reads.
    EXPECT_EQ(sTwoChunks.sRaces.asRaces.front().uRecordA, 3u);
    Simulator sNothing;
    // Two instances of one chunk are enough for a race here: sharing a chunk exempts atomics and
    // block copies, not plain moves.
    RunRecords(PublishThenRead({}), sNothing, 2, ClearCounters);
    EXPECT_FALSE(sNothing.sRaces.asRaces.empty());
}

// Work-items that end before the barrier leave the others waiting.
TEST(ZskSimGPUDeathTest, BarrierThatNotEveryWorkItemReachesDeadlocks) {
    Simulator sSim;
    // Instances 40 to 63 end at the cutoff, so 40 arrive at a barrier that waits for 64 and it can
    // never complete. EXPECT_DEATH runs the statement in a child process and matches the text
    // against its error output.
    EXPECT_DEATH(RunRecords({Inst(QNOP_TESTGE, {Reg(QNREG_TYPE_ID, 0, QN_REGFORMAT_U32, 0), Imm(40)},
                                  Dst(1, QN_REGFORMAT_U32, 1)),
                             Inst(QNOP_INSTCUTOFF, {Src(1, QN_REGFORMAT_U32, 0)}), Counter(0, 64)},
                            sSim, 64, ClearCounters),
                 "the work-group deadlocks");
}

// A counter that is not one of the kernel's two stops the run.
TEST(ZskSimGPUDeathTest, BarrierOnAnotherWordStops) {
    Simulator sSim;
    EXPECT_DEATH(RunRecords({Counter(2, 64)}, sSim, 64, ClearCounters), "not one of the kernel's two barrier counters");
}

namespace {

// A record with one value where only one is defined, or a word set that no
// opcode reads: each stops the run with its reason.
struct BadRecord {
    const char *pszName;
    QUARNEX_INST sRec;
    // Used as a regular expression by EXPECT_DEATH, so literal parentheses in the message have to
    // be escaped.
    const char *pszReason;
};

// Takes the record by value and changes the copy, so the valid record it starts from can serve
// several rows.
QUARNEX_INST WithField(QUARNEX_INST s, std::function<void(QUARNEX_INST &)> pfnSet) {
    pfnSet(s);
    return s;
}

} // namespace

TEST(ZskSimGPUDeathTest, ReservedOperandsAndFieldsMustBeZero) {
    // A valid record that the rows below each spoil in one place. The messages count sources from
    // 1, so asSrc[2] is reported as source 3. Replacing source 4 by register 0 is refused even
    // though its number is 0, because the operand must also be an immediate.
    const QUARNEX_INST sPack = Inst(QNOP_PACK, {Src(0, 0), Imm(0, 0), Imm(0, 0), Imm(0, 0)}, Dst(1, QN_REGFORMAT_U32));
    const QUARNEX_INST sUnpack =
        Inst(QNOP_UNPACK, {Src(0, QN_REGFORMAT_U32), Imm(0, 0), Imm(0, 0), Imm(0, 0)}, Dst(1, QN_REGFORMAT_U32));
    // No buffer is added for address 64. The opcode checks the memory kind before it touches
    // memory, so the row with kind 2 stops on the kind. This record is left out of the final loop.
    const QUARNEX_INST sStore =
        Inst(QNOP_STORE, {Imm(0), Imm(64), Imm(1), Imm(3), Src(0, QN_REGFORMAT_U32)});
    const QUARNEX_INST sAdd = Inst(QNOP_ADD, {Src(0, QN_REGFORMAT_U32), Imm(1)}, Dst(1, QN_REGFORMAT_U32));
    const BadRecord asRows[] = {
        {"pack source 3", WithField(sPack, [](QUARNEX_INST &s) { s.asSrc[2].uNum = 1; }),
         "PACK: source 3 is not the immediate 0"},
        {"pack source 4", WithField(sPack, [](QUARNEX_INST &s) { s.asSrc[3].uNum = 0x3F800000; }),
         "PACK: source 4 is not the immediate 0"},
        {"pack source 4 a register", WithField(sPack, [](QUARNEX_INST &s) { s.asSrc[3] = Src(0, 0); }),
         "PACK: source 4 is not the immediate 0"},
        {"unpack source 3", WithField(sUnpack, [](QUARNEX_INST &s) { s.asSrc[2].uNum = 2; }),
         "UNPACK: source 3 is not the immediate 0"},
        {"unpack source 4", WithField(sUnpack, [](QUARNEX_INST &s) { s.asSrc[3].uNum = 1; }),
         "UNPACK: source 4 is not the immediate 0"},
        {"store kind", WithField(sStore, [](QUARNEX_INST &s) { s.asSrc[3].uNum = 2; }),
         "STORE: source 4 is not the immediate 3"},
        {"record word", WithField(sAdd, [](QUARNEX_INST &s) { s.uReserved1 = 1; }),
         "record 5 \\(ADD\\): a reserved word of the record is not zero"},
        {"operand byte", WithField(sAdd, [](QUARNEX_INST &s) { s.asSrc[1].u8Reserved0 = 1; }),
         "record 5 \\(ADD\\): a reserved field of source 2 is not zero"},
        {"operand word", WithField(sAdd, [](QUARNEX_INST &s) { s.sDest.uReserved1 = 4; }),
         "record 5 \\(ADD\\): a reserved field of the destination is not zero"},
        {"operand tail", WithField(sAdd, [](QUARNEX_INST &s) { s.sDest.au8Reserved3[2] = 1; }),
         "record 5 \\(ADD\\): a reserved field of the destination is not zero"},
        {"third source", WithField(sAdd, [](QUARNEX_INST &s) { s.asSrc[2] = Imm(0); s.asSrc[2].eType = 3; }),
         "record 5 \\(ADD\\): source 3 is not an operand of the opcode, but is not zero"},
        {"second destination", WithField(sAdd, [](QUARNEX_INST &s) { s.sDest2 = Dst(2, QN_REGFORMAT_U32); }),
         "record 5 \\(ADD\\): the second destination is not an operand of the opcode, but is not zero"},
    };
    for (const BadRecord &sRow : asRows) {
        Simulator sSim;
        // The four input words put the spoiled record at index 5, the number the messages for ADD
        // contain.
        EXPECT_DEATH(RunRecords(WithInput({1, 2, 3, 4}, {sRow.sRec}), sSim), sRow.pszReason) << sRow.pszName;
    }
    // The same records as written are fine.
    for (const QUARNEX_INST &s : {sPack, sUnpack, sAdd}) {
        // Running the unspoiled records to the end shows that each stop above comes from the one
        // changed field and not from the record it was built on.
        Simulator sSim;
        RunRecords(WithInput({1, 2, 3, 4}, {s}), sSim);
    }
}
