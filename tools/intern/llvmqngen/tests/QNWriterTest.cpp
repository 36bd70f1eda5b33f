// The Quarnex generator: register allocation tables, the kernel driver and the
// kernel records it fills, and the extra-instance prologue run in the
// simulator.
#include "QNWriter.h"

#include "ComputeInfo.h"
#include "IRTestSupport.h"
#include "QNHostAlloc.h"
#include "ZSKBackend.h"
#include "kernc/OCLProgram.h"
#include "zsk/Sim.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <cmath>
#include <cstring>
#include <set>

using namespace llvm;
using zsktest::ParseIR;

namespace {

// Looks the target up by name in LLVM's registry, so it has to be registered before this runs. If
// it is not found, the failure is recorded and null is returned, which Compile tests for.
std::unique_ptr<ZSKTargetMachine> MakeTM(StringRef sFeatures) {
  for (const Target &sT : TargetRegistry::targets())
    if (std::strcmp(sT.getName(), "zsk") == 0)
      return std::unique_ptr<ZSKTargetMachine>(static_cast<ZSKTargetMachine *>(
          sT.createTargetMachine("zsk", "", sFeatures, TargetOptions(), None)));
  ADD_FAILURE() << "no zsk target";
  return nullptr;
}

// Stands in for the lowering that has not landed: the work-item and size
// intrinsics write nothing (the ID mask comes from their uses), "barrier"
// becomes the barrier, printf and other calls write nothing, and a call of
// "read_local_size" copies the three local-size slots into a temporary so
// the records show them. Calls of defined functions go to the writer's own
// call lowering.
class TestWriter : public QNWriter {
public:
  using QNWriter::QNWriter;
  void visitIntrinsicInst(IntrinsicInst &I) override {}
  void visitCallInst(CallInst &I) override {
    // getCalledFunction gives null for an indirect call, so the test IR has to call functions by
    // name.
    if (!I.getCalledFunction()->isDeclaration()) {
      QNWriter::visitCallInst(I);
      return;
    }
    StringRef sName = I.getCalledFunction()->getName();
    // A substring test, because the IR uses the mangled name _Z7barrierj.
    if (sName.contains("barrier")) {
      Inst(QNOP_BARRIER);
    } else if (sName == "read_local_size") {
      const QNRegister &sT = GetTemp(QN_REGFORMAT_U32, 3);
      // One copy per dimension, so the records show three separate moves whose sources the tests
      // can read.
      for (unsigned d = 0; d < 3; ++d)
        SubRegister(sT, d) =
            Copy(GetWGConst(static_cast<OCLWgConst>(CL_WGCONST_LOCAL_SIZE0 + d)));
    }
  }
  // Loads and address computations write nothing either. Test kernels contain them for the uses
  // they give to globals and arguments, which decide how those are allocated.
  void visitLoadInst(LoadInst &I) override {}
  void visitGetElementPtrInst(GetElementPtrInst &I) override {}
};

// Keeps the module and target machine alive for a test. The compiled kernels are not held here but
// in g_psOCLProgram, so the next Compile call releases them, and references from Kernel() or
// pointers from Records() must not be used after it.
struct Compiled {
  std::unique_ptr<Module> psModule;
  std::unique_ptr<ZSKTargetMachine> psTM;
  tagOCLProgram &Program() { return *g_psOCLProgram; }
  tagComputeKernel &Kernel(unsigned i) {
    EXPECT_LT(i, g_psOCLProgram->ui32NumKernels);
    return g_psOCLProgram->psComputeKernel[i];
  }
};

// Empties the global record, compiles sIR with TestWriter and leaves the result in that record. If
// parsing or target creation fails, it returns before the writer runs, so the program has no
// kernels.
Compiled Compile(const std::string &sIR, StringRef sFeatures = "") {
  OCLReleaseProgramContents(g_psOCLProgram);
  g_psOCLProgram->bCompileKernels = 1;
  Compiled sOut;
  sOut.psModule = ParseIR(sIR);
  sOut.psTM = MakeTM(sFeatures);
  if (!sOut.psModule || !sOut.psTM)
    return sOut;
  legacy::PassManager sPM;
  // The pass manager owns the writer and deletes it on return. The target machine it points to
  // lives longer, in sOut.
  sPM.add(new TestWriter(sOut.psTM.get(), nulls()));
  sPM.run(*sOut.psModule);
  return sOut;
}

// Flattens the forward chain of records into a vector, from the first record to the one whose
// psILink is null. The pointers are borrowed from the kernel.
std::vector<const QUARNEX_INST *> Records(const tagComputeKernel &sK) {
  std::vector<const QUARNEX_INST *> apsOut;
  for (const QUARNEX_INST *ps = sK.sInterface.psZSKInst; ps; ps = ps->psILink)
    apsOut.push_back(ps);
  return apsOut;
}

// Builds the metadata that declares one kernel. sSig is the parameter list with its pointer star,
// so KernelMD("k", "(i32)*") yields a node holding void (i32)* @k; sExtra goes in after the name,
// before the closing brace.
std::string KernelMD(const std::string &sName, const std::string &sSig,
                     const std::string &sExtra = "") {
  return "!opencl.kernels = !{!0}\n!0 = !{void " + sSig + " @" + sName +
         sExtra + "}\n";
}

//===----------------------------------------------------------------------===//
// Register allocation
//===----------------------------------------------------------------------===//

struct AllocFixture : public ::testing::Test {
  // Drives the writer's allocation methods directly, without a pass manager. SetUp therefore
  // supplies what a run would have set: the analysis results and the current kernel. There is no
  // target machine, so tests here must stay with methods that do not need one.
  std::unique_ptr<Module> psModule = ParseIR(R"(
define spir_kernel void @k() {
  ret void
}
define spir_func void @f() {
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void ()* @k}
)");
  ComputeInfo sCI;
  QNWriter sW{nullptr, nulls()};
  void SetUp() override {
    sCI.runOnModule(*psModule);
    sW.psCI = &sCI;
    sW.psCurrKernel = psModule->getFunction("k");
  }
  void TearDown() override {
    sW.apsVectorConsts.clear();
    sW.ResetRegAlloc();
  }
};

TEST_F(AllocFixture, CountersAndSwizzles) {
  // Scalar temporaries do not share a register: two of them take numbers 0 and 1.
  const QNRegister &a = sW.GetTemp(QN_REGFORMAT_F32, 1);
  const QNRegister &b = sW.GetTemp(QN_REGFORMAT_F32, 1);
  EXPECT_EQ(a.uBaseNum, 0u);
  EXPECT_EQ(b.uBaseNum, 1u);
  sW.ResetRegAlloc();
  const QNRegister &c = sW.GetTemp(QN_REGFORMAT_F32, 4);
  EXPECT_EQ(c.uBaseNum, 0u);
  EXPECT_EQ(c.uSwizzle, 0x688);
  // Counters are kept in components, four to a register. The vector sits in register 0, yet the
  // counter moves on to 8 rather than 4.
  EXPECT_EQ(sW.uNextReg[RegType::Temp], 8u);
  EXPECT_EQ(sW.GetTemp(QN_REGFORMAT_U32, 3).uSwizzle, 0x488);
  EXPECT_EQ(sW.GetTemp(QN_REGFORMAT_U32, 2).uSwizzle, 0x248);

  // Consecutive ID requests fill x, y and z of the same register 0, unlike the temporaries above.
  const uint16_t auIDSwizzles[] = {0x000, 0x249, 0x492};
  for (uint16_t uSwz : auIDSwizzles) {
    const QNRegister &sID = sW.GetNextID();
    EXPECT_EQ(sID.uBaseNum, 0u);
    EXPECT_EQ(sID.uSwizzle, uSwz);
    EXPECT_EQ(sID.eType, QNREG_TYPE_ID);
  }

  // Counter 2 is the third component of register 0, so a single coefficient gets swizzle z there.
  sW.uNextReg[RegType::Coeff] = 2;
  const QNRegister &sC1 = sW.GetNextCoeff(QN_REGFORMAT_U32, 1);
  EXPECT_EQ(sC1.uBaseNum, 0u);
  EXPECT_EQ(sC1.uSwizzle, 0x492);
  sW.uNextReg[RegType::Coeff] = 4;
  const QNRegister &sC2 = sW.GetNextCoeff(QN_REGFORMAT_U32, 2);
  // Counter 4 would be register 1, but a two-component coefficient starts at register 2. That is
  // component 8, and two more leave the counter at 10.
  EXPECT_EQ(sC2.uBaseNum, 2u);
  EXPECT_EQ(sW.uNextReg[RegType::Coeff], 10u);

  const QNRegister &sK1 = sW.GetNextConst(QN_REGFORMAT_U32, 1);
  const QNRegister &sK2 = sW.GetNextConst(QN_REGFORMAT_U32, 5);
  const QNRegister &sK3 = sW.GetNextConst(QN_REGFORMAT_U32, 1);
  EXPECT_EQ(sK1.uBaseNum, 0u);
  EXPECT_EQ(sK2.uBaseNum, 1u);
  // The constant of length 5 needs registers 1 and 2, so the next one starts at 3. Four registers
  // in use make 16 components.
  EXPECT_EQ(sK3.uBaseNum, 3u);
  EXPECT_EQ(sW.NumRegAllocd(RegType::Const), 16u);

  const QNRegister &sL1 = sW.GetLabel();
  const QNRegister &sL2 = sW.GetLabel();
  // Labels are compared with each other, so the test does not depend on the first number.
  EXPECT_EQ(sL2.uBaseNum, sL1.uBaseNum + 1);
}

// Alignment 1 is not a no-op: it steps on by one, 4 to 5 and 0 to 1. Other alignments round up and
// leave an aligned counter alone: 5 goes to 8 and 8 stays 8 for alignment 4, and 3 goes to 4 for
// alignment 2.
TEST_F(AllocFixture, AlignmentOfTheNextRegister) {
  const struct {
    uint32_t uCounter;
    uint8_t uAlign;
    uint32_t uResult;
  } asRows[] = {{4, 1, 5}, {0, 1, 1}, {0, 4, 0}, {5, 4, 8}, {8, 4, 8}, {3, 2, 4}};
  for (const auto &sRow : asRows) {
    sW.uNextReg[RegType::Coeff] = sRow.uCounter;
    sW.AlignNextRegister(RegType::Coeff, sRow.uAlign);
    EXPECT_EQ(sW.uNextReg[RegType::Coeff], sRow.uResult)
        << sRow.uCounter << " align " << unsigned(sRow.uAlign);
  }
  sW.uNextReg[RegType::Temp] = 5;
  // Temporaries are reported rounded up to whole registers, 5 components as 8, while labels have
  // no components and are reported as they are.
  EXPECT_EQ(sW.NumRegAllocd(RegType::Temp), 8u);
  sW.uNextReg[RegType::Label] = 5;
  EXPECT_EQ(sW.NumRegAllocd(RegType::Label), 5u);
  EXPECT_DEATH(sW.NumRegAllocd(static_cast<RegType::Type>(7)),
               "Invalid RegType::Type");
}

// Immediates are cached by value and format together. The checks compare addresses: the same pair
// returns the same register object, while another format of the same value gets its own.
TEST_F(AllocFixture, ImmediateCache) {
  const QNRegister &a = sW.Const(5, QN_REGFORMAT_U32);
  EXPECT_EQ(&a, &sW.Const(5, QN_REGFORMAT_U32));
  EXPECT_NE(&a, &sW.Const(5, QN_REGFORMAT_S32));
  EXPECT_EQ(a.eType, QNREG_TYPE_IMMEDIATE);
  EXPECT_EQ(a.uBaseNum, 5u);
  EXPECT_EQ(a.uSwizzle, 0x000);
}

TEST_F(AllocFixture, LabelsOfKernelAndFunctions) {
  const QNRegister &sK = sW.Register(psModule->getFunction("k"));
  // The kernel's label has the fixed number 0xFFFFFFFF and length 0. It does not use up a label
  // number, so the function that follows gets 0 and its first block 1.
  EXPECT_EQ(sK.uBaseNum, 0xFFFFFFFFu);
  EXPECT_EQ(sK.uLength, 0u);
  EXPECT_EQ(sK.eType, QNREG_TYPE_LABEL);
  const QNRegister &sF = sW.Register(psModule->getFunction("f"));
  EXPECT_EQ(sF.uBaseNum, 0u);
  const QNRegister &sB = sW.Register(&psModule->getFunction("f")->front());
  EXPECT_EQ(sB.uBaseNum, 1u);
  // A repeated lookup returns the existing label, so calls and the definition agree on one number.
  EXPECT_EQ(&sF, &sW.Register(psModule->getFunction("f")));
}

// Which constants fit into a single 32-bit immediate, and with which bits. An i1 gives 1 while an
// i8 is sign-extended, and an i64 keeps its low 32 bits, so 0x100000002 gives 2. A vector or array
// folds when its elements are equal, with undef elements ignored: 1, undef, 1 gives 1.
TEST(FoldConstant, Table) {
  LLVMContext &sCtx = zsktest::Context();
  Type *psI32 = Type::getInt32Ty(sCtx);
  Type *psI8 = Type::getInt8Ty(sCtx);
  auto I = [&](int64_t v) { return ConstantInt::get(psI32, v, true); };
  Constant *psUndef = UndefValue::get(psI32);
  const double dTenth = 0.1;
  // The float nearest to 0.1 lies above it, so the next float toward zero lies below. Expecting
  // that one tells a conversion that truncates from one that rounds to nearest; the ASSERT_LT
  // confirms the choice of value.
  const float fBelow = std::nextafter(static_cast<float>(dTenth), 0.0f);
  uint32_t uBelow;
  std::memcpy(&uBelow, &fBelow, 4);
  ASSERT_LT(static_cast<double>(fBelow), dTenth);
  uint32_t uNegHalf;
  const float fNegHalf = -0.5f;
  std::memcpy(&uNegHalf, &fNegHalf, 4);

  const struct {
    const char *pszName;
    Constant *psConst;
    bool bFolds;
    uint32_t uBits;
  } asRows[] = {
      {"i1 true", ConstantInt::getTrue(sCtx), true, 1},
      {"i8 -1", ConstantInt::get(psI8, 0xFF), true, 0xFFFFFFFF},
      {"i64 low bits", ConstantInt::get(Type::getInt64Ty(sCtx), 0x100000002ull), true, 2},
      {"double 0.1 toward zero", ConstantFP::get(Type::getDoubleTy(sCtx), dTenth), true, uBelow},
      {"float -0.5", ConstantFP::get(Type::getFloatTy(sCtx), -0.5), true, uNegHalf},
      {"undef", psUndef, true, 0},
      {"null", ConstantPointerNull::get(PointerType::get(psI32, 1)), true, 0},
      {"zero vector", ConstantAggregateZero::get(FixedVectorType::get(psI32, 4)), true, 0},
      {"splat 1", ConstantVector::getSplat(ElementCount::getFixed(4), I(1)), true, 1},
      {"1 undef 1", ConstantVector::get({I(1), psUndef, I(1)}), true, 1},
      {"1 2", ConstantVector::get({I(1), I(2)}), false, 0},
      {"data array 7 7", ConstantDataArray::get(sCtx, ArrayRef<uint32_t>({7, 7})), true, 7},
      {"data array 7 8", ConstantDataArray::get(sCtx, ArrayRef<uint32_t>({7, 8})), false, 0},
      {"struct", ConstantStruct::getAnon({I(1)}), false, 0},
  };
  for (const auto &sRow : asRows) {
    // A start value no row expects, so a fold that returns true without writing its result is
    // caught.
    uint32_t uBits = 0xABCD;
    EXPECT_EQ(QNWriter::FoldConstantToImmediate(sRow.psConst, uBits), sRow.bFolds)
        << sRow.pszName;
    if (sRow.bFolds) {
      EXPECT_EQ(uBits, sRow.uBits) << sRow.pszName;
    }
  }
}

TEST_F(AllocFixture, ConstantsFoldOrBecomeRegisters) {
  LLVMContext &sCtx = zsktest::Context();
  Type *psI32 = Type::getInt32Ty(sCtx);
  Constant *psOnes = ConstantVector::getSplat(ElementCount::getFixed(4),
                                              ConstantInt::get(psI32, 1));
  // Four equal elements need no register: one immediate serves every component.
  const QNRegister &sOnes = sW.Register(psOnes);
  EXPECT_EQ(sOnes.eType, QNREG_TYPE_IMMEDIATE);
  EXPECT_EQ(sOnes.uBaseNum, 1u);

  Constant *psPair =
      ConstantVector::get({ConstantInt::get(psI32, 1), ConstantInt::get(psI32, 2)});
  const QNRegister &sPair = sW.Register(psPair);
  EXPECT_EQ(sPair.eType, QNREG_TYPE_CONST);
  EXPECT_EQ(sPair.uLength, 2u);
  // Tags 0 to 17 name constant ranges, so 18 marks an ordinary constant. Such a vector goes on
  // apsVectorConsts and leaves apsConstRanges empty.
  EXPECT_EQ(sPair.uRangeTag, 18u);
  ASSERT_EQ(sW.apsVectorConsts.size(), 1u);
  EXPECT_EQ(sW.apsVectorConsts[0], &sPair);
  EXPECT_TRUE(sW.apsConstRanges.empty());
}

// An aggregate indexed at run time must stay in constant registers even
// when its elements are all equal, and ranges have a limited number of tags.
TEST(QNWriterConstants, DynamicallyIndexedAggregateIsARange) {
  // The element index is a kernel argument, so it is unknown when the kernel is compiled.
  auto psModule = ParseIR(R"(
define spir_kernel void @k(i32 %i) {
  %e = extractelement <4 x i32> <i32 7, i32 7, i32 7, i32 7>, i32 %i
  ret void
}
)" + KernelMD("k", "(i32)*"));
  ComputeInfo sCI;
  sCI.runOnModule(*psModule);
  QNWriter sW(nullptr, nulls());
  sW.psCI = &sCI;
  sW.psCurrKernel = psModule->getFunction("k");
  Instruction &sExtract = psModule->getFunction("k")->front().front();
  const QNRegister &sVec = sW.Register(sExtract.getOperand(0));
  // An equal-element vector folds into an immediate when nothing indexes it, as in the previous
  // test. An immediate has no components to index at run time, so here the vector has to stay in
  // registers.
  EXPECT_EQ(sVec.eType, QNREG_TYPE_CONST);
  EXPECT_EQ(sVec.uLength, 4u);
  EXPECT_EQ(sVec.uRangeTag, 0u);
  ASSERT_EQ(sW.apsConstRanges.size(), 1u);

  // 18 ranges fit (tags 0 to 17); the next would read as "not a range".
  Type *psI32 = Type::getInt32Ty(zsktest::Context());
  // The vector above took tag 0, and these 17 take 1 to 17. The value changes with i because LLVM
  // keeps one object per distinct constant, so a repeated value would be the same constant again.
  for (unsigned i = 1; i < 18; ++i) {
    Constant *psC = ConstantVector::getSplat(ElementCount::getFixed(4),
                                             ConstantInt::get(psI32, 100 + i));
    // The module takes ownership of the new global, and LLVM makes the repeated name "g" unique.
    new GlobalVariable(*psModule, psC->getType(), true,
                       GlobalValue::InternalLinkage, psC, "g");
    EXPECT_EQ(sW.Register(psC).uRangeTag, i);
  }
  Constant *psLast = ConstantVector::getSplat(ElementCount::getFixed(4),
                                              ConstantInt::get(psI32, 999));
  new GlobalVariable(*psModule, psLast->getType(), true,
                     GlobalValue::InternalLinkage, psLast, "g");
  // The refusal happens in the child process, so the writer in this process is unchanged and can
  // still be reset below.
  EXPECT_DEATH(sW.Register(psLast), "Too many constant ranges");
  // No fixture cleans up here, so the allocation is reset by hand while the module still exists.
  sW.ResetRegAlloc();
}

//===----------------------------------------------------------------------===//
// The driver and the kernel records
//===----------------------------------------------------------------------===//

TEST(QNWriterDriver, NoKernelsNoArray) {
  Compiled s = Compile("define spir_func void @f() {\n ret void\n}\n");
  EXPECT_EQ(s.Program().psComputeKernel, nullptr);
  EXPECT_EQ(s.Program().ui32NumKernels, 0u);
  // The bitcode is stored even when there is nothing to compile into kernel records.
  EXPECT_GT(s.Program().ui32BitcodeSize, 0u);
  EXPECT_NE(s.Program().pui8Bitcode, nullptr);
}

TEST(QNWriterDriver, TwoKernelsRestartRegisterNumbers) {
  Compiled s = Compile(R"(
declare spir_func void @use(i32)
declare spir_func void @usef(float)
define spir_kernel void @a(i32 %x) {
  call spir_func void @use(i32 %x)
  ret void
}
define spir_kernel void @b(float %y) {
  call spir_func void @usef(float %y)
  ret void
}
!opencl.kernels = !{!0, !1}
!0 = !{void (i32)* @a}
!1 = !{void (float)* @b}
)");
  ASSERT_EQ(s.Program().ui32NumKernels, 2u);
  tagComputeKernel &sA = s.Kernel(0), &sB = s.Kernel(1);
  EXPECT_STREQ(sA.pszKernelName, "a");
  EXPECT_STREQ(sB.pszKernelName, "b");
  ASSERT_EQ(sA.ui32NumArgs, 1u);
  ASSERT_EQ(sB.ui32NumArgs, 1u);
  // The 18 work-group constants come first; the argument follows in both.
  EXPECT_EQ(sA.psArgs[0].ui32RegNum, 18u);
  // If the numbering went on from the first kernel, this argument would sit above 18.
  EXPECT_EQ(sB.psArgs[0].ui32RegNum, 18u);
  // 18 work-group registers and one argument make 19 registers of four words, so 76.
  EXPECT_EQ(sA.ui32NumConstWords, 76u);
  // The records: label of the kernel, the block, the return.
  for (tagComputeKernel *psK : {&sA, &sB}) {
    auto apsRec = Records(*psK);
    ASSERT_EQ(apsRec.size(), 3u);
    EXPECT_EQ(apsRec[0]->eOpCode, (uint32_t)QNOP_LABEL);
    EXPECT_EQ(apsRec[0]->asSrc[0].uNum, 0xFFFFFFFFu);
    EXPECT_EQ(apsRec[1]->eOpCode, (uint32_t)QNOP_BLOCK);
    // Block labels restart as well: the first block is number 0 in both kernels.
    EXPECT_EQ(apsRec[1]->asSrc[0].uNum, 0u);
    EXPECT_EQ(apsRec[2]->eOpCode, (uint32_t)QNOP_RETURN);
    EXPECT_EQ(apsRec[0]->psBLink, nullptr);
    // psILink leads forward and psBLink back, and each chain ends in null.
    EXPECT_EQ(apsRec[1]->psBLink, apsRec[0]);
    EXPECT_EQ(apsRec[2]->psILink, nullptr);
  }
}

TEST(QNWriterDriverDeathTest, UnloweredInstructionIsFatal) {
  // The whole set-up is inside the death statement, so its changes to g_psOCLProgram stay in the
  // child process. It uses the real writer pass and not TestWriter, whose overrides would hide
  // some missing lowerings.
  EXPECT_DEATH(
      {
        OCLReleaseProgramContents(g_psOCLProgram);
        g_psOCLProgram->bCompileKernels = 1;
        auto psModule = ParseIR(R"(
define spir_kernel void @k(i32 %x) {
  fence seq_cst
  ret void
}
)" + KernelMD("k", "(i32)*"));
        auto psTM = MakeTM("");
        legacy::PassManager sPM;
        sPM.add(createQNWriterPass(psTM.get(), nulls()));
        sPM.run(*psModule);
      },
      "Bad instruction");
}

TEST(QNWriterDriver, ArgumentKindsAndQualifiers) {
  Compiled s = Compile(R"(
define spir_kernel void @k(float addrspace(1)* %out, <4 x float> addrspace(3)* %tmp, i32 %n, i32 %unused) {
  %a = getelementptr float, float addrspace(1)* %out, i32 %n
  %b = getelementptr <4 x float>, <4 x float> addrspace(3)* %tmp, i32 %n
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (float addrspace(1)*, <4 x float> addrspace(3)*, i32, i32)* @k, !1, !2, !3, !4, !5}
!1 = !{!"kernel_arg_addr_space", i32 1, i32 3, i32 0, i32 0}
!2 = !{!"kernel_arg_access_qual", !"none", !"none", !"none", !"read_write"}
!3 = !{!"kernel_arg_type", !"float*", !"float4*", !"int", !"int"}
!4 = !{!"kernel_arg_type_qual", !"const restrict", !"volatile", !"", !"const"}
!5 = !{!"kernel_arg_name", !"out", !"tmp", !"n", !"unused"}
)");
  // The two getelementptr instructions write nothing in TestWriter, but they use three of the
  // arguments, which is what earns those a register.
  ASSERT_EQ(s.Program().ui32NumKernels, 1u);
  tagComputeKernel &sK = s.Kernel(0);
  ASSERT_EQ(sK.ui32NumArgs, 4u);
  const tagComputeArg *a = sK.psArgs;
  EXPECT_EQ(a[0].bIsPointer, 1u);
  EXPECT_EQ(a[0].ui32AddressSpace, 1u);
  // Type qualifiers are bits: const is 1 and volatile is 4, as the arguments below show, so "const
  // restrict" reads 3 with restrict as 2.
  EXPECT_EQ(a[0].ui32TypeQualifiers, 3u);
  EXPECT_EQ(a[0].eAccessQualifier, 3u);
  EXPECT_STREQ(a[0].pszArgName, "out");
  EXPECT_STREQ(a[0].pszTypeName, "float*");
  EXPECT_EQ(a[0].bUsed, 1u);
  EXPECT_EQ(a[0].ui32RegNum, 18u);
  EXPECT_EQ(a[1].ui32AddressSpace, 3u);
  // The size is that of the pointee: four floats of 4 bytes.
  EXPECT_EQ(a[1].ui32ElementSize, 16u);
  EXPECT_EQ(a[1].ui32TypeQualifiers, 4u);
  EXPECT_EQ(a[1].ui32RegNum, 19u);
  EXPECT_EQ(a[2].ui32RegNum, 20u);
  EXPECT_EQ(a[2].bIsPointer, 0u);
  EXPECT_EQ(a[3].bUsed, 0u);
  // An unused argument takes no register and reports 0. That number is therefore meaningful only
  // when bUsed is set, though the metadata is filled in either way.
  EXPECT_EQ(a[3].ui32RegNum, 0u);
  EXPECT_EQ(a[3].eAccessQualifier, 2u);
  EXPECT_EQ(a[3].ui32TypeQualifiers, 1u);
  EXPECT_STREQ(a[3].pszArgName, "unused");
}

TEST(QNWriterDriver, RequiredSizeBecomesImmediates) {
  Compiled s = Compile(R"(
declare spir_func void @read_local_size()
define spir_kernel void @k() {
  call spir_func void @read_local_size()
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void ()* @k, !1}
!1 = !{!"reqd_work_group_size", i32 8, i32 4, i32 1}
)");
  tagComputeKernel &sK = s.Kernel(0);
  // 8 x 4 x 1 makes 32 instances, a size that needs no padding, so no prologue is written.
  EXPECT_EQ(sK.bUseExtraInstances, 0u);
  EXPECT_EQ(sK.aui32ReqdWGSize[0], 8u);
  EXPECT_EQ(sK.aui32ReqdWGSize[1], 4u);
  EXPECT_EQ(sK.aui32ReqdWGSize[2], 1u);
  std::vector<uint32_t> auSeen;
  for (const QUARNEX_INST *ps : Records(sK))
    if (ps->eOpCode == QNOP_MOV) {
      EXPECT_EQ(ps->asSrc[0].eType, (uint32_t)QNREG_TYPE_IMMEDIATE);
      auSeen.push_back(ps->asSrc[0].uNum);
    }
  // The exact list also shows that there are no other moves in the kernel. The sizes are known
  // while compiling, so the slots are read as immediates and not as constants.
  EXPECT_EQ(auSeen, std::vector<uint32_t>({8, 4, 1}));
}

// The hint's type is spelled as an OpenCL C name, and a vector's length is appended to the element
// name: <16 x i32> becomes int16. The value in the metadata is undef, as its type alone matters.
TEST(QNWriterDriver, VecTypeHints) {
  const struct {
    const char *pszType, *pszText;
  } asRows[] = {{"<4 x float>", "float4"}, {"i16", "short"}, {"<3 x i8>", "char3"},
                {"half", "half"}, {"<16 x i32>", "int16"}};
  for (const auto &sRow : asRows) {
    Compiled s = Compile(std::string(R"(
define spir_kernel void @k() {
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void ()* @k, !1, !2}
!1 = !{!"vec_type_hint", )") + sRow.pszType + R"( undef, i32 1}
!2 = !{!"work_group_size_hint", i32 16, i32 2, i32 1}
)");
    tagComputeKernel &sK = s.Kernel(0);
    EXPECT_STREQ(sK.acVecTypeHint, sRow.pszText);
    EXPECT_EQ(sK.aui32WGSizeHint[0], 16u);
    EXPECT_EQ(sK.aui32WGSizeHint[1], 2u);
    // A size hint stays a hint: it does not fill in the required size, which remains 0.
    EXPECT_EQ(sK.aui32ReqdWGSize[0], 0u);
  }
}

// Asks for the local ID in dimension 2 and the group ID in dimension 0 only, so with the default
// features the other dimensions should stay unreported.
const char *kIDKernel = R"(
declare i32 @llvm.zsk.get_local_id(i32)
declare i32 @llvm.zsk.get_group_id(i32)
define spir_kernel void @k() {
  %z = call i32 @llvm.zsk.get_local_id(i32 2)
  %g = call i32 @llvm.zsk.get_group_id(i32 0)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void ()* @k}
)";

TEST(QNWriterDriver, IDLocations) {
  const struct {
    const char *pszFeatures;
    uint32_t bExtra;
    // Entries 0 to 2 are for the local ID and 3 to 5 for the group ID; 0xFFFF marks one that is
    // not supplied.
    uint16_t auLoc[6];
  } asRows[] = {
      // Local Z shares slot 1 with Y; the group ID is a coefficient.
      {"", 0, {0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF}},
      // All IDs: slot 2 folded into slot 1.
      {"+all-ids", 0, {0, 1, 0xFFFF, 0, 1, 2}},
      // Extra instances: only slot 0 and the group IDs are reported.
      {"+extra-instances", 1, {0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF}},
      {"+all-ids,+extra-instances", 1, {0, 0xFFFF, 0xFFFF, 0, 1, 2}},
  };
  for (const auto &sRow : asRows) {
    Compiled s = Compile(kIDKernel, sRow.pszFeatures);
    tagComputeKernel &sK = s.Kernel(0);
    EXPECT_EQ(sK.bUseExtraInstances, sRow.bExtra) << sRow.pszFeatures;
    for (unsigned i = 0; i < 6; ++i)
      EXPECT_EQ(sK.aui16IDLocation[i], sRow.auLoc[i]) << sRow.pszFeatures << " slot " << i;
    for (unsigned i = 6; i < 9; ++i)
      EXPECT_EQ(sK.aui16IDLocation[i], 0xFFFF);
    // This kernel has no barrier, so no coefficient is reserved for one, and all ones stands for
    // that.
    EXPECT_EQ(sK.ui32BarrierCoeff, 0xFFFFFFFFu);
  }
}

TEST(QNWriterDriver, BarrierTakesTheFirstCoefficients) {
  Compiled s = Compile(R"(
declare i32 @llvm.zsk.get_group_id(i32)
declare spir_func void @_Z7barrierj(i32)
define spir_kernel void @k() {
  %g = call i32 @llvm.zsk.get_group_id(i32 0)
  call spir_func void @_Z7barrierj(i32 1)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void ()* @k}
)");
  tagComputeKernel &sK = s.Kernel(0);
  EXPECT_EQ(sK.ui32BarrierCoeff, 0u);
  // The group ID would take coefficient 0 in a kernel without a barrier, as in the test above.
  // Here the barrier comes first and pushes it to 2.
  EXPECT_EQ(sK.aui16IDLocation[CL_GROUP_ID0], 2u);
  // The barrier selector is set to 0 at the start.
  auto apsRec = Records(sK);
  ASSERT_GE(apsRec.size(), 2u);
  EXPECT_EQ(apsRec[1]->eOpCode, (uint32_t)QNOP_MOV);
  EXPECT_EQ(apsRec[1]->asSrc[0].eType, (uint32_t)QNREG_TYPE_IMMEDIATE);
}

TEST(QNWriterDriver, ConstantDataMasksAndRanges) {
  Compiled s = Compile(R"(
@tab = internal addrspace(2) constant [4 x i32] [i32 7, i32 7, i32 7, i32 7]
@bytes = internal addrspace(2) constant [3 x i8] c"\01\02\03"
@vec3 = internal addrspace(2) constant [2 x <3 x float>] [<3 x float> <float 1.0, float 2.0, float 3.0>, <3 x float> <float 4.0, float 5.0, float 6.0>]
@nodata = external addrspace(2) global [2 x i32]
define spir_kernel void @k(i32 %i) {
  %p = getelementptr [4 x i32], [4 x i32] addrspace(2)* @tab, i32 0, i32 %i
  %v = load i32, i32 addrspace(2)* %p
  %q = getelementptr [3 x i8], [3 x i8] addrspace(2)* @bytes, i32 0, i32 %i
  %r = getelementptr [2 x <3 x float>], [2 x <3 x float>] addrspace(2)* @vec3, i32 0, i32 %i
  %s = getelementptr [2 x i32], [2 x i32] addrspace(2)* @nodata, i32 0, i32 %i
  ret void
}
)" + KernelMD("k", "(i32)*"));
  tagComputeKernel &sK = s.Kernel(0);
  ASSERT_EQ(sK.ui32NumConstRanges, 4u);
  ASSERT_NE(sK.psConstRanges, nullptr);
  // Globals take registers right after the 18 work-group constants, before
  // the argument.
  const uint32_t auStart[] = {18, 19, 20, 22};
  const uint32_t auEnd[] = {19, 20, 22, 23};
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(sK.psConstRanges[i].ui32Start, auStart[i]) << i;
    EXPECT_EQ(sK.psConstRanges[i].ui32End, auEnd[i]) << i;
  }
  // Constant data is addressed by word, four to a register: range 18 starts at word 72.
  auto Word = [&](uint32_t w) { return sK.pui32ConstData[w]; };
  // One mask bit per data word, 32 to a mask word: word 76 is bit 12 of mask word 2.
  auto Filled = [&](uint32_t w) { return (sK.pui32ConstFilledMask[w / 32] >> (w % 32)) & 1; };
  for (uint32_t w = 72; w < 76; ++w) {
    EXPECT_EQ(Word(w), 7u) << "an all-equal table keeps its data";
    EXPECT_TRUE(Filled(w));
  }
  EXPECT_EQ(Word(76), 1u);
  EXPECT_EQ(Word(77), 2u);
  EXPECT_EQ(Word(78), 3u);
  // Each i8 element widens to a word of its own. Three elements leave the fourth word of the
  // register as padding, which is not marked as filled.
  EXPECT_FALSE(Filled(79));
  // float3 elements take four words each.
  const float afVec[] = {1, 2, 3, 0, 4, 5, 6, 0};
  for (unsigned i = 0; i < 8; ++i) {
    float f;
    uint32_t u = Word(80 + i);
    std::memcpy(&f, &u, 4);
    EXPECT_EQ(f, afVec[i]) << i;
  }
  // A range without data sets no mask bits; the work-group constants neither.
  EXPECT_FALSE(Filled(88));
  EXPECT_FALSE(Filled(0));
  // The last range ends at 23, which goes to the argument. That makes 24 registers, or 96 words.
  EXPECT_EQ(sK.psArgs[0].ui32RegNum, 23u);
  EXPECT_EQ(sK.ui32NumConstWords, 96u);
}

