// Instructions, functions and their records: descriptor checks, write masks,
// multi-record instructions and operand encoding.
#include "QNClasses.h"

#include "gtest/gtest.h"

#include <cstring>
#include <vector>

using namespace llvm;

namespace {

// Builds a register by hand. 0xFFFF for uSwizzle means "derive it from the length", so length 4
// gives 0x688; that value therefore cannot be requested as a swizzle of its own.
QNRegister Reg(QNREG_TYPE eType, agQN_REGFORMAT eFormat, unsigned uLength,
               unsigned uNum, uint16_t uSwizzle = 0xFFFF) {
  QNRegister s;
  s.eType = eType;
  s.eFormat = eFormat;
  s.uLength = uLength;
  s.uBaseNum = uNum;
  s.uSwizzle = uSwizzle == 0xFFFF ? SwizzleForLength(uLength) : uSwizzle;
  return s;
}

QNRegister Temp(unsigned uLength, unsigned uNum,
                agQN_REGFORMAT eFormat = QN_REGFORMAT_F32) {
  return Reg(QNREG_TYPE_TEMP, eFormat, uLength, uNum);
}

// Encodes sInst into as many records as GetSize announces and checks that Build reports the same
// count. The buffer is zeroed first, so a field Build leaves alone reads as 0 in the tests. An
// instruction that needs a destination must have been assigned to one before this call.
std::vector<QUARNEX_INST> BuildOne(const QNInstruction &sInst) {
  std::vector<QUARNEX_INST> asRec(sInst.GetSize());
  std::memset(asRec.data(), 0, asRec.size() * sizeof(QUARNEX_INST));
  EXPECT_EQ(sInst.Build(asRec.data()), asRec.size());
  return asRec;
}

// A swizzle holds four 3-bit selectors, the lowest bits first, and the mask has one bit per
// component that appears. For example 0x6D9 is 1, 3, 3, 3 (y, w, w, w), which gives 2 + 8 = 10.
// The last rows with mask 15 name all four components in another order than 0x688.
TEST(QNSwizzle, WriteMaskTable) {
  const struct {
    uint16_t uSwizzle;
    uint8_t uMask;
  } asRows[] = {{0x000, 1},  {0x249, 2},  {0x492, 4},  {0x6DB, 8},
                {0x248, 3},  {0x490, 5},  {0x491, 6},  {0x488, 7},
                {0x6D8, 9},  {0x6D9, 10}, {0x6C8, 11}, {0x6DA, 12},
                {0x6D0, 13}, {0x6D1, 14}, {0x688, 15}, {0x0D1, 15},
                {0x21A, 15}, {0x443, 15}};
  for (const auto &sRow : asRows)
    EXPECT_EQ(SwizzleToWriteMask(sRow.uSwizzle), sRow.uMask)
        << std::hex << sRow.uSwizzle;
}

// Both values select real components but in a pattern the table above lacks. 0x6C9 is y, y, w, w,
// while y with w has to be written y, w, w, w (0x6D9); 0x001 is y, x, x, x, while x with y is
// 0x248.
TEST(QNSwizzleDeathTest, SwizzleThatIsNoMask) {
  EXPECT_DEATH(SwizzleToWriteMask(0x6C9), "Swizzle is not a valid mask!");
  EXPECT_DEATH(SwizzleToWriteMask(0x001), "Swizzle is not a valid mask!");
}

// Positions past the length repeat the last component: length 2 is x, y, y, y. Lengths above 4
// give the full swizzle, since one register holds four components.
TEST(QNSwizzle, ByLengthAndComponent) {
  EXPECT_EQ(SwizzleForLength(1), 0x000);
  EXPECT_EQ(SwizzleForLength(2), 0x248);
  EXPECT_EQ(SwizzleForLength(3), 0x488);
  EXPECT_EQ(SwizzleForLength(4), 0x688);
  EXPECT_EQ(SwizzleForLength(7), 0x688);
  EXPECT_EQ(SwizzleForComponent(0), 0x000);
  EXPECT_EQ(SwizzleForComponent(1), 0x249);
  EXPECT_EQ(SwizzleForComponent(2), 0x492);
  EXPECT_EQ(SwizzleForComponent(3), 0x6DB);
}

// The writer's list of opcodes that carry formats must agree with the table
// shared with libzsk.
TEST(QNInstruction, FormatOpcodesAgreeWithTable) {
  const unsigned auList[] = {0,   1,   3,   4,   5,   6,   24,  25,  28,  50,
                             51,  52,  53,  54,  56,  67,  83,  110, 152, 153,
                             160, 162, 167, 170, 171, 180, 181, 184, 185, 192,
                             193, 195, 196, 197, 201, 202, 203, 204, 205, 206,
                             213, 222, 223};
  // Counting over the whole opcode range catches an opcode that carries a format but is absent
  // from the list. With the membership loop below, equal counts mean the two sets are the same.
  unsigned uCount = 0;
  for (unsigned eOp = 0; eOp < 256; ++eOp)
    uCount += QNOpcodeCarriesFormat(eOp);
  for (unsigned eOp : auList)
    EXPECT_TRUE(QNOpcodeCarriesFormat(eOp)) << eOp;
  EXPECT_EQ(uCount, sizeof(auList) / sizeof(auList[0]));
  EXPECT_FALSE(QNOpcodeCarriesFormat(QNOP_AND));
  EXPECT_FALSE(QNOpcodeCarriesFormat(QNOP_LABEL));
}

TEST(QNInstruction, EightComponentAddIsTwoRecords) {
  QNRegister sDst = Temp(8, 5), sA = Temp(8, 9), sB = Temp(1, 3);
  QNInstruction sAdd(QNOP_ADD, {&sA, &sB});
  // Assigning an instruction to a register makes that register its destination; this has to
  // precede GetSize and Build, which depend on it.
  sDst = sAdd;
  ASSERT_EQ(sAdd.GetSize(), 2u);
  auto asRec = BuildOne(sAdd);
  // Eight components fill two registers, so record r writes register 5 + r and reads 9 + r, while
  // the one-component source stays at 3.
  for (unsigned r = 0; r < 2; ++r) {
    EXPECT_EQ(asRec[r].eOpCode, (uint32_t)QNOP_ADD);
    EXPECT_EQ(asRec[r].sDest.uNum, 5 + r);
    EXPECT_EQ(asRec[r].asSrc[0].uNum, 9 + r);
    EXPECT_EQ(asRec[r].asSrc[1].uNum, 3u) << "scalar source keeps its number";
    // A destination stores its write mask where a source stores a swizzle: 0x600 plus the mask,
    // here 15 for all four components.
    EXPECT_EQ(asRec[r].sDest.u16Swizzle, 0x60F);
    EXPECT_EQ(asRec[r].asSrc[0].u16Swizzle, 0x688);
    EXPECT_EQ(asRec[r].asSrc[2].eType, 0u);
  }
}

// A short vector source stays on its own register in later records: the
// clamp counts 4-component registers, not components.
TEST(QNInstruction, ShortSourceClampCountsRegisters) {
  // The destination of 12 components gives three records. A source of length 5 covers registers 7
  // and 8, so the records read 7, 8, 8; lengths 2 and 4 cover register 7 alone, and it is read
  // three times.
  const struct {
    unsigned uSrcLen, uRecords, auExpected[3];
  } asRows[] = {{2, 3, {7, 7, 7}}, {4, 3, {7, 7, 7}}, {5, 3, {7, 8, 8}},
                {9, 3, {7, 8, 9}}, {12, 3, {7, 8, 9}}};
  for (const auto &sRow : asRows) {
    QNRegister sDst = Temp(12, 0), sA = Temp(sRow.uSrcLen, 7);
    QNInstruction sMov(QNOP_MOV, {&sA});
    sDst = sMov;
    auto asRec = BuildOne(sMov);
    ASSERT_EQ(asRec.size(), sRow.uRecords);
    for (unsigned r = 0; r < sRow.uRecords; ++r)
      EXPECT_EQ(asRec[r].asSrc[0].uNum, sRow.auExpected[r])
          << "length " << sRow.uSrcLen << " record " << r;
  }
}

TEST(QNInstruction, RecordCounts) {
  QNRegister sAddr = Temp(2, 1, QN_REGFORMAT_S32);
  QNRegister sImm = Reg(QNREG_TYPE_IMMEDIATE, QN_REGFORMAT_U32, 1, 0);
  // The destination has 8 components, which would make two records for an arithmetic opcode.
  QNInstruction sLoad(QNOP_LOAD, {&sAddr, &sAddr, &sImm, &sImm, &sImm});
  QNRegister sDst = Temp(8, 4, QN_REGFORMAT_U32);
  sDst = sLoad;
  EXPECT_EQ(sLoad.GetSize(), 1u) << "a load writes its burst from one record";

  QNInstruction sRet(QNOP_RETURN);
  EXPECT_EQ(sRet.GetSize(), 1u);

  // The count is the destination length divided by 4 and rounded up: 5 gives 2, and 1020 gives
  // 255. The source stays a scalar in each row, so the destination alone decides.
  const struct {
    unsigned uLen, uSize;
  } asRows[] = {{1, 1}, {3, 1}, {4, 1}, {5, 2}, {8, 2}, {16, 4}, {1020, 255}};
  for (const auto &sRow : asRows) {
    QNRegister sD = Temp(sRow.uLen, 0), sS = Temp(1, 1);
    QNInstruction sMov(QNOP_MOV, {&sS});
    sD = sMov;
    EXPECT_EQ(sMov.GetSize(), sRow.uSize) << sRow.uLen;
  }
}

// 1021 components would need 256 records, one more than the 255 accepted for 1020.
TEST(QNInstructionDeathTest, DestinationTooLongForRecordCount) {
  QNRegister sD = Temp(1021, 0), sS = Temp(1, 1);
  QNInstruction sMov(QNOP_MOV, {&sS});
  sD = sMov;
  EXPECT_DEATH(sMov.GetSize(), "too long");
}

TEST(QNInstruction, OperandFields) {
  QNRegister sIdx = Temp(1, 6, QN_REGFORMAT_S32);
  QNRegister sSrc = Reg(QNREG_TYPE_COEFFICIENT, QN_REGFORMAT_U32, 1, 2, 0x492);
  // The index register is attached by pointer, so sIdx has to stay alive until Build has copied
  // its type and number into the record.
  sSrc.psIndexReg = &sIdx;
  sSrc.uStride = 4;
  sSrc.uRangeTag = 3;
  QNRegister sDst = Reg(QNREG_TYPE_TEMP, QN_REGFORMAT_U32, 1, 9, 0x6DB);
  QNInstruction sMov(QNOP_MOV, {&sSrc});
  sDst = sMov;
  auto asRec = BuildOne(sMov);
  const QN_REGISTER &sS = asRec[0].asSrc[0];
  EXPECT_EQ(sS.uNum, 2u);
  EXPECT_EQ(sS.eType, (uint32_t)QNREG_TYPE_COEFFICIENT);
  EXPECT_EQ(sS.eFormat, (uint32_t)QN_REGFORMAT_U32);
  EXPECT_EQ(sS.u16Swizzle, 0x492);
  EXPECT_EQ(sS.eIndexType, 6u);
  EXPECT_EQ(sS.uIndexNum, 6u);
  EXPECT_EQ(sS.uRangeTag, 3u);
  EXPECT_EQ(sS.uStride, 4u);
  EXPECT_EQ(sS.u8Modifiers, 0u);
  // Swizzle 0x6DB selects w in each position, so the field becomes 0x600 + 8.
  EXPECT_EQ(asRec[0].sDest.u16Swizzle, 0x608) << "w only: mask 8";
  EXPECT_EQ(asRec[0].sDest.eIndexType, 0u);

  // Opcodes without formats write format 0, even for a typed register.
  QNRegister sA = Temp(1, 1, QN_REGFORMAT_U32), sB = Temp(1, 2);
  // sA is U32 and sB keeps the F32 default of Temp. Neither format reaches the record, because
  // QNOP_AND is not among the opcodes that carry one.
  QNInstruction sAnd(QNOP_AND, {&sA, &sB});
  QNRegister sD2 = Temp(1, 3, QN_REGFORMAT_U32);
  sD2 = sAnd;
  auto asAnd = BuildOne(sAnd);
  EXPECT_EQ(asAnd[0].asSrc[0].eFormat, 0u);
  EXPECT_EQ(asAnd[0].sDest.eFormat, 0u);
}

TEST(QNInstruction, Modifiers) {
  QNRegister sS = Temp(1, 1), sD = Temp(1, 2);
  // The third argument asks for negation, which lands on the source operand as modifier 8 and
  // leaves the destination at 0.
  QNInstruction sNeg(QNOP_MOV, {&sS}, true);
  sD = sNeg;
  auto asNeg = BuildOne(sNeg);
  EXPECT_EQ(asNeg[0].asSrc[0].u8Modifiers, 8u);
  EXPECT_EQ(asNeg[0].sDest.u8Modifiers, 0u);

  QNRegister sA = Temp(1, 3, QN_REGFORMAT_U32), sB = Temp(1, 4, QN_REGFORMAT_U32);
  QNRegister sQ = Temp(1, 5, QN_REGFORMAT_U32), sR = Temp(1, 6, QN_REGFORMAT_U32);
  QNInstruction sDivRem(QNOP_DIVREM, {&sA, &sB});
  sQ = sDivRem;
  // The first destination comes from the assignment and the second from this call. bDestMod then
  // marks both of them with 3 and does not touch the sources.
  sDivRem.SetSecondDest(sR);
  sDivRem.bDestMod = 1;
  auto asDr = BuildOne(sDivRem);
  EXPECT_EQ(asDr[0].sDest.uNum, 5u);
  EXPECT_EQ(asDr[0].sDest2.uNum, 6u);
  EXPECT_EQ(asDr[0].sDest.u8Modifiers, 3u);
  EXPECT_EQ(asDr[0].sDest2.u8Modifiers, 3u);
  EXPECT_EQ(asDr[0].asSrc[0].u8Modifiers, 0u);
}

// EXPECT_DEATH runs its statement in a child process, so assignments to sA and sD inside one block
// do not reach the next. The first blocks die while the instruction is being put together; the
// later ones construct it without trouble and die in Build, which is why they supply a record.
TEST(QNInstructionDeathTest, DescriptorMismatches) {
  QNRegister sA = Temp(1, 1), sB = Temp(1, 2), sD = Temp(1, 3);
  EXPECT_DEATH({ QNInstruction sI(QNOP_ADD, {&sA}); }, "uNumSrcArgs");
  EXPECT_DEATH({ QNInstruction sI(QNOP_ADD); }, "uNumSrcArgs == 0");
  EXPECT_DEATH(
      {
        QNInstruction sI(QNOP_ADD, {&sA, &sB});
        sI.SetSecondDest(sD);
      },
      "uNumDests == 2");
  EXPECT_DEATH(
      {
        QNInstruction sI(QNOP_ADD, {&sA, &sB});
        sD = sI;
        sA = sI;
      },
      "Resetting instruction destination");
  EXPECT_DEATH(
      {
        QNInstruction sI(QNOP_ADD, {&sA, &sB});
        QNRegister sC = Reg(QNREG_TYPE_CONST, QN_REGFORMAT_F32, 1, 0);
        sC = sI;
      },
      "eType != QNREG_TYPE_CONST");
  EXPECT_DEATH(
      {
        QNInstruction sI(QNOP_ADD, {&sA, &sB});
        QUARNEX_INST sRec = {};
        sI.Build(&sRec);
      },
      "uDestCount == 0");
  // The constructor accepts negation on an ADD; Build is what refuses it. The destination is set
  // so that the missing-destination check does not fire first.
  EXPECT_DEATH(
      {
        QNInstruction sI(QNOP_ADD, {&sA, &sB}, true);
        sD = sI;
        QUARNEX_INST sRec = {};
        sI.Build(&sRec);
      },
      "Negate is only allowed in QNOP_MOV!");
  EXPECT_DEATH(
      {
        QNRegister sU = Temp(1, 4, QN_REGFORMAT_UNTYPED);
        QNInstruction sI(QNOP_ADD, {&sA, &sU});
        sD = sI;
        QUARNEX_INST sRec = {};
        sI.Build(&sRec);
      },
      "Untyped operand");
  // Both results of a divide-remainder must share one format; U32 for the quotient and S32 for the
  // remainder are refused.
  EXPECT_DEATH(
      {
        QNRegister sQ = Temp(1, 5, QN_REGFORMAT_U32);
        QNRegister sR = Temp(1, 6, QN_REGFORMAT_S32);
        QNInstruction sI(QNOP_DIVREM, {&sA, &sB});
        sQ = sI;
        sI.SetSecondDest(sR);
        QUARNEX_INST sRec = {};
        sI.Build(&sRec);
      },
      "Destination formats differ");
}

TEST(QNFunction, StartsWithLabel) {
  QNRegister sLabel = Reg(QNREG_TYPE_LABEL, QN_REGFORMAT_F32, 0, 0xFFFFFFFF,
                          0x688);
  // The constructor itself adds the label instruction, so one AddInst leaves two instructions.
  QNFunction sF(sLabel, nullptr, nullptr);
  sF.AddInst(QNOP_RETURN);
  ASSERT_EQ(sF.Instructions().size(), 2u);
  EXPECT_EQ(sF.Instructions()[0]->eOpcode, QNOP_LABEL);
  // Compares addresses: the function refers to the caller's label register and does not copy it,
  // so sLabel must outlive sF.
  EXPECT_EQ(sF.Instructions()[0]->apsSrc[0], &sLabel);
  EXPECT_EQ(sF.GetNumRecords(), 2u);
  EXPECT_FALSE(sF.UsesStack());
}

// The function is built without a return register, which is legal until someone asks for it.
TEST(QNFunctionDeathTest, ReturnRegisterMustExist) {
  QNRegister sLabel = Reg(QNREG_TYPE_LABEL, QN_REGFORMAT_F32, 1, 0, 0x688);
  QNFunction sF(sLabel, nullptr, nullptr);
  EXPECT_DEATH(sF.GetReturn(), "psReturn");
}

} // namespace
