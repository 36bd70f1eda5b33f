//===- MathWriters.h - Writers and helpers of the math built-ins ----------===//
//
// The math table refers to writers spread over several files, and writers
// call each other and the float-float helpers; this header is where they
// meet. Writers named *_Scalar compute one lane and are applied to vectors by
// Scalarised<W>; the others take whole values.
//
//===----------------------------------------------------------------------===//
#ifndef LLVMQNGEN_MATHWRITERS_H
#define LLVMQNGEN_MATHWRITERS_H

#include "BuiltinOptions.h"
#include "BuiltinScalarised.h"
#include "LLVMIRWriter.h"

#include <cstdint>
#include <vector>

namespace LLVMIRWriter {
namespace Math {

using Internal::Register;
typedef std::vector<var> Args;

// A float constant given by its bit pattern.
inline Register F(uint32_t uBits) { return Register(asFloat(uBits)); }
// Signed 32-bit integer constants, also for patterns with the top bit set.
inline Register I(uint32_t uBits) { return Int32((int32_t)uBits); }

const uint32_t uNaN = 0x7fc00000u, uPosInf = 0x7f800000u, uNegInf = 0xff800000u;

// The sign bit of x alone, as a float (+0.0 or -0.0).
Register Sign(const Register &x);
// Inst::IsNaN as a condition.
Register NaNTest(const Register &x);
// A constant vector of n floats, read with a run-time index by GetElement.
Register FloatTable(const uint32_t *puBits, unsigned uCount);

// Hardware operations and bit fields.
void Copysign(Args &a);
void Fabs(Args &a);
void Fma(Args &a);
void Sin(Args &a);
void Cos(Args &a);
void Atan(Args &a);
void Sqrt(Args &a);
void Rsqrt(Args &a);
void Log2(Args &a);
void Log(Args &a);
void Log10(Args &a);
void Exp2(Args &a);
void Ceil(Args &a);
void NativeExp(Args &a);
void NativeExp2(Args &a);
void NativeExp10(Args &a);
void Nan(Args &a);
void Ilogb(Args &a);
void Fmin_Scalar(Args &a);
void Fmax_Scalar(Args &a);
void Fdim_Scalar(Args &a);
void Minmag_Scalar(Args &a);
void Maxmag_Scalar(Args &a);
void Nextafter_Scalar(Args &a);
void Trunc_Scalar(Args &a);
void Floor_Scalar(Args &a);
void Rint_Scalar(Args &a);
void Round_Scalar(Args &a);
void Fract_Scalar(Args &a);
void Modf_Scalar(Args &a);
void Frexp_Scalar(Args &a);
void Ldexp_Scalar(Args &a);
void Logb_Scalar(Args &a);
void Ilogb_Scalar(Args &a);
void Sincos_Scalar(Args &a);
void HalfDivide_Scalar(Args &a);

// Exponentials and logarithms.
void Exp(Args &a);
void Exp10_Scalar(Args &a);
void Expm1_Scalar(Args &a);
void Exp_div_2(Args &a);
void Log2_Accurate(Args &a);
void LogLong(Args &a);
void Log1p_Scalar(Args &a);

// Float-float arithmetic: a value is the unevaluated sum hi + lo.
void Mul12(var &hi, var &lo, const Register &a, const Register &b);
void Mul22(var &hi, var &lo, const Register &ah, const Register &al,
           const Register &bh, const Register &bl);
void Add12(var &hi, var &lo, const Register &a, const Register &b);
void Mul122(var &hi, var &lo, const Register &a, const Register &bh,
            const Register &bl);
void Add22(var &hi, var &lo, const Register &ah, const Register &al,
           const Register &bh, const Register &bl);
void Add22Cond(var &hi, var &lo, const Register &ah, const Register &al,
               const Register &bh, const Register &bl);
// x with n added to its exponent field; x must be normal.
Register ScaleByPow2(const Register &x, const Register &n);
// x rounded towards zero to an integral float.
Register IntTrunc(const Register &x);

// Powers and roots.
void PowCore(Args &a);
void Pow_Scalar(Args &a);
void Powr_Scalar(Args &a);
void NativePowr_Scalar(Args &a);
void Pown_Scalar(Args &a);
void Rootn_Scalar(Args &a);
void Cbrt_Scalar(Args &a);
void Hypot_Scalar(Args &a);

// Trigonometric.
void TrigReduce(Args &a);
void Tan_Scalar(Args &a);
void Sinpi_Scalar(Args &a);
void Cospi_Scalar(Args &a);
void Tanpi_Scalar(Args &a);
void Asin_Scalar(Args &a);
void Acos_Scalar(Args &a);
void Asinpi_Scalar(Args &a);
void Acospi_Scalar(Args &a);
void Atanpi(Args &a);
void Atan2_Scalar(Args &a);
void Atan2pi_Scalar(Args &a);

// Hyperbolic.
void Sinh_Scalar(Args &a);
void Cosh_Scalar(Args &a);
void Tanh_Scalar(Args &a);
void Asinh_Scalar(Args &a);
void Acosh_Scalar(Args &a);
void Atanh_Scalar(Args &a);

// Remainders, error and gamma functions.
void Fmod_Scalar(Args &a);
void Remainder_Scalar(Args &a);
void Remquo_Scalar(Args &a);
void Erf_Scalar(Args &a);
void Erfc_Scalar(Args &a);
void Tgamma_Scalar(Args &a);
void Lgamma_Scalar(Args &a);
void LgammaR_Scalar(Args &a);

} // namespace Math
} // namespace LLVMIRWriter

#endif
