//===- CommonBuiltinsTest.cpp - Common, work-item and as_type bodies ------===//
//
// One OpenCL C source calls every common and work-item built-in for every
// type and width; after the writer pass each callee has a body, and each body
// run on the host agrees with the OpenCL definition lane by lane.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"
#include "HostHarness.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

using namespace llvm;

namespace {

const unsigned auWidths[] = {1, 2, 3, 4, 8, 16};
const char *const apszIntTypes[] = {"char", "uchar", "short", "ushort", "int", "uint"};

// OpenCL C has no type such as "int1", so width 1 gives the bare scalar name.
std::string VecType(const std::string &sScalar, unsigned uWidth) {
  return uWidth == 1 ? sScalar : sScalar + std::to_string(uWidth);
}

// Every call of the family, once per overload.
std::string CoverageSource() {
  std::ostringstream s;
  // L names the value of type T at byte offset o, and works on either side of an assignment.
  s << "#define L(T, o) (*(global T *)(p + (o)))\n"
       "kernel void cover(global uchar *p) {\n";
  // Writes one call with the result at offset 0 and argument i at 64 * (i + 1). Call("int2",
  // "max", {"int2", "int"}) gives L(int2, 0) = max(L(int2, 64), L(int, 128)). The calls overwrite
  // each other's result, which does not matter because this kernel is compiled but not run.
  auto Call = [&](const std::string &sRes, const std::string &sFn,
                  std::vector<std::string> asArgs) {
    s << "  L(" << sRes << ", 0) = " << sFn << "(";
    for (size_t i = 0; i < asArgs.size(); ++i)
      s << (i ? ", " : "") << "L(" << asArgs[i] << ", " << 64 * (i + 1) << ")";
    s << ");\n";
  };
  std::vector<std::string> asScalars(std::begin(apszIntTypes), std::end(apszIntTypes));
  asScalars.push_back("float");
  for (const std::string &sScalar : asScalars)
    for (unsigned w : auWidths) {
      std::string T = VecType(sScalar, w);
      Call(T, "clamp", {T, T, T});
      Call(T, "max", {T, T});
      Call(T, "min", {T, T});
      // At width 1 the forms with scalar operands would be the same overload as the ones above, so
      // they are added for vectors alone.
      if (w != 1) {
        Call(T, "clamp", {T, sScalar, sScalar});
        Call(T, "max", {T, sScalar});
        Call(T, "min", {T, sScalar});
      }
    }
  // This group is called with float operands only, which is why it stands outside the loop over
  // the element types.
  for (unsigned w : auWidths) {
    std::string T = VecType("float", w);
    Call(T, "degrees", {T});
    Call(T, "radians", {T});
    Call(T, "sign", {T});
    Call(T, "mix", {T, T, T});
    Call(T, "step", {T, T});
    Call(T, "smoothstep", {T, T, T});
    if (w != 1) {
      Call(T, "mix", {T, T, "float"});
      Call(T, "step", {"float", T});
      Call(T, "smoothstep", {"float", "float", T});
    }
  }
  for (const char *pszFn : {"get_global_id", "get_local_id", "get_group_id",
                            "get_local_size", "get_global_size", "get_global_offset"})
    Call("uint", pszFn, {"uint"});
  s << "}\n";
  return s.str();
}

// Element kind by the mangling letter of the first parameter.
struct Kind {
  char cLetter;
  unsigned uBytes;
  // Chooses between sign and zero extension when AsInt widens a lane.
  bool bSigned;
  bool bFloat;
};

// Letters follow the Itanium mangling: c, s and i are signed; h, t and j are their unsigned
// counterparts.
Kind KindOf(char c) {
  switch (c) {
  case 'c': return {c, 1, true, false};
  case 'h': return {c, 1, false, false};
  case 's': return {c, 2, true, false};
  case 't': return {c, 2, false, false};
  case 'i': return {c, 4, true, false};
  case 'j': return {c, 4, false, false};
  case 'f': return {c, 4, true, true};
  // An unexpected letter is recorded as a failure, but a usable kind is still returned so that the
  // setup can carry on.
  default: ADD_FAILURE() << "letter " << c; return {c, 4, true, false};
  }
}

struct Builtin {
  std::string sBase;
  Kind sKind;
  unsigned uLanes;
  Function *psF;
  // One entry per parameter, true where it is a scalar. Such an argument has a single lane that
  // serves all lanes of the result.
  std::vector<bool> abScalarArg;
};

// Takes a mangled name apart. "_Z5clampDv4_fff" has the length 5, the base "clamp" and the tail
// "Dv4_fff", which yields 4 lanes and the letter f; the parameter types then give false, true,
// true for the scalar flags. Returns false for a name without the prefix or length.
bool Parse(Function &F, Builtin &sOut) {
  StringRef sName = F.getName();
  if (!sName.consume_front("_Z"))
    return false;
  unsigned uLen = 0;
  size_t uDigits = sName.find_first_not_of("0123456789");
  // getAsInteger reports failure with true, so this rejects names without a readable length.
  if (sName.substr(0, uDigits).getAsInteger(10, uLen))
    return false;
  sOut.sBase = sName.substr(uDigits, uLen).str();
  StringRef sTail = sName.substr(uDigits + uLen);
  sOut.uLanes = 1;
  if (sTail.consume_front("Dv")) {
    size_t uEnd = sTail.find('_');
    sTail.substr(0, uEnd).getAsInteger(10, sOut.uLanes);
    sTail = sTail.substr(uEnd + 1);
  }
  sOut.sKind = KindOf(sTail.front());
  sOut.psF = &F;
  // Taken from the IR types and not from the mangled tail, where a repeated vector type is written
  // as a substitution such as S_ and would have to be resolved first.
  for (Type *psParam : F.getFunctionType()->params())
    sOut.abScalarArg.push_back(!isa<VectorType>(psParam));
  return true;
}

// Lane values, as the raw bits of the element.
struct Lanes {
  // One entry per lane, and just one for a scalar argument. Elements narrower than 32 bits sit in
  // the low bits.
  std::vector<uint32_t> au;
};

// The inner cast cuts the value to the element's width and the outer one extends it by its
// signedness: 0xff is -1 as a char and 255 as a uchar.
int64_t AsInt(uint32_t u, const Kind &k) {
  switch (k.uBytes) {
  case 1: return k.bSigned ? (int64_t)(int8_t)u : (int64_t)(uint8_t)u;
  case 2: return k.bSigned ? (int64_t)(int16_t)u : (int64_t)(uint16_t)u;
  default: return k.bSigned ? (int64_t)(int32_t)u : (int64_t)(uint32_t)u;
  }
}
float AsF(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined. Two bytes
// give (1 << 16) - 1 = 0xffff.
uint32_t Mask(const Kind &k) { return k.uBytes == 4 ? 0xffffffffu : (1u << (8 * k.uBytes)) - 1; }

// Counts the representable floats between a and b. Two NaNs count as equal, while a NaN against a
// number gives a distance beyond any tolerance used here.
int64_t Ulps(float a, float b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) ? 0 : INT32_MAX;
  // Maps the bits to integers that rise with the float's value. Negative floats have falling bit
  // patterns, so they are mirrored: -0.0 becomes 0, the same as +0.0, and the smallest negative
  // denormal becomes -1.
  auto Ordered = [](float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i < 0 ? (int64_t)INT32_MIN - i : (int64_t)i;
  };
  return std::llabs(Ordered(a) - Ordered(b));
}

class Coverage : public ::testing::Test {
protected:
  // Compiles, writes and loads everything once for the whole suite, since doing it per test would
  // repeat the same costly work. The tests read the static results and run the bodies through
  // psJit.
  static void SetUpTestSuite() {
    psCtx = new LLVMContext;
    std::string sDiag;
    auto M = harness::CompileOpenCL(CoverageSource(), *psCtx, &sDiag);
    ASSERT_TRUE(M) << sDiag;
    // The names must be collected before the pass runs: afterwards the written ones are no longer
    // declarations, and the pass may have added functions of its own.
    for (Function &F : *M)
      if (F.isDeclaration() && !F.use_empty())
        asCalled.push_back(F.getName().str());
    BuiltinsWriterPass::sFunctionStack.Construct();
    BuiltinsWriterPass::aScalarisedFunc.Construct();
    BuiltinsWriterPass sPass;
    sPass.runOnModule(*M);
    std::string sErr;
    raw_string_ostream sOut(sErr);
    // A broken module is noted here and reported by a test, together with the verifier's text.
    bBroken = verifyModule(*M, &sOut);
    sVerifyErrors = sOut.str();
    for (const std::string &sName : asCalled) {
      Function *F = M->getFunction(sName);
      if (F->isDeclaration())
        asUnwritten.push_back(sName);
    }
    // The kernel is not needed on the host; the bodies are reached by wrappers.
    M->getFunction("cover")->eraseFromParent();
    for (const std::string &sName : asCalled) {
      Builtin sB;
      Function *F = M->getFunction(sName);
      if (F->isDeclaration() || !Parse(*F, sB))
        continue;
      // The wrapper takes the index that the entry is about to get in asBuiltins, so "w3" runs
      // asBuiltins[3]. A function skipped above uses up no number, and the tests depend on this
      // match.
      harness::AddCallWrapper(*M, *F, "w" + std::to_string(asBuiltins.size()));
      asBuiltins.push_back(sB);
    }
    psModule = M.release();
    // Module and context pass into the JIT's ownership. The static pointers to them are then plain
    // references and must not be deleted.
    psJit = new harness::HostJit(std::unique_ptr<Module>(psModule),
                                 std::unique_ptr<LLVMContext>(psCtx));
  }
  // Deleting the JIT takes the module and the context with it. If the setup stopped early the
  // pointer is still null and the delete does nothing.
  static void TearDownTestSuite() { delete psJit; }

