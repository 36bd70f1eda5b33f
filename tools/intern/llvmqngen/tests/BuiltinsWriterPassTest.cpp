//===- BuiltinsWriterPassTest.cpp - Table matching and the writer pass ----===//
#include "BuiltinsWriterPass.h"
#include "HostHarness.h"

#include "kernc/Compile.h"
#include "kernc/OCLProgram.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/MC/TargetRegistry.h"

#include "ZSKBackend.h"

#include "gtest/gtest.h"

#include <cstring>
#include <set>
#include <thread>

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

// A row placed at the front of a table for one test.
struct TemporaryRow {
  // The row goes to the front so that it wins over the table's own rows. Rows placed in one table
  // must be removed in the reverse order of their insertion, which plain locals in one scope
  // guarantee.
  TemporaryRow(BuiltinMap &sMap, const char *pszPattern, Writer pfnWriter,
               uint8_t bUnsigned = 0)
      : sMap(sMap) {
    sMap.insert(sMap.begin(), BuiltinRow(pszPattern, BI{pfnWriter, 0, bUnsigned}));
  }
  // Erases whatever row is first, not a remembered one, so a test must leave no other row in front
  // of its own when this runs.
  ~TemporaryRow() { sMap.erase(sMap.begin()); }
  BuiltinMap &sMap;
};

// Gives a test that calls the static helpers directly the state they work on: a current module, a
// function stack and an empty cache of scalarised functions. Tests that go through runOnModule do
// not use it.
struct WriterScope {
  explicit WriterScope(Module &M) {
    BuiltinsWriterPass::currentModule = &M;
    BuiltinsWriterPass::sFunctionStack.Construct();
    BuiltinsWriterPass::aScalarisedFunc.Construct();
  }
  // Clears just the module pointer, which would otherwise dangle once the test's module is
  // destroyed. The two per-thread objects stay until the next Construct or Destroy.
  ~WriterScope() { BuiltinsWriterPass::currentModule = nullptr; }
};

// These small writers are the bodies that tests attach to temporary rows. Their addresses serve as
// identity too, since GetBuiltin and GetScalarisedFunction are asked for functions by writer.
void Returns42(std::vector<var> &) { Inst::Return(Int32(42)); }
void WritesNothing(std::vector<var> &) {}
void Identity(std::vector<var> &a) { Inst::Return(a[0]); }
void NotInAnyTable(std::vector<var> &a) { Inst::Return(a[0]); }
// Turns the signedness seen by the writer into a result that can be read at run time: 1 for
// unsigned, 0 for signed.
void ReturnsUnsignedFlag(std::vector<var> &a) {
  Inst::Return(a[0].IsUnsigned() ? Int32(1) : Int32(0));
}

// Looks a name up through all the tables and hands back the pattern of the winning row, or null
// without a match. Tests compare this text to tell which of several matching rows was chosen.
const char *PatternOf(const char *pszName) {
  const BuiltinRow *psRow = BuiltinsWriterPass::FindRow(pszName);
  return psRow ? psRow->first : nullptr;
}

//===-- Patterns -----------------------------------------------------------===//

struct PatternCase {
  const char *pszPattern;
  const char *pszName;
  bool bMatches;
};

