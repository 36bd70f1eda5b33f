//===- LLVMIRWriterTest.cpp - The IR-writing language ---------------------===//
#include "BuiltinsWriterPass.h"
#include "HostHarness.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include "gtest/gtest.h"

#include <cstring>
#include <functional>
#include <regex>

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

// Gives the thread a fresh writer state and a module to write into.
struct WriterScope {
  // The writer's state lives in static members, so one scope at a time may be active and the
  // module must outlive it.
  explicit WriterScope(Module &M) {
    BuiltinsWriterPass::currentModule = &M;
    BuiltinsWriterPass::sFunctionStack.Construct();
    BuiltinsWriterPass::aScalarisedFunc.Construct();
  }
  // Only the module pointer is cleared here; the function stack and the scalarised list are
  // rebuilt by the next constructor.
  ~WriterScope() { BuiltinsWriterPass::currentModule = nullptr; }
};

std::unique_ptr<Module> NewModule(LLVMContext &C) {
  auto M = std::make_unique<Module>("t", C);
  M->setTargetTriple("spir-unknown-unknown");
  return M;
}

// Writes `pfnWriter` as a function of the given type, checks that it
// verifies, and returns a caller that runs it under the JIT, either as
// written or after -O2.
struct Written {
  // Owns the compiled code that pfnCall points into, so a Written must stay alive as long as it is
  // called.
  std::unique_ptr<harness::HostJit> psJit;
  harness::HostJit::WrapperFn pfnCall = nullptr;
  // Each argument is copied to its own 64-byte slot, the layout AddCallWrapper reads. At most four
  // arguments fit, each of at most 64 bytes, and R must have the size and layout of the written
  // function's result.
  template <typename R, typename... A> R Run(A... asArgs) {
    alignas(64) unsigned char aIn[64 * 4] = {}, aOut[64] = {};
    unsigned i = 0;
    ((std::memcpy(aIn + 64 * i++, &asArgs, sizeof(A))), ...);
    pfnCall(aOut, aIn);
    R r;
    std::memcpy(&r, aOut, sizeof r);
    return r;
  }
};

// The types come as callbacks because they must belong to the context created here, which does not
// exist yet when the caller names them.
Written Write(Writer pfnWriter, std::function<Type *(LLVMContext &)> fnRet,
              std::function<std::vector<Type *>(LLVMContext &)> fnArgs, bool bO2) {
  auto C = std::make_unique<LLVMContext>();
  auto M = NewModule(*C);
  Function *psF;
  {
    // The inner block ends the writer state before verification; the function itself stays in the
    // module.
    WriterScope sScope(*M);
    psF = BuiltinsWriterPass::GetBuiltin(pfnWriter, fnRet(*C), fnArgs(*C));
  }
  std::string sErr;
  raw_string_ostream sOut(sErr);
  // Verified before the wrapper and the optimiser touch the module, so an error reported here
  // comes from the writer's own IR.
  bool bBroken = verifyModule(*M, &sOut);
  EXPECT_FALSE(bBroken) << sOut.str();
  // Added before -O2, so the optimiser sees the wrapper together with the body it calls.
  harness::AddCallWrapper(*M, *psF, "call");
  if (bO2)
    harness::OptimiseO2(*M);
  Written sW;
  // The JIT takes both module and context, so psF and M must not be used after this.
  sW.psJit = std::make_unique<harness::HostJit>(std::move(M), std::move(C));
  sW.pfnCall = sW.psJit->Wrapper("call");
  return sW;
}

Type *I32(LLVMContext &C) { return Type::getInt32Ty(C); }
Type *F32(LLVMContext &C) { return Type::getFloatTy(C); }

//===-- Tiny writers -------------------------------------------------------===//

void IfElseMerge(std::vector<var> &a) {
  // Int32(0) rather than a plain 0: a bare constant takes the narrowest type, and a merge refuses
  // values of different widths.
  var r = Int32(0);
  // The C++ statements of a writer all run once, in order, while the IR is written. The comparison
  // yields an IR value, not a C++ condition, so both assignments to r run here and the emitted
  // code chooses between them.
  Inst::If(a[0] > 10);
  r = a[0] * 2;
  Inst::Else();
  r = a[0] + 1;
  Inst::EndIf();
  Inst::Return(r);
}