// A three-element vector used as an operand takes a whole register: four
// words of constant data, the last one padding, so the next constant starts
// on the following register.
TEST(QNWriterDriver, Float3ConstantTakesFourWords) {
  Compiled s = Compile(R"(
define spir_kernel void @k(<3 x float> addrspace(1)* %out) {
  store <3 x float> <float 1.0, float 2.0, float 3.0>, <3 x float> addrspace(1)* %out
  store <3 x float> <float 4.0, float 5.0, float 6.0>, <3 x float> addrspace(1)* %out
  ret void
}
)" + KernelMD("k", "(<3 x float> addrspace(1)*)*"));
  tagComputeKernel &sK = s.Kernel(0);
  // These vectors are plain operands and are not indexed at run time, so they are no ranges.
  EXPECT_EQ(sK.ui32NumConstRanges, 0u);
  // The work-group constants, the pointer, then one register per vector.
  ASSERT_EQ(sK.psArgs[0].ui32RegNum, 18u);
  // 18 work-group registers, one for the pointer and two for the vectors: 21 x 4 = 84.
  ASSERT_EQ(sK.ui32NumConstWords, 84u);
  const float afVec[] = {1, 2, 3, 0, 4, 5, 6, 0};
  for (unsigned i = 0; i < 8; ++i) {
    const uint32_t w = 76 + i;
    float f;
    std::memcpy(&f, &sK.pui32ConstData[w], 4);
    EXPECT_EQ(f, afVec[i]) << "word " << w;
    // The padding word counts as filled here, unlike the padding after the byte array in the range
    // test above.
    EXPECT_TRUE((sK.pui32ConstFilledMask[w / 32] >> (w % 32)) & 1) << "word " << w;
  }
}