// A pattern needs to match just the start of a name, so "length" accepts "lengthDv4_f" and the
// empty pattern accepts anything. A question mark makes the item before it optional, including a
// set or a hash. The hash takes a whole vector width: 2, 3, 4, 8 or 16, so "clampDv12_f" fails
// although it begins with a 1, and "clampDv1_f" fails as well.
const PatternCase asPatternCases[] = {
    {"", "anything", true},
    {"*", "anything", true},
    {"atomi?c?_add*", "atom_add", true},
    {"atomi?c?_add*", "atomic_addPU3AS1jj", true},
    {"atomi?c?_add*", "atomic_sub", false},
    {"lengthDv4", "lengthDv4_f", true},
    {"length", "lengthDv4_f", true},
    {"clampDv#_f", "clampDv2_f", true},
    {"clampDv#_f", "clampDv3_f", true},
    {"clampDv#_f", "clampDv4_f", true},
    {"clampDv#_f", "clampDv8_f", true},
    {"clampDv#_f", "clampDv16_f", true},
    {"clampDv#_f", "clampDv1_f", false},
    {"clampDv#_f", "clampDv12_f", false},
    {"clampDv#_f", "clampDv5_f", false},
    {"clampDv#_f", "clampDv6_f", false},
    {"clampDv#_f", "clampDv7_f", false},
    {"clampDv#?_f", "clampDv_f", true},
    {"abs[htj]", "absj", true},
    {"abs[htj]", "absjS_", true},
    {"abs[htj]", "absi", false},
    {"abs[htj]", "abs", false},
    {"x[ab]?y", "xy", true},
    {"x[ab]?y", "xby", true},
    {"x[ab]?y", "xcy", false},
    {"a.c", "abc", true},
    {"a.c", "ac", false},
    {"as_u?char", "as_char", true},
    {"as_u?char", "as_uchar4", true},
    {"as_u?char4", "as_char", false},
    {"name", "nam", false},
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter as text
// instead of a dump of its bytes.
void PrintTo(const PatternCase &c, std::ostream *o) { *o << c.pszPattern << " vs " << c.pszName; }

class Patterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, Match) {
  const PatternCase &c = GetParam();
  EXPECT_EQ(BuiltinsWriterPass::MatchPattern(c.pszPattern, c.pszName), c.bMatches)
      << c.pszPattern << " vs " << c.pszName;
}

INSTANTIATE_TEST_SUITE_P(Table, Patterns, ::testing::ValuesIn(asPatternCases));

// The threadsafe style runs each dying statement in a freshly started copy of the test program.
// With "abx" the search for a member runs off the end of the pattern; with "abc" the member is
// found and the skip to the closing bracket runs off instead.
TEST(PatternsDeath, UnterminatedSet) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Both while looking for a member and while skipping past a found one.
  EXPECT_DEATH(BuiltinsWriterPass::MatchPattern("ab[cd", "abx"),
               "Missing '\\]' in built-in regexp!");
  EXPECT_DEATH(BuiltinsWriterPass::MatchPattern("ab[cd", "abc"),
               "Missing '\\]' in built-in regexp!");
}

//===-- Rows of the tables, by demangled clang 14 names ---------------------===//

struct RowCase {
  const char *pszName;
  // The comparison is on the pattern's text, so rewording a row in a table means changing it here
  // too, even if it still accepts the same names.
  const char *pszPattern; // null: no row
};

// Names have lost the "_Z" and length prefix but keep their parameter letters, which pick the
// signed or unsigned row: "clampjjj" goes to the [htj] row, "clampccc" to the [csif] row, and the
// letter l for long has none. Because matching stops at the pattern's end, "as_float" would accept
// "as_float8Dv8_i" too, so the row for the wider name has to come first.
const RowCase asRowCases[] = {
    {"clampDv4_fS_S_", "clampDv#_[csif]"},
    {"clampDv4_fff", "clampDv#_[csif]"},
    {"clampDv16_tS_S_", "clampDv#_[htj]"},
    {"clampjjj", "clamp[htj]"},
    {"clampccc", "clamp[csif]"},
    {"clampDv4_lS_S_", nullptr},
    {"maxDv4_jS_", "maxDv#_[thj]"},
    {"maxhh", "max[thj]"},
    {"maxff", "max[csif]"},
    {"maxll", nullptr},
    {"minDv3_sS_", "minDv#_[csif]"},
    {"minDv8_tt", "minDv#_[thj]"},
    {"mixDv2_fS_S_", "mix"},
    {"radiansf", "radians"},
    {"degreesDv4_f", "degrees"},
    {"stepfDv4_f", "step"},
    {"smoothstepfff", "smoothstep"},
    {"signDv3_f", "sign"},
    {"selectDv4_fS_Dv4_j", "selectDv"},
    {"get_global_idj", "get_global_id"},
    {"get_global_sizej", "get_global_size"},
    {"get_global_offsetj", "get_global_offset"},
    {"get_local_idj", "get_local_id"},
    {"get_local_sizej", "get_local_size"},
    {"get_group_idj", "get_group_id"},
    {"get_num_groupsj", nullptr},
    {"as_uint3Dv4_f", "as_u?int3"},
    {"as_int4Dv3_f", "as_u?int4"},
    {"as_uchar16Dv4_i", "as_u?char16"},
    {"as_shortDv2_c", "as_u?short"},
    {"as_floatj", "as_float"},
    {"as_float8Dv8_i", "as_float8"},
    {"convert_float4Dv4_i", nullptr},
};

