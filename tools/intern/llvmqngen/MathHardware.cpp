//===- MathHardware.cpp - Math built-ins on GPU operations and bit fields -===//
//
// Bodies that are one GPU operation, a fixed chain of them, or work on the
// IEEE single-precision fields: signs, magnitudes, minimum and maximum,
// multiply-add, rounding and splitting, exponent extraction and scaling, the
// trigonometric and logarithmic forms the GPU has, nan, nextafter and
// half_divide. Denormal arguments count as zeros wherever a body tests the
// exponent field, and NaN and infinity branches are left out when the
// target promises no infinities.
//
//===----------------------------------------------------------------------===//
#include "MathWriters.h"

using namespace LLVMIRWriter;

namespace LLVMIRWriter {
namespace Math {

namespace {

void ReturnIf(const Register &sCond, const Register &sValue) {
  Inst::If(sCond);
  Inst::Return(sValue);
  Inst::EndIf();
}

template <bool bMax> void MagnitudeChoice(Args &a) {
  var x = a[0], y = a[1];
  if (!NoInfsFPMath()) {
    var nx = NaNTest(x), ny = NaNTest(y);
    ReturnIf(nx && ny, F(uNaN));
    // A single NaN loses to the other argument.
    Register sLoser = bMax ? Register(0.0f) : F(uPosInf);
    Inst::If(nx || ny);
    x = Inst::Select(nx, sLoser, x);
    y = Inst::Select(ny, sLoser, y);
    Inst::EndIf();
  }
  var ax = Inst::Abs(x), ay = Inst::Abs(y);
  ReturnIf((ax ^ ay) == Register(0), bMax ? Inst::Max(x, y) : Inst::Min(x, y));
  Register sIx = As<DT_INTN>(ax), sIy = As<DT_INTN>(ay);
  Inst::Return(Inst::Select(bMax ? sIx > sIy : sIx < sIy, x, y));
}

} // namespace

void Copysign(Args &a) { Inst::Return((a[0] & I(0x7fffffffu)) | (a[1] & I(0x80000000u))); }
void Fabs(Args &a) { Inst::Return(Inst::Abs(a[0])); }
void Fmin_Scalar(Args &a) { Inst::Return(Inst::Min(a[0], a[1])); }
void Fmax_Scalar(Args &a) { Inst::Return(Inst::Max(a[0], a[1])); }
void Fma(Args &a) { Inst::Return(Inst::Mad(a[0], a[1], a[2])); }
void Sin(Args &a) { Inst::Return(Inst::SinHP(a[0])); }
void Cos(Args &a) { Inst::Return(Inst::CosHP(a[0])); }
void Atan(Args &a) { Inst::Return(Inst::AtanHP(a[0])); }
void Rsqrt(Args &a) { Inst::Return(Inst::Rsqrt(a[0])); }
void Sqrt(Args &a) { Inst::Return(Inst::Recip(Inst::Rsqrt(a[0]))); }
void Log2(Args &a) { Inst::Return(Inst::Log2(a[0])); }
void Log(Args &a) { Inst::Return(Inst::Log2(a[0]) * F(0x3f317218u)); }
void Log10(Args &a) { Inst::Return(Inst::Log2(a[0]) * F(0x3e9a209bu)); }
void Exp2(Args &a) { Inst::Return(Inst::Exp2(a[0])); }
void NativeExp(Args &a) { Inst::Return(Inst::Exp2(a[0] * F(0x3fb8aa3bu))); }
void NativeExp2(Args &a) { Inst::Return(Inst::Exp2(a[0])); }
void NativeExp10(Args &a) { Inst::Return(Inst::Exp2(a[0] * F(0x40549a78u))); }
void Ceil(Args &a) { Inst::Return(Inst::Ceil(a[0])); }

// The code becomes the payload of a quiet NaN.
void Nan(Args &a) {
  Inst::Return(As<DT_FLOATN>(a[0] | I(0x7f800000u) | I(0x00400000u)));
}

void Sincos_Scalar(Args &a) {
  var c = Inst::CosHP(a[0]);
  Inst::Store(c, a[1]);
  Inst::Return(Inst::SinHP(a[0]));
}

void Fdim_Scalar(Args &a) {
  const var &x = a[0], &y = a[1];
  if (!UnsafeFPMath()) {
    ReturnIf(NaNTest(x), x);
    ReturnIf(NaNTest(y), y);
  }
  ReturnIf(x <= y, Register(0.0f));
  Inst::Return(x - y);
}

void Minmag_Scalar(Args &a) { MagnitudeChoice<false>(a); }
void Maxmag_Scalar(Args &a) { MagnitudeChoice<true>(a); }

// Steps through the patterns as sign-magnitude integers turned into ordered
// ones. +0 and -0 are equal, so they give y as any other equal pair does.
void Nextafter_Scalar(Args &a) {
  const var &x = a[0], &y = a[1];
  var ix = As<DT_INTN>(x), iy = As<DT_INTN>(y);
  ReturnIf(NaNTest(x), x);
  ReturnIf(NaNTest(y) || x == y, y);
  ReturnIf((ix & I(0x7fffffffu)) == Register(0), F(0x00800000u) | Sign(y));
  Inst::If(ix < Register(0));
  ix = I(0x80000000u) - ix;
  Inst::EndIf();
  Inst::If(iy < Register(0));
  iy = I(0x80000000u) - iy;
  Inst::EndIf();
  Inst::If(ix < iy);
  ix = ix + Register(1);
  Inst::Else();
  ix = ix - Register(1);
  Inst::EndIf();
  Inst::If(ix < Register(0));
  ix = I(0x80000000u) - ix;
  Inst::EndIf();
  Inst::Return(As<DT_FLOATN>(ix));
}

void Trunc_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf((x & I(0x7fffffffu)) >= I(uPosInf), x);
  Inst::Return(Inst::Floor(Inst::Abs(x)) | Sign(x));
}

void Floor_Scalar(Args &a) {
  if (!NoInfsFPMath())
    ReturnIf(Inst::IsInfinite(a[0]), a[0]);
  Inst::Return(Inst::Floor(a[0]));
}

// Half to even: at a fraction of exactly one half, the fraction of i/2 says
// whether i is odd.
void Rint_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), x);
  var ax = Inst::Abs(x);
  var f = Inst::Frac(ax);
  var i = ax - f;
  var i1 = i + Register(1.0f);
  Inst::If(f == F(0x3f000000u));
  f = Inst::Select(i == Register(0), Register(0.0f), Inst::Frac(i - Register(0x00800000)));
  Inst::EndIf();
  var r = Inst::Select(f < Register(0.5f), i, i1);
  Inst::Return(r | Sign(x));
}

