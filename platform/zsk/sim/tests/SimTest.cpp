// The simulator on hand-written records: formats and conversions, masks and
// swizzles, structured control flow, calls, memory, barriers and cut-off.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

#include "gtest/gtest.h"

#include <cstring>
#include <vector>

using namespace zsksim;

namespace {

// Indexing fields are zero after the memset; a test that needs an indexed operand sets them on the
// returned copy.
QN_REGISTER Op(uint32_t eType, uint32_t uNum, uint32_t eFormat = QN_REGFORMAT_U32,
               uint16_t uSwizzle = 0x000) {
    QN_REGISTER s;
    std::memset(&s, 0, sizeof(s));
    s.eType = eType;
    s.uNum = uNum;
    s.eFormat = eFormat;
    s.u16Swizzle = uSwizzle;
    return s;
}
QN_REGISTER Imm(uint32_t uValue, uint32_t eFormat = QN_REGFORMAT_U32) {
    return Op(QNREG_TYPE_IMMEDIATE, uValue, eFormat);
}
// The default 0x1 is meant for a destination and writes x alone. Read as a swizzle, with three
// bits for each component, the same number would select y for the first component, hence the
// separate Src helper.
QN_REGISTER Temp(uint32_t uNum, uint32_t eFormat = QN_REGFORMAT_U32, uint16_t uMaskOrSwz = 0x1) {
    return Op(QNREG_TYPE_TEMP, uNum, eFormat, uMaskOrSwz);
}

// A one-component temporary read as a source (x replicated).
QN_REGISTER Src(uint32_t uNum, uint32_t eFormat = QN_REGFORMAT_U32) {
    return Op(QNREG_TYPE_TEMP, uNum, eFormat, 0x000);
}

// Collects records by value and links them only when the program is complete. Growing the vector
// can move the records, so pointers set earlier would dangle.
struct Builder {
    std::vector<QUARNEX_INST> asRec;
    // The returned reference is good only until the next Add, which may reallocate the vector.
    // Sources fill the slots from 0 upward, and a null destination leaves that slot zeroed.
    QUARNEX_INST &Add(uint32_t eOp, std::initializer_list<QN_REGISTER> asSrc = {},
                      const QN_REGISTER *psDest = nullptr, const QN_REGISTER *psDest2 = nullptr) {
        QUARNEX_INST s;
        std::memset(&s, 0, sizeof(s));
        s.eOpCode = eOp;
        unsigned i = 0;
        for (const QN_REGISTER &r : asSrc)
            s.asSrc[i++] = r;
        if (psDest)
            s.sDest = *psDest;
        if (psDest2)
            s.sDest2 = *psDest2;
        asRec.push_back(s);
        return asRec.back();
    }
    // Sets forward and backward links between neighbours; the first back link and the last forward
    // link stay null. Adding a record after this call needs another Link, since the stored
    // addresses may have changed.
    const QUARNEX_INST *Link() {
        for (size_t i = 0; i + 1 < asRec.size(); ++i) {
            asRec[i].psILink = &asRec[i + 1];
            asRec[i + 1].psBLink = &asRec[i];
        }
        return asRec.data();
    }
};

// Links the builder, gives each instance its index as word 0 of its ID register and runs the whole
// group. The group is returned by value, so a test can look at registers and final states after
// the run, while memory and constants stay in the simulator the caller passed.
WorkGroup RunOne(Builder &sB, Simulator &sSim, unsigned uInstances = 1) {
    Program sProgram(sB.Link());
    WorkGroup sGroup;
    sGroup.asInstances.resize(uInstances);
    for (unsigned i = 0; i < uInstances; ++i)
        sGroup.asInstances[i].sID.Write(0, i);
    sSim.RunGroup(sProgram, sGroup);
    return sGroup;
}

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(ZskSim, MovesConvertByDestinationFormat) {
    // Float to integer drops the fraction with MOV, so -2.75 gives -2, while MOV_RNE sends ties to
    // the even neighbour: 2.5 gives 2 and 3.5 gives 4. A narrow signed destination is
    // sign-extended to the full word, as 0x80 in S8 reads back as 0xFFFFFF80. A narrow source uses
    // its low byte alone, so 0xFFFFFF80 read as U8 is 0x80.
    const struct {
        uint32_t uOp, uSrc, eSrcFmt, eDstFmt, uExpected;
    } asRows[] = {
        {QNOP_MOV, 7, QN_REGFORMAT_U32, QN_REGFORMAT_F32, FloatBits(7.0f)},
        {QNOP_MOV, FloatBits(2.75f), QN_REGFORMAT_F32, QN_REGFORMAT_S32, 2},
        {QNOP_MOV, FloatBits(-2.75f), QN_REGFORMAT_F32, QN_REGFORMAT_S32, uint32_t(-2)},
        {QNOP_MOV_RNE, FloatBits(2.5f), QN_REGFORMAT_F32, QN_REGFORMAT_U32, 2},
        {QNOP_MOV_RNE, FloatBits(3.5f), QN_REGFORMAT_F32, QN_REGFORMAT_U32, 4},
        {QNOP_MOV, 0x1FF, QN_REGFORMAT_U32, QN_REGFORMAT_U8, 0xFF},
        {QNOP_MOV, 0x80, QN_REGFORMAT_U32, QN_REGFORMAT_S8, 0xFFFFFF80},
        {QNOP_MOV, 0xFFFFFF80, QN_REGFORMAT_S8, QN_REGFORMAT_S32, 0xFFFFFF80},
        {QNOP_MOV, 0xFFFFFF80, QN_REGFORMAT_U8, QN_REGFORMAT_U32, 0x80},
        {QNOP_MOV, FloatBits(1.0f), QN_REGFORMAT_F32, QN_REGFORMAT_F16, 0x3C00},
    };
    for (const auto &sRow : asRows) {
        Builder sB;
        QN_REGISTER sD = Temp(0, sRow.eDstFmt);
        sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 0xFFFFFFFF)});
        sB.Add(sRow.uOp, {Imm(sRow.uSrc, sRow.eSrcFmt)}, &sD);
        sB.Add(QNOP_RETURN);
        Simulator sSim;
        WorkGroup sG = RunOne(sB, sSim);
        EXPECT_EQ(sG.asInstances[0].sTemp.Read(0), sRow.uExpected) << sRow.uSrc;
        // The state proves that the run got as far as RETURN and did not stop early.
        EXPECT_EQ(sG.asInstances[0].eState, Instance::Returned);
    }
}

