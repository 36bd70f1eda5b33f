//===- MathTestSupport.h - Sweeps of math bodies against double libm ------===//
//
// A math test lists its built-ins with a reference in double precision and
// the bound in ulps that OpenCL allows; the support writes the kernel calling
// every overload for every width, and sweeps each body over special values
// (signed zeros, infinities, NaN, denormals, the range limits), moderate and
// full-range arguments. Single precision here may flush denormals: an
// argument in the denormal range may be taken as the zero of its sign, and a
// result in the denormal range may come back as a zero or the smallest
// normal number.
//
//===----------------------------------------------------------------------===//
#ifndef LLVMQNGEN_TESTS_MATHTESTSUPPORT_H
#define LLVMQNGEN_TESTS_MATHTESTSUPPORT_H

#include "BuiltinCoverage.h"
#include "LLVMIRWriter.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace mathtest {

// Argument and result kinds: float, int, uint, pointers to float and int.
enum Kind { K_F, K_I, K_U, K_PF, K_PI };

// A reference result: the value and, for a pointer argument, what the body
// stores through it.
struct Ref {
  double dValue;
  double dStored = 0.0;
};

// Draws argument k of a lane; null takes the default mix.
typedef std::function<uint32_t(std::mt19937 &, unsigned k)> Draw;

struct Spec {
  std::string sFn;
  Kind eRet;
  std::vector<Kind> aeArgs;
  double dUlps;          // bound for the value; 0 means bit-exact (NaNs alike)
  double dStoredUlps;    // bound for what a pointer argument receives
  std::function<Ref(const std::vector<double> &)> pfnRef;
  Draw pfnDraw;
  // Also the overloads with a scalar second argument (fmax(float4, float)).
  bool bScalarSecond = false;
  // Inputs swept for width 1; the other widths take fewer.
  unsigned uSweep = 3000;
  // A zero result may have either sign (fmax(+0, -0)).
  bool bAnyZeroSign = false;
};

// The mix of inputs most sweeps use, and its parts.
uint32_t DefaultFloat(std::mt19937 &sRng);
uint32_t SpecialFloat(std::mt19937 &sRng);
uint32_t ModerateFloat(std::mt19937 &sRng, float fLo, float fHi);
uint32_t DefaultInt(std::mt19937 &sRng);
bool IsDenormal(float f);

// One case per overload and width, in the order of the list.
std::vector<coverage::Case> Cases(const std::vector<Spec> &asSpecs,
                                  std::vector<size_t> *paSpecOfCase);

// Checks one result against the reference, allowing the flush of denormal
// arguments and results. Returns an empty string when it agrees.
std::string Compare(const Spec &sSpec, const std::vector<uint32_t> &auArgs,
                    uint32_t uGot, uint32_t uStored, bool bHasStored);

// Sweeps case c of psBuilt; stops at the first disagreement.
void Sweep(coverage::Built &sBuilt, size_t c, const Spec &sSpec, std::mt19937 &sRng,
           unsigned uInputs);

// Runs the scalar case c on given arguments (bit patterns); the stored word
// of a pointer argument is returned in *puStored.
uint32_t RunScalar(coverage::Built &sBuilt, size_t c, const std::vector<uint32_t> &auArgs,
                   uint32_t *puStored = nullptr);

// The specs of one test, written into one module and run on the host.
class Suite {
public:
  explicit Suite(std::vector<Spec> asSpecs,
                 const std::function<void(llvm::Module &)> &pfnInspect = nullptr);
  // Every case has a body and every sweep agrees.
  void CheckAll(unsigned uSeed);
  // The case of sFn whose first argument has uLanes lanes (the first one).
  size_t Find(const std::string &sFn, unsigned uLanes = 1) const;
  // Runs the scalar case of sFn on bit patterns.
  uint32_t Run(const std::string &sFn, const std::vector<uint32_t> &auArgs,
               uint32_t *puStored = nullptr);
  float RunF(const std::string &sFn, std::vector<float> afArgs, uint32_t *puStored = nullptr);

  std::vector<Spec> asSpecs;
  std::vector<size_t> aSpecOfCase;
  std::unique_ptr<coverage::Built> psBuilt;
};

// Writers that no table holds, written alone into a module through
// BuiltinsWriterPass::GetBuiltin and run on the host. Types are spelled
// "float", "float2", "int", "float*" and "int*".
struct Alone {
  std::string sName;
  void (*pfnWriter)(std::vector<LLVMIRWriter::var> &);
  std::string sRet;
  std::vector<std::string> asArgs;
};

class AloneJit {
public:
  explicit AloneJit(const std::vector<Alone> &asWriters);
  // Arguments are read from in + 64 * i, the result is stored at out.
  void Call(const std::string &sName, void *pvOut, const void *pvIn);
  // Float arguments in, the result's first two float words out.
  std::vector<float> CallF(const std::string &sName, std::vector<float> afArgs);

private:
  std::unique_ptr<harness::HostJit> psJit;
};

} // namespace mathtest

#endif