  static LLVMContext *psCtx;
  static Module *psModule;
  static harness::HostJit *psJit;
  static std::vector<std::string> asCalled, asUnwritten;
  static std::vector<Builtin> asBuiltins;
  static bool bBroken;
  static std::string sVerifyErrors;
};

LLVMContext *Coverage::psCtx;
Module *Coverage::psModule;
harness::HostJit *Coverage::psJit;
std::vector<std::string> Coverage::asCalled, Coverage::asUnwritten;
std::vector<Builtin> Coverage::asBuiltins;
bool Coverage::bBroken;
std::string Coverage::sVerifyErrors;

TEST_F(Coverage, EveryCalledBuiltinHasABody) {
  EXPECT_FALSE(bBroken) << sVerifyErrors;
  // Guards against a source that compiled to few or no calls, which would let the other checks
  // pass emptily. The clamp, max and min overloads alone number 7 * 33 = 231.
  EXPECT_GT(asCalled.size(), 150u);
  for (const std::string &sName : asUnwritten)
    ADD_FAILURE() << sName << " has no body";
  // Also catches a function that has a body but whose name Parse turned down, since that one would
  // otherwise go untested without notice.
  EXPECT_EQ(asBuiltins.size(), asCalled.size());
}

// Fills argument lanes with values inside the built-in's defined domain.
void MakeInputs(const Builtin &sB, std::mt19937 &sRng, std::vector<Lanes> &asArgs) {
  const Kind &k = sB.sKind;
  size_t uArgs = sB.abScalarArg.size();
  // Cleared as well as sized, because lanes are appended below.
  asArgs.assign(uArgs, Lanes());
  static const float afSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, INFINITY, -INFINITY, NAN,
                                    1e-30f, -3.5f, 1e30f};
  std::uniform_real_distribution<float> sReal(-1000.0f, 1000.0f);
  std::uniform_int_distribution<uint32_t> sBits;
  // Just these two are fed infinities, NaNs and signed zeros; the others draw ordinary numbers.
  bool bSpecials = sB.sBase == "sign" || sB.sBase == "step";
  for (size_t a = 0; a < uArgs; ++a) {
    // A scalar argument gets one lane whatever the width of the built-in.
    unsigned uLanes = sB.abScalarArg[a] ? 1 : sB.uLanes;
    for (unsigned i = 0; i < uLanes; ++i) {
      uint32_t u;
      if (!k.bFloat)
        u = sBits(sRng) & Mask(k);
      else if (bSpecials && sRng() % 3 == 0)
        u = Bits(afSpecial[sRng() % (sizeof afSpecial / sizeof *afSpecial)]);
      else if (sB.sBase == "mix" && a == 2)
        u = Bits(std::uniform_real_distribution<float>(0.0f, 1.0f)(sRng));
      else
        u = Bits(sReal(sRng));
      asArgs[a].au.push_back(u);
    }
  }
  // Compares as the element type does, so that the same bits order differently for int and uint.
  auto Less = [&](uint32_t x, uint32_t y) {
    return k.bFloat ? AsF(x) < AsF(y) : AsInt(x, k) < AsInt(y, k);
  };
  // clamp needs lo <= hi, smoothstep e0 < e1 (at least 1 apart).
  if (sB.sBase == "clamp" || sB.sBase == "smoothstep") {
    for (size_t i = 0; i < asArgs[1].au.size(); ++i) {
      uint32_t &lo = asArgs[1].au[i], &hi = asArgs[2].au[sB.abScalarArg[2] ? 0 : i];
      // The result of clamp is undefined when the lower bound exceeds the upper, so bounds drawn
      // as 9 and 4 are exchanged to 4 and 9.
      if (Less(hi, lo))
        std::swap(lo, hi);
      if (sB.sBase == "smoothstep" && AsF(hi) - AsF(lo) < 1.0f)
        hi = Bits(AsF(lo) + 1.0f);
    }
  }
}

