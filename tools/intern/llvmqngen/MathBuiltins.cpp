//===- MathBuiltins.cpp - Math table and the writers on GPU operations ----===//
//
// The math built-ins whose bodies are one GPU operation, a fixed chain of
// them, or work on the IEEE single-precision fields: sign and magnitude,
// minimum and maximum, fused multiply-add, rounding and splitting, exponent
// extraction and scaling, nan, nextafter and half_divide. Most are written
// for one lane and applied to vectors by Scalarised<W>.
//
// The table holds only rows whose writers exist, and never a row that would
// take names meant for a missing longer row: "sin", "cos", "atan" and "log"
// would also match sinh, sinpi, cosh, cospi, atan2, atanh, atanpi and
// log1p, so they wait for those.
//
//===----------------------------------------------------------------------===//
#include "BuiltinOptions.h"
#include "BuiltinScalarised.h"
#include "BuiltinsWriterPass.h"

using namespace llvm;
using namespace LLVMIRWriter;
using LLVMIRWriter::Internal::Register;

namespace {

Register F(uint32_t uBits) { return Register(asFloat(uBits)); }
const uint32_t uNaN = 0x7fc00000u, uInf = 0x7f800000u;

// The sign bit alone, as a float (+0.0 or -0.0).
Register SignOf(const Register &x) { return x & Register(0x80000000u); }
Register NaNTest(const Register &x) { return Inst::IsNaN(x) != Register(0); }

void Copysign(std::vector<var> &a) {
  Inst::Return((a[0] & Register(0x7fffffffu)) | (a[1] & Register(0x80000000u)));
}
void Fabs(std::vector<var> &a) { Inst::Return(Inst::Abs(a[0])); }
void Fmin_Scalar(std::vector<var> &a) { Inst::Return(Inst::Min(a[0], a[1])); }
void Fmax_Scalar(std::vector<var> &a) { Inst::Return(Inst::Max(a[0], a[1])); }
void Fma(std::vector<var> &a) { Inst::Return(Inst::Mad(a[0], a[1], a[2])); }
void Sin(std::vector<var> &a) { Inst::Return(Inst::SinHP(a[0])); }
void Cos(std::vector<var> &a) { Inst::Return(Inst::CosHP(a[0])); }
void Rsqrt(std::vector<var> &a) { Inst::Return(Inst::Rsqrt(a[0])); }
void Sqrt(std::vector<var> &a) { Inst::Return(Inst::Recip(Inst::Rsqrt(a[0]))); }
void Log2(std::vector<var> &a) { Inst::Return(Inst::Log2(a[0])); }
void Log(std::vector<var> &a) { Inst::Return(Inst::Log2(a[0]) * F(0x3f317218u)); }
void Log10(std::vector<var> &a) { Inst::Return(Inst::Log2(a[0]) * F(0x3e9a209bu)); }
void Exp2(std::vector<var> &a) { Inst::Return(Inst::Exp2(a[0])); }
void NativeExp(std::vector<var> &a) { Inst::Return(Inst::Exp2(a[0] * F(0x3fb8aa3bu))); }
void Ceil(std::vector<var> &a) { Inst::Return(Inst::Ceil(a[0])); }

// The code becomes the payload of a quiet NaN.
void Nan(std::vector<var> &a) {
  Inst::Return(As<DT_FLOATN>(a[0].AsUnsigned() | Register(0x7f800000u) | Register(0x00400000u)));
}

void Sincos_Scalar(std::vector<var> &a) {
  Inst::Store(Inst::CosHP(a[0]), a[1]);
  Inst::Return(Inst::SinHP(a[0]));
}

void Fdim_Scalar(std::vector<var> &a) {
  if (!UnsafeFPMath()) {
    Inst::If(NaNTest(a[0]));
    Inst::Return(a[0]);
    Inst::EndIf();
    Inst::If(NaNTest(a[1]));
    Inst::Return(a[1]);
    Inst::EndIf();
  }
  Inst::If(a[0] <= a[1]);
  Inst::Return(Register(0.0f));
  Inst::EndIf();
  Inst::Return(a[0] - a[1]);
}

// A single NaN argument loses to the other one.
template <bool bMax> void Mag_Scalar(std::vector<var> &a) {
  var x = a[0], y = a[1];
  if (!NoInfsFPMath()) {
    Register nx = Inst::IsNaN(x), ny = Inst::IsNaN(y);
    Inst::If((nx & ny) != Register(0));
    Inst::Return(F(uNaN));
    Inst::EndIf();
    Register sNx = nx != Register(0), sNy = ny != Register(0);
    Inst::If(sNx || sNy);
    x = Inst::Select(sNx, bMax ? Register(0.0f) : F(uInf), x);
    y = Inst::Select(sNy, bMax ? Register(0.0f) : F(uInf), y);
    Inst::EndIf();
  }
  Register ax = Inst::Abs(x), ay = Inst::Abs(y);
  Inst::If((ax ^ ay) == Register(0));
  Inst::Return(bMax ? Inst::Max(x, y) : Inst::Min(x, y));
  Inst::EndIf();
  Register iax = As<DT_INTN>(ax), iay = As<DT_INTN>(ay);
  Inst::Return(Inst::Select(bMax ? iax > iay : iax < iay, x, y));
}

// Steps the pattern as an ordered integer. Equal arguments, +0 and -0
// among them, give y.
void Nextafter_Scalar(std::vector<var> &a) {
  const Register x = a[0], y = a[1];
  var ix = As<DT_INTN>(x), iy = As<DT_INTN>(y);
  Inst::If(NaNTest(x));
  Inst::Return(x);
  Inst::EndIf();
  Inst::If(NaNTest(y) || (x == y));
  Inst::Return(y);
  Inst::EndIf();
  Inst::If((ix & Register(0x7fffffff)) == Register(0));
  Inst::Return(SignOf(y) | F(0x00800000u));
  Inst::EndIf();
  Register sMin = Int32((int32_t)0x80000000u);
  Inst::If(ix < Register(0));
  ix = sMin - ix;
  Inst::EndIf();
  Inst::If(iy < Register(0));
  iy = sMin - iy;
  Inst::EndIf();
  Inst::If(ix < iy);
  ix = ix + Register(1);
  Inst::Else();
  ix = ix - Register(1);
  Inst::EndIf();
  Inst::If(ix < Register(0));
  ix = sMin - ix;
  Inst::EndIf();
  Inst::Return(As<DT_FLOATN>(ix));
}

void Trunc_Scalar(std::vector<var> &a) {
  if (!NoInfsFPMath()) {
    Inst::If(As<DT_INTN>(a[0] & Register(0x7fffffffu)) >= Int32(0x7f800000));
    Inst::Return(a[0]);
    Inst::EndIf();
  }
  Inst::Return(Inst::Floor(Inst::Abs(a[0])) | SignOf(a[0]));
}

void Floor_Scalar(std::vector<var> &a) {
  if (!NoInfsFPMath()) {
    Inst::If(Inst::IsInfinite(a[0]));
    Inst::Return(a[0]);
    Inst::EndIf();
  }
  Inst::Return(Inst::Floor(a[0]));
}

// Half to even: at a fraction of one half, the fraction of i/2 tells an odd i.
void Rint_Scalar(std::vector<var> &a) {
  const Register x = a[0];
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    Inst::Return(x);
    Inst::EndIf();
  }
  Register ab = Inst::Abs(x);
  var f = Inst::Frac(ab);
  Register i = ab - f;
  Register i1 = i + Register(1.0f);
  Inst::If(f == F(0x3f000000u));
  f = Inst::Select(i == Register(0), Register(0.0f), Inst::Frac(i - Register(0x00800000)));
  Inst::EndIf();
  Register r = Inst::Select(f < Register(0.5f), i, i1);
  Inst::Return(r | SignOf(x));
}