TEST(ZskSim, WriteMaskAndSwizzle) {
    Builder sB;
    sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 0xFFFFFFFF)});
    // The low four bits of the mask stand for x, y, z and w, so 0xF fills the whole register with
    // 5.
    QN_REGISTER sAll = Temp(1, QN_REGFORMAT_U32, 0x60F);
    sB.Add(QNOP_MOV, {Imm(5)}, &sAll);
    // 0xA has bits 1 and 3 set: the ADD may change y and w only.
    QN_REGISTER sYW = Temp(1, QN_REGFORMAT_U32, 0x60A);
    // In groups of three bits from the low end 0x688 reads 0, 1, 2, 3, so each component is taken
    // from its own place.
    QN_REGISTER sSrc = Op(QNREG_TYPE_TEMP, 1, QN_REGFORMAT_U32, 0x688);
    sB.Add(QNOP_ADD, {sSrc, Imm(1)}, &sYW);
    sB.Add(QNOP_RETURN);
    Simulator sSim;
    WorkGroup sG = RunOne(sB, sSim);
    // Component c of temporary n is word 4n + c, which puts temporary 1 in words 4 to 7. The ADD
    // turns 5 into 6 in words 5 and 7, and x and z keep the 5 of the first move.
    const RegisterFile &sT = sG.asInstances[0].sTemp;
    EXPECT_EQ(sT.Read(4), 5u);
    EXPECT_EQ(sT.Read(5), 6u);
    EXPECT_EQ(sT.Read(6), 5u);
    EXPECT_EQ(sT.Read(7), 6u);
}

