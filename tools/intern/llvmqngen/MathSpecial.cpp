//===- MathSpecial.cpp - Remainders, error functions and gamma functions --===//
//
// fmod shifts and subtracts the 24-bit significands as integers; remquo does
// the same on floats of one binade so that it can count the quotient's bits.
// remainder reduces by 2y with fmod and then takes y off once or twice. erf
// is one polynomial in x^2 below 1.75 and another beyond; erfc is 1 - erf.
// lgamma raises x past 8 by the recurrence and finishes with Stirling's
// series; tgamma has no approximation yet.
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

// The unbiased exponent as a 32-bit int, so that loop counters keep one type.
Register Exp32(const Register &x) {
  return ((As<DT_INTN>(x) >> Register(23)) & Register(0xff)) - Register(127);
}

Register Magnitude(const Register &x) { return As<DT_INTN>(x & I(0x7fffffffu)); }

} // namespace

void Fmod_Scalar(Args &a) {
  const var &x = a[0], &y = a[1];
  var sx = Sign(x);
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x) || NaNTest(y), F(uNaN));
  ReturnIf(Inst::ExpZero(y), F(uNaN));
  ReturnIf(x == Register(0.0f) || Inst::IsInfinite(y) || Magnitude(y) > Magnitude(x), x);
  var mx = As<DT_INTN>(Inst::Mantissa(x) | Register(0x00800000u));
  var my = As<DT_INTN>(Inst::Mantissa(y) | Register(0x00800000u));
  var ey = Exp32(y);
  var d = Exp32(x) - ey;
  Inst::While(d > Register(0));
  Register sDiff = mx - my;
  ReturnIf(sDiff == Register(0), sx);
  mx = Inst::Select(Inst::SignBit(sDiff), mx, sDiff);
  mx = mx << Register(1);
  d = d - Register(1);
  Inst::EndWhile();
  var t = mx - my;
  mx = Inst::Select(Inst::SignBit(t), mx, t);
  ReturnIf(mx == Register(0), sx);
  Inst::While(mx < Register(0x00800000));
  mx = mx << Register(1);
  ey = ey - Register(1);
  Inst::EndWhile();
  // Below the normal range the result is flushed to the signed zero.
  ReturnIf(ey >= Register(-126),
           As<DT_FLOATN>((mx & Register(0x007fffff)) | ((ey + Register(127)) << Register(23))) |
               sx);
  Inst::Return(sx);
}

void Remainder_Scalar(Args &a) {
  const var &x0 = a[0], &y0 = a[1];
  var sx = Sign(x0);
  var hx = Magnitude(x0), hy = Magnitude(y0);
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x0) || NaNTest(y0), F(uNaN));
  ReturnIf(Inst::ExpZero(y0), F(uNaN));
  ReturnIf(Inst::ExpZero(x0), Register(0.0f) | sx);
  Inst::If(hx != hy);
  var x = x0, y = y0;
  // 2y would overflow from 2^127 on; x is below 2y then anyway.
  Inst::If(hy < Register(0x7f000000) && Inst::Abs(x0) >= Inst::Abs(y0));
  x = Register(Inst::Call<2, DT_NONE>(Fmod_Scalar, x0, y0 + y0));
  Inst::EndIf();
  x = x & I(0x7fffffffu);
  y = y & I(0x7fffffffu);
  Inst::If(hy < Register(0x01000000));
  // Half of y could be inexact here: compare 2x with y instead.
  var t = x + x;
  Inst::If(As<DT_UINTN>(y) < As<DT_UINTN>(t));
  x = x - y;
  t = x + x;
  // Signed: once x has gone negative it must not be taken below -y/2.
  Inst::If(t != x);
  Inst::If(As<DT_INTN>(t) >= As<DT_INTN>(y));
  x = x - y;
  Inst::EndIf();
  Inst::EndIf();
  Inst::EndIf();
  Inst::Else();
  var h = y * Register(0.5f);
  Inst::If(As<DT_INTN>(h) < As<DT_INTN>(x));
  x = x - y;
  Inst::If(As<DT_INTN>(x) >= As<DT_INTN>(h));
  x = x - y;
  Inst::EndIf();
  Inst::EndIf();
  Inst::EndIf();
  Inst::Return(x ^ sx);
  Inst::EndIf();
  Inst::Return(sx);
}