// Callees follow the kernel in the order of their first call, whatever the
// module order, and the same module gives the same records every time.
TEST(QNWriterDriver, CalleeRecordsInFirstCallOrder) {
  // A stands before B in the module while the kernel calls B first, so the two possible orders
  // give different records. B branches once to get a second block, and A reads the local size to
  // get three moves; those counts identify the functions below.
  const std::string sIR = R"(
declare spir_func void @read_local_size()
define spir_func void @A() #0 {
  call spir_func void @read_local_size()
  ret void
}
define spir_func void @B(i32 %x) #0 {
  br label %next
next:
  ret void
}
define spir_kernel void @k(i32 %x) {
  call spir_func void @B(i32 %x)
  call spir_func void @A()
  call spir_func void @B(i32 %x)
  ret void
}
attributes #0 = { noinline }
)" + KernelMD("k", "(i32)*");

  // The records with the links turned into indices, so two compiles compare.
  auto Snapshot = [](const tagComputeKernel &sK) {
    // Copies whole records, so the result survives the release done by the next Compile. memcpy
    // carries any padding bytes along too, which the final memcmp then compares.
    const auto apsRec = Records(sK);
    std::vector<QUARNEX_INST> asOut(apsRec.size());
    for (unsigned i = 0; i < apsRec.size(); ++i)
      std::memcpy(&asOut[i], apsRec[i], sizeof(QUARNEX_INST));
    const QUARNEX_INST *psFirst = sK.sInterface.psZSKInst;
    for (QUARNEX_INST &sRec : asOut) {
      // Subtracting pointers is valid because the records of a kernel lie in one array. The added
      // 1 keeps a link to the first record, which becomes 1, apart from a null link.
      sRec.psILink = sRec.psILink ? reinterpret_cast<QUARNEX_INST *>(
                                        sRec.psILink - psFirst + 1)
                                  : nullptr;
      sRec.psBLink = sRec.psBLink ? reinterpret_cast<QUARNEX_INST *>(
                                        sRec.psBLink - psFirst + 1)
                                  : nullptr;
    }
    return asOut;
  };

  std::vector<QUARNEX_INST> asFirst;
  {
    Compiled s = Compile(sIR);
    ASSERT_EQ(s.Program().ui32NumKernels, 1u);
    asFirst = Snapshot(s.Kernel(0));
  }
  ASSERT_FALSE(asFirst.empty());

  std::vector<uint32_t> auCalls, auLabels;
  std::vector<unsigned> auLabelAt;
  for (unsigned i = 0; i < asFirst.size(); ++i) {
    // The first label belongs to the kernel. While it is the only one seen, calls are the kernel's
    // own; calls inside callees are not collected.
    if (asFirst[i].eOpCode == QNOP_LABEL) {
      auLabels.push_back(asFirst[i].asSrc[0].uNum);
      auLabelAt.push_back(i);
    } else if (asFirst[i].eOpCode == QNOP_CALL && auLabels.size() == 1) {
      auCalls.push_back(asFirst[i].asSrc[0].uNum);
    }
  }
  ASSERT_EQ(auCalls.size(), 3u);
  // Both calls of B name the same label, and A has another.
  EXPECT_EQ(auCalls[0], auCalls[2]);
  EXPECT_NE(auCalls[0], auCalls[1]);
  ASSERT_EQ(auLabels.size(), 3u);
  // Kernel, B, A: three labels for four functions entered, so B is written once although it is
  // called twice.
  EXPECT_EQ(auLabels, std::vector<uint32_t>({0xFFFFFFFFu, auCalls[0], auCalls[1]}));

  // Each function's records run to its return: B has two blocks, A the
  // three copies of the local size.
  auto Count = [&](unsigned uFunc, uint32_t eOp) {
    // A function's records end where the next label begins, or at the end of the list for the last
    // one. Each use of Count also checks that the last record in that span is a return.
    const unsigned uEnd = uFunc + 1 < auLabelAt.size() ? auLabelAt[uFunc + 1]
                                                       : asFirst.size();
    unsigned n = 0;
    for (unsigned i = auLabelAt[uFunc]; i < uEnd; ++i)
      n += asFirst[i].eOpCode == eOp;
    EXPECT_EQ(asFirst[uEnd - 1].eOpCode, (uint32_t)QNOP_RETURN) << "function " << uFunc;
    return n;
  };
  EXPECT_EQ(Count(0, QNOP_CALL), 3u);
  EXPECT_EQ(Count(1, QNOP_BLOCK), 2u);
  EXPECT_EQ(Count(1, QNOP_MOV), 0u);
  EXPECT_EQ(Count(2, QNOP_BLOCK), 1u);
  EXPECT_EQ(Count(2, QNOP_MOV), 3u);

  // Compiles the same text again from a fresh module, so pointer values differ while the records
  // must match byte for byte.
  Compiled s = Compile(sIR);
  std::vector<QUARNEX_INST> asSecond = Snapshot(s.Kernel(0));
  ASSERT_EQ(asSecond.size(), asFirst.size());
  EXPECT_EQ(std::memcmp(asFirst.data(), asSecond.data(),
                        asFirst.size() * sizeof(QUARNEX_INST)),
            0);
}