void Round_Scalar(std::vector<var> &a) {
  const Register x = a[0];
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    Inst::Return(x);
    Inst::EndIf();
  }
  Register ab = Inst::Abs(x);
  Register fl = Inst::Floor(ab);
  Register r = Inst::Select(Inst::Frac(ab) < Register(0.5f), fl, fl + Register(1.0f));
  Inst::Return(Register(Inst::Call<2, DT_NONE>(Copysign, r, x)));
}

// The result never reaches 1.0.
void Fract_Scalar(std::vector<var> &a) {
  const Register x = a[0], p = a[1];
  if (!NoInfsFPMath()) {
    Inst::If(NaNTest(x));
    Inst::Store(x, p);
    Inst::Return(x);
    Inst::EndIf();
    Inst::If(Inst::IsInfinite(x));
    Inst::Store(F(uInf) | SignOf(x), p);
    Inst::Return(SignOf(x));
    Inst::EndIf();
  }
  Inst::If(To<DT_SHORTN>(Inst::Exponent(x)) == Register(0));
  Inst::Store(SignOf(x), p);
  Inst::Return(SignOf(x));
  Inst::EndIf();
  Register fl = Inst::Floor(x);
  Inst::Store(fl, p);
  Inst::If(fl == Register(0));
  Inst::Return(x);
  Inst::EndIf();
  Register f = x - fl;
  Inst::Return(Inst::Select(As<DT_INTN>(f) < Int32(0x3f7fffff), f, F(0x3f7fffffu)));
}

