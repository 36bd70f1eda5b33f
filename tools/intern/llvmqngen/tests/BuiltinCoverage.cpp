//===- BuiltinCoverage.cpp - One kernel calling a family's every overload -===//
#include "BuiltinCoverage.h"

#include "BuiltinsWriterPass.h"

#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/Host.h"
#include "llvm/Support/TargetSelect.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/Support/raw_ostream.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

using namespace llvm;

namespace coverage {

std::string Ty::Name() const {
  std::string s = uLanes == 1 ? sScalar : sScalar + std::to_string(uLanes);
  return IsPointer() ? sSpace + " " + s + " *" : s;
}

// The size of one lane, not of the vector. Every scalar not named here counts as 4 bytes, so an
// 8-byte type must not be used.
unsigned Ty::Bytes() const {
  if (sScalar == "char" || sScalar == "uchar")
    return 1;
  if (sScalar == "short" || sScalar == "ushort" || sScalar == "half")
    return 2;
  return 4;
}

bool Ty::IsSigned() const { return sScalar[0] != 'u'; }

// Writes one statement per case, in order, which is how Built pairs the calls with the cases. The
// result goes to offset 0 and argument i to 64 * (i + 1), since 64 bytes hold sixteen lanes of 4
// bytes.
std::string Source(const std::vector<Case> &asCases) {
  std::ostringstream s;
  for (const char *pszExt : {"global_int32_base", "global_int32_extended", "local_int32_base",
                             "local_int32_extended"})
    s << "#pragma OPENCL EXTENSION cl_khr_" << pszExt << "_atomics : enable\n";
  s << "#define L(T, o) (*(global T *)(p + (o)))\n"
       "kernel void cover(global uchar *p, local uchar *lp, constant uchar *cp) {\n"
       "  uchar pp[1024];\n"
       "  event_t ev = 0;\n";
  for (const Case &c : asCases) {
    s << "  ";
    if (!c.sRet.IsVoid())
      s << "L(" << c.sRet.Name() << ", 0) = ";
    s << c.sFn << "(";
    for (size_t i = 0; i < c.asArgs.size(); ++i) {
      const Ty &a = c.asArgs[i];
      std::string sOff = std::to_string(64 * (i + 1));
      s << (i ? ", " : "");
      if (!a.sExpr.empty()) {
        s << a.sExpr;
        continue;
      }
      if (!a.IsPointer()) {
        s << "L(" << a.Name() << ", " << sOff << ")";
        continue;
      }
      // Searching rather than comparing lets a space carry qualifiers too. A space that names none
      // of the three words is taken as private.
      auto Has = [&](const char *psz) { return a.sSpace.find(psz) != std::string::npos; };
      const char *pszBase = Has("global") ? "p" : Has("local") ? "lp" : Has("constant") ? "cp" : "pp";
      s << "(" << a.Name() << ")(" << pszBase << " + " << sOff << ")";
    }
    s << ");\n";
  }
  s << "}\n";
  return s.str();
}

// Copies the first bytes of each lane without padding, which on a little-endian host are the low
// ones: the third short lands at byte 4.
void Pack(const Ty &sTy, const Lanes &au, unsigned char *pcSlot) {
  for (size_t i = 0; i < au.size(); ++i)
    std::memcpy(pcSlot + i * sTy.Bytes(), &au[i], sTy.Bytes());
}

// Lanes start at zero, so a narrow one comes back zero-extended: a char of -1 reads as 0xFF, and
// AsInt restores the sign.
Lanes Unpack(const Ty &sTy, const unsigned char *pcSlot) {
  Lanes au(sTy.uLanes, 0);
  for (unsigned i = 0; i < sTy.uLanes; ++i)
    std::memcpy(&au[i], pcSlot + i * sTy.Bytes(), sTy.Bytes());
  return au;
}

int64_t AsInt(uint32_t u, const Ty &k) {
  bool bS = k.IsSigned();
  switch (k.Bytes()) {
  case 1: return bS ? (int64_t)(int8_t)u : (int64_t)(uint8_t)u;
  case 2: return bS ? (int64_t)(int16_t)u : (int64_t)(uint16_t)u;
  default: return bS ? (int64_t)(int32_t)u : (int64_t)(uint32_t)u;
  }
}

// Four bytes are a case of their own because shifting a 32-bit one by 32 is undefined.
uint32_t Mask(const Ty &k) { return k.Bytes() == 4 ? 0xffffffffu : (1u << (8 * k.Bytes())) - 1; }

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

// Scales the mantissa as an integer: 0x3C00 has exponent 15 and mantissa 0, so 0x400 times 2 to
// the -10 gives 1. The sign comes last and so reaches zeros and infinities as well.
double HalfToDouble(uint16_t h) {
  int iExp = (h >> 10) & 0x1f, iMant = h & 0x3ff;
  double d;
  if (iExp == 0x1f)
    d = iMant ? NAN : INFINITY;
  else if (iExp == 0)
    d = std::ldexp((double)iMant, -24);
  else
    d = std::ldexp((double)(iMant | 0x400), iExp - 25);
  return h & 0x8000 ? -d : d;
}

double UlpError(float fGot, double dWant) {
  if (std::isnan(fGot) || std::isnan(dWant))
    return std::isnan(fGot) && std::isnan(dWant) ? 0.0 : INFINITY;
  float fWant = (float)dWant;
  if (std::isinf(fWant) || std::isinf(fGot)) {
    if (fGot == fWant)
      return 0.0;
    // An overflowing result may land on FLT_MAX within the tolerance.
    if (std::isinf(fGot) && !std::isinf(dWant))
      fGot = std::copysign(FLT_MAX, fGot);
    else if (!std::isinf(fGot) && std::isinf(fWant) && !std::isinf(dWant))
      fWant = std::copysign(FLT_MAX, fWant);
    else
      return INFINITY;
  }
  int iExp;
  // frexp puts 1.0 at exponent 1, so its ulp is 2 to the -23. The floor of -149 is the spacing of
  // denormals, and a zero is measured with it through FLT_MIN.
  std::frexp(fWant == 0.0f ? FLT_MIN : fWant, &iExp);
  double dUlp = std::ldexp(1.0, std::max(iExp - 24, -149));
  return std::fabs((double)fGot - dWant) / dUlp;
}

std::unique_ptr<TargetMachine> HostTargetMachine(bool bUnsafeFPMath, bool bNoInfsFPMath) {
  InitializeNativeTarget();
  std::string sErr, sTriple = sys::getProcessTriple();
  const Target *psTarget = TargetRegistry::lookupTarget(sTriple, sErr);
  if (!psTarget)
    return nullptr;
  TargetOptions sOptions;
  sOptions.UnsafeFPMath = bUnsafeFPMath;
  sOptions.NoInfsFPMath = bNoInfsFPMath;
  return std::unique_ptr<TargetMachine>(
      psTarget->createTargetMachine(sTriple, "", "", sOptions, None));
}

Built::Built(const std::vector<Case> &asCases,
             const std::function<void(Module &)> &pfnInspect)
    : asCases(asCases) {
  // The context is declared before the module so that on an early return it is destroyed after it,
  // as LLVM requires.
  auto C = std::make_unique<LLVMContext>();
  std::unique_ptr<Module> M = harness::CompileOpenCL(Source(asCases), *C, &sErrors);
  if (!M) {
    bBroken = true;
    return;
  }
  Function *psKernel = M->getFunction("cover");
  // The names are copied before the pass runs, in the order of the kernel's statements, so that
  // entry c belongs to case c; intrinsics are not counted.
  for (Instruction &I : instructions(psKernel))
    if (auto *psCall = dyn_cast<CallInst>(&I))
      if (Function *psF = psCall->getCalledFunction())
        if (!psF->isIntrinsic())
          asCallee.push_back(psF->getName().str());
  if (asCallee.size() != asCases.size()) {
    sErrors = "the kernel makes " + std::to_string(asCallee.size()) + " calls for " +
              std::to_string(asCases.size()) + " cases";
    bBroken = true;
    return;
  }
  BuiltinsWriterPass::sFunctionStack.Construct();
  BuiltinsWriterPass::aScalarisedFunc.Construct();
  {
    BuiltinsWriterPass sPass;
    sPass.runOnModule(*M);
  }
  raw_string_ostream sOut(sErrors);
  bBroken = verifyModule(*M, &sOut);
  sOut.flush();
  std::set<std::string> asSeen;
  for (const std::string &sName : asCallee)
    if (M->getFunction(sName)->isDeclaration() && asSeen.insert(sName).second)
      asUnwritten.push_back(sName);
  if (pfnInspect)
    pfnInspect(*M);
  // The kernel only served to make the calls; its cases share the same offsets, and from here on
  // the wrappers are used instead.
  psKernel->eraseFromParent();
  if (bBroken || !asUnwritten.empty())
    return;
  std::map<std::string, std::string> asWrapperOf;
  for (const std::string &sName : asCallee) {
    // The lookup inserts the entry, so size() already counts it and the first wrapper is w1. Cases
    // with the same callee share one wrapper, yet asWrapper gets an entry per case so that c
    // indexes it.
    std::string &sW = asWrapperOf[sName];
    if (sW.empty()) {
      sW = "w" + std::to_string(asWrapperOf.size());
      harness::AddCallWrapper(*M, *M->getFunction(sName), sW);
    }
    asWrapper.push_back(sW);
  }
  psJit = std::make_unique<harness::HostJit>(std::move(M), std::move(C));
}

// Needs a Built that is not broken and has no unwritten callees, as psJit is null otherwise.
void Built::Call(size_t c, void *pvOut, const void *pvIn) {
  // A JIT lookup costs more than most bodies.
  if (apfnWrapper.empty())
    apfnWrapper.resize(asWrapper.size());
  if (!apfnWrapper[c])
    apfnWrapper[c] = psJit->Wrapper(asWrapper[c]);
  apfnWrapper[c](pvOut, pvIn);
}

} // namespace coverage