// The OpenCL definition of lane i; false when the lane only needs to agree in
// bits (written to pu) and true with a tolerance in ulps (pfTol).
uint32_t Reference(const Builtin &sB, const std::vector<Lanes> &asArgs, unsigned i,
                   int64_t &iTolerance) {
  const Kind &k = sB.sKind;
  // Lane i of an argument, or its single lane when it is a scalar, which spreads the scalar over
  // the vector.
  auto Arg = [&](size_t a) { return asArgs[a].au[sB.abScalarArg[a] ? 0 : i]; };
  // Zero asks for equal bits, a positive value allows that many ulps, and a negative one selects
  // the caller's absolute bound.
  iTolerance = 0;
  auto Cmp = [&](uint32_t x, uint32_t y) {
    return k.bFloat ? (AsF(x) < AsF(y)) : (AsInt(x, k) < AsInt(y, k));
  };
  // Keeps x unless it is strictly smaller, as OpenCL defines max. This decides the bits for equal
  // operands: max(-0.0, 0.0) is -0.0.
  auto Max = [&](uint32_t x, uint32_t y) { return Cmp(x, y) ? y : x; };
  auto Min = [&](uint32_t x, uint32_t y) { return Cmp(y, x) ? y : x; };
  const std::string &s = sB.sBase;
  if (s == "max")
    return Max(Arg(0), Arg(1));
  if (s == "min")
    return Min(Arg(0), Arg(1));
  if (s == "clamp")
    return Min(Max(Arg(0), Arg(1)), Arg(2));
  float x = AsF(Arg(0));
  if (s == "degrees" || s == "radians") {
    iTolerance = 2;
    // Worked out in double and rounded once at the end, so the reference adds next to no error of
    // its own to the 2 ulps allowed.
    double d = s == "degrees" ? (double)x * 180.0 / M_PI : (double)x * M_PI / 180.0;
    return Bits((float)d);
  }
  if (s == "sign")
    return std::isnan(x) || x == 0.0f ? Arg(0) : Bits(x > 0.0f ? 1.0f : -1.0f);
  if (s == "step") {
    float fEdge = x, fX = AsF(Arg(1));
    // A NaN operand gives 0.
    return Bits(std::isnan(fEdge) || std::isnan(fX) || fX < fEdge ? 0.0f : 1.0f);
  }
  if (s == "mix") {
    iTolerance = 1;
    float y = AsF(Arg(1)), a = AsF(Arg(2));
    // Follows x + (y - x) * a step by step in single precision, as the built-in's definition does,
    // so both sides round in nearly the same places.
    float d = y - x;
    float p = d * a;
    return Bits(x + p);
  }
  if (s == "smoothstep") {
    double e0 = x, e1 = AsF(Arg(1)), v = AsF(Arg(2));
    // The ratio is held between 0 and 1 before the cubic is applied. Halfway between the edges t
    // is 0.5 and the result 0.25 * 2 = 0.5.
    double t = std::min(std::max((v - e0) / (e1 - e0), 0.0), 1.0);
    iTolerance = -1; // absolute, below
    return Bits((float)(t * t * (3.0 - 2.0 * t)));
  }
  // A built-in added to the source without a formula here fails instead of passing unchecked.
  ADD_FAILURE() << "no reference for " << s;
  return 0;
}