TEST(QNWriterDriver, BufferedConstant) {
  Compiled s = Compile(R"(
@tab = internal addrspace(2) constant [3 x i32] [i32 1, i32 2, i32 3]
declare spir_func void @use(i32 addrspace(2)*)
define spir_kernel void @k() {
  %p = getelementptr [3 x i32], [3 x i32] addrspace(2)* @tab, i32 0, i32 0
  call spir_func void @use(i32 addrspace(2)* %p)
  ret void
}
)" + KernelMD("k", "()*"));
  tagComputeKernel &sK = s.Kernel(0);
  // The table's address leaves the kernel through a call, so it becomes a buffer with its own data
  // and not a range of constant registers, as the last check confirms.
  ASSERT_EQ(sK.u.sCL.ui32NumBufferedConstants, 1u);
  const tagOCLBufferedConstants &sB = sK.u.sCL.psBufferedConstants[0];
  // The first word after the work-group constants, 18 x 4 = 72. The size that follows is in bytes:
  // three ints of 4.
  EXPECT_EQ(sB.ui32ConstOffset, 72u);
  ASSERT_EQ(sB.ui32Size, 12u);
  const uint32_t *pu = static_cast<const uint32_t *>(sB.pvData);
  EXPECT_EQ(pu[0], 1u);
  EXPECT_EQ(pu[2], 3u);
  EXPECT_EQ(sK.ui32NumConstRanges, 0u);
}