TEST(ZskSim, StructuredControlFlowAndCalls) {
    // temp0 = id; if (temp0) temp1 = 10 else temp1 = 20; switch (id) {case 1: temp2 = 7}
    // then call f, which sets temp3 = 9 and returns.
    Builder sB;
    QN_REGISTER sT0 = Temp(0), sT1 = Temp(1), sT2 = Temp(2), sT3 = Temp(3);
    QN_REGISTER sId = Op(QNREG_TYPE_ID, 0);
    sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 0xFFFFFFFF)});
    sB.Add(QNOP_BLOCK, {Op(QNREG_TYPE_LABEL, 1)});
    sB.Add(QNOP_MOV, {sId}, &sT0);
    sB.Add(QNOP_MOV, {Imm(0)}, &sT2);
    // Instances of one group take different branches here, since the condition is each instance's
    // own ID.
    sB.Add(QNOP_IFNZ, {Src(0)});
    sB.Add(QNOP_MOV, {Imm(10)}, &sT1);
    sB.Add(QNOP_ELSE);
    sB.Add(QNOP_MOV, {Imm(20)}, &sT1);
    sB.Add(QNOP_ENDIF);
    // There is no default case: IDs 0 and 2 match nothing and continue after ENDSWITCH.
    sB.Add(QNOP_SWITCH, {sId});
    sB.Add(QNOP_CASE, {Imm(1)});
    sB.Add(QNOP_MOV, {Imm(7)}, &sT2);
    // The jump leaves the switch from inside a case and passes over the move of 99, so only ID 1
    // keeps its 7.
    sB.Add(QNOP_JUMP, {Op(QNREG_TYPE_LABEL, 2)});
    sB.Add(QNOP_ENDCASE);
    sB.Add(QNOP_ENDSWITCH);
    sB.Add(QNOP_MOV, {Imm(99)}, &sT2);
    sB.Add(QNOP_BLOCK, {Op(QNREG_TYPE_LABEL, 2)});
    // The callee lies behind the RETURN of the main function, which keeps the main code from
    // running into it. The RETURN inside the callee resumes after this call and does not end the
    // instance; the final state check relies on the second one.
    sB.Add(QNOP_CALL, {Op(QNREG_TYPE_LABEL, 3)});
    sB.Add(QNOP_RETURN);
    sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 3)});
    sB.Add(QNOP_MOV, {Imm(9)}, &sT3);
    sB.Add(QNOP_RETURN);
    Simulator sSim;
    WorkGroup sG = RunOne(sB, sSim, 3);
    // Expected values for IDs 0, 1 and 2: only ID 0 takes the else branch, and only ID 1 takes the
    // case.
    const uint32_t auT1[] = {20, 10, 10}, auT2[] = {99, 7, 99};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(sG.asInstances[i].sTemp.Read(4), auT1[i]) << i;
        EXPECT_EQ(sG.asInstances[i].sTemp.Read(8), auT2[i]) << i;
        EXPECT_EQ(sG.asInstances[i].sTemp.Read(12), 9u) << i;
        EXPECT_EQ(sG.asInstances[i].eState, Instance::Returned);
    }
}

TEST(ZskSim, BarrierOrdersLocalMemoryAndCutOffStops) {
    // Instance i writes coefficient word i, waits, reads word (i + 1) % 4;
    // instances 3 and up are cut off before doing anything.
    Builder sB;
    QN_REGISTER sT0 = Temp(0), sT1 = Temp(1), sT2 = Temp(2);
    QN_REGISTER sId = Op(QNREG_TYPE_ID, 0);
    sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 0xFFFFFFFF)});
    // The comparison leaves a non-zero value in temporary 2 for IDs 3 and 4, and the cut-off stops
    // the instances where it is non-zero. It has to come before the store, or word 3 would be
    // written.
    sB.Add(QNOP_TESTGE, {sId, Imm(3)}, &sT2);
    sB.Add(QNOP_INSTCUTOFF, {Src(2)});
    sB.Add(QNOP_MOV, {sId}, &sT0);
    QN_REGISTER sLocal = Op(QNREG_TYPE_COEFFICIENT, 0, QN_REGFORMAT_U32, 0x1);
    // The word to access is chosen at run time: the content of temporary 0 times a stride of 1.
    // Temporary 0 therefore has to hold the ID before the store and the neighbour's number before
    // the load.
    sLocal.eIndexType = QN_INDEX_TYPE_REGISTER;
    sLocal.uIndexNum = 0;
    sLocal.uStride = 1;
    // The copy keeps the index fields, so the source and the destination differ only in swizzle
    // against mask.
    QN_REGISTER sLocalSrc = sLocal;
    sLocalSrc.u16Swizzle = 0;
    QN_REGISTER sIdPlus100 = Temp(3);
    // Adding 100 makes the stored value differ from the index, so a read that returns the index by
    // mistake shows up.
    sB.Add(QNOP_ADD, {sId, Imm(100)}, &sIdPlus100);
    sB.Add(QNOP_MOV, {Src(3)}, &sLocal);
    // Each instance reads a word that another one writes. Without the wait, instance 0 could read
    // word 1 before instance 1 has stored 101 there.
    sB.Add(QNOP_BARRIER);
    sB.Add(QNOP_ADD, {Src(0), Imm(1)}, &sT0);
    QN_REGISTER sT0Dst = Temp(0);
    sB.Add(QNOP_AND, {Src(0), Imm(3)}, &sT0Dst);
    sB.Add(QNOP_MOV, {sLocalSrc}, &sT1);
    sB.Add(QNOP_RETURN);
    Simulator sSim;
    WorkGroup sG = RunOne(sB, sSim, 5);
    // Word 3 is never written: the instance that would write it is cut off.
    const uint32_t auExpected[] = {101, 102, RegisterFile::kPoison};
    // Instance 0 reads word 1 and gets 101, instance 1 reads word 2 and gets 102, and instance 2
    // reads word 3, which still holds the poison value.
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(sG.asInstances[i].sTemp.Read(4), auExpected[i]) << i;
    EXPECT_EQ(sG.asInstances[3].eState, Instance::CutOff);
    EXPECT_EQ(sG.asInstances[4].eState, Instance::CutOff);
}