// Assigned in the then branch only: the merge takes the old value otherwise.
void IfWithoutElse(std::vector<var> &a) {
  var r = Int32(5);
  // For -1 the branch gives r = -101 and the result is -102; for 4, r stays 5 and the result is 9.
  Inst::If(a[0] < 0);
  r = a[0] - 100;
  Inst::EndIf();
  Inst::Return(r + a[0]);
}

void ElseOnly(std::vector<var> &a) {
  var r = Int32(7);
  Inst::If(a[0] == 3);
  // Here the argument var itself changes in one branch and r in the other, so the merge must join
  // both. For 3 the sum is 7 + 4 = 11; for 5 it is 15 + 5 = 20.
  a[0] = a[0] + 1;
  Inst::Else();
  r = a[0] * 3;
  Inst::EndIf();
  Inst::Return(r + a[0]);
}

void NestedIfs(std::vector<var> &a) {
  var r = Int32(0);
  Inst::If(a[0] > 0);
  Inst::If(a[0] > 100);
  r = Int32(2);
  Inst::Else();
  r = Int32(1);
  // Closes the inner IF, so the Else after it belongs to the outer one. The value merged here is
  // in turn one input of the outer merge.
  Inst::EndIf();
  Inst::Else();
  r = Int32(-1);
  Inst::EndIf();
  Inst::Return(r);
}

// The bound is a var computed before the loop and changed in it.
void LoopVarBound(std::vector<var> &a) {
  var lim = a[0] * 2;
  var i = Int32(0);
  // Both sides of the condition change in the loop, so it must be tested on the current values
  // each time. For 6, lim falls from 12 while i rises; they meet at 6 after six passes, giving
  // 6006.
  Inst::While(i < lim);
  lim = lim - 1;
  i++;
  Inst::EndWhile();
  Inst::Return(i * 1000 + lim);
}

void LongLoop(std::vector<var> &a) {
  var i = Int32(0);
  var s = Int32(0);
  // With a bound of 300 the counter passes the 8-bit range, and the sum is 299 * 300 / 2 = 44850.
  // A bound of 0 must skip the body.
  Inst::While(i < a[0]);
  s += i;
  ++i;
  Inst::EndWhile();
  Inst::Return(s);
}

void UnsignedLongLoop(std::vector<var> &a) {
  var i = UInt32(0);
  var s = UInt32(0);
  // The argument is ignored: 300 passes of 2 give 600, with both counter and sum going past 255.
  Inst::While(i < UInt32(300));
  s += UInt32(2);
  i++;
  Inst::EndWhile();
  Inst::Return(s);
}

// Two vars holding one value before the loop, then going apart.
void LoopSharedStart(std::vector<var> &a) {
  var x = a[0];
  // x and y start as the same IR value, so tracking loop values by value instead of by var would
  // mix them up. From 1 they end as 5 and 41, giving 5041.
  var y = a[0];
  var i = Int32(0);
  Inst::While(i < 4);
  x = x + 1;
  y = y + 10;
  i++;
  Inst::EndWhile();
  Inst::Return(x * 1000 + y);
}

void IfInsideLoop(std::vector<var> &a) {
  var i = Int32(0);
  var evens = Int32(0);
  Inst::While(i < a[0]);
  // The parentheses are needed, as == binds tighter than & in C++. The merged evens must then be
  // carried round the loop; 201 passes see the 101 even numbers from 0 to 200.
  Inst::If((i & 1) == 0);
  evens++;
  Inst::EndIf();
  i++;
  Inst::EndWhile();
  Inst::Return(evens);
}

void VectorGrowth(std::vector<var> &a) {
  vector v;
  v[0] = a[0];
  // Taken while v has a single lane. Later writes widen the vector, and this register must still
  // hold the first value: for 1.5 the last lane is 15.
  IRReg sEarly = v[0];
  v[1] = a[0] + 1.0f;
  v[2] = a[0] + 2.0f;
  v[3] = sEarly * 10.0f;
  Inst::Return(v);
}

void ElseIfChain(std::vector<var> &a) {
  var r = Int32(0);
  Inst::If(a[0] < 0);
  r = Int32(-1);
  Inst::ElseIf(a[0] < 10);
  r = Int32(1);
  Inst::ElseIf(a[0] < 100);
  r = Int32(2);
  // One EndIf closes the whole chain. There is no final Else, so 400 keeps the initial 0.
  Inst::EndIf();
  Inst::Return(r);
}