TEST(QNWriterDriver, SharedPrintfString) {
  Compiled s = Compile(R"(
@fmt1 = internal addrspace(2) constant [4 x i8] c"x%d\00"
@fmt2 = internal addrspace(2) constant [4 x i8] c"x%d\00"
@fmt3 = internal addrspace(2) constant [3 x i8] c"hi\00"
declare spir_func i32 @printf(i8 addrspace(2)*, ...)
define spir_kernel void @k(i32 %v) {
  %a = getelementptr [4 x i8], [4 x i8] addrspace(2)* @fmt1, i32 0, i32 0
  %b = getelementptr [4 x i8], [4 x i8] addrspace(2)* @fmt2, i32 0, i32 0
  %c = getelementptr [3 x i8], [3 x i8] addrspace(2)* @fmt3, i32 0, i32 0
  %r1 = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %a, i32 %v)
  %r2 = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %b, i32 %v)
  %r3 = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %c)
  ret void
}
)" + KernelMD("k", "(i32)*"));
  tagComputeKernel &sK = s.Kernel(0);
  // Three format strings with two different texts: the table goes by content, not by global, so
  // fmt1 and fmt2 share an entry.
  ASSERT_EQ(sK.ui32NumStrings, 2u);
  // A set, so the order of the table is not part of the check.
  std::set<std::string> asTexts = {sK.ppszStrings[0], sK.ppszStrings[1]};
  EXPECT_EQ(asTexts, std::set<std::string>({"x%d", "hi"}));
  // The printf set-up: two multiply-adds, a multiply, the 64-bit multiply-add.
  unsigned uMad64 = 0;
  for (const QUARNEX_INST *ps : Records(sK))
    uMad64 += ps->eOpCode == QNOP_MAD64;
  // TestWriter writes nothing for the printf calls themselves. One multiply-add for three calls
  // shows that the set-up is done once per kernel.
  EXPECT_EQ(uMad64, 1u);
}