void PrintTo(const RowCase &c, std::ostream *o) { *o << c.pszName; }

class Rows : public ::testing::TestWithParam<RowCase> {};

TEST_P(Rows, FirstMatchingRow) {
  const char *pszGot = PatternOf(GetParam().pszName);
  // Null is handled apart because EXPECT_STREQ should get real strings. The message that streams
  // pszGot is built on failure, when the pointer is known not to be null.
  if (!GetParam().pszPattern)
    EXPECT_EQ(pszGot, nullptr) << GetParam().pszName << " matched " << pszGot;
  else
    EXPECT_STREQ(pszGot ? pszGot : "no match", GetParam().pszPattern) << GetParam().pszName;
}

INSTANTIATE_TEST_SUITE_P(Clang14Names, Rows, ::testing::ValuesIn(asRowCases));

TEST(Rows, EarlierTableWinsAndEarlierRowWins) {
  // The common table's "sign" would match too; the relational one is searched first.
  EXPECT_STREQ(PatternOf("signbitf"), "signbit");
  // "signbit" is a prefix of this name as well, so the vector row must stand before the scalar
  // one.
  EXPECT_STREQ(PatternOf("signbitDv4_f"), "signbitDv");
  // The second row is inserted in front of the first, giving the order "lengthDv4", "length".
  // "lengthDv4_f" stops at the first of them, while "lengthf" fails there and falls through to the
  // second.
  TemporaryRow sLong(asGeometricBuiltins, "length", Returns42);
  TemporaryRow sVector(asGeometricBuiltins, "lengthDv4", Returns42);
  EXPECT_STREQ(PatternOf("lengthDv4_f"), "lengthDv4");
  EXPECT_STREQ(PatternOf("lengthf"), "length");
}

//===-- The pass over a module ---------------------------------------------===//

const char *const pszModule = R"(
target triple = "spir-unknown-unknown"

define spir_func i32 @user(float %f) {
  %id = call spir_func i32 @_Z13get_global_idj(i32 0)
  %s = call spir_func float @_Z4signf(float %f)
  %u = call spir_func float @_Z3fooi(i32 %id)
  ret i32 %id
}

declare spir_func i32 @_Z13get_global_idj(i32)
declare spir_func i32 @_Z12get_local_idj(i32)
declare spir_func float @_Z3fooi(i32)

define spir_func float @_Z4signf(float %x) {
  ret float 0.0
}
)";

// The module holds one function of each kind: a used declaration with a row, an unused one with a
// row, a used one without a row, and a used function that has a row but is already defined. The
// first alone may change.
TEST(Pass, WritesUsedDeclarationsOnly) {
  LLVMContext C;
  auto M = harness::ParseIR(pszModule, C);
  BuiltinsWriterPass sPass;
  EXPECT_TRUE(sPass.runOnModule(*M));
  EXPECT_EQ(BuiltinsWriterPass::currentModule, nullptr);
  // verifyModule returns true when the module is broken, hence the false expectation.
  EXPECT_FALSE(verifyModule(*M, &errs()));

  Function *psGid = M->getFunction("_Z13get_global_idj");
  EXPECT_FALSE(psGid->isDeclaration());
  EXPECT_EQ(psGid->getLinkage(), GlobalValue::PrivateLinkage);
  EXPECT_TRUE(M->getFunction("_Z12get_local_idj")->isDeclaration()) << "no uses";
  EXPECT_TRUE(M->getFunction("_Z3fooi")->isDeclaration()) << "no row";
  Function *psSign = M->getFunction("_Z4signf");
  ASSERT_EQ(psSign->size(), 1u) << "defined functions are never rewritten";
  // One block holding one instruction means that the original return is still all there is.
  EXPECT_EQ(psSign->getEntryBlock().size(), 1u);

  // Nothing left to write the second time.
  EXPECT_FALSE(sPass.runOnModule(*M));
}

// Adds a new declaration to the module while the pass is busy with it, by inserting the mangled
// name of a built-in the module did not mention before.
void CallsGlobalIdByName(std::vector<var> &a) {
  Module *psM = BuiltinsWriterPass::currentModule;
  // The builder belongs to the function being written, so the call lands in that body at its
  // current insertion point.
  IRBuilder<> &sB = Internal::CurrentFunction()->GetIRBuilder();
  FunctionCallee sGid = psM->getOrInsertFunction(
      "_Z13get_global_idj", FunctionType::get(sB.getInt32Ty(), {sB.getInt32Ty()}, false));
  Inst::Return(IRReg(sB.CreateCall(sGid, {a[0].GetValue()})));
}