// Returned from a function of type i32, the value must be widened by its own sign: this gives -5,
// while the unsigned 65535 below must not become -1.
void ReturnSignedShort(std::vector<var> &) { Inst::Return(Int16(-5)); }
void ReturnUnsignedShort(std::vector<var> &) { Inst::Return(UInt16(65535)); }
void ReturnSplat(std::vector<var> &a) { Inst::Return(a[0] + 1); }
// 0x3C00 is 1.0 in half precision. The function returns float, and the test expects 1.0f rather
// than the integer's value.
void ReturnHalfBits(std::vector<var> &) { Inst::Return(UInt16(0x3C00).AsSigned()); }

// iArg is passed even to writers that ignore it, since each is built as a function from i32 to
// i32.
struct IntCase {
  const char *pszName;
  Writer pfnWriter;
  int32_t iArg;
  int32_t iExpected;
};

void PrintTo(const IntCase &sCase, std::ostream *psOut) { *psOut << sCase.pszName; }

// The second tuple member selects the -O2 run, so each case is checked both as written and
// optimised.
class IntWriters : public ::testing::TestWithParam<std::tuple<IntCase, bool>> {};

TEST_P(IntWriters, AgreeAtO0AndO2) {
  const IntCase &sCase = std::get<0>(GetParam());
  Written sW = Write(sCase.pfnWriter, I32, [](LLVMContext &C) {
    return std::vector<Type *>{I32(C)};
  }, std::get<1>(GetParam()));
  EXPECT_EQ(sW.Run<int32_t>(sCase.iArg), sCase.iExpected) << sCase.pszName;
}

// The branching writers appear once for each way through them, and two of the loops are also run
// with no pass at all.
const IntCase asIntCases[] = {
    {"if-else then", IfElseMerge, 20, 40},
    {"if-else else", IfElseMerge, 3, 4},
    {"if only taken", IfWithoutElse, -1, -102},
    {"if only not taken", IfWithoutElse, 4, 9},
    {"else only then", ElseOnly, 3, 11},
    {"else only else", ElseOnly, 5, 20},
    {"nested big", NestedIfs, 500, 2},
    {"nested small", NestedIfs, 50, 1},
    {"nested negative", NestedIfs, -3, -1},
    {"loop var bound", LoopVarBound, 6, 6 * 1000 + 6},
    {"loop var bound zero", LoopVarBound, 0, 0},
    {"loop 300", LongLoop, 300, 299 * 300 / 2},
    {"loop 0", LongLoop, 0, 0},
    {"shared start", LoopSharedStart, 1, 5 * 1000 + 41},
    {"if inside loop", IfInsideLoop, 201, 101},
    {"elseif first", ElseIfChain, -4, -1},
    {"elseif second", ElseIfChain, 4, 1},
    {"elseif third", ElseIfChain, 40, 2},
    {"elseif none", ElseIfChain, 400, 0},
    {"signed short widened", ReturnSignedShort, 0, -5},
    {"unsigned short widened", ReturnUnsignedShort, 0, 65535},
};