TEST_F(Coverage, BodiesAgreeWithTheDefinitions) {
  // The fixed seed makes each run draw the same inputs, so a failure can be repeated.
  std::mt19937 sRng(1234);
  unsigned uChecked = 0;
  for (size_t b = 0; b < asBuiltins.size(); ++b) {
    const Builtin &sB = asBuiltins[b];
    // The work-item functions depend on state set in the JIT and not on random arguments, so they
    // have a test of their own.
    if (sB.sBase.rfind("get_", 0) == 0)
      continue;
    auto pfnCall = psJit->Wrapper("w" + std::to_string(b));
    for (int iTrial = 0; iTrial < 40; ++iTrial) {
      std::vector<Lanes> asArgs;
      MakeInputs(sB, sRng, asArgs);
      // Three slots suffice because no built-in in the source takes more than three arguments.
      alignas(64) unsigned char aIn[64 * 3] = {}, aOut[64] = {};
      for (size_t a = 0; a < asArgs.size(); ++a)
        for (size_t i = 0; i < asArgs[a].au.size(); ++i)
          std::memcpy(aIn + 64 * a + i * sB.sKind.uBytes, &asArgs[a].au[i], sB.sKind.uBytes);
      pfnCall(aOut, aIn);
      for (unsigned i = 0; i < sB.uLanes; ++i) {
        // Cleared first, since a narrow element fills just the low bytes and the comparison is
        // made on all 32 bits.
        uint32_t uGot = 0;
        std::memcpy(&uGot, aOut + i * sB.sKind.uBytes, sB.sKind.uBytes);
        int64_t iTol;
        // The mask removes bits above the element's width, so that both sides have zeros there.
        uint32_t uWant = Reference(sB, asArgs, i, iTol) & Mask(sB.sKind);
        ++uChecked;
        if (iTol == 0) {
          if (uGot != uWant)
            ADD_FAILURE() << sB.psF->getName().str() << " lane " << i << ": got 0x" << std::hex
                          << uGot << ", want 0x" << uWant;
        } else if (iTol > 0) {
          if (Ulps(AsF(uGot), AsF(uWant)) > iTol)
            ADD_FAILURE() << sB.psF->getName().str() << " lane " << i << ": got "
                          << AsF(uGot) << ", want " << AsF(uWant);
        } else if (!(std::fabs(AsF(uGot) - AsF(uWant)) <= 1e-4f)) {
          // The condition is written as a negated "within bounds" so that a NaN, which fails each
          // ordered comparison, ends up here as a failure.
          ADD_FAILURE() << sB.psF->getName().str() << " lane " << i << ": got " << AsF(uGot)
                        << ", want " << AsF(uWant);
        }
      }
      // Stops after the first bad trial, as one faulty body could otherwise flood the log with
      // thousands of messages.
      if (HasFailure())
        return;
    }
  }
  EXPECT_GT(uChecked, 10000u);
}