// A pass that took its list of declarations once at the start would leave get_global_id without a
// body here. It has to come back for functions that writers add.
TEST(Pass, DeclarationsAddedByAWriterAreWrittenToo) {
  TemporaryRow sRow(asCommonBuiltins, "zz_calls_gid", CallsGlobalIdByName);
  LLVMContext C;
  auto M = harness::ParseIR(R"(
define i32 @user() {
  %r = call i32 @_Z12zz_calls_gidi(i32 1)
  ret i32 %r
}
declare i32 @_Z12zz_calls_gidi(i32)
)", C);
  BuiltinsWriterPass sPass;
  EXPECT_TRUE(sPass.runOnModule(*M));
  ASSERT_NE(M->getFunction("_Z13get_global_idj"), nullptr);
  EXPECT_FALSE(M->getFunction("_Z13get_global_idj")->isDeclaration());
  EXPECT_FALSE(verifyModule(*M, &errs()));
}

// The writer emits nothing at all, so without a return supplied by the pass the entry block would
// have no terminator and the module would be invalid.
TEST(Pass, VoidWriterFallingOffGetsAReturn) {
  TemporaryRow sRow(asCommonBuiltins, "zz_void", WritesNothing);
  LLVMContext C;
  auto M = harness::ParseIR(R"(
define void @user() {
  call void @_Z7zz_voidv()
  ret void
}
declare void @_Z7zz_voidv()
)", C);
  BuiltinsWriterPass sPass;
  EXPECT_TRUE(sPass.runOnModule(*M));
  Function *psF = M->getFunction("_Z7zz_voidv");
  ASSERT_FALSE(psF->isDeclaration());
  EXPECT_TRUE(isa<ReturnInst>(psF->getEntryBlock().back()));
}

// Both arms return, which leaves the point after EndIf without a value to return and without a
// path reaching it.
void ReturnsInBothBranches(std::vector<var> &a) {
  Inst::If(a[0] > 0);
  Inst::Return(Int32(1));
  Inst::Else();
  Inst::Return(Int32(2));
  Inst::EndIf();
}

// The check for a missing return must not fire on that unreachable point, and the block left there
// must still satisfy the verifier.
TEST(Pass, EveryBranchReturningNeedsNoFinalReturn) {
  TemporaryRow sRow(asCommonBuiltins, "zz_both", ReturnsInBothBranches);
  LLVMContext C;
  auto M = harness::ParseIR(R"(
define i32 @user(i32 %x) {
  %r = call i32 @_Z7zz_bothi(i32 %x)
  ret i32 %r
}
declare i32 @_Z7zz_bothi(i32)
)", C);
  BuiltinsWriterPass sPass;
  EXPECT_TRUE(sPass.runOnModule(*M));
  EXPECT_FALSE(verifyModule(*M, &errs()));
}

TEST(PassDeath, NonVoidWriterWithoutReturn) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The whole setup sits inside the statement, so the temporary row and the module exist in the
  // dying process and the parent's table stays as it was.
  EXPECT_DEATH({
    TemporaryRow sRow(asCommonBuiltins, "zz_noret", WritesNothing);
    LLVMContext C;
    auto M = harness::ParseIR(R"(
define i32 @user() {
  %r = call i32 @_Z8zz_noretv()
  ret i32 %r
}
declare i32 @_Z8zz_noretv()
)", C);
    BuiltinsWriterPass sPass;
    sPass.runOnModule(*M);
  }, "Missing return instruction!");
}