TEST(ZskSim, MemoryBurstsThroughAddressHalves) {
    Simulator sSim;
    const uint32_t auIn[4] = {1, 2, 3, 4};
    const uint64_t uIn = sSim.sMemory.AddBuffer(auIn, sizeof(auIn));
    // A null source gives a buffer of zeros, and the last check of this test depends on that.
    const uint64_t uOut = sSim.sMemory.AddBuffer(nullptr, 16);
    // Constant words 0 and 1 are x and y of constant register 0, words 4 and 5 those of register
    // 1. Both addresses are kept with the high half in x and the low half in y.
    sSim.sConst.Write(0, uint32_t(uIn >> 32));
    sSim.sConst.Write(1, uint32_t(uIn));
    sSim.sConst.Write(4, uint32_t(uOut >> 32));
    sSim.sConst.Write(5, uint32_t(uOut));
    Builder sB;
    sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 0xFFFFFFFF)});
    QN_REGISTER sT = Temp(0, QN_REGFORMAT_U32, 0x60F);
    // Swizzle 0x000 repeats x and so yields the high half; 0x249 is 1 in each group of three bits
    // and repeats y, the low half.
    QN_REGISTER sInHi = Op(QNREG_TYPE_CONST, 0, QN_REGFORMAT_S32, 0x000);
    QN_REGISTER sInLo = Op(QNREG_TYPE_CONST, 0, QN_REGFORMAT_S32, 0x249);
    QN_REGISTER sOutHi = Op(QNREG_TYPE_CONST, 1, QN_REGFORMAT_S32, 0x000);
    QN_REGISTER sOutLo = Op(QNREG_TYPE_CONST, 1, QN_REGFORMAT_S32, 0x249);
    // The third source is an offset in words and the last one the number of words. Offset 1 with
    // count 3 brings 2, 3 and 4 into x, y and z of temporary 0.
    sB.Add(QNOP_LOAD, {sInHi, sInLo, Imm(1), Imm(3), Imm(3)}, &sT);
    QN_REGISTER sAll = Op(QNREG_TYPE_TEMP, 0, QN_REGFORMAT_U32, 0x688);
    // STORE has its count in third place and the value last. Three words are written, so the
    // fourth word of the output stays zero.
    sB.Add(QNOP_STORE, {sOutHi, sOutLo, Imm(3), Imm(3), sAll});
    sB.Add(QNOP_RETURN);
    RunOne(sB, sSim);
    EXPECT_EQ(sSim.sMemory.ReadWord(uOut + 0), 2u);
    EXPECT_EQ(sSim.sMemory.ReadWord(uOut + 4), 3u);
    EXPECT_EQ(sSim.sMemory.ReadWord(uOut + 8), 4u);
    EXPECT_EQ(sSim.sMemory.ReadWord(uOut + 12), 0u);
}