// Infinity is not less than infinity, so the result must be 1. A body that subtracted the edge
// first would get a NaN from inf - inf and could miss this.
TEST_F(Coverage, StepOfInfinityAtInfinityIsOne) {
  for (size_t b = 0; b < asBuiltins.size(); ++b) {
    if (asBuiltins[b].sBase != "step" || asBuiltins[b].uLanes != 1)
      continue;
    alignas(64) unsigned char aIn[128] = {}, aOut[64] = {};
    float fInf = INFINITY, fNaN = NAN, fOut = -1.0f;
    // The edge is the first argument and goes to offset 0, the value to offset 64.
    std::memcpy(aIn, &fInf, 4);
    std::memcpy(aIn + 64, &fInf, 4);
    psJit->Wrapper("w" + std::to_string(b))(aOut, aIn);
    std::memcpy(&fOut, aOut, 4);
    EXPECT_EQ(fOut, 1.0f);
    // Replaces the edge alone. The value is still infinity, and the result has to drop to 0.
    std::memcpy(aIn, &fNaN, 4);
    psJit->Wrapper("w" + std::to_string(b))(aOut, aIn);
    std::memcpy(&fOut, aOut, 4);
    EXPECT_EQ(fOut, 0.0f);
    return;
  }
  FAIL() << "no scalar step";
}