TEST(QNWriterDeathTest, PrintfStringMissingFromTheTable) {
  QNWriter sW(nullptr, nulls());
  // Fills the table by hand, so the lookup can be tested without compiling a kernel that prints.
  sW.asStringIDs["known"] = 1;
  EXPECT_EQ(sW.LookupStringID("known"), 1u);
  EXPECT_DEATH(sW.LookupStringID("unknown"), "printf string has not been initialised");
}

//===----------------------------------------------------------------------===//
// Extra instances
//===----------------------------------------------------------------------===//

TEST(ExtraInstances, Decision) {
  const struct {
    uint32_t uFlat, uLocalWords;
    bool bBarrier, bExpected;
  } asRows[] = {{32, 0, false, false}, {32, 0, true, false},  {100, 0, false, true},
                {100, 0, true, true},  {16, 0, false, false}, {16, 600, false, true},
                {16, 4096, false, true}, {16, 0, true, true}, {64, 0, false, false},
                {64, 0, true, true},   {16, 512, false, false}};
  for (const auto &sRow : asRows) {
    WorkGroupShape sShape;
    sShape.uFlatSize = sRow.uFlat;
    sShape.uLocalWords = sRow.uLocalWords;
    // Four bytes to a word, rounded up to blocks of 64 bytes. 512 words make 32 blocks and 600
    // make 38; at flat size 16 the first needs no padding and the second does.
    sShape.uLocalBlocks = sRow.uLocalWords ? (sRow.uLocalWords * 4 + 63) / 64 : 0;
    sShape.bBarrier = sRow.bBarrier;
    EXPECT_EQ(WorkGroupNeedsPadding(sShape), sRow.bExpected)
        << sRow.uFlat << " " << sRow.uLocalWords << " " << sRow.bBarrier;
  }
}

