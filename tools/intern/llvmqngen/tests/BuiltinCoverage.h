//===- BuiltinCoverage.h - One kernel calling a family's every overload ---===//
//
// A family test lists its calls (built-in name, result and argument types);
// the helper writes one OpenCL C kernel making them in order, compiles it
// with the host front end, runs the writer pass, and runs each written body
// on the host through a wrapper: argument i is read from in + 64 * i, the
// result is stored at out.
//
//===----------------------------------------------------------------------===//
#ifndef LLVMQNGEN_TESTS_BUILTINCOVERAGE_H
#define LLVMQNGEN_TESTS_BUILTINCOVERAGE_H

#include "HostHarness.h"

#include "llvm/Target/TargetMachine.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace coverage {

// An OpenCL C type: scalar element, lane count, and for a pointer the
// address space ("global", "local", "constant", "private").
struct Ty {
  std::string sScalar;
  unsigned uLanes = 1;
  std::string sSpace;
  std::string sExpr; // written in place of the argument's load when set

  std::string Name() const;
  bool IsPointer() const { return !sSpace.empty(); }
  bool IsVoid() const { return sScalar == "void"; }
  unsigned Bytes() const; // of one element
  bool IsFloat() const { return sScalar == "float" || sScalar == "half"; }
  bool IsSigned() const;
};

inline Ty T(const std::string &sScalar, unsigned uLanes = 1) { return {sScalar, uLanes, "", ""}; }
inline Ty Ptr(const std::string &sSpace, const std::string &sScalar, unsigned uLanes = 1) {
  return {sScalar, uLanes, sSpace, ""};
}
inline Ty Expr(const std::string &sExpr) { return {"void", 1, "", sExpr}; }

struct Case {
  std::string sFn;
  Ty sRet;
  std::vector<Ty> asArgs;
};

const unsigned auWidths[] = {1, 2, 3, 4, 8, 16};
const char *const apszIntTypes[] = {"char", "uchar", "short", "ushort", "int", "uint"};

// The kernel "cover" making every call of asCases in order.
std::string Source(const std::vector<Case> &asCases);

// Lane values as raw element bits.
typedef std::vector<uint32_t> Lanes;

void Pack(const Ty &sTy, const Lanes &au, unsigned char *pcSlot);
Lanes Unpack(const Ty &sTy, const unsigned char *pcSlot);

int64_t AsInt(uint32_t u, const Ty &sTy);
uint32_t Mask(const Ty &sTy);
float AsF(uint32_t u);
uint32_t Bits(float f);
double HalfToDouble(uint16_t h);
// |got - want| in units in the last place of the single-precision value
// nearest want; two NaNs agree, an infinity agrees only with itself.
double UlpError(float fGot, double dWant);

// A host target machine whose options the bodies read while Built writes
// them: set BuiltinsWriterPass::m_TM to it for that time.
std::unique_ptr<llvm::TargetMachine> HostTargetMachine(bool bUnsafeFPMath, bool bNoInfsFPMath);

class Built {
public:
  // Compiles and writes. pfnInspect sees (and may add host stubs to) the
  // module after the pass, before the kernel is dropped and it is moved to
  // the host.
  Built(const std::vector<Case> &asCases,
        const std::function<void(llvm::Module &)> &pfnInspect = nullptr);

  std::vector<Case> asCases;
  std::vector<std::string> asCallee;   // per case, the mangled name
  std::vector<std::string> asUnwritten; // called declarations still without body
  std::string sErrors;                  // front end or verifier messages
  bool bBroken = false;

  // Runs case c's body: in holds the arguments, 64 bytes apart.
  void Call(size_t c, void *pvOut, const void *pvIn);
  harness::HostJit &Jit() { return *psJit; }

private:
  std::unique_ptr<harness::HostJit> psJit;
  std::vector<std::string> asWrapper;
  std::vector<harness::HostJit::WrapperFn> apfnWrapper;
};

} // namespace coverage

#endif