TEST_F(Coverage, WorkItemFunctions) {
  harness::WorkItemState sState = {};
  // The values differ between the dimensions and between the queries, so that a body reading the
  // wrong one is noticed in the first three dimensions.
  const uint32_t auLocalId[4] = {3, 5, 7, 0}, auGroupId[4] = {2, 4, 6, 0},
                 auLocalSize[4] = {16, 8, 4, 1}, auOffset[4] = {100, 200, 300, 0},
                 auGlobalSize[4] = {64, 32, 24, 1};
  std::memcpy(sState.auLocalId, auLocalId, sizeof auLocalId);
  std::memcpy(sState.auGroupId, auGroupId, sizeof auGroupId);
  std::memcpy(sState.auLocalSize, auLocalSize, sizeof auLocalSize);
  std::memcpy(sState.auGlobalOffset, auOffset, sizeof auOffset);
  std::memcpy(sState.auGlobalSize, auGlobalSize, sizeof auGlobalSize);
  // Never read: the body computes the global ID itself.
  for (uint32_t &u : sState.auGlobalId)
    u = 0xdeadbeef;
  psJit->SetWorkItem(sState);
  unsigned uSeen = 0;
  for (size_t b = 0; b < asBuiltins.size(); ++b) {
    const std::string &s = asBuiltins[b].sBase;
    if (s.rfind("get_", 0) != 0)
      continue;
    ++uSeen;
    // The dimension is passed at run time, so each body has to select the right component itself
    // instead of having it folded from a constant.
    for (uint32_t d = 0; d < 4; ++d) {
      // Dimension 0 gives 16 * 2 + 3 + 100 = 135 for the global ID, dimension 1 gives 8 * 4 + 5 +
      // 200 = 237.
      uint32_t uWant = s == "get_global_id"
                           ? auLocalSize[d] * auGroupId[d] + auLocalId[d] + auOffset[d]
                       : s == "get_local_id"      ? auLocalId[d]
                       : s == "get_group_id"      ? auGroupId[d]
                       : s == "get_local_size"    ? auLocalSize[d]
                       : s == "get_global_size"   ? auGlobalSize[d]
                                                  : auOffset[d];
      alignas(64) unsigned char aIn[64] = {}, aOut[64] = {};
      std::memcpy(aIn, &d, 4);
      psJit->Wrapper("w" + std::to_string(b))(aOut, aIn);
      uint32_t uGot;
      std::memcpy(&uGot, aOut, 4);
      EXPECT_EQ(uGot, uWant) << s << "(" << d << ")";
    }
  }
  // Ensures that none of the six functions dropped out of the list before the loop.
  EXPECT_EQ(uSeen, 6u);
}

TEST(WorkItems, GlobalIdIsBuiltFromFourIntrinsicsNotTheGlobalIdOne) {
  LLVMContext C;
  auto M = harness::CompileOpenCL(
      "kernel void k(global uint *o) { o[get_global_id(0)] = 1; }", C);
  ASSERT_TRUE(M);
  BuiltinsWriterPass sPass;
  BuiltinsWriterPass::sFunctionStack.Construct();
  sPass.runOnModule(*M);
  Function *psGid = M->getFunction("_Z13get_global_idj");
  ASSERT_TRUE(psGid && !psGid->isDeclaration());
  std::vector<int> aiNumbers;
  // Walks the entry block in order, so the vector compared below fixes the sequence of the
  // intrinsics as well as the set.
  for (Instruction &I : psGid->getEntryBlock())
    if (auto *psCall = dyn_cast<CallInst>(&I))
      aiNumbers.push_back(harness::IntrinsicNumber(*psCall->getCalledFunction()));
  // Local ID, then local size times group ID, then the global offset.
  EXPECT_EQ(aiNumbers, std::vector<int>({1733, 1734, 1732, 1730}));
}

//===-- Reinterpretation ---------------------------------------------------===//

// clang writes as_type inline; these declarations stand for a producer that
// calls the functions.
const char *const pszAsModule = R"(
target triple = "spir-unknown-unknown"