// An LLVM i32 carries no signedness, so the flag in the row is the writer's source for it. Both
// declarations take the same parameter type and share one writer; the differing results 1 and 0
// can come from nothing but the rows.
TEST(Pass, UnsignedRowsHandOverUnsignedArguments) {
  TemporaryRow sUnsigned(asCommonBuiltins, "zz_flag_u", ReturnsUnsignedFlag, 1);
  TemporaryRow sSigned(asCommonBuiltins, "zz_flag_s", ReturnsUnsignedFlag, 0);
  LLVMContext C;
  auto M = harness::ParseIR(R"(
define void @user() {
  %a = call i32 @_Z9zz_flag_ui(i32 1)
  %b = call i32 @_Z9zz_flag_si(i32 1)
  ret void
}
declare i32 @_Z9zz_flag_ui(i32)
declare i32 @_Z9zz_flag_si(i32)
)", C);
  BuiltinsWriterPass sPass;
  sPass.runOnModule(*M);
  harness::AddCallWrapper(*M, *M->getFunction("_Z9zz_flag_ui"), "u");
  harness::AddCallWrapper(*M, *M->getFunction("_Z9zz_flag_si"), "s");
  // The JIT owns its module and context: hand it a copy.
  std::unique_ptr<LLVMContext> psCtx(new LLVMContext);
  // Printing the module and parsing the text again moves it into a second context, since a module
  // cannot leave the context it was made in and C is a local of this test.
  auto M2 = harness::ParseIR([&] {
    std::string s;
    raw_string_ostream o(s);
    M->print(o, nullptr);
    return o.str();
  }(), *psCtx);
  harness::HostJit sJit(std::move(M2), std::move(psCtx));
  // Wrappers take a 64-byte slot for the result and for each argument, room enough for the widest
  // vector, sixteen lanes of four bytes. The argument stays zero because the writer looks at its
  // type flag and not at its value.
  alignas(64) unsigned char aIn[64] = {}, aOut[64] = {};
  int32_t iOut;
  sJit.Wrapper("u")(aOut, aIn);
  std::memcpy(&iOut, aOut, 4);
  EXPECT_EQ(iOut, 1);
  sJit.Wrapper("s")(aOut, aIn);
  std::memcpy(&iOut, aOut, 4);
  EXPECT_EQ(iOut, 0);
}

TargetMachine *psSeenTM;
// Keeps the pointer for comparison without following it, which is what allows the test to use
// made-up addresses.
void RecordsTheTargetMachine(std::vector<var> &) {
  psSeenTM = BuiltinsWriterPass::m_TM;
  Inst::Return(Int32(0));
}

// The bodies read the options of the pipeline that runs, and only while it
// runs: a pipeline's target machine is gone with it, and a later test or
// pipeline must not read it.
TEST(Pass, RunUsesItsOwnPipelinesTargetMachine) {
  TemporaryRow sRow(asCommonBuiltins, "zz_records_tm", RecordsTheTargetMachine);
  // Two arbitrary addresses that merely have to differ. They must not be dereferenced or deleted.
  auto *psFirst = reinterpret_cast<TargetMachine *>(0x1000);
  auto *psSecond = reinterpret_cast<TargetMachine *>(0x2000);
  const char *pszUser = R"(
define i32 @user() {
  %r = call i32 @_Z13zz_records_tmi(i32 1)
  ret i32 %r
}
declare i32 @_Z13zz_records_tmi(i32)
)";
  std::unique_ptr<BuiltinsWriterPass> psA(new BuiltinsWriterPass(psFirst));
  // The static now disagrees with what psA was constructed with. During the run the writer must
  // see the pass's own pointer, and afterwards the static must be back at this value.
  BuiltinsWriterPass::m_TM = psSecond; // a later pipeline was built
  LLVMContext C;
  auto M = harness::ParseIR(pszUser, C);
  psSeenTM = nullptr;
  EXPECT_TRUE(psA->runOnModule(*M));
  EXPECT_EQ(psSeenTM, psFirst);
  EXPECT_EQ(BuiltinsWriterPass::m_TM, psSecond);
  // A pass made without a target machine reads the one set around it.
  BuiltinsWriterPass sB;
  auto M2 = harness::ParseIR(pszUser, C);
  psSeenTM = nullptr;
  EXPECT_TRUE(sB.runOnModule(*M2));
  EXPECT_EQ(psSeenTM, psSecond);
  // The static outlives the test, and the pipeline test further down requires it to be null at its
  // start.
  BuiltinsWriterPass::m_TM = nullptr;
}

//===-- Writers calling writers --------------------------------------------===//