void Round_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), x);
  var ax = Inst::Abs(x);
  var fl = Inst::Floor(ax);
  var r = Inst::Select(Inst::Frac(ax) < Register(0.5f), fl, fl + Register(1.0f));
  Inst::Return(Register(Inst::Call<2, DT_NONE>(Copysign, r, x)));
}

void Fract_Scalar(Args &a) {
  const var &x = a[0], &p = a[1];
  if (!NoInfsFPMath()) {
    Inst::If(NaNTest(x));
    Inst::Store(x, p);
    Inst::Return(x);
    Inst::EndIf();
    Inst::If(Inst::IsInfinite(x));
    Inst::Store(F(uPosInf) | Sign(x), p);
    Inst::Return(Sign(x));
    Inst::EndIf();
  }
  Inst::If(To<DT_SHORTN>(Inst::Exponent(x)) == Register(0));
  Inst::Store(Sign(x), p);
  Inst::Return(Sign(x));
  Inst::EndIf();
  var fl = Inst::Floor(x);
  Inst::Store(fl, p);
  ReturnIf(fl == Register(0), x);
  // Never 1.0, also when x - floor(x) rounds up to it.
  var f = x - fl;
  Inst::Return(Inst::Select(f < I(0x3f7fffffu), f, F(0x3f7fffffu)));
}

void Modf_Scalar(Args &a) {
  const var &x = a[0], &p = a[1];
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    var inf = Inst::IsInfinite(x);
    Inst::Store(Inst::Select(inf, x, F(uNaN)), p);
    Inst::Return(Inst::Select(inf, Register(0.0f) | Sign(x), F(uNaN)));
    Inst::EndIf();
  }
  var s = Sign(x);
  var ax = Inst::Abs(x);
  var f = Inst::Frac(ax);
  Inst::Store((ax - f) | s, p);
  Inst::Return(f | s);
}

void Frexp_Scalar(Args &a) {
  const var &x = a[0], &p = a[1];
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
  var e = To<DT_INTN>(As<DT_SHORTN>(Inst::Exponent(x)) - Register(126));
  var m = (x & I(0x807fffffu)) | I(0x3f000000u);
  Inst::Store(e, p);
  Inst::Return(m);
}

// Scales of 4096 or more count as 255, which overflows or underflows any
// exponent; results below the normal range are flushed to +0.
void Ldexp_Scalar(Args &a) {
  const var &x = a[0];
  var k = As<DT_INTN>(a[1]);
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), x);
  ReturnIf(Inst::ExpZero(x), Sign(x));
  var e = As<DT_SHORTN>(Inst::Exponent(x));
  var m = Inst::Abs(k);
  m = Inst::Select((m >> Register(12)) == Register(0), m.Demote(1), Int16(255));
  m = Inst::Select(Inst::SignBit(k), -m, m);
  m = m + e;
  ReturnIf(m >= Register(255), F(uPosInf) | Sign(x));
  ReturnIf(m < Register(1), Register(0.0f));
  Inst::Return((As<DT_INTN>(m) << Register(23)) | (x & I(0x807fffffu)));
}

void Logb_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), Inst::Abs(x));
  ReturnIf(Inst::ExpZero(x), F(uNegInf));
  Inst::Return(To<DT_FLOATN>(As<DT_SHORTN>(Inst::Exponent(x)) - Register(127)));
}

void Ilogb_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), Int32(0x7fffffff));
  ReturnIf(Inst::ExpZero(x), I(0x80000000u));
  Inst::Return(To<DT_INTN>(To<DT_SHORTN>(Inst::Exponent(x)) - Register(127)));
}

// Scalarised's loop with an int per-lane result.
void Ilogb(Args &a) {
  vector sResult;
  for (unsigned i = 0, n = a[0].GetVectorSize(); i != n; ++i) {
    std::vector<var> asLanes;
    asLanes.reserve(a.size());
    for (var &sArg : a)
      asLanes.emplace_back(sArg[i]);
    sResult[i] = Register(Inst::Call<0, DT_INTN>(Ilogb_Scalar, asLanes));
  }
  Inst::Return(sResult);
}

// Both operands are quartered when the divisor is so large that its
// reciprocal would be flushed to zero.
void HalfDivide_Scalar(Args &a) {
  const var &x = a[0], &y = a[1];
  var big = (Inst::Abs(y) > F(0x7e800000u)) && (Inst::Abs(x) > F(0x01000000u));
  var s = Inst::Select(big, Register(0.25f), Register(1.0f));
  var xs = x * s, ys = y * s;
  var r = Inst::Recip(ys);
  var q = xs * r;
  ReturnIf(Inst::Abs(F(0x7f7fffffu) / r) < Inst::Abs(xs), F(uPosInf) | Sign(q));
  Inst::Return(q);
}

} // namespace Math
} // namespace LLVMIRWriter