// The word offset is signed: a burst that starts one word before the
// address reads the word in front of it.
TEST(ZskSim, LoadOffsetStepsBack) {
    Simulator sSim;
    const uint32_t auIn[4] = {1, 2, 3, 4};
    const uint64_t uIn = sSim.sMemory.AddBuffer(auIn, sizeof(auIn));
    const uint64_t uOut = sSim.sMemory.AddBuffer(nullptr, 8);
    // The base points at the value 3. Adding 8 before the split lets a carry reach the high half
    // as well.
    sSim.sConst.Write(0, uint32_t((uIn + 8) >> 32));
    sSim.sConst.Write(1, uint32_t(uIn + 8));
    sSim.sConst.Write(4, uint32_t(uOut >> 32));
    sSim.sConst.Write(5, uint32_t(uOut));
    Builder sB;
    sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 0xFFFFFFFF)});
    QN_REGISTER sT = Temp(0, QN_REGFORMAT_U32, 0x3);
    // An offset of 0xFFFFFFFF counts as -1, so the two words come from bytes 4 to 11 of the input,
    // which hold 2 and 3. Taken as unsigned, it would point almost 16 GiB further on.
    sB.Add(QNOP_LOAD, {Op(QNREG_TYPE_CONST, 0, QN_REGFORMAT_S32, 0x000), Op(QNREG_TYPE_CONST, 0, QN_REGFORMAT_S32, 0x249),
                       Imm(0xFFFFFFFFu), Imm(3), Imm(2)},
           &sT);
    sB.Add(QNOP_STORE, {Op(QNREG_TYPE_CONST, 1, QN_REGFORMAT_S32, 0x000), Op(QNREG_TYPE_CONST, 1, QN_REGFORMAT_S32, 0x249),
                        Imm(2), Imm(3), Op(QNREG_TYPE_TEMP, 0, QN_REGFORMAT_U32, 0x688)});
    sB.Add(QNOP_RETURN);
    RunOne(sB, sSim);
    EXPECT_EQ(sSim.sMemory.ReadWord(uOut + 0), 2u);
    EXPECT_EQ(sSim.sMemory.ReadWord(uOut + 4), 3u);
}

TEST(ZskSim, AddressArithmeticCarries) {
    Builder sB;
    sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 0xFFFFFFFF)});
    QN_REGISTER sLo = Temp(0, QN_REGFORMAT_S32, 0x2), sHi = Temp(0, QN_REGFORMAT_S32, 0x1);
    // 3 times 0x80000000 is 0x1:0x80000000, and adding 0x1:0x00000010 gives 0x2:0x80000010. The
    // product must be kept in 64 bits, or the high word would come out as 1.
    sB.Add(QNOP_MAD64, {Imm(3), Imm(0x80000000u), Imm(0x10), Imm(1)}, &sLo, &sHi);
    QN_REGISTER sLo2 = Temp(1, QN_REGFORMAT_S32, 0x2), sHi2 = Temp(1, QN_REGFORMAT_S32, 0x1);
    // The low half comes first here, unlike in LOAD and STORE. 0x7:0xFFFFFFF0 plus 0x20 overflows
    // the low word and gives 0x8:0x00000010.
    sB.Add(QNOP_ADD6432, {Imm(0xFFFFFFF0u), Imm(7), Imm(0x20)}, &sLo2, &sHi2);
    sB.Add(QNOP_RETURN);
    Simulator sSim;
    WorkGroup sG = RunOne(sB, sSim);
    const RegisterFile &sT = sG.asInstances[0].sTemp;
    EXPECT_EQ(sT.Read(1), 0x80000010u);
    EXPECT_EQ(sT.Read(0), 2u);
    EXPECT_EQ(sT.Read(5), 0x10u);
    EXPECT_EQ(sT.Read(4), 8u);
}

// The program needs no RETURN because the process ends at the unknown record. EXPECT_DEATH runs
// the statement in a child process and matches the message on its error output.
TEST(ZskSimDeathTest, UnknownOpcodeIsReported) {
    Builder sB;
    sB.Add(QNOP_LABEL, {Op(QNREG_TYPE_LABEL, 0xFFFFFFFF)});
    sB.Add(2, {Imm(0)}); // a number no opcode has
    Simulator sSim;
    EXPECT_DEATH(RunOne(sB, sSim), "opcode 2 is not simulated");
}

} // namespace