TEST(GetBuiltin, WriterInNoTableGetsANewFunctionPerCall) {
  LLVMContext C;
  Module M("m", C);
  // GetBuiltin creates functions in the current module, so the scope has to be in place before the
  // first call.
  WriterScope sScope(M);
  Type *psI32 = Type::getInt32Ty(C);
  Function *apsF[3];
  for (Function *&psF : apsF)
    psF = BuiltinsWriterPass::GetBuiltin(NotInAnyTable, psI32, {psI32});
  EXPECT_NE(apsF[0], apsF[1]);
  StringRef sFirst = apsF[0]->getName();
  ASSERT_TRUE(sFirst.startswith("GeneratedBuiltinFunction"));
  unsigned uFirst = 0;
  // The number in the name comes from a counter that earlier tests may have advanced, so the test
  // reads the first one and expects the following two from it: after 7 come 8 and 9. getAsInteger
  // returns true on failure.
  ASSERT_FALSE(sFirst.drop_front(strlen("GeneratedBuiltinFunction")).getAsInteger(10, uFirst));
  EXPECT_EQ(apsF[1]->getName(), "GeneratedBuiltinFunction" + std::to_string(uFirst + 1));
  EXPECT_EQ(apsF[2]->getName(), "GeneratedBuiltinFunction" + std::to_string(uFirst + 2));
  EXPECT_EQ(apsF[0]->getLinkage(), GlobalValue::ExternalLinkage);
}

TEST(GetBuiltin, TableWriterOncePerTypeAndAddressSpace) {
  TemporaryRow sRow(asCommonBuiltins, "zz_identity", Identity);
  LLVMContext C;
  Module M("m", C);
  WriterScope sScope(M);
  Type *psI32 = Type::getInt32Ty(C), *psF32 = Type::getFloatTy(C);
  // Address spaces 1 and 3 are global and local in SPIR. The two pointer types differ in nothing
  // else, so a lookup by element type alone would mix them up.
  Type *psGlobal = PointerType::get(psF32, 1), *psLocal = PointerType::get(psF32, 3);
  Function *psInt = BuiltinsWriterPass::GetBuiltin(Identity, psI32, {psI32});
  Function *psFloat = BuiltinsWriterPass::GetBuiltin(Identity, psF32, {psF32});
  Function *psG = BuiltinsWriterPass::GetBuiltin(Identity, psGlobal, {psGlobal});
  Function *psL = BuiltinsWriterPass::GetBuiltin(Identity, psLocal, {psLocal});
  // Asking again with the same writer and types must find the existing function, unlike a writer
  // without a row, which gets a new one each time.
  EXPECT_EQ(BuiltinsWriterPass::GetBuiltin(Identity, psI32, {psI32}), psInt);
  std::set<Function *> sDistinct = {psInt, psFloat, psG, psL};
  EXPECT_EQ(sDistinct.size(), 4u);
  for (Function *psF : sDistinct)
    EXPECT_TRUE(psF->getName().startswith("zz_identity")) << psF->getName().str();
  EXPECT_FALSE(verifyModule(M, &errs()));
}

// Here the same writer that has no row is cached nevertheless, by writer and type. A changed type,
// i32 to float, must miss the cache.
TEST(GetScalarisedFunction, CachedPerWriterAndType) {
  LLVMContext C;
  Module M("m", C);
  WriterScope sScope(M);
  Type *psI32 = Type::getInt32Ty(C), *psF32 = Type::getFloatTy(C);
  Function *psA = BuiltinsWriterPass::GetScalarisedFunction(NotInAnyTable, psI32, {psI32});
  Function *psB = BuiltinsWriterPass::GetScalarisedFunction(NotInAnyTable, psI32, {psI32});
  Function *psF = BuiltinsWriterPass::GetScalarisedFunction(NotInAnyTable, psF32, {psF32});
  EXPECT_EQ(psA, psB);
  EXPECT_NE(psA, psF);
  EXPECT_EQ(psF->getReturnType(), psF32);
  // A new pipeline starts with an empty cache.
  BuiltinsWriterPass::aScalarisedFunc.Construct();
  // psA still lives in the module, so its address cannot be reused and a different pointer proves
  // that a new function was made.
  EXPECT_NE(BuiltinsWriterPass::GetScalarisedFunction(NotInAnyTable, psI32, {psI32}), psA);
}

