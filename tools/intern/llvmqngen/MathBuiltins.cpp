//===- MathBuiltins.cpp - The math built-in table -------------------------===//
//
// Maps the OpenCL math names (plain, half_ and native_ forms, maxmag and
// minmag) to their writers. Matching is by prefix, so a longer pattern
// stands before every shorter one that begins it. Most bodies are written
// for one lane and reach vectors through Scalarised<W>, whose per-lane
// function is shared by every caller of the same W.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"
#include "MathWriters.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstrTypes.h"

using namespace llvm;
using namespace LLVMIRWriter;
using namespace LLVMIRWriter::Math;

namespace LLVMIRWriter {
namespace Math {

// Supplies small helpers for the math writers and the table that links built-in names to them.
// Sign keeps bit 31 alone, so -2.0 gives 0x80000000 and 2.0 gives 0, while FloatTable builds
// vector constants from raw bit patterns. The rows are constant data that InitMathBuiltins copies
// into asMathBuiltins. A static object makes that call during start-up, so the map is filled
// without any explicit call.
Register Sign(const Register &x) { return x & I(0x80000000u); }

// Comparing with zero turns whatever nonzero value IsNaN gives into the result of a comparison.
Register NaNTest(const Register &x) { return Inst::IsNaN(x) != Register(0); }

// Each entry is the bit pattern of a float, so 0x3F800000 becomes 1.0, and lane i holds puBits[i].
// The count must be at least 1, because LLVM has no empty constant vector. The instruction goes in
// at the current function's insertion point, so a function must be under construction.
Register FloatTable(const uint32_t *puBits, unsigned uCount) {
  IRBuilder<> &sB = Internal::CurrentFunction()->GetIRBuilder();
  std::vector<Constant *> apsLanes;
  for (unsigned i = 0; i < uCount; ++i)
    apsLanes.push_back(ConstantFP::get(sB.getFloatTy(), asFloat(puBits[i])));
  // CastInst::Create is used for the cast to the same type because the builder's own bitcast call
  // would hand back the constant without making an instruction.
  Constant *psTable = ConstantVector::get(apsLanes);
  // Like every constant of the language, an instruction where it is written.
  return Register(
      sB.Insert(CastInst::Create(Instruction::BitCast, psTable, psTable->getType())));
}

} // namespace Math
} // namespace LLVMIRWriter