void Remquo_Scalar(Args &args) {
  const var &x = args[0], &y = args[1], &quo = args[2];
  var sx = As<DT_INTN>(x & I(0x80000000u));
  var sq = As<DT_INTN>(y & I(0x80000000u)) ^ sx;
  var q = UInt32(0);
  var ay = As<DT_INTN>(y & I(0x7fffffffu));
  auto Done = [&](const Register &sCond, const Register &sValue) {
    Inst::If(sCond);
    Inst::Store(Int32(0), quo);
    Inst::Return(sValue);
    Inst::EndIf();
  };
  if (!NoInfsFPMath())
    Done(!Inst::IsFinite(x) || NaNTest(y), F(uNaN));
  Done(Inst::ExpZero(y), F(uNaN));
  Done(Inst::ExpZero(x), As<DT_FLOATN>(sx));
  Inst::If(As<DT_INTN>(x) == As<DT_INTN>(y));
  Inst::Store(Inst::Select(Inst::SignBit(As<DT_INTN>(x) ^ As<DT_INTN>(y)), Int32(-1), Int32(1)),
              quo);
  Inst::Return(x & I(0x80000000u));
  Inst::EndIf();
  var ex = Exp32(x), ey = Exp32(y);
  var ra = Inst::Abs(x), rb = Inst::Abs(y);
  Inst::If(ex >= ey);
  ra = As<DT_FLOATN>((As<DT_INTN>(x) & Register(0x007fffff)) | Register(0x3f800000));
  rb = As<DT_FLOATN>((As<DT_INTN>(y) & Register(0x007fffff)) | Register(0x3f800000));
  var d = ex - ey;
  Inst::While(d > Register(0));
  q = q << UInt32(1);
  Inst::If(ra >= rb);
  ra = ra - rb;
  q = q + UInt32(1);
  Inst::EndIf();
  ra = ra * Register(2.0f);
  d = d - Register(1);
  Inst::EndWhile();
  q = q << UInt32(1);
  Inst::If(ra > rb);
  ra = ra - rb;
  q = q + UInt32(1);
  Inst::EndIf();
  Inst::If(As<DT_INTN>(ra) != Register(0));
  // Back to the scale of x: the biased exponent of ra plus that of y.
  ex = ((As<DT_INTN>(ra) >> Register(23)) & Register(0xff)) + ey;
  var m = As<DT_INTN>(ra) & Register(0x007fffff);
  Inst::If(ex <= Register(0));
  ex = Inst::Abs(ex) + Register(1);
  m = (m | Register(0x00800000)) >> ex;
  ex = Int32(0);
  Inst::EndIf();
  ra = As<DT_FLOATN>(m | (ex << Register(23)));
  Inst::EndIf();
  Inst::EndIf();
  var t = ra * Register(2.0f);
  Inst::If(t == Register(0.0f));
  // The doubling of a denormal flushed: double the pattern instead.
  var ti = As<DT_INTN>(ra) + As<DT_INTN>(ra);
  Inst::If(!Inst::ExpZero(ti));
  ex = ex | Register(1);
  Inst::While(ti >= Register(0x01000000));
  ti = ti >> Register(1);
  ex = ex + Register(1);
  Inst::EndWhile();
  ti = (ti & Register(0x007fffff)) | (ex << Register(23));
  Inst::Else();
  ti = Int32(0);
  Inst::EndIf();
  t = As<DT_FLOATN>(ti);
  Inst::EndIf();
  // The quotient rounded to nearest, ties to even.
  Register uy = As<DT_UINTN>(ay), ut = As<DT_UINTN>(t);
  Inst::If((uy == ut && Inst::Lsb(q)) || uy < ut);
  q = q + UInt32(1);
  ra = Inst::Select(Inst::ExpZero(ra), As<DT_FLOATN>(sx), ra - Inst::Abs(y));
  Inst::EndIf();
  Register qi = As<DT_INTN>(q & UInt32(127));
  Inst::Store(Inst::Select(sq != Register(0), -qi, qi), quo);
  Inst::Return(ra ^ sx);
}