TEST(GetBuiltin, CallsCopyTheCalleesConvention) {
  LLVMContext C;
  Module M("m", C);
  WriterScope sScope(M);
  Type *psI32 = Type::getInt32Ty(C);
  // The unary plus turns the captureless lambda into a plain function pointer, the form in which
  // writers are passed. Its body calls another writer, producing the call instruction examined
  // below.
  Function *psF = BuiltinsWriterPass::GetBuiltin(+[](std::vector<var> &a) {
    Inst::Return(Inst::Call<1, DT_NONE>(NotInAnyTable, a[0]));
  }, psI32, {psI32});
  EXPECT_FALSE(verifyModule(M, &errs()));
  for (Instruction &I : psF->getEntryBlock()) {
    if (auto *psCall = dyn_cast<CallInst>(&I)) {
      // In LLVM, a call whose convention differs from the callee's is undefined behaviour that the
      // verifier accepts, so it has to be compared explicitly.
      EXPECT_EQ(psCall->getCallingConv(), psCall->getCalledFunction()->getCallingConv());
    }
  }
}

//===-- Per-thread state ---------------------------------------------------===//

struct Counted {
  // Plain int although two threads change it: the first thread does not touch it between starting
  // the second and joining it.
  static int iLive;
  Counted() { ++iLive; }
  ~Counted() { --iLive; }
};
int Counted::iLive = 0;

// Follows the number of live objects through replacement, a second thread and destruction.
// Replacing must delete the old object, so the count stays at 1 after two calls of Construct.
TEST(TLStack, ConstructReplacesWithoutLeaking) {
  TLStack<Counted> sStack;
  sStack.Construct();
  Counted *psFirst = sStack.Get();
  sStack.Construct();
  EXPECT_EQ(Counted::iLive, 1);
  EXPECT_NE(sStack.Get(), nullptr);
  (void)psFirst;
  std::thread sOther([&] {
    EXPECT_FALSE(sStack.HasObject());
    sStack.Construct();
    sStack.Construct();
    // One object of the first thread plus one of this thread. A replacement that leaked would make
    // it 3.
    EXPECT_EQ(Counted::iLive, 2);
  });
  sOther.join();
  EXPECT_EQ(Counted::iLive, 1) << "a thread's object goes with the thread";
  sStack.Destroy();
  EXPECT_EQ(Counted::iLive, 0);
}

// Destroying a pass, even one that never ran, frees the stack and the cache of its thread.
// GetCurrentFunction must cope with the missing stack and answer null.
TEST(TLStack, PassDestructorFreesThisThreadsState) {
  BuiltinsWriterPass::sFunctionStack.Construct();
  BuiltinsWriterPass::aScalarisedFunc.Construct();
  { BuiltinsWriterPass sPass; }
  EXPECT_FALSE(BuiltinsWriterPass::sFunctionStack.HasObject());
  EXPECT_FALSE(BuiltinsWriterPass::aScalarisedFunc.HasObject());
  EXPECT_EQ(BuiltinsWriterPass::GetCurrentFunction(), nullptr);
}

} // namespace

//===-- The road of one kernel, up to the Quarnex writer -------------------===//