declare spir_func <3 x i32> @_Z8as_uint3Dv4_f(<4 x float>)
declare spir_func <4 x i32> @_Z7as_int4Dv3_f(<3 x float>)
declare spir_func float @_Z8as_floatf(float)
declare spir_func float @_Z8as_floatj(i32)
declare spir_func <4 x i8> @_Z9as_uchar4j(i32)
declare spir_func <2 x i16> @_Z9as_short2Dv4_c(<4 x i8>)
declare spir_func <16 x i8> @_Z9as_char16Dv4_f(<4 x float>)
declare spir_func <8 x float> @_Z9as_float8Dv16_s(<16 x i16>)

define void @user() {
  %a = call spir_func <3 x i32> @_Z8as_uint3Dv4_f(<4 x float> zeroinitializer)
  %b = call spir_func <4 x i32> @_Z7as_int4Dv3_f(<3 x float> zeroinitializer)
  %c = call spir_func float @_Z8as_floatf(float 0.0)
  %d = call spir_func float @_Z8as_floatj(i32 0)
  %e = call spir_func <4 x i8> @_Z9as_uchar4j(i32 0)
  %f = call spir_func <2 x i16> @_Z9as_short2Dv4_c(<4 x i8> zeroinitializer)
  %g = call spir_func <16 x i8> @_Z9as_char16Dv4_f(<4 x float> zeroinitializer)
  %h = call spir_func <8 x float> @_Z9as_float8Dv16_s(<16 x i16> zeroinitializer)
  ret void
}
)";

TEST(Reinterpret, BodiesKeepTheBits) {
  auto C = std::make_unique<LLVMContext>();
  auto M = harness::ParseIR(pszAsModule, *C);
  BuiltinsWriterPass::sFunctionStack.Construct();
  {
    BuiltinsWriterPass sPass;
    EXPECT_TRUE(sPass.runOnModule(*M));
  }
  ASSERT_FALSE(verifyModule(*M, &errs()));
  // Source and result type are the same here, so there is nothing to convert and the body should
  // be a bare return of its argument.
  Function *psSame = M->getFunction("_Z8as_floatf");
  ASSERT_FALSE(psSame->isDeclaration());
  EXPECT_EQ(psSame->getEntryBlock().size(), 1u) << "only the return";
  M->getFunction("user")->eraseFromParent();
  // Names are gathered before any wrapper is added. Adding functions while walking the module
  // would make the loop meet the wrappers too and wrap them in turn.
  std::vector<std::string> asNames;
  for (Function &F : *M)
    if (!F.isDeclaration())
      asNames.push_back(F.getName().str());
  for (size_t i = 0; i < asNames.size(); ++i)
    harness::AddCallWrapper(*M, *M->getFunction(asNames[i]), asNames[i] + "_w");
  harness::HostJit sJit(std::move(M), std::move(C));

  alignas(64) unsigned char aIn[64], aOut[64];
  // Since 37 is odd, the 64 bytes are all different, so a moved or swapped lane changes the
  // comparison.
  for (unsigned i = 0; i < 64; ++i)
    aIn[i] = (unsigned char)(i * 37 + 11);
  for (const std::string &sName : asNames) {
    // The filler 0xAA does not occur in the input pattern, so a byte that a body failed to store
    // cannot pass for a correct one.
    std::memset(aOut, 0xAA, sizeof aOut);
    sJit.Wrapper(sName + "_w")(aOut, aIn);
    if (sName == "_Z7as_int4Dv3_f") {
      // Lane 3 repeats lane 0.
      EXPECT_EQ(std::memcmp(aOut, aIn, 12), 0);
      EXPECT_EQ(std::memcmp(aOut + 12, aIn, 4), 0);
    } else if (sName == "_Z8as_uint3Dv4_f") {
      // Three lanes of four bytes are compared; the source's fourth lane has no place in the
      // result.
      EXPECT_EQ(std::memcmp(aOut, aIn, 12), 0);
    } else {
      // The number of bytes is picked from the name: 32 for as_float8 of sixteen shorts, 4 for the
      // small types. The char16 name contains "16" as well and is therefore set to its real 16
      // bytes just below.
      size_t uBytes = sName.find("16") != std::string::npos || sName.find("float8") != std::string::npos
                          ? 32
                          : 4;
      if (sName == "_Z9as_char16Dv4_f")
        uBytes = 16;
      EXPECT_EQ(std::memcmp(aOut, aIn, uBytes), 0) << sName;
    }
  }
}

} // namespace
