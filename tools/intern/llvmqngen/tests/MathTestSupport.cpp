//===- MathTestSupport.cpp - Sweeps of math bodies against double libm ----===//
#include "MathTestSupport.h"

#include "BuiltinsWriterPass.h"

#include "llvm/IR/DerivedTypes.h"


#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>

using namespace coverage;

namespace mathtest {

namespace {

// Expands a list of specs into typed cases, builds them into one module, and runs them on the host
// against double-precision references. Suite ties this together: Cases records which spec each
// case came from, CheckAll walks the cases with one random generator, Sweep packs inputs and calls
// the body, and Compare judges each lane. AloneJit is a separate path for writers called directly,
// and it has to set up the static state of the writer pass before using it. Arguments travel in
// 64-byte slots, and pointer arguments are given a host buffer.
const char *const apszSpaces[] = {"global", "local", "private"};

// uSpace matters for the pointer kinds alone, where uLanes is the width of the pointee.
Ty TypeOf(Kind e, unsigned uLanes, unsigned uSpace) {
  switch (e) {
  case K_F: return T("float", uLanes);
  case K_I: return T("int", uLanes);
  case K_U: return T("uint", uLanes);
  case K_PF: return Ptr(apszSpaces[uSpace], "float", uLanes);
  case K_PI: return Ptr(apszSpaces[uSpace], "int", uLanes);
  }
  return T("float", uLanes);
}

bool IsPointer(Kind e) { return e == K_PF || e == K_PI; }

// The bits are read according to the kind: 0xffffffff is -1 as K_I but 4294967295 as K_U. Pointer
// kinds fall through to the float reading; Sweep passes 0 for them, so a reference sees 0.0 in
// that position.
double Value(Kind e, uint32_t u) {
  if (e == K_I)
    return (double)(int32_t)u;
  if (e == K_U)
    return (double)u;
  return (double)AsF(u);
}

std::string Show(Kind e, uint32_t u) {
  std::ostringstream s;
  if (e == K_F || e == K_PF)
    s.precision(9), s << AsF(u) << " (0x" << std::hex << u << ")";
  else
    s << (int32_t)u;
  return s.str();
}

// The order of the tests matters: integers and stored integers are compared exactly, then NaN and
// zero are settled, so the ulp bound is applied to none of these.
bool Agrees(Kind e, double dWant, uint32_t uGot, double dUlps, bool bAnyZeroSign) {
  if (e == K_I || e == K_PI || e == K_U)
    return (int64_t)(int32_t)uGot == (int64_t)dWant;
  float fGot = AsF(uGot);
  // A NaN matches any other NaN, whatever its sign or payload.
  if (std::isnan(dWant))
    return std::isnan(fGot);
  if (std::isnan(fGot))
    return false;
  if (dWant == 0.0)
    return fGot == 0.0f && (bAnyZeroSign || std::signbit(fGot) == std::signbit(dWant));
  // A result in the denormal range may be flushed.
  if (std::fabs(dWant) < FLT_MIN && std::fabs(fGot) <= FLT_MIN &&
      (fGot == 0.0f || std::signbit(fGot) == std::signbit(dWant)))
    return true;
  return UlpError(fGot, dWant) <= dUlps;
}

} // namespace

bool IsDenormal(float f) { return f != 0.0f && std::fabs(f) < FLT_MIN; }

uint32_t SpecialFloat(std::mt19937 &sRng) {
  static const uint32_t auSpecial[] = {
      0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00001,
      0x00800000, 0x80800000, 0x00000001, 0x807fffff, 0x00400000, 0x7f7fffff,
      0xff7fffff, 0x3f800000, 0xbf800000, 0x3f000000, 0xbf000000, 0x40000000,
      0x3fc00000, 0xc0200000, 0x40400000, 0x42c80000, 0x3f7fffff, 0x3f800001,
      0x1e3ce508, 0x60ad78ec, 0x4b000000, 0xcb000001, 0x4b800000, 0x3e800000,
      0x40490fdb, 0x3fc90fdb, 0xc0c90fdb, 0x42b17218, 0xc2aeac50, 0x00ffffff};
  return auSpecial[sRng() % (sizeof auSpecial / sizeof *auSpecial)];
}

uint32_t ModerateFloat(std::mt19937 &sRng, float fLo, float fHi) {
  return Bits(std::uniform_real_distribution<float>(fLo, fHi)(sRng));
}

uint32_t DefaultFloat(std::mt19937 &sRng) {
  // Out of 100 draws about 12 are special values, 43 moderate magnitudes and 45 arbitrary finite
  // patterns.
  unsigned r = sRng() % 100;
  if (r < 12)
    return SpecialFloat(sRng);
  if (r < 55) {
    // Magnitudes from 2^-12 to 2^12, both signs.
    float f = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(sRng),
                         (int)(sRng() % 25) - 12);
    return Bits(sRng() % 2 ? -f : f);
  }
  // Any finite pattern, denormals included.
  uint32_t u = sRng();
  // The exponent field is drawn from 0 to 254. Leaving out 255 excludes infinities and NaNs, while
  // 0 yields denormals or zeros; sign and mantissa are kept from u.
  uint32_t uExp = sRng() % 255;
  return (u & 0x807fffffu) | (uExp << 23);
}

