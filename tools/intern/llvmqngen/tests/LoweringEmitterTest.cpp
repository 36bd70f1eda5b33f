// The emitters: one instruction each, with its opcode and its sources in the
// order libzsk reads them.
#include "ComputeInfo.h"
#include "IRTestSupport.h"
#include "QNWriter.h"

#include "llvm/Support/raw_ostream.h"

#include <functional>

using namespace llvm;

namespace {

// Calls the writer's emitters directly and inspects the instructions they append to a function,
// without lowering a kernel body. The module holds just an empty kernel, so that ComputeInfo and
// the writer have one to work with. SetUp ties the writer to both and to a new function, then
// takes the temporaries that the tests use as operands. A test emits, then looks at Last();
// Sources() turns the operands into text, so that a table row can give their order as a string.
struct LoweringEmitter : public ::testing::Test {
  std::unique_ptr<Module> psModule = zsktest::ParseIR(R"(
define spir_kernel void @k() {
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void ()* @k}
)");
  // Declared ahead of the writer, which is given its address, so it is destroyed after the writer.
  ComputeInfo sCI;
  // nulls() throws away printed output; the tests read the function's instruction list instead.
  QNWriter sW{nullptr, nulls()};
  QNFunction *psFunc = nullptr;
  const QNRegister *a, *b, *c, *d, *e, *p;