void Modf_Scalar(std::vector<var> &a) {
  const Register x = a[0], p = a[1];
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    Register sInf = Inst::IsInfinite(x);
    Inst::Store(Inst::Select(sInf, x, F(uNaN)), p);
    Inst::Return(Inst::Select(sInf, Register(0.0f) | SignOf(x), F(uNaN)));
    Inst::EndIf();
  }
  Register s = SignOf(x), ab = Inst::Abs(x), f = Inst::Frac(ab);
  Inst::Store((ab - f) | s, p);
  Inst::Return(f | s);
}

void Frexp_Scalar(std::vector<var> &a) {
  const Register x = a[0], p = a[1];
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    Inst::Store(Int32(0), p);
    Inst::Return(x);
    Inst::EndIf();
  }
  Inst::If(Inst::ExpZero(x));
  Inst::Store(Int32(0), p);
  Inst::Return(Register(0.0f));
  Inst::EndIf();
  Register e = To<DT_INTN>(As<DT_SHORTN>(Inst::Exponent(x)) - Register(126));
  Inst::Store(e, p);
  Inst::Return((x & Register(0x807fffffu)) | Register(0x3f000000u));
}

// A scale of 4096 or more counts as 255; underflow gives +0.0.
void Ldexp_Scalar(std::vector<var> &a) {
  const Register x = a[0];
  Register k = As<DT_INTN>(a[1]);
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    Inst::Return(x);
    Inst::EndIf();
  }
  Inst::If(Inst::ExpZero(x));
  Inst::Return(SignOf(x));
  Inst::EndIf();
  Register e = As<DT_SHORTN>(Inst::Exponent(x));
  Register m = Inst::Abs(k);
  m = Inst::Select((m >> Register(12)) == Register(0), m.Demote(1), Int16(255));
  m = Inst::Select(Inst::SignBit(k), -m, m);
  m = m + e;
  Inst::If(m >= Int16(255));
  Inst::Return(F(uInf) | SignOf(x));
  Inst::EndIf();
  Inst::If(m < Int16(1));
  Inst::Return(Register(0.0f));
  Inst::EndIf();
  Inst::Return((As<DT_INTN>(m) << Register(23)) | (x & Register(0x807fffffu)));
}

void Logb_Scalar(std::vector<var> &a) {
  const Register x = a[0];
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    Inst::Return(Inst::Abs(x));
    Inst::EndIf();
  }
  Inst::If(Inst::ExpZero(x));
  Inst::Return(F(0xff800000u));
  Inst::EndIf();
  Inst::Return(To<DT_FLOATN>(As<DT_SHORTN>(Inst::Exponent(x)) - Register(127)));
}

void Ilogb_Scalar(std::vector<var> &a) {
  const Register x = a[0];
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    Inst::Return(Int32(0x7fffffff));
    Inst::EndIf();
  }
  Inst::If(Inst::ExpZero(x));
  Inst::Return(Int32((int32_t)0x80000000u));
  Inst::EndIf();
  Inst::Return(To<DT_INTN>(To<DT_SHORTN>(Inst::Exponent(x)) - Register(127)));
}