namespace {

// Row order is part of the behaviour. fmax must precede fma, atan2pi must precede atan2 and both
// must precede atan; otherwise the shorter name would take the longer one's calls. A new name
// needs the same check against rows above and below it. Several names share a writer: mad uses
// Fma, and the half_ forms reuse the writers of the plain functions, except half_divide, which has
// its own.
const BuiltinRow asMathRows[] = {
    {"native_rsqrt", {Rsqrt, 0, 0}},
    // native_exp would take these two by its prefix.
    {"native_exp2", {NativeExp2, 0, 0}},
    {"native_exp10", {NativeExp10, 0, 0}},
    {"native_exp", {NativeExp, 0, 0}},
    {"native_powr", {Scalarised<NativePowr_Scalar>, 0, 0}},
    {"half_cos", {Scalarised<Cos>, 0, 0}},
    {"half_divide", {Scalarised<HalfDivide_Scalar>, 0, 0}},
    {"half_exp2", {Exp2, 0, 0}},
    {"half_exp10", {Scalarised<Exp10_Scalar>, 0, 0}},
    {"half_exp", {Scalarised<Exp>, 0, 0}},
    {"half_log2", {Log2, 0, 0}},
    {"half_log10", {Scalarised<Log10>, 0, 0}},
    {"half_log", {Log, 0, 0}},
    {"half_powr", {Scalarised<Powr_Scalar>, 0, 0}},
    {"half_rsqrt", {Rsqrt, 0, 0}},
    {"half_sin", {Scalarised<Sin>, 0, 0}},
    {"half_sqrt", {Sqrt, 0, 0}},
    {"half_tan", {Scalarised<Tan_Scalar>, 0, 0}},
    {"acosh", {Scalarised<Acosh_Scalar>, 0, 0}},
    {"acospi", {Scalarised<Acospi_Scalar>, 0, 0}},
    {"acos", {Scalarised<Acos_Scalar>, 0, 0}},
    {"asinh", {Scalarised<Asinh_Scalar>, 0, 0}},
    {"asinpi", {Scalarised<Asinpi_Scalar>, 0, 0}},
    {"asin", {Scalarised<Asin_Scalar>, 0, 0}},
    {"atan2pi", {Scalarised<Atan2pi_Scalar>, 0, 0}},
    {"atan2", {Scalarised<Atan2_Scalar>, 0, 0}},
    {"atanh", {Scalarised<Atanh_Scalar>, 0, 0}},
    {"atanpi", {Atanpi, 0, 0}},
    {"atan", {Atan, 0, 0}},
    {"cbrt", {Scalarised<Cbrt_Scalar>, 0, 0}},
    {"ceil", {Ceil, 0, 0}},
    {"copysign", {Copysign, 0, 0}},
    {"cosh", {Scalarised<Cosh_Scalar>, 0, 0}},
    {"cospi", {Scalarised<Cospi_Scalar>, 0, 0}},
    {"cos", {Cos, 0, 0}},
    {"erfc", {Scalarised<Erfc_Scalar>, 0, 0}},
    {"erf", {Scalarised<Erf_Scalar>, 0, 0}},
    {"exp2", {Exp2, 0, 0}},
    {"exp10", {Scalarised<Exp10_Scalar>, 0, 0}},
    {"expm1", {Scalarised<Expm1_Scalar>, 0, 0}},
    {"exp", {Scalarised<Exp>, 0, 0}},
    {"fabs", {Fabs, 0, 0}},
    {"fdim", {Scalarised<Fdim_Scalar>, 0, 0}},
    {"floor", {Scalarised<Floor_Scalar>, 0, 0}},
    {"fmax", {Scalarised<Fmax_Scalar>, 0, 0}},
    {"fma", {Fma, 0, 0}},
    {"fmin", {Scalarised<Fmin_Scalar>, 0, 0}},
    {"fmod", {Scalarised<Fmod_Scalar>, 0, 0}},
    {"fract", {Scalarised<Fract_Scalar>, 0, 0}},
    {"frexp", {Scalarised<Frexp_Scalar>, 0, 0}},
    {"hypot", {Scalarised<Hypot_Scalar>, 0, 0}},
    {"ilogb", {Ilogb, 0, 0}},
    {"ldexp", {Scalarised<Ldexp_Scalar>, 0, 0}},
    {"log2", {Log2, 0, 0}},
    {"log10", {Log10, 0, 0}},
    {"log1p", {Scalarised<Log1p_Scalar>, 0, 0}},
    {"logb", {Scalarised<Logb_Scalar>, 0, 0}},
    {"log", {Log, 0, 0}},
    {"lgamma_r", {Scalarised<LgammaR_Scalar>, 0, 0}},
    {"lgamma", {Scalarised<Lgamma_Scalar>, 0, 0}},
    {"tgamma", {Scalarised<Tgamma_Scalar>, 0, 0}},
    {"mad", {Fma, 0, 0}},
    {"modf", {Scalarised<Modf_Scalar>, 0, 0}},
    {"nan", {Nan, 0, 0}},
    {"nextafter", {Scalarised<Nextafter_Scalar>, 0, 0}},
    {"pown", {Scalarised<Pown_Scalar>, 0, 0}},
    {"powr", {Scalarised<Powr_Scalar>, 0, 0}},
    {"pow", {Scalarised<Pow_Scalar>, 0, 0}},
    {"remainder", {Scalarised<Remainder_Scalar>, 0, 0}},
    {"remquo", {Scalarised<Remquo_Scalar>, 0, 0}},
    {"rint", {Scalarised<Rint_Scalar>, 0, 0}},
    {"rootn", {Scalarised<Rootn_Scalar>, 0, 0}},
    {"round", {Scalarised<Round_Scalar>, 0, 0}},
    {"rsqrt", {Rsqrt, 0, 0}},
    {"sincos", {Scalarised<Sincos_Scalar>, 0, 0}},
    {"sinh", {Scalarised<Sinh_Scalar>, 0, 0}},
    {"sinpi", {Scalarised<Sinpi_Scalar>, 0, 0}},
    {"sin", {Sin, 0, 0}},
    {"sqrt", {Sqrt, 0, 0}},
    {"tanh", {Scalarised<Tanh_Scalar>, 0, 0}},
    {"tanpi", {Scalarised<Tanpi_Scalar>, 0, 0}},
    {"tan", {Scalarised<Tan_Scalar>, 0, 0}},
    {"trunc", {Scalarised<Trunc_Scalar>, 0, 0}},
    {"maxmag", {Scalarised<Maxmag_Scalar>, 0, 0}},
    {"minmag", {Scalarised<Minmag_Scalar>, 0, 0}},
};

} // namespace

namespace llvm {

// Defined before sMathBuiltinsInit on purpose: objects in one source file are initialised in order
// of definition, so the map is constructed before it is filled. Code that runs during the static
// initialisation of another source file cannot count on finding the rows.
BuiltinMap asMathBuiltins;

void InitMathBuiltins() {
  // Assigning replaces the earlier contents, so a repeated call leaves one copy of each row in the
  // same order.
  asMathBuiltins.assign(std::begin(asMathRows), std::end(asMathRows));
}

} // namespace llvm

namespace {
// Exists for its constructor alone, which fills the map before main starts or when the library is
// loaded. It must stay below the definition of asMathBuiltins.
struct MathBuiltinsInit {
  MathBuiltinsInit() { llvm::InitMathBuiltins(); }
} sMathBuiltinsInit;
} // namespace