  void SetUp() override {
    sCI.runOnModule(*psModule);
    sW.psCI = &sCI;
    sW.psCurrKernel = psModule->getFunction("k");
    // The fixture creates this function and deletes it in TearDown; it has to be the current
    // function before a test emits anything.
    psFunc = new QNFunction(sW.GetLabel(), nullptr, nullptr);
    sW.psCurrFunction = psFunc;
    // a to e have to be the first temporaries taken, in this order, because Sources() uses their
    // base numbers 0 to 4 as an index into "abcde".
    a = &sW.GetTemp(QN_REGFORMAT_F32, 1);
    b = &sW.GetTemp(QN_REGFORMAT_F32, 1);
    c = &sW.GetTemp(QN_REGFORMAT_F32, 1);
    d = &sW.GetTemp(QN_REGFORMAT_F32, 1);
    e = &sW.GetTemp(QN_REGFORMAT_F32, 1);
    p = &sW.GetTemp(QN_REGFORMAT_S32, 2);
  }
  void TearDown() override {
    // The instructions hold pointers to registers, so they go before the register allocation is
    // reset.
    delete psFunc;
    sW.ResetRegAlloc();
  }
  // Needs at least one emitted instruction, as back() of an empty list is undefined.
  const QNInstruction &Last() { return *psFunc->Instructions().back(); }
  // Sources as text: temporaries by number, components of p as p.0 / p.1,
  // immediates as #value.
  std::string Sources(const QNInstruction &sInst) {
    std::string s;
    for (unsigned i = 0; i < sInst.GetNumSources(); ++i) {
      const QNRegister &r = *sInst.apsSrc[i];
      s += i ? " " : "";
      // The register type is tested before the number, because an immediate's value or a sampler's
      // number could equal that of a temporary: sampler 0 would otherwise print as "a".
      // Temporaries other than p must be a to e, since a higher number would index past the
      // letters.
      if (r.eType == QNREG_TYPE_IMMEDIATE)
        s += "#" + std::to_string(r.uBaseNum);
      else if (r.eType == QNREG_TYPE_SAMPLER)
        s += "sampler" + std::to_string(r.uBaseNum);
      else if (r.uBaseNum == p->uBaseNum && r.eType == QNREG_TYPE_TEMP)
        s += r.uLength == 2 ? "p" : "p." + std::to_string(r.Component());
      else
        s += "abcde"[r.uBaseNum];
    }
    return s;
  }
};

TEST_F(LoweringEmitter, OpcodesAndSourceOrder) {
  struct Row {
    // Runs in the loop below, not when the table is built; the lambdas capture the local
    // references, so the rows are of use only within this test.
    std::function<void()> pfnEmit;
    uint32_t eOpcode;
    const char *pszSources;
  };
  const QNRegister &A = *a, &B = *b, &C = *c, &D = *d, &E = *e, &P = *p;
  QNWriter &W = sW;
  // Some orders differ from the arguments. Add6432 of a pair reads p.1 before p.0, while Load and
  // Store read p.0 first. Sample reverses its first three arguments and fills the places of absent
  // ones with #0. Copy and Neg look alike here, as both give QNOP_MOV with one source; the next
  // test tells them apart by bNegate.
  const Row asRows[] = {
      {[&] { W.Add(A, B); }, QNOP_ADD, "a b"},
      {[&] { W.Add6432(P, B); }, QNOP_ADD6432, "p.1 p.0 b"},
      {[&] { W.Add6432(A, B, C); }, QNOP_ADD6432, "a b c"},
      {[&] { W.Sub(A, B); }, QNOP_SUB, "a b"},
      {[&] { W.Mul(A, B); }, QNOP_MUL, "a b"},
      {[&] { W.Mad(A, B, C); }, QNOP_MAD, "a b c"},
      {[&] { W.Mad64(A, B, C, D); }, QNOP_MAD64, "a b c d"},
      {[&] { W.Recip(A); }, QNOP_RECIP, "a"},
      {[&] { W.Log(A); }, QNOP_LOG, "a"},
      {[&] { W.Floor(A); }, QNOP_FLOOR, "a"},
      {[&] { W.Cross(A, B); }, QNOP_CROSS, "a b"},
      {[&] { W.Abs(A); }, QNOP_ABS, "a"},
      {[&] { W.SinCos(A); }, QNOP_SINCOS, "a"},
      {[&] { W.LessThan(A, B); }, QNOP_TESTLT, "a b"},
      {[&] { W.NotEquals(A, B); }, QNOP_TESTNE, "a b"},
      {[&] { W.Select(A, B, C); }, QNOP_SELECT, "a b c"},
      {[&] { W.Div(A, B); }, QNOP_DIV, "a b"},
      {[&] { W.Sqrt(A); }, QNOP_SQRT, "a"},
      {[&] { W.And(A, B); }, QNOP_AND, "a b"},
      {[&] { W.ShiftLeft(A, B); }, QNOP_SHL, "a b"},
      {[&] { W.ArithShiftRight(A, B); }, QNOP_ASR, "a b"},
      {[&] { W.Not(A); }, QNOP_NOT, "a"},
      {[&] { W.Or(A, B); }, QNOP_OR, "a b"},
      {[&] { W.ShiftRight(A, B); }, QNOP_SHR, "a b"},
      {[&] { W.Rotate(A, B); }, QNOP_ROTATE, "a b"},
      {[&] { W.Flbs(A); }, QNOP_FLBS, "a"},
      {[&] { W.Cttz(A); }, QNOP_CTTZ, "a"},
      {[&] { W.Ctlz(A); }, QNOP_CTLZ, "a"},
      {[&] { W.Ctlz_S(A); }, QNOP_CTLZ_S, "a"},
      {[&] { W.Cbs(A); }, QNOP_CBS, "a"},
      {[&] { W.Bitrev(A); }, QNOP_BITREV, "a"},
      {[&] { W.Bfi(A, B, C, D); }, QNOP_BFI, "a b c d"},
      {[&] { W.UBfe(A, B, C); }, QNOP_UBFE, "a b c"},
      {[&] { W.IBfe(A, B, C); }, QNOP_IBFE, "a b c"},
      {[&] { W.Sample(A, B, C); }, QNOP_SAMPLE, "c b a #0 #0 #0"},
      {[&] { W.Sample(A, B, C, D); }, QNOP_SAMPLE, "c b a d #0 #0"},
      {[&] { W.Sample(A, B, C, D, E); }, QNOP_SAMPLE_EXT, "c b a d e #0 #0"},
      {[&] { W.WriteImage(A, B, C, D); }, QNOP_WRITEIMAGE, "b c sampler0 a d"},
      {[&] { W.Jump(A); }, QNOP_JUMP, "a"},
      {[&] { W.Block(A); }, QNOP_BLOCK, "a"},
      {[&] { W.Ifnz(A); }, QNOP_IFNZ, "a"},
      {[&] { W.Switch(A); }, QNOP_SWITCH, "a"},
      {[&] { W.Case(A); }, QNOP_CASE, "a"},
      {[&] { W.Copy(A); }, QNOP_MOV, "a"},
      {[&] { W.Neg(A); }, QNOP_MOV, "a"},
      {[&] { W.Unpack(A, B, C, D); }, QNOP_UNPACK, "a b c d"},
      {[&] { W.ProgPack(A, B, true); }, QNOP_PROGPACK, "a b #1 #1"},
      {[&] { W.ProgPack(A, B, false); }, QNOP_PROGPACK, "a b #1 #0"},
      {[&] { W.Mul2(A, B); }, QNOP_MUL2, "a b"},
      {[&] { W.DivRem(A, B); }, QNOP_DIVREM, "a b"},
      {[&] { W.Load(P, 7, 3, 1); }, QNOP_LOAD, "p.0 p.1 #7 #3 #3"},
      {[&] { W.Store(P, A, 2); }, QNOP_STORE, "p.0 p.1 #2 #3 a"},
      {[&] { W.Add2(A, B); }, QNOP_ADD2, "a b"},
      {[&] { W.Mad2(A, B, C); }, QNOP_MAD2, "a b c"},
      {[&] { W.Lock(4); }, QNOP_LOCK, "#4"},
      {[&] { W.Release(4); }, QNOP_RELEASE, "#4"},
      {[&] {
         W.Inst(QNOP_MAD, {&A, &B, &C});
       },
       QNOP_MAD, "a b c"},
      {[&] { W.Inst(QNOP_RETURN); }, QNOP_RETURN, ""},
  };
  for (const Row &sRow : asRows) {
    const size_t uBefore = psFunc->Instructions().size();
    sRow.pfnEmit();
    // Stops the test if a row emits none or several, as Last() would then no longer stand for the
    // row.
    ASSERT_EQ(psFunc->Instructions().size(), uBefore + 1);
    EXPECT_EQ(Last().eOpcode, sRow.eOpcode);
    EXPECT_EQ(Sources(Last()), sRow.pszSources) << "opcode " << sRow.eOpcode;
  }
}

TEST_F(LoweringEmitter, NegateAndMemoryKinds) {
  sW.Copy(*a);
  EXPECT_FALSE(Last().bNegate);
  sW.Neg(*a);
  EXPECT_TRUE(Last().bNegate);
  EXPECT_EQ(Last().eOpcode, QNOP_MOV);
  // Each pair is an address space and the value Load puts in its fourth source for it. The numbers
  // are not the same: space 1 gives 3, and space 5 gives 0 just as space 0 does.
  for (auto sRow : {std::pair<unsigned, unsigned>{0, 0}, {1, 3}, {2, 1}, {3, 2}, {5, 0}}) {
    sW.Load(*p, 0, 1, sRow.first);
    EXPECT_EQ(Last().apsSrc[3]->uBaseNum, sRow.second) << "address space " << sRow.first;
  }
}

// Up to four words of an immediate go into the store; five need a register.
TEST_F(LoweringEmitter, StoreOfAnImmediate) {
  const QNRegister &sImm = sW.Const(9, QN_REGFORMAT_U32);
  sW.Store(*p, sImm, 4);
  EXPECT_EQ(Last().apsSrc[4], &sImm);
  const size_t uBefore = psFunc->Instructions().size();
  sW.Store(*p, sImm, 5);
  // The longer store takes two instructions: a move of the immediate into a five-component
  // temporary, then the store that reads this temporary.
  ASSERT_EQ(psFunc->Instructions().size(), uBefore + 2);
  const QNInstruction &sMove = *psFunc->Instructions()[uBefore];
  EXPECT_EQ(sMove.eOpcode, QNOP_MOV);
  EXPECT_EQ(sMove.apsSrc[0], &sImm);
  EXPECT_EQ(sMove.apsDest[0]->uLength, 5u);
  EXPECT_EQ(Last().apsSrc[4], sMove.apsDest[0]);
}

TEST_F(LoweringEmitter, OneDummySamplerForAllImageWrites) {
  sW.WriteImage(*a, *b, *c, *d);
  const QNRegister *psFirst = Last().apsSrc[2];
  sW.WriteImage(*a, *b, *c, *d);
  EXPECT_EQ(Last().apsSrc[2], psFirst);
  EXPECT_EQ(psFirst->eType, QNREG_TYPE_SAMPLER);
  EXPECT_EQ(psFirst->psValue, nullptr);
  EXPECT_EQ(psFirst->uSwizzle, 0x688);
  // Two image writes took a single sampler number between them, so the second reused the register
  // of the first.
  EXPECT_EQ(sW.uNextReg[RegType::Sampler], 1u);
}

using LoweringEmitterDeathTest = LoweringEmitter;

// Each statement runs in a child process, so the emitters that die leave this writer unchanged.
// The expected texts are regular expressions searched for in the error output. Add fails on
// lengths 1 and 3, Div on a float with an integer, and Load and Add6432 on an address of one
// component where they need two.
TEST_F(LoweringEmitterDeathTest, ChecksAreFatal) {
  const QNRegister &sUntyped = sW.GetTemp(QN_REGFORMAT_UNTYPED, 1);
  const QNRegister &sVec = sW.GetTemp(QN_REGFORMAT_F32, 3);
  const QNRegister &sInt = sW.GetTemp(QN_REGFORMAT_S32, 1);
  EXPECT_DEATH(sW.Copy(sUntyped), "Moves require a formated source");
  EXPECT_DEATH(sW.Neg(sUntyped), "Negate requires a formatted source");
  EXPECT_DEATH(sW.Add(*a, sVec), "uLength");
  EXPECT_DEATH(sW.Div(*a, sInt), "eFormat");
  EXPECT_DEATH(sW.Load(*a, 0, 1, 1), "Invalid address register!");
  EXPECT_DEATH(sW.Store(*p, *a, 0), "Invalid burst length");
  EXPECT_DEATH(sW.Add6432(*a, *b), "uLength == 2");
  EXPECT_DEATH(sW.Convert(*a, RoundMode::RTN, false), "Unimplemented rounding mode!");
}

} // namespace