void Ilogb(std::vector<var> &a) {
  vector sResult;
  for (unsigned i = 0, n = a[0].GetVectorSize(); i != n; ++i) {
    std::vector<var> asLanes;
    asLanes.reserve(1);
    asLanes.emplace_back(a[0][i]);
    sResult[i] = Register(Inst::Call<0, DT_INTN>(Ilogb_Scalar, asLanes));
  }
  Inst::Return(sResult);
}

// Operands scaled down when the divisor's reciprocal would vanish.
void HalfDivide_Scalar(std::vector<var> &a) {
  const Register x = a[0], y = a[1];
  Register sBig = (Inst::Abs(y) > F(0x7e800000u)) && (Inst::Abs(x) > F(0x01000000u));
  Register s = Inst::Select(sBig, Register(0.25f), Register(1.0f));
  Register xs = x * s, ys = y * s;
  Register r = Inst::Recip(ys);
  Register q = xs * r;
  Inst::If(Inst::Abs(F(0x7f7fffffu) / r) < Inst::Abs(xs));
  Inst::Return(As<DT_FLOATN>(Register(0x7f800000u) | (As<DT_UINTN>(q) & Register(0x80000000u))));
  Inst::EndIf();
  Inst::Return(q);
}

const BuiltinRow asMathRows[] = {
    {"native_rsqrt", {Rsqrt, 0, 0}},
    {"native_exp", {NativeExp, 0, 0}},
    {"half_cos", {Scalarised<Cos>, 0, 0}},
    {"half_divide", {Scalarised<HalfDivide_Scalar>, 0, 0}},
    {"half_exp2", {Exp2, 0, 0}},
    {"half_log2", {Log2, 0, 0}},
    {"half_log10", {Scalarised<Log10>, 0, 0}},
    {"half_log", {Log, 0, 0}},
    {"half_rsqrt", {Rsqrt, 0, 0}},
    {"half_sin", {Scalarised<Sin>, 0, 0}},
    {"half_sqrt", {Sqrt, 0, 0}},
    {"ceil", {Ceil, 0, 0}},
    {"copysign", {Copysign, 0, 0}},
    {"exp2", {Exp2, 0, 0}},
    {"fabs", {Fabs, 0, 0}},
    {"fdim", {Scalarised<Fdim_Scalar>, 0, 0}},
    {"floor", {Scalarised<Floor_Scalar>, 0, 0}},
    {"fmax", {Scalarised<Fmax_Scalar>, 0, 0}},
    {"fma", {Fma, 0, 0}},
    {"fmin", {Scalarised<Fmin_Scalar>, 0, 0}},
    {"fract", {Scalarised<Fract_Scalar>, 0, 0}},
    {"frexp", {Scalarised<Frexp_Scalar>, 0, 0}},
    {"ilogb", {Ilogb, 0, 0}},
    {"ldexp", {Scalarised<Ldexp_Scalar>, 0, 0}},
    {"log2", {Log2, 0, 0}},
    {"log10", {Log10, 0, 0}},
    {"logb", {Scalarised<Logb_Scalar>, 0, 0}},
    {"mad", {Fma, 0, 0}},
    {"modf", {Scalarised<Modf_Scalar>, 0, 0}},
    {"nan", {Nan, 0, 0}},
    {"nextafter", {Scalarised<Nextafter_Scalar>, 0, 0}},
    {"rint", {Scalarised<Rint_Scalar>, 0, 0}},
    {"round", {Scalarised<Round_Scalar>, 0, 0}},
    {"rsqrt", {Rsqrt, 0, 0}},
    {"sincos", {Scalarised<Sincos_Scalar>, 0, 0}},
    {"sqrt", {Sqrt, 0, 0}},
    {"trunc", {Scalarised<Trunc_Scalar>, 0, 0}},
    {"maxmag", {Scalarised<Mag_Scalar<true>>, 0, 0}},
    {"minmag", {Scalarised<Mag_Scalar<false>>, 0, 0}},
};

} // namespace

namespace llvm {

BuiltinMap asMathBuiltins;

void InitMathBuiltins() {
  asMathBuiltins.assign(std::begin(asMathRows), std::end(asMathRows));
}

} // namespace llvm

namespace {
struct MathBuiltinsInit {
  MathBuiltinsInit() { llvm::InitMathBuiltins(); }
} sMathBuiltinsInit;
} // namespace