// Test names allow only letters, digits and underscores, so "if-else then" becomes "if_else_then".
// Texts must still differ after this replacement. The cast matters because isalnum is undefined
// for negative values.
std::string CaseName(const std::string &sText) {
  std::string sName;
  for (char c : sText)
    sName += isalnum((unsigned char)c) ? c : '_';
  return sName;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntWriters,
    ::testing::Combine(::testing::ValuesIn(asIntCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<IntCase, bool>> &sInfo) {
      // The suffix separates the two runs of one case, whose names would otherwise collide.
      return CaseName(std::get<0>(sInfo.param).pszName) +
             (std::get<1>(sInfo.param) ? "_O2" : "_O0");
    });

TEST(LLVMIRWriter, UnsignedCounterPasses255) {
  for (bool bO2 : {false, true}) {
    Written sW = Write(UnsignedLongLoop, I32, [](LLVMContext &C) {
      return std::vector<Type *>{I32(C)};
    }, bO2);
    // IR integers carry no sign, so the i32 result can simply be read as unsigned.
    EXPECT_EQ(sW.Run<uint32_t>(0u), 600u);
  }
}

TEST(LLVMIRWriter, VectorGrowsAndEarlyLoadsKeepWorking) {
  for (bool bO2 : {false, true}) {
    Written sW = Write(VectorGrowth, [](LLVMContext &C) -> Type * {
      return FixedVectorType::get(F32(C), 4);
    }, [](LLVMContext &C) { return std::vector<Type *>{F32(C)}; }, bO2);
    // Has the layout of the four-lane vector stored at the result address, so Run can copy it out
    // directly.
    struct F4 { float f[4]; };
    F4 r = sW.Run<F4>(1.5f);
    EXPECT_EQ(r.f[0], 1.5f);
    EXPECT_EQ(r.f[1], 2.5f);
    EXPECT_EQ(r.f[2], 3.5f);
    EXPECT_EQ(r.f[3], 15.0f);
  }
}

TEST(LLVMIRWriter, ReturnSplatsScalarIntoVector) {
  for (bool bO2 : {false, true}) {
    Written sW = Write(ReturnSplat, [](LLVMContext &C) -> Type * {
      return FixedVectorType::get(I32(C), 4);
    }, [](LLVMContext &C) { return std::vector<Type *>{I32(C)}; }, bO2);
    struct I4 { int32_t i[4]; };
    // The writer returns the scalar 41 + 1, which must appear in all four lanes.
    I4 r = sW.Run<I4>(41);
    for (int v : r.i)
      EXPECT_EQ(v, 42);
  }
}

TEST(LLVMIRWriter, ReturnReadsShortAsHalf) {
  // With no parameters, Run's argument pack is empty and the wrapper reads nothing.
  Written sW = Write(ReturnHalfBits, F32, [](LLVMContext &) { return std::vector<Type *>{}; },
                     false);
  EXPECT_EQ(sW.Run<float>(), 1.0f);
}

//===-- Shape of the written IR --------------------------------------------===//

TEST(LLVMIRWriter, ConstantsAreInstructionsOfTheNarrowestType) {
  LLVMContext C;
  auto M = NewModule(C);
  WriterScope sScope(*M);
  // The writer is passed as a plain function pointer and cannot capture, so it reports through a
  // static. Clearing it keeps repeated runs in one process independent.
  static std::vector<std::pair<unsigned, bool>> asSeen;
  asSeen.clear();
  BuiltinsWriterPass::GetBuiltin(+[](std::vector<var> &) {
    for (IRReg r : {IRReg(-129), IRReg(40000), IRReg(256u), IRReg(255),
                       IRReg(255u), IRReg(5), IRReg(5)}) {
      // A constant register is held by a bitcast instruction, not by a bare constant.
      EXPECT_TRUE(isa<BitCastInst>(r.GetValue()));
      asSeen.push_back({r.GetBitSize(), r.IsUnsigned()});
    }
    Inst::Return();
  }, Type::getVoidTy(C), {});
  // Signed constants need room for the sign: 255 takes 16 bits where 255u takes 8, -129 just
  // misses 8 bits, and 40000 exceeds signed 16 and takes 32.
  std::vector<std::pair<unsigned, bool>> asExpected = {
      {16, false}, {32, false}, {16, true}, {16, false}, {8, true}, {8, false}, {8, false}};
  EXPECT_EQ(asSeen, asExpected);
}

TEST(LLVMIRWriter, DataTypes) {
  LLVMContext C;
  using Internal::DType;
  // The last argument is a lane count that only the N types use: 0 has no type, 1 is the scalar
  // and 4 a vector, while DT_FLOAT4 ignores the 7. DT_NONE and the out-of-range 64 must also give
  // null.
  EXPECT_EQ(DType(DT_FLOATN, C, 0), nullptr);
  EXPECT_EQ(DType(DT_FLOATN, C, 1), Type::getFloatTy(C));
  EXPECT_EQ(DType(DT_FLOATN, C, 4), FixedVectorType::get(Type::getFloatTy(C), 4));
  EXPECT_EQ(DType(DT_FLOAT4, C, 7), FixedVectorType::get(Type::getFloatTy(C), 4));
  EXPECT_EQ(DType(DT_NONE, C, 1), nullptr);
  EXPECT_EQ(DType(DataType(64), C, 1), nullptr);
  EXPECT_EQ(DType(DT_UINT, C, 0), Type::getInt32Ty(C));
  EXPECT_EQ(DType(DT_USHORT16, C, 0), FixedVectorType::get(Type::getInt16Ty(C), 16));
  EXPECT_EQ(DType(DT_BOOL3, C, 0), FixedVectorType::get(Type::getInt1Ty(C), 3));
  EXPECT_EQ(DType(DT_HALF, C, 0), Type::getHalfTy(C));
}

// LoopVarBound multiplies by 1000 too, but only after the loop, so a multiply found in the entry
// block is the one for the bound.
TEST(LLVMIRWriter, WhileKeepsVarValuesInThePreheader) {
  LLVMContext C;
  auto M = NewModule(C);
  Function *psF;
  {
    WriterScope sScope(*M);
    psF = BuiltinsWriterPass::GetBuiltin(LoopVarBound, I32(C), {I32(C)});
  }
  ASSERT_FALSE(verifyModule(*M, &errs()));
  // The multiply that computes the bound stays in the entry block.
  for (Instruction &I : psF->getEntryBlock())
    if (I.getOpcode() == Instruction::Mul)
      return;
  ADD_FAILURE() << "the bound left the pre-header";
}

TEST(LLVMIRWriter, PostfixIncrementReturnsOldValue) {
  Written sW = Write(+[](std::vector<var> &a) {
    var x = a[0];
    // The register must keep the value from before the increment: 3 * 100 + 4 = 304.
    IRReg sOld = x++;
    Inst::Return(sOld * 100 + x);
  }, I32, [](LLVMContext &C) { return std::vector<Type *>{I32(C)}; }, false);
  EXPECT_EQ(sW.Run<int32_t>(3), 304);
}

TEST(LLVMIRWriter, ShiftRightIsLogicalAShrIsArithmetic) {
  Written sW = Write(+[](std::vector<var> &a) {
    Inst::Return((a[0] >> 1) + Inst::AShr(a[0], 1));
  }, I32, [](LLVMContext &C) { return std::vector<Type *>{I32(C)}; }, false);
  // For -2 the logical shift gives 0x7fffffff and the arithmetic one -1, so the sum shows both
  // kinds at once.
  EXPECT_EQ(sW.Run<int32_t>(-2), (int32_t)(0x7fffffffu) + -1);
}

TEST(LLVMIRWriter, ConversionsToAndAs) {
  Written sW = Write(+[](std::vector<var> &a) {
    // To<uint>(char -1) is all ones; As<uint>(1.0f) is its pattern.
    IRReg sAllOnes = To<DT_UINTN>(IRReg((signed char)-1));
    IRReg sBits = As<DT_UINTN>(a[0]);
    // The bit pattern comes through only if the conversion gave all ones, so a single result
    // checks both. 1.0f has the pattern 0x3f800000, which is 1065353216.
    Inst::Return(Inst::Select(sAllOnes == UInt32(0xffffffffu), sBits, UInt32(0)));
  }, I32, [](LLVMContext &C) { return std::vector<Type *>{F32(C)}; }, false);
  EXPECT_EQ(sW.Run<uint32_t>(1.0f), 1065353216u);

  Written sF = Write(+[](std::vector<var> &) {
    Inst::Return(To<DT_FLOATN>(UInt32(0xffffffffu)));
  }, F32, [](LLVMContext &) { return std::vector<Type *>{}; }, false);
  // The conversion to float reads the bits as signed even from an unsigned register, so all ones
  // is expected to give -1.
  EXPECT_EQ(sF.Run<float>(), -1.0f);
}

TEST(LLVMIRWriter, NaNComparesUnequalToItself) {
  Written sW = Write(+[](std::vector<var> &a) {
    var r = Int32(0);
    // This comparison must be true when an operand is NaN and the equality below false, so NaN
    // gives 1 and an ordinary number gives 10.
    Inst::If(a[0] != a[0]);
    r = r + 1;
    Inst::EndIf();
    Inst::If(a[0] == a[0]);
    r = r + 10;
    Inst::EndIf();
    Inst::Return(r);
  }, I32, [](LLVMContext &C) { return std::vector<Type *>{F32(C)}; }, false);
  EXPECT_EQ(sW.Run<int32_t>(asFloat(0x7fc00000u)), 1);
  EXPECT_EQ(sW.Run<int32_t>(2.0f), 10);
}

TEST(LLVMIRWriter, WidenedShiftAndVectorNaNTest) {
  Written sW = Write(+[](std::vector<var> &a) {
    // 127 << 23 needs the 32-bit form; IsNaN of a vector goes lane by lane.
    IRReg sOne = As<DT_FLOATN>(Int32(127) << 23);
    vector v;
    v[0] = a[0];
    v[1] = sOne;
    IRReg sNaN = Inst::IsNaN(v.convertToRegister());
    // A true lane must count as 1, not -1. With NaN in lane 0 and the constant 1.0 in lane 1 the
    // result is 1 * 10 + 0.
    Inst::Return(sNaN.GetElement(IRReg(0u)) * 10 + sNaN.GetElement(IRReg(1u)));
  }, I32, [](LLVMContext &C) { return std::vector<Type *>{F32(C)}; }, false);
  EXPECT_EQ(sW.Run<int32_t>(asFloat(0x7fc00000u)), 10);
  EXPECT_EQ(sW.Run<int32_t>(1.0f), 0);
}

TEST(LLVMIRWriter, FloatPlusIntAddsToTheBitPattern) {
  // 8388608 is 1 << 23, one step of the float exponent: 0x3f800000 + 0x00800000 = 0x40000000,
  // which is 2.0f.
  Written sW = Write(+[](std::vector<var> &a) { Inst::Return(a[0] + 8388608); }, F32,
                     [](LLVMContext &C) { return std::vector<Type *>{F32(C)}; }, false);
  EXPECT_EQ(sW.Run<float>(1.0f), 2.0f);
}

TEST(LLVMIRWriter, IntrinsicWrappersPickTheirVariant) {
  LLVMContext C;
  auto M = NewModule(C);
  WriterScope sScope(*M);
  static std::vector<Value *> apsSeen;
  apsSeen.clear();
  BuiltinsWriterPass::GetBuiltin(+[](std::vector<var> &a) {
    // The same IR value with an unsigned mark. Its Abs must return the value itself, which is why
    // the first entry is expected to be the function argument.
    IRReg u = a[0].AsUnsigned();
    apsSeen.push_back(Inst::Abs(u).GetValue());        // no call
    apsSeen.push_back(Inst::Abs(a[0]).GetValue());     // integer abs
    apsSeen.push_back(Inst::Abs(a[1]).GetValue());     // float abs
    apsSeen.push_back(Inst::MadL(u, a[0], a[0]).GetValue());
    apsSeen.push_back(Inst::MadSat(u, u, a[0]).GetValue());
    apsSeen.push_back(Inst::GetLocalID(0u).GetValue());
    // A second call that is not recorded, so six values are expected in apsSeen.
    EXPECT_TRUE(Inst::GetLocalID(0u).IsUnsigned());
    Inst::Return();
  }, Type::getVoidTy(C), {I32(C), F32(C)});
  ASSERT_EQ(apsSeen.size(), 6u);
  EXPECT_TRUE(isa<Argument>(apsSeen[0]));
  // The cast aborts on anything but a call, so this also checks that the wrapper emitted one.
  // Float abs is looked up by LLVM's own intrinsic ID instead, since it is not a GPU intrinsic.
  auto NumberOf = [](Value *V) {
    return harness::IntrinsicNumber(*cast<CallInst>(V)->getCalledFunction());
  };
  EXPECT_EQ(NumberOf(apsSeen[1]), 1685);
  EXPECT_EQ(cast<CallInst>(apsSeen[2])->getCalledFunction()->getIntrinsicID(),
            Intrinsic::fabs);
  EXPECT_EQ(NumberOf(apsSeen[3]), 1736);
  EXPECT_EQ(NumberOf(apsSeen[4]), 1708);
  EXPECT_EQ(NumberOf(apsSeen[5]), 1733);
}

TEST(LLVMIRWriter, MemoryAtomicsAndBarrier) {
  LLVMContext C;
  auto M = NewModule(C);
  // Address space 1 is global memory and 3 is local memory in the SPIR numbering.
  Type *psHalfP = PointerType::get(Type::getHalfTy(C), 1);
  Type *psFloatP = PointerType::get(F32(C), 1);
  Type *psIntP = PointerType::get(I32(C), 3);
  Function *psF;
  {
    WriterScope sScope(*M);
    psF = BuiltinsWriterPass::GetBuiltin(+[](std::vector<var> &a) {
      Inst::Store(IRReg(2.0f), a[0]);          // truncated to half
      IRReg sWide = Inst::Load<1u>(a[0]);        // extended to float
      vector v;
      // Writing lane 3 alone is enough to make v a four-lane vector.
      v[3] = sWide;
      // a[1] points to a single float, yet the whole vector must go out in one store. The count
      // below therefore tests the stored type and that the address space is still 1.
      Inst::Store(v.convertToRegister(), a[1]);     // whole <4 x float>
      Inst::Atomic::Add(a[2], Int32(1));
      // The unsigned mark on the operands selects UMax instead of the signed maximum.
      Inst::Atomic::Max(a[2].AsUnsigned(), UInt32(7));
      Inst::Atomic::CmpXChg(a[2], Int32(0), Int32(1));
      Inst::Barrier(IRReg(1));                  // 8-bit flags, i32 parameter
      Inst::Return();
    }, Type::getVoidTy(C), {psHalfP, psFloatP, psIntP});
  }
  ASSERT_FALSE(verifyModule(*M, &errs()));
  unsigned uTrunc = 0, uExt = 0, uVecStores = 0, uRMW = 0, uCmpX = 0, uBarrier = 0;
  for (BasicBlock &BB : *psF)
    for (Instruction &I : BB) {
      uTrunc += isa<FPTruncInst>(I);
      uExt += isa<FPExtInst>(I);
      if (auto *psStore = dyn_cast<StoreInst>(&I))
        uVecStores += psStore->getValueOperand()->getType() == FixedVectorType::get(F32(C), 4) &&
                      psStore->getPointerAddressSpace() == 1;
      if (auto *psRMW = dyn_cast<AtomicRMWInst>(&I)) {
        ++uRMW;
        EXPECT_TRUE(psRMW->isVolatile());
        EXPECT_EQ(psRMW->getOrdering(), AtomicOrdering::Monotonic);
        // Together with the expected count of two, this admits no operation other than Add and
        // UMax. The compare-exchange is a separate instruction class and is not counted here.
        if (psRMW->getOperation() != AtomicRMWInst::Add) {
          EXPECT_EQ(psRMW->getOperation(), AtomicRMWInst::UMax);
        }
      }
      uCmpX += isa<AtomicCmpXchgInst>(I);
      if (auto *psCall = dyn_cast<CallInst>(&I))
        uBarrier += psCall->getCalledFunction()->getName() == "_Z7barrieri";
    }
  EXPECT_EQ(uTrunc, 1u);
  EXPECT_EQ(uExt, 1u);
  EXPECT_EQ(uVecStores, 1u);
  EXPECT_EQ(uRMW, 2u);
  EXPECT_EQ(uCmpX, 1u);
  EXPECT_EQ(uBarrier, 1u);
}

//===-- Fatal texts --------------------------------------------------------===//

std::string Escaped(const std::string &sText) {
  // EXPECT_DEATH takes a regular expression, while the messages contain brackets and dots. In the
  // replacement $& stands for the matched character, so "(" becomes "\(".
  return std::regex_replace(sText, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

struct FatalCase {
  const char *pszText;
  Writer pfnWriter;
};

// Each writer gets an int as a[0] and a float as a[1]. The module is thrown away, since the writer
// is expected to end the process before it returns.
void WriteVoid(Writer pfnWriter) {
  LLVMContext C;
  auto M = NewModule(C);
  WriterScope sScope(*M);
  BuiltinsWriterPass::GetBuiltin(pfnWriter, Type::getVoidTy(C), {I32(C), F32(C)});
}

const FatalCase asFatalCases[] = {
    {"Usage of uninitialised register!", +[](std::vector<var> &) {
       // Declared but never assigned, so there is no value to read.
       var x;
       Inst::Return(x + 1);
     }},
    {"Invalid int type requested",
     +[](std::vector<var> &a) { Internal::IntTypeOfWidth(7, a[0].GetType()->getContext()); }},
    {"Invalid addition: Both operands must have the same signedness",
     +[](std::vector<var> &a) { (void)(a[0].AsUnsigned() + IRReg(-1)); }},
    {"Invalid subtraction: Both operands must have the same signedness",
     +[](std::vector<var> &a) { (void)(a[0].AsUnsigned() - a[0]); }},
    {"Invalid multiply: Both operands must have the same signedness",
     +[](std::vector<var> &a) { (void)(a[0].AsUnsigned() * a[0]); }},
    {"Invalid division: Both operands must have the same signedness",
     +[](std::vector<var> &a) { (void)(a[0].AsUnsigned() / a[0]); }},
    {"Vector sizes don't match!", +[](std::vector<var> &a) {
       vector v2, v3;
       // The highest index written sets the lane count, so v2 has two lanes and v3 three.
       v2[1] = a[0];
       v3[2] = a[0];
       (void)(v2.convertToRegister() + v3.convertToRegister());
     }},
    {"Sign of integer registers are not the same!",
     +[](std::vector<var> &a) { (void)(a[0].AsUnsigned() < a[0]); }},
    {"Invalid float type requested", +[](std::vector<var> &a) { a[1].Promote(1); }},
    {"Child blocks still exist! Check you haven't missed an EndIf!!",
     +[](std::vector<var> &a) {
       Inst::If(a[0] > 0);
       // Returning while the IF block is still open is the error provoked here.
       Inst::Return();
     }},
    {"Only an IF block is valid as the first block!", +[](std::vector<var> &) { Inst::Else(); }},
    {"Unhandled block ending!", +[](std::vector<var> &) { Inst::EndWhile(); }},
    {"It doesn't make sense to negate a U32",
     +[](std::vector<var> &a) { (void)(-a[0].AsUnsigned()); }},
    {"Invalid select: Both operands must have the same signedness",
     +[](std::vector<var> &a) { Inst::Select(a[0] > 0, a[0].AsUnsigned(), a[0]); }},
    {"Invalid mull: Both operands must have the same signedness",
     +[](std::vector<var> &a) { Inst::MulL(a[0].AsUnsigned(), a[0]); }},
    {"Invalid mulh: Both operands must have the same signedness",
     +[](std::vector<var> &a) { Inst::MulH(a[0].AsUnsigned(), a[0]); }},
    {"sNewReg0.IsUnsigned() == sNewReg1.IsUnsigned()",
     +[](std::vector<var> &a) { Inst::Min(a[0].AsUnsigned(), a[0]); }},
    {"Invalid addl: Both operands must have the same signedness",
     +[](std::vector<var> &a) { Inst::AddL(a[0].AsUnsigned(), a[0]); }},
    {"Unhandled block start!",
     +[](std::vector<var> &) { Internal::CurrentFunction()->StartBlock(Internal::BT_ROOT); }},
    {"Shift amount is not below the width of the shifted value!",
     +[](std::vector<var> &) { (void)(IRReg(127) << IRReg(23)); }},
    {"Invalid subl: Both operands must have the same signedness",
     +[](std::vector<var> &a) { Inst::SubL(a[0].AsUnsigned(), a[0]); }},
    {"sSrc0.IsUnsigned() == sSrc1.IsUnsigned()", +[](std::vector<var> &a) {
       // The slot is marked unsigned below while a[0] is signed, and that mismatch must stop the
       // process.
       IRReg sSlot = Inst::Alloca(DT_INT);
       Inst::Atomic::Min(sSlot.AsUnsigned(), a[0]);
     }},
    {"psCurrIndex != NULL", +[](std::vector<var> &a) {
       vector v;
       // A vector is assigned one lane at a time; without an index there is no current lane.
       v = a[0];
     }},
};

void PrintTo(const FatalCase &sCase, std::ostream *psOut) { *psOut << sCase.pszText; }

class FatalTexts : public ::testing::TestWithParam<FatalCase> {};

// The threadsafe style runs the test program afresh for the dying child. The test passes only if
// that child ends abnormally and its error output contains the text.
TEST_P(FatalTexts, Trigger) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(WriteVoid(GetParam().pfnWriter), Escaped(GetParam().pszText));
}

INSTANTIATE_TEST_SUITE_P(Language, FatalTexts, ::testing::ValuesIn(asFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase> &sInfo) {
                           // The message text serves as the test name, so two cases must not share
                           // one.
                           return CaseName(sInfo.param.pszText);
                         });

TEST(LLVMIRWriterDeath, PhiOfMismatchedWidthsIsRefused) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // 0 is an 8-bit constant, the branch assigns 32 bits.
  EXPECT_DEATH(WriteVoid(+[](std::vector<var> &a) {
    // The merge does not widen the narrower side, which is why the other writers start such vars
    // with Int32(0).
    var r = 0;
    Inst::If(a[0] > 0);
    r = a[0];
    Inst::EndIf();
    Inst::Return();
  }), "PHI incoming values must have the var's type");
}

} // namespace