// A kernel with nothing but a barrier. x = 0 leaves the required size out, and y and z are then
// ignored; in both cases sMD supplies the brace that closes the kernel's metadata node.
std::string BarrierKernel(unsigned x, unsigned y, unsigned z) {
  std::string sMD = x ? ", !1}\n!1 = !{!\"reqd_work_group_size\", i32 " + std::to_string(x) +
                            ", i32 " + std::to_string(y) + ", i32 " + std::to_string(z) + "}\n"
                      : "}\n";
  return R"(
declare spir_func void @_Z7barrierj(i32)
define spir_kernel void @k() {
  call spir_func void @_Z7barrierj(i32 1)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void ()* @k)" + sMD;
}

// Every surviving instance of an X x Y x Z group derives the local ID of its
// flat number; the instances past the work-group size are cut off.
void RunLocalIDs(const tagComputeKernel &sK, unsigned X, unsigned Y, unsigned Z) {
  SCOPED_TRACE(std::to_string(X) + " x " + std::to_string(Y) + " x " + std::to_string(Z));
  zsksim::Simulator sSim;
  zsksim::Dispatch sD;
  sD.uWorkDim = 3;
  // Global and local size are equal, so each dispatch is exactly one work group.
  sD.auLocalSize[0] = sD.auGlobalSize[0] = X;
  sD.auLocalSize[1] = sD.auGlobalSize[1] = Y;
  sD.auLocalSize[2] = sD.auGlobalSize[2] = Z;
  unsigned uRan = 0, uWrong = 0;
  sD.pfnAfterGroup = [&](const zsksim::WorkGroup &sG) {
    const unsigned uFlat = X * Y * Z;
    // Groups run padded to a multiple of 32: 10 x 10 x 1 has 100 real instances and needs at least
    // 128, so numbers from 100 up must have been cut off.
    EXPECT_EQ(sG.asInstances.size() % 32, 0u);
    for (const zsksim::Instance &sI : sG.asInstances) {
      if (sI.uNumber >= uFlat) {
        EXPECT_EQ(sI.eState, zsksim::Instance::CutOff) << sI.uNumber;
        continue;
      }
      ++uRan;
      EXPECT_EQ(sI.eState, zsksim::Instance::Returned);
      // X varies fastest. In a 10 x 10 x 1 group, instance 57 has to read 7, 5, 0.
      const bool bRight = sI.sID.Read(0) == sI.uNumber % X && sI.sID.Read(1) == (sI.uNumber / X) % Y &&
                          sI.sID.Read(2) == sI.uNumber / (X * Y);
      // The first wrong instance of a group is enough to see.
      if (!bRight && uWrong++ == 0)
        ADD_FAILURE() << "instance " << sI.uNumber << " gets " << sI.sID.Read(0) << ", " << sI.sID.Read(1)
                      << ", " << sI.sID.Read(2);
    }
  };
  sSim.Run(sK, sD);
  // Also fails if the callback never ran, in which case none of the checks inside it would have
  // counted.
  EXPECT_EQ(uRan, X * Y * Z);
}