uint32_t DefaultInt(std::mt19937 &sRng) {
  static const int32_t aiSpecial[] = {0, 1, -1, 2, -2, 3, -3, 127, -126, 128, -149,
                                      255, 4095, 4096, -4096, 0x7fffffff, (int32_t)0x80000000};
  // About 15% are edge values, 55% lie in -20 to 20, 20% in -300 to 300, and the rest are
  // arbitrary words. Small values dominate because large exponents mostly overflow or underflow.
  unsigned r = sRng() % 100;
  if (r < 15)
    return (uint32_t)aiSpecial[sRng() % (sizeof aiSpecial / sizeof *aiSpecial)];
  if (r < 70)
    return (uint32_t)((int32_t)(sRng() % 41) - 20);
  if (r < 90)
    return (uint32_t)((int32_t)(sRng() % 601) - 300);
  return sRng();
}

// The two vectors grow in step: entry i of paSpecOfCase is the index of the spec behind case i.
// The caller passes it in empty, since entries are appended.
std::vector<Case> Cases(const std::vector<Spec> &asSpecs, std::vector<size_t> *paSpecOfCase) {
  std::vector<Case> asCases;
  for (size_t s = 0; s < asSpecs.size(); ++s) {
    const Spec &sSpec = asSpecs[s];
    bool bPointer = false;
    for (Kind e : sSpec.aeArgs)
      bPointer |= IsPointer(e);
    for (unsigned w : auWidths)
      for (unsigned uSpace = 0; uSpace < (bPointer ? 3u : 1u); ++uSpace) {
        // The other address spaces on two widths are enough.
        if (uSpace != 0 && w != 1 && w != 4)
          continue;
        // The second round turns argument 1 into a scalar, so fmax at width 4 gives (float4,
        // float4) and then (float4, float). At width 1 both would be the same overload, hence the
        // single round.
        for (int iScalar = 0; iScalar < (sSpec.bScalarSecond && w > 1 ? 2 : 1); ++iScalar) {
          Case c{sSpec.sFn, TypeOf(sSpec.eRet, w, 0), {}};
          for (size_t k = 0; k < sSpec.aeArgs.size(); ++k)
            c.asArgs.push_back(TypeOf(sSpec.aeArgs[k], iScalar && k == 1 ? 1 : w, uSpace));
          asCases.push_back(c);
          paSpecOfCase->push_back(s);
        }
      }
  }
  return asCases;
}