namespace road {

std::string ExamplePath(const char *pszName) {
  return std::string(ZORVI_EXAMPLES_DIR) + "/" + pszName;
}

// The host's pipeline without the Quarnex writer (kZSKWriterStep): the IR it would
// be handed.
class UpToTheWriter : public legacy::PassManagerBase, public ZSKPipelineObserver {
public:
  explicit UpToTheWriter(legacy::PassManagerBase &sInner) : sInner(sInner) {}
  // Whoever receives a pass through add owns it, so one that is not forwarded has to be deleted
  // here.
  void add(Pass *psPass) override {
    if (bStopped)
      delete psPass;
    else
      sInner.add(psPass);
  }
  // Passes are let through until the pipeline announces the writer's step. Any step numbered from
  // there on is dropped, as are its passes.
  void beginStep(unsigned uStep, StringRef) override { bStopped = uStep >= kZSKWriterStep; }

private:
  legacy::PassManagerBase &sInner;
  bool bStopped = false;
};

// vecadd through the front end and the host's pipeline: get_global_id is
// written, inlined and folded; the kernel then runs on the host for a grid
// with a global offset. Building and running the pipeline leaves no target
// machine of its own behind for later writers to read once it is gone.
TEST(Road, VecaddThroughThePipeline) {
  ASSERT_EQ(BuiltinsWriterPass::m_TM, nullptr);
  auto psCtx = std::make_unique<LLVMContext>();
  std::string sError;
  std::unique_ptr<Module> M =
      kernc::compileOpenCLSource(ExamplePath("vecadd.cl"), *psCtx, sError);
  ASSERT_TRUE(M) << sError;
  std::unique_ptr<ZSKTargetMachine> psTM(static_cast<ZSKTargetMachine *>(
      TheZSKTarget.createTargetMachine("zsk", "", "", TargetOptions(), None)));
  ASSERT_TRUE(psTM);
  // The layout has to be the target's before the pipeline runs, because passes derive sizes and
  // offsets from it.
  M->setDataLayout(psTM->createDataLayout());
  OCLReleaseProgramContents(g_psOCLProgram);
  g_psOCLProgram->ui32ProgramTag = 0;
  g_psOCLProgram->bCompileKernels = 1;
  {
    // The inner scope destroys the pass manager and its passes before m_TM is looked at again, so
    // anything left behind by running or by tearing down would show.
    legacy::PassManager sPM;
    SmallString<0> sSink;
    raw_svector_ostream sStream(sSink);
    UpToTheWriter sUpTo(sPM);
    // The same object is passed twice: as the pass manager that receives the passes and as the
    // observer that learns which step they belong to.
    addZSKPipeline(sUpTo, *psTM, sStream, &sUpTo);
    EXPECT_EQ(BuiltinsWriterPass::m_TM, nullptr) << "set by building";
    sPM.run(*M);
  }
  EXPECT_EQ(BuiltinsWriterPass::m_TM, nullptr) << "left by running";
  ASSERT_FALSE(verifyModule(*M, &errs()));
  Function *psKernel = M->getFunction("vecadd");
  ASSERT_NE(psKernel, nullptr);
  // A multiset ignores the order of the calls but counts repeats, so a second read of one of the
  // values would fail the comparison.
  std::multiset<int> sNumbers;
  for (BasicBlock &BB : *psKernel)
    for (Instruction &I : BB)
      if (auto *psCall = dyn_cast<CallInst>(&I)) {
        Function *psCallee = psCall->getCalledFunction();
        // An indirect call has no called function and would crash the name check that follows.
        ASSERT_NE(psCallee, nullptr);
        EXPECT_TRUE(psCallee->getName().startswith("llvm.zsk."))
            << "left a call of " << psCallee->getName().str();
        sNumbers.insert(harness::IntrinsicNumber(*psCallee));
      }
  // These four are what the body of get_global_id calls, each once. Finding them directly in the
  // kernel shows that the body was inlined.
  EXPECT_EQ(sNumbers, std::multiset<int>({1730, 1732, 1733, 1734}));

  harness::HostJit sJit(std::move(M), std::move(psCtx));
  auto pfnKernel = reinterpret_cast<void (*)(const float *, const float *, float *)>(
      sJit.Lookup("vecadd"));
  // Four groups of 16 make 64 work items, and the offset 5 puts them on elements 5 to 68. With 80
  // elements there are 5 untouched ones before and 11 after.
  const unsigned uLocal = 16, uGroups = 4, uOffset = 5, uSize = 80;
  // The sums are 1000 - 0.5 * i and stay above 960, so -1 in the result can be nothing but an
  // element that was not written.
  std::vector<float> afA(uSize), afB(uSize), afC(uSize, -1.0f);
  for (unsigned i = 0; i < uSize; ++i) {
    afA[i] = 0.5f * i;
    afB[i] = 1000.0f - i;
  }
  harness::WorkItemState sState = {};
  sState.auLocalSize[0] = uLocal;
  sState.auGlobalSize[0] = uLocal * uGroups;
  sState.auGlobalOffset[0] = uOffset;
  for (unsigned d = 1; d < 4; ++d)
    sState.auLocalSize[d] = sState.auGlobalSize[d] = 1;
  for (unsigned g = 0; g < uGroups; ++g)
    for (unsigned l = 0; l < uLocal; ++l) {
      sState.auGroupId[0] = g;
      sState.auLocalId[0] = l;
      // Has to come before each call, since the kernel takes its position from this state and not
      // from an argument. Group 3 with local ID 15 gives 3 * 16 + 15 + 5 = 68, the last element
      // written.
      sJit.SetWorkItem(sState);
      pfnKernel(afA.data(), afB.data(), afC.data());
    }
  for (unsigned i = 0; i < uSize; ++i) {
    bool bCovered = i >= uOffset && i < uOffset + uLocal * uGroups;
    // Exact comparison is fine because the inputs and their sums are multiples of one half, small
    // enough for a float to hold without rounding.
    EXPECT_EQ(afC[i], bCovered ? afA[i] + afB[i] : -1.0f) << "element " << i;
  }
}

} // namespace road