// Passing 0 for x compiles without a required size and then dispatches a 5 x 3 x 2 group, 30
// instances, so the prologue has to take the sizes at run time. ASSERT_EQ leaves this helper
// before the simulation if the kernel has no prologue.
void CheckLocalIDs(unsigned x, unsigned y, unsigned z, const char *pszFeatures) {
  Compiled s = Compile(BarrierKernel(x ? x : 0, y, z), pszFeatures);
  tagComputeKernel &sK = s.Kernel(0);
  ASSERT_EQ(sK.bUseExtraInstances, 1u);
  RunLocalIDs(sK, x ? x : 5, x ? y : 3, x ? z : 2);
}

TEST(ExtraInstances, SimulatedLocalIDs10x10x1) { CheckLocalIDs(10, 10, 1, ""); }
TEST(ExtraInstances, SimulatedLocalIDs16x1x1) { CheckLocalIDs(16, 1, 1, ""); }
TEST(ExtraInstances, SimulatedLocalIDs1x8x2) { CheckLocalIDs(1, 8, 2, ""); }
TEST(ExtraInstances, SimulatedLocalIDsWithoutRequiredSize) {
  // With no required size the target feature asks for the extra instances.
  CheckLocalIDs(0, 0, 0, "+extra-instances");
}

// Without a required size the IDs come from the single-precision
// decomposition: exact for every group size the target runs, in one
// dimension each size, in two and three a table of shapes.
TEST(ExtraInstances, FloatDecompositionIsExactUpToTheLargestGroup) {
  Compiled s = Compile(BarrierKernel(0, 0, 0), "+extra-instances");
  // The kernel is compiled once and dispatched with each size. The reference stays valid as long
  // as nothing calls Compile again.
  tagComputeKernel &sK = s.Kernel(0);
  ASSERT_EQ(sK.bUseExtraInstances, 1u);
  for (unsigned n = 1; n <= zsksim::kMaxWorkGroupSize; ++n)
    RunLocalIDs(sK, n, 1, 1);
  // The products go up to 1024. Shapes such as 3 x 341 and 31 x 33 divide by numbers that are no
  // power of two, where single-precision quotients are inexact and an error of one would show.
  const unsigned auShapes[][3] = {
      {1, 1024, 1}, {1, 1, 1024}, {2, 512, 1},  {512, 2, 1},  {256, 3, 1}, {256, 4, 1},  {3, 341, 1},
      {341, 3, 1},  {32, 32, 1},  {31, 33, 1},  {33, 31, 1},  {100, 10, 1}, {7, 146, 1}, {1000, 1, 1},
      {16, 16, 4},  {8, 8, 16},   {10, 10, 10}, {3, 5, 7},    {2, 2, 256}, {4, 256, 1},  {1, 32, 32},
      {5, 7, 29},   {11, 13, 7},  {128, 2, 4},  {2, 128, 4},  {9, 9, 12},  {63, 4, 4},   {1, 3, 341}};
  for (const auto &au : auShapes)
    RunLocalIDs(sK, au[0], au[1], au[2]);
}

TEST(ExtraInstances, PrologueShapes) {
  // Each dimension split off the flat number costs one divide-remainder. 16 x 1 x 1 needs none, 10
  // x 10 x 1 needs one, and a Z above 1 takes two, even for 1 x 8 x 2 where X is 1. The cut-off
  // appears once in each shape.
  const struct {
    unsigned x, y, z, uDivRems;
  } asRows[] = {{16, 1, 1, 0}, {1, 8, 2, 2}, {10, 10, 1, 1}, {4, 4, 4, 2}};
  for (const auto &sRow : asRows) {
    Compiled s = Compile(BarrierKernel(sRow.x, sRow.y, sRow.z));
    unsigned uDivRems = 0, uCutOffs = 0;
    for (const QUARNEX_INST *ps : Records(s.Kernel(0))) {
      uDivRems += ps->eOpCode == QNOP_DIVREM;
      uCutOffs += ps->eOpCode == QNOP_INSTCUTOFF;
    }
    EXPECT_EQ(uDivRems, sRow.uDivRems) << sRow.x << "x" << sRow.y << "x" << sRow.z;
    EXPECT_EQ(uCutOffs, 1u);
  }
}

} // namespace

namespace {

// Allocator stub for the hook; it fails for every size.
void *NoMemory(std::size_t) { return nullptr; }

// Every block handed to the host is checked; a failure is the fatal report,
// never a null pointer stored in the record.
TEST(HostAllocDeathTest, FailuresAreFatal) {
  // The hook is replaced inside the death statement, hence in the child process, so nothing has to
  // be restored here.
  EXPECT_DEATH(
      {
        zsk::RecordMalloc = NoMemory;
        zsk::HostStrndup("name");
      },
      "Out of memory!");
  // The pattern is a regular expression in which a bare dot would also match the "!" of the
  // default text. Escaping it proves that the caller's own message is the one printed.
  EXPECT_DEATH(
      {
        zsk::RecordMalloc = NoMemory;
        zsk::HostCalloc(3, 8, "Out of memory.");
      },
      "Out of memory\\.");
  // The element count times the element size does not fit in size_t. The allocator is the normal
  // one here, and the request must still end in the fatal report rather than in a block that is
  // too small.
  EXPECT_DEATH(zsk::HostCalloc(SIZE_MAX / 2, 4), "Out of memory!");
}

} // namespace