std::string Compare(const Spec &sSpec, const std::vector<uint32_t> &auArgs, uint32_t uGot,
                    uint32_t uStored, bool bHasStored) {
  // Every argument in the denormal range may count as the zero of its sign.
  std::vector<size_t> aDenormal;
  for (size_t k = 0; k < auArgs.size(); ++k)
    if (sSpec.aeArgs[k] == K_F && IsDenormal(AsF(auArgs[k])))
      aDenormal.push_back(k);
  // The stored word has one kind, so a spec is expected to have at most one pointer argument; with
  // several, the last would decide.
  Kind eStored = K_F;
  for (Kind e : sSpec.aeArgs)
    if (IsPointer(e))
      eStored = e;
  Ref sFirst{0.0};
  // Each bit of uMask flushes one denormal argument, so two of them give four combinations,
  // starting with none flushed. The result passes if one combination explains it, and the value
  // and the stored word must both agree under that same combination.
  for (unsigned uMask = 0; uMask < (1u << aDenormal.size()); ++uMask) {
    std::vector<double> adArgs;
    for (size_t k = 0; k < auArgs.size(); ++k)
      adArgs.push_back(Value(sSpec.aeArgs[k], auArgs[k]));
    // copysign keeps the sign, so a negative denormal becomes -0.0, which matters to functions
    // such as atan2.
    for (size_t d = 0; d < aDenormal.size(); ++d)
      if (uMask & (1u << d))
        adArgs[aDenormal[d]] = std::copysign(0.0, adArgs[aDenormal[d]]);
    Ref sRef = sSpec.pfnRef(adArgs);
    if (uMask == 0)
      sFirst = sRef;
    if (Agrees(sSpec.eRet, sRef.dValue, uGot, sSpec.dUlps, sSpec.bAnyZeroSign) &&
        (!bHasStored ||
         Agrees(eStored, sRef.dStored, uStored, sSpec.dStoredUlps, sSpec.bAnyZeroSign)))
      return "";
  }
  // The message quotes the reference for the unflushed arguments, though the other combinations
  // were tried as well.
  std::ostringstream s;
  s.precision(9);
  s << sSpec.sFn << "(";
  for (size_t k = 0; k < auArgs.size(); ++k)
    s << (k ? ", " : "") << (IsPointer(sSpec.aeArgs[k]) ? "ptr" : Show(sSpec.aeArgs[k], auArgs[k]));
  s << ") = " << Show(sSpec.eRet, uGot) << ", want " << sFirst.dValue;
  if (sSpec.eRet == K_F)
    s << " (" << UlpError(AsF(uGot), sFirst.dValue) << " ulp, bound " << sSpec.dUlps << ")";
  if (bHasStored)
    s << "; stored " << Show(eStored, uStored) << ", want " << sFirst.dStored;
  return s.str();
}