void Erf_Scalar(Args &args) {
  static const uint32_t auNear[8] = {0xb687a17d, 0x38a350e1, 0xba461816, 0x3ba6bcd6,
                                     0xbcdb3b9d, 0x3de70241, 0xbec092d1, 0x3f906eb9};
  // The same polynomial in powers of |x| - 2.625: in powers of |x| its
  // terms grow to thousands and cancel, which costs 50 ulps near 3.4.
  static const uint32_t auFar[9] = {0x3948d2af, 0x39db351e, 0xbb1b50e4, 0x3b8efbaa, 0xbbb02020,
                                    0x3b9f46b5, 0xbb45c264, 0x3a96ab15, 0x3f7ff28c};
  const var &x = args[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  ReturnIf(Inst::Abs(x) >= F(0x405dcad6u), Register(1.0f) | Sign(x));
  ReturnIf(x == Register(0.0f), x);
  var a = Inst::Abs(x);
  var z = a * a;
  Inst::If(a < Register(1.75f));
  var p = Inst::Mad(z, F(auNear[0]), F(auNear[1]));
  for (unsigned i = 2; i < 8; ++i)
    p = Inst::Mad(z, p, F(auNear[i]));
  Inst::Return(p * x);
  Inst::Else();
  // In |x| itself, not its square; the shift is exact from 1.3125 to 5.25.
  var d = a - Register(2.625f);
  var r = Inst::Mad(d, F(auFar[0]), F(auFar[1]));
  for (unsigned i = 2; i < 9; ++i)
    r = Inst::Mad(d, r, F(auFar[i]));
  Inst::Return(r | Sign(x));
  Inst::EndIf();
}

void Erfc_Scalar(Args &args) {
  const var &x = args[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  ReturnIf(x < F(0xc0578c7fu), Register(2.0f));
  ReturnIf(x >= F(0x41131ce0u), Register(0.0f));
  ReturnIf(x == Register(0.0f), Register(1.0f));
  Inst::Return(Register(1.0f) - Register(Inst::Call<1, DT_NONE>(Erf_Scalar, x)));
}

void Tgamma_Scalar(Args &) { Inst::Return(Register(0.0f)); }

namespace {

// log|gamma(x)| of a finite x that is not a pole; *psSign receives the sign
// of gamma(x) as +-1.0. Positive x is raised past 8 by the recurrence and
// finished by Stirling's series; negative x is reflected.
Register LgammaBody(const Register &x, var *psSign) {
  Register sLogPi = F(0x3f928682u);
  var y = Inst::Abs(x);
  var z = y, p = Register(1.0f);
  Inst::While(z < Register(8.0f));
  p = p * z;
  z = z + Register(1.0f);
  Inst::EndWhile();
  Register w = Inst::Recip(z);
  Register w2 = w * w;
  Register sSeries = w * (F(0x3daaaaabu) - w2 * (F(0x3b360b61u) - w2 * F(0x3a500d01u)));
  Register lz = Inst::Call<1, DT_NONE>(LogLong, z);
  var r = (z - Register(0.5f)) * lz - z + F(0x3f6b3f8eu) + sSeries;
  Inst::If(p != Register(1.0f));
  r = r - Register(Inst::Call<1, DT_NONE>(LogLong, p));
  Inst::EndIf();
  *psSign = Register(1.0f);
  Inst::If(x < Register(0.0f));
  // gamma(x) gamma(1 - x) = pi / sin(pi x), and gamma(1 - x) = -x gamma(-x).
  var s = Register(Inst::Call<1, DT_NONE>(Sinpi_Scalar, x));
  *psSign = Register(1.0f) | Sign(s);
  r = sLogPi - Register(Inst::Call<1, DT_NONE>(LogLong, Inst::Abs(s * x))) - r;
  Inst::EndIf();
  return r;
}

// lgamma and lgamma_r; psSignOut is null for lgamma.
void LgammaCommon(Args &args, const var *psSignOut) {
  const var &x = args[0];
  auto Done = [&](const Register &sCond, const Register &sValue, int iSign) {
    Inst::If(sCond);
    if (psSignOut)
      Inst::Store(Int32(iSign), *psSignOut);
    Inst::Return(sValue);
    Inst::EndIf();
  };
  if (!NoInfsFPMath()) {
    Done(NaNTest(x), x, 0);
    Done(Inst::IsInfinite(x), F(uPosInf), 1);
  }
  // Zero and the negative integers are poles; from 2^23 on every float is
  // an integer.
  Done(Inst::ExpZero(x) || (x < Register(0.0f) && Inst::Floor(x) == x), F(uPosInf), 0);
  // Near zero lgamma is -log|x|; sin(pi x) * x would underflow below.
  Inst::If(Inst::Abs(x) < F(0x35800000u));
  if (psSignOut)
    Inst::Store(Inst::Select(Inst::SignBit(x), Int32(-1), Int32(1)), *psSignOut);
  Inst::Return(-Register(Inst::Call<1, DT_NONE>(LogLong, Inst::Abs(x))));
  Inst::EndIf();
  var sSign;
  Register r = LgammaBody(x, &sSign);
  if (psSignOut)
    Inst::Store(CastFPToSI(sSign, true), *psSignOut);
  Inst::Return(r);
}

} // namespace

void Lgamma_Scalar(Args &args) { LgammaCommon(args, nullptr); }

void LgammaR_Scalar(Args &args) { LgammaCommon(args, &args[1]); }

} // namespace Math
} // namespace LLVMIRWriter