void Sweep(Built &sBuilt, size_t c, const Spec &sSpec, std::mt19937 &sRng, unsigned uInputs) {
  const Case &sCase = sBuilt.asCases[c];
  unsigned uLanes = sCase.sRet.uLanes;
  int iPointer = -1;
  for (size_t k = 0; k < sCase.asArgs.size(); ++k)
    if (sCase.asArgs[k].IsPointer())
      iPointer = (int)k;
  // uInputs counts lanes rather than calls: 64 inputs at width 4 take 16 calls.
  for (unsigned uDone = 0; uDone < uInputs; uDone += uLanes) {
    // There are three argument slots, so a case with more than three arguments would overrun aIn.
    alignas(64) unsigned char aIn[64 * 3] = {}, aOut[64] = {}, aStore[64];
    // The fill makes a lane the body never stored read as 0xa5a5a5a5 instead of a plausible zero.
    std::memset(aStore, 0xa5, sizeof aStore);
    std::vector<Lanes> asArgs(sCase.asArgs.size());
    for (size_t k = 0; k < sCase.asArgs.size(); ++k) {
      const Ty &sTy = sCase.asArgs[k];
      if (sTy.IsPointer()) {
        void *pv = aStore;
        std::memcpy(aIn + 64 * k, &pv, sizeof pv);
        continue;
      }
      for (unsigned i = 0; i < sTy.uLanes; ++i) {
        uint32_t u;
        // A spec's own draw takes over for all its non-pointer arguments, integers included, and
        // tells them apart by k.
        if (sSpec.pfnDraw)
          u = sSpec.pfnDraw(sRng, (unsigned)k);
        else if (sSpec.aeArgs[k] == K_F)
          u = DefaultFloat(sRng);
        else if (sSpec.aeArgs[k] == K_I)
          u = DefaultInt(sRng);
        else
          u = sRng();
        asArgs[k].push_back(u);
      }
      Pack(sTy, asArgs[k], aIn + 64 * k);
    }
    sBuilt.Call(c, aOut, aIn);
    Lanes sGot = Unpack(sCase.sRet, aOut);
    for (unsigned i = 0; i < uLanes; ++i) {
      std::vector<uint32_t> auLane;
      // A scalar argument has one entry, which is reused for every lane; a pointer has none and
      // contributes a 0 to keep positions aligned with aeArgs.
      for (size_t k = 0; k < sCase.asArgs.size(); ++k)
        auLane.push_back(asArgs[k].empty() ? 0u : asArgs[k][asArgs[k].size() == 1 ? 0 : i]);
      uint32_t uStored = 0;
      if (iPointer >= 0)
        std::memcpy(&uStored, aStore + 4 * i, 4);
      std::string sWhy = Compare(sSpec, auLane, sGot[i], uStored, iPointer >= 0);
      if (!sWhy.empty()) {
        ADD_FAILURE() << sBuilt.asCallee[c] << " lane " << i << ": " << sWhy;
        return;
      }
    }
  }
}

uint32_t RunScalar(Built &sBuilt, size_t c, const std::vector<uint32_t> &auArgs,
                   uint32_t *puStored) {
  alignas(64) unsigned char aIn[64 * 3] = {}, aOut[64] = {}, aStore[64] = {};
  const Case &sCase = sBuilt.asCases[c];
  for (size_t k = 0; k < sCase.asArgs.size(); ++k) {
    if (sCase.asArgs[k].IsPointer()) {
      void *pv = aStore;
      std::memcpy(aIn + 64 * k, &pv, sizeof pv);
    } else {
      // auArgs is indexed by argument position. A pointer's entry is not read, so it can be
      // omitted at the end but needs a placeholder before another argument.
      std::memcpy(aIn + 64 * k, &auArgs[k], 4);
    }
  }
  sBuilt.Call(c, aOut, aIn);
  if (puStored)
    std::memcpy(puStored, aStore, 4);
  uint32_t u;
  std::memcpy(&u, aOut, 4);
  return u;
}

Suite::Suite(std::vector<Spec> asSpecsIn, const std::function<void(llvm::Module &)> &pfnInspect)
    : asSpecs(std::move(asSpecsIn)) {
  // Cases fills aSpecOfCase while the argument for Built is being evaluated, and reads the member
  // asSpecs because the parameter has been moved from.
  psBuilt = std::make_unique<Built>(Cases(asSpecs, &aSpecOfCase), pfnInspect);
}

void Suite::CheckAll(unsigned uSeed) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  for (const std::string &s : psBuilt->asUnwritten)
    ADD_FAILURE() << s << " has no body";
  ASSERT_TRUE(psBuilt->asUnwritten.empty());
  // The generator is shared by all cases, so inserting a spec changes the inputs drawn for those
  // after it.
  std::mt19937 sRng(uSeed);
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c) {
    const Spec &sSpec = asSpecs[aSpecOfCase[c]];
    unsigned uLanes = psBuilt->asCases[c].sRet.uLanes;
    // Vector widths get 16 calls; the long sweep is kept for the scalar form.
    Sweep(*psBuilt, c, sSpec, sRng, uLanes == 1 ? sSpec.uSweep : 16 * uLanes);
    // An ASSERT or ADD_FAILURE inside Sweep does not unwind this loop, so the failure state is
    // polled to stop at the first bad case.
    if (::testing::Test::HasFailure())
      return;
  }
}

size_t Suite::Find(const std::string &sFn, unsigned uLanes) const {
  // The match is on the width of the result. With several overloads the first in Cases order wins,
  // which is the all-vector one and the one with global pointers.
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c)
    if (psBuilt->asCases[c].sFn == sFn && psBuilt->asCases[c].sRet.uLanes == uLanes)
      return c;
  ADD_FAILURE() << "no case " << sFn << " of " << uLanes << " lanes";
  // After a miss the caller carries on with case 0, but the test is already marked as failed.
  return 0;
}

uint32_t Suite::Run(const std::string &sFn, const std::vector<uint32_t> &auArgs,
                    uint32_t *puStored) {
  return RunScalar(*psBuilt, Find(sFn), auArgs, puStored);
}

float Suite::RunF(const std::string &sFn, std::vector<float> afArgs, uint32_t *puStored) {
  std::vector<uint32_t> au;
  for (float f : afArgs)
    au.push_back(Bits(f));
  return AsF(Run(sFn, au, puStored));
}

namespace {
llvm::Type *AloneType(const std::string &s, llvm::LLVMContext &C) {
  llvm::Type *psF = llvm::Type::getFloatTy(C), *psI = llvm::Type::getInt32Ty(C);
  if (s == "float")
    return psF;
  if (s == "float2")
    return llvm::FixedVectorType::get(psF, 2);
  if (s == "int")
    return psI;
  // Address space 1 is global in the SPIR numbering.
  if (s == "float*")
    return psF->getPointerTo(1);
  if (s == "int*")
    return psI->getPointerTo(1);
  ADD_FAILURE() << "type " << s;
  return psF;
}
} // namespace

AloneJit::AloneJit(const std::vector<Alone> &asWriters) {
  auto C = std::make_unique<llvm::LLVMContext>();
  auto M = std::make_unique<llvm::Module>("alone", *C);
  M->setTargetTriple("spir-unknown-unknown");
  // GetBuiltin relies on these statics, so they are set up and pointed at the new module before
  // the first writer runs.
  llvm::BuiltinsWriterPass::sFunctionStack.Construct();
  llvm::BuiltinsWriterPass::aScalarisedFunc.Construct();
  llvm::BuiltinsWriterPass::currentModule = M.get();
  for (const Alone &a : asWriters) {
    std::vector<llvm::Type *> apsArgs;
    for (const std::string &s : a.asArgs)
      apsArgs.push_back(AloneType(s, *C));
    llvm::Function *psF =
        llvm::BuiltinsWriterPass::GetBuiltin(a.pfnWriter, AloneType(a.sRet, *C), apsArgs);
    harness::AddCallWrapper(*M, *psF, a.sName);
  }
  // Cleared before ownership of the module passes to the JIT, so the static does not keep pointing
  // at it.
  llvm::BuiltinsWriterPass::currentModule = nullptr;
  psJit = std::make_unique<harness::HostJit>(std::move(M), std::move(C));
}

void AloneJit::Call(const std::string &sName, void *pvOut, const void *pvIn) {
  psJit->Wrapper(sName)(pvOut, pvIn);
}

std::vector<float> AloneJit::CallF(const std::string &sName, std::vector<float> afArgs) {
  // There is room for four arguments here, one float at the start of each slot.
  alignas(64) unsigned char aIn[64 * 4] = {}, aOut[64] = {};
  for (size_t i = 0; i < afArgs.size(); ++i)
    std::memcpy(aIn + 64 * i, &afArgs[i], 4);
  Call(sName, aOut, aIn);
  std::vector<float> r(2);
  std::memcpy(r.data(), aOut, 8);
  return r;
}

} // namespace mathtest
