//===- MathSpecial.cpp - Remainders, error and gamma functions ------------===//
//
// fmod and remquo work on the significands, fmod as integers and remquo as
// floats of one binade, bit by bit of the quotient; remainder folds fmod by
// 2y into (-y/2, y/2]. erf uses two polynomials in x^2; erfc is 1 - erf
// below 1 and the continued fraction of Laplace above, where 1 - erf would
// cancel to nothing. The gamma functions raise the argument by one until it
// reaches 16, keeping the product of the steps in float-float, and take
// Stirling's series there in base-2 logarithms; negative arguments go through
// the reflection formula.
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

const uint32_t uPi = 0x40490fdbu;
const uint32_t uLog2EHi = 0x3fb8aa3bu, uLog2ELo = 0x32a57060u;
const uint32_t uLn2Hi = 0x3f317218u, uLn2Lo = 0xb102e308u;

// [hi, lo] of log2(gamma(zh + zl)) for zh + zl > 0, below 2^100.
void LogGamma2(Args &a) {
  var zh = a[0], zl = a[1];
  // gamma(z) = gamma(z + n) / (z (z + 1) ... (z + n - 1)).
  var ph = Register(1.0f), pl = Register(0.0f);
  Register sSixteen(16.0f);
  Inst::While(zh < sSixteen);
  Mul22(ph, pl, ph, pl, zh, zl);
  Add22Cond(zh, zl, zh, zl, Register(1.0f), Register(0.0f));
  Inst::EndWhile();
  // Stirling: (z - 1/2) log2 z - z log2 e + log2(2 pi) / 2 + S(z) log2 e.
  Register L = Inst::Call<2, DT_FLOAT2>(Log2_Accurate, zh, zl);
  var th, tl, eh, el;
  Add22Cond(th, tl, zh, zl, Register(-0.5f), Register(0.0f));
  Mul22(th, tl, th, tl, L.GetElement(Register(0u)), L.GetElement(Register(1u)));
  Mul22(eh, el, zh, zl, F(uLog2EHi), F(uLog2ELo));
  Add22Cond(th, tl, th, tl, -eh, -el);
  Add22Cond(th, tl, th, tl, F(0x3fa9b21du), F(0xb2b67221u));
  var q = Inst::Recip(zh);
  var q2 = q * q;
  var s = F(0x3a1c09c1u) * q2;
  s = (F(0x3a500d01u) - s) * q2;
  s = (F(0x3b360b61u) - s) * q2;
  s = (F(0x3daaaaabu) - s) * q;
  Add22Cond(th, tl, th, tl, s * F(uLog2EHi), Register(0.0f));
  Register LP = Inst::Call<2, DT_FLOAT2>(Log2_Accurate, ph, pl);
  Add22Cond(th, tl, th, tl, -LP.GetElement(Register(0u)), -LP.GetElement(Register(1u)));
  vector v;
  v[0] = th;
  v[1] = tl;
  Inst::Return(v);
}

// erfc(x) for x >= 1 by Laplace's continued fraction,
// e^-x^2 / sqrt(pi) / (x + 1/2 / (x + 2/2 / (x + ...))), 60 terms deep.
Register ErfcFromOne(const Register &sX) {
  // Through a var, so that f starts from a value of its own: the loop's PHI
  // takes over every use of f's first value inside the loop.
  var x = sX;
  var f = x;
  var k = Int32(60);
  Inst::While(k > Register(0));
  f = x + (To<DT_FLOATN>(k) * Register(0.5f)) / f;
  k = k - Register(1);
  Inst::EndWhile();
  var h, l;
  Mul12(h, l, x, x);
  var e = Inst::Call<1, DT_NONE>(Exp, -h);
  e = e - e * l;
  return e * F(0x3f106ebbu) / f;
}

Register LogGamma2Of(const Register &zh, const Register &zl) {
  return Inst::Call<2, DT_FLOAT2>(LogGamma2, zh, zl);
}

Register Exp2Of(const Register &x) { return Inst::Call<1, DT_NONE>(Exp2, x); }

// ln(gamma) of the words of a base-2 logarithm.
Register NaturalOf(const Register &h, const Register &l) {
  var rh, rl;
  Mul22(rh, rl, h, l, F(uLn2Hi), F(uLn2Lo));
  return rh;
}

// lgamma, and for lgamma_r the sign of gamma through the pointer.
template <bool bSign> void LgammaForm(Args &a) {
  const var &x = a[0];
  auto StoreSign = [&](const Register &sSign) {
    if (bSign)
      Inst::Store(sSign, a[1]);
  };
  if (!NoInfsFPMath()) {
    Inst::If(NaNTest(x));
    StoreSign(Int32(0));
    Inst::Return(x);
    Inst::EndIf();
    Inst::If(Inst::IsInfinite(x));
    StoreSign(Inst::Select(x > Register(0.0f), Int32(1), Int32(0)));
    Inst::Return(F(uPosInf));
    Inst::EndIf();
  }
  // The poles: gamma(+-0) is +-inf, a negative integer has no sign.
  Inst::If(Inst::ExpZero(x));
  StoreSign(Inst::Select(Inst::SignBit(x), Int32(-1), Int32(1)));
  Inst::Return(F(uPosInf));
  Inst::EndIf();
  Inst::If(x < Register(0.0f));
  Inst::If(Inst::Floor(x) == x);
  StoreSign(Int32(0));
  Inst::Return(F(uPosInf));
  Inst::EndIf();
  {
    // log(pi / |sin(pi x)|) - lgamma(1 - x).
    var s = Inst::Call<1, DT_NONE>(Sinpi_Scalar, x);
    StoreSign(Inst::Select(s < Register(0.0f), Int32(-1), Int32(1)));
    var zh, zl;
    Add22Cond(zh, zl, Register(1.0f), Register(0.0f), -x, Register(0.0f));
    Register L = LogGamma2Of(zh, zl);
    Register LS = Inst::Call<1, DT_FLOAT2>(Log2_Accurate, Inst::Abs(s));
    var h, l;
    Add22Cond(h, l, F(0x3fd3643au), F(0xb3367221u), -LS.GetElement(Register(0u)),
              -LS.GetElement(Register(1u)));
    Add22Cond(h, l, h, l, -L.GetElement(Register(0u)), -L.GetElement(Register(1u)));
    Inst::Return(NaturalOf(h, l));
  }
  Inst::EndIf();
  StoreSign(Int32(1));
  ReturnIf((x == Register(1.0f)) || (x == Register(2.0f)), Register(0.0f));
  // x (ln x - 1) is all that counts; it overflows gracefully.
  ReturnIf(x >= F(0x71800000u),
           x * (Register(Inst::Call<1, DT_NONE>(LogLong, x)) - Register(1.0f)));
  Register L = LogGamma2Of(x, Register(0.0f));
  Inst::Return(NaturalOf(L.GetElement(Register(0u)), L.GetElement(Register(1u))));
}

} // namespace

void Fmod_Scalar(Args &a) {
  const var &x = a[0], &y = a[1];
  Register sx = Sign(x);
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x) || NaNTest(y), F(uNaN));
  ReturnIf(Inst::ExpZero(y), F(uNaN));
  ReturnIf((x == Register(0.0f)) || Inst::IsInfinite(y) ||
               (As<DT_INTN>(Inst::Abs(y)) > As<DT_INTN>(Inst::Abs(x))),
           x);
  var mx = As<DT_INTN>(Inst::Mantissa(x) | UInt32(0x00800000u));
  var my = As<DT_INTN>(Inst::Mantissa(y) | UInt32(0x00800000u));
  var ex = To<DT_SHORTN>(Inst::Exponent(x)) - Register(127);
  var ey = To<DT_SHORTN>(Inst::Exponent(y)) - Register(127);
  var d = ex - ey;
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
           ((mx & I(0x007fffffu)) | (To<DT_INTN>(ey + Register(127)) << Register(23))) | sx);
  Inst::Return(sx);
}

void Remainder_Scalar(Args &a) {
  var x = a[0], y = a[1];
  Register sx = Sign(x);
  Register hx = As<DT_INTN>(x & I(0x7fffffffu)), hy = As<DT_INTN>(y & I(0x7fffffffu));
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x) || NaNTest(y), F(uNaN));
  ReturnIf(Inst::ExpZero(y), F(uNaN));
  ReturnIf(Inst::ExpZero(x), Register(0.0f) | sx);
  // Equal magnitudes leave a zero of x's sign.
  ReturnIf(hx == hy, sx);
  Inst::If((hy < I(0x7f000000u)) && (Inst::Abs(x) >= Inst::Abs(y)));
  x = Register(Inst::Call<2, DT_NONE>(Fmod_Scalar, x, y + y));
  Inst::EndIf();
  x = x & I(0x7fffffffu);
  y = y & I(0x7fffffffu);
  Inst::If(hy < I(0x01000000u));
  var t = x + x;
  Inst::If(As<DT_UINTN>(y) < As<DT_UINTN>(t));
  x = x - y;
  t = x + x;
  // x may have gone negative: compared as signed patterns, or a negative t
  // would count as large and take y off once more.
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
}

void Remquo_Scalar(Args &a) {
  const var &x = a[0], &y = a[1], &quo = a[2];
  Register sx = As<DT_INTN>(x & I(0x80000000u));
  Register sq = As<DT_INTN>(y & I(0x80000000u)) ^ sx;
  var q = UInt32(0);
  Register ay = As<DT_INTN>(y & I(0x7fffffffu));
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x) || NaNTest(y));
    Inst::Store(Int32(0), quo);
    Inst::Return(F(uNaN));
    Inst::EndIf();
  }
  Inst::If(Inst::ExpZero(y));
  Inst::Store(Int32(0), quo);
  Inst::Return(F(uNaN));
  Inst::EndIf();
  Inst::If(Inst::ExpZero(x));
  Inst::Store(Int32(0), quo);
  Inst::Return(As<DT_FLOATN>(sx));
  Inst::EndIf();
  Inst::If(As<DT_INTN>(x) == As<DT_INTN>(y));
  Inst::Store(Inst::Select(Inst::SignBit(x ^ y), Int32(-1), Int32(1)), quo);
  Inst::Return(x & I(0x80000000u));
  Inst::EndIf();
  var ex = As<DT_SHORTN>(Inst::Exponent(x)) - Register(127);
  Register ey = As<DT_SHORTN>(Inst::Exponent(y)) - Register(127);
  var fa = Inst::Abs(x);
  Inst::If(ex >= ey);
  {
    // Both significands in [1, 2); one quotient bit per step.
    fa = (x & I(0x007fffffu)) | I(0x3f800000u);
    Register fb = (y & I(0x007fffffu)) | I(0x3f800000u);
    var d = ex - ey;
    Inst::While(d > Register(0));
    q = q << Register(1);
    Inst::If(fa >= fb);
    fa = fa - fb;
    q = q + Register(1u);
    Inst::EndIf();
    fa = fa * Register(2.0f);
    d = d - Register(1);
    Inst::EndWhile();
    q = q << Register(1);
    Inst::If(fa > fb);
    fa = fa - fb;
    q = q + Register(1u);
    Inst::EndIf();
    // Back to the scale of y; below the normal range as a denormal.
    Inst::If(fa != Register(0));
    ex = To<DT_SHORTN>(Inst::Exponent(fa)) + ey;
    fa = fa & I(0x007fffffu);
    Inst::If(ex <= Register(0));
    ex = Inst::Abs(ex) + Register(1);
    fa = fa | I(0x00800000u);
    // Shifts of 32 or more are undefined; 31 already clears the significand.
    fa = fa >> Inst::Min(ex, Int16(31));
    ex = Int16(0);
    Inst::EndIf();
    fa = fa | (As<DT_INTN>(ex) << Register(23));
    Inst::EndIf();
  }
  Inst::EndIf();
  // Twice the remainder, also where doubling a denormal would flush.
  var t = fa * Register(2.0f);
  Inst::If(t == Register(0.0f));
  t = As<DT_FLOATN>(As<DT_INTN>(fa) + As<DT_INTN>(fa));
  Inst::If(!Inst::ExpZero(t));
  var et = ex | Register(1);
  Inst::While(As<DT_INTN>(t) >= I(0x01000000u));
  t = t >> Register(1);
  et = et + Register(1);
  Inst::EndWhile();
  t = (t & I(0x007fffffu)) | (As<DT_INTN>(et) << Register(23));
  Inst::Else();
  t = Register(0.0f);
  Inst::EndIf();
  Inst::EndIf();
  // Round the quotient to nearest, ties to even.
  Register uay = As<DT_UINTN>(ay), ut = As<DT_UINTN>(t);
  Inst::If(((uay == ut) && Inst::Lsb(q)) || (uay < ut));
  q = q + Register(1u);
  fa = Inst::Select(Inst::ExpZero(fa), As<DT_FLOATN>(sx), fa - Inst::Abs(y));
  Inst::EndIf();
  Register q7 = As<DT_INTN>(q & Register(127u));
  Inst::Store(Inst::Select(sq != Register(0), -q7, q7), quo);
  Inst::Return(fa ^ sx);
}

void Erf_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  Register ax = Inst::Abs(x);
  // From where 1.0 is the nearest float: from 3.4655 on it is only within
  // 16 ulps, and 1 - erfc keeps its digits up to here.
  ReturnIf(ax >= F(0x407ad445u), Register(1.0f) | Sign(x));
  ReturnIf(x == Register(0.0f), x);
  Inst::If(ax < Register(1.75f));
  Register z = ax * ax;
  {
    var p = Inst::Mad(z, F(0xb687a17du), F(0x38a350e1u));
    for (uint32_t c :
         {0xba461816u, 0x3ba6bcd6u, 0xbcdb3b9du, 0x3de70241u, 0xbec092d1u, 0x3f906eb9u})
      p = Inst::Mad(z, p, F(c));
    Inst::Return(p * x);
  }
  Inst::EndIf();
  // 1 - erfc(|x|): a polynomial here cancels to 25 ulps in single precision.
  Inst::Return((Register(1.0f) - ErfcFromOne(ax)) | Sign(x));
}

void Erfc_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  // From where 2.0 is the nearest float (from -3.368 on it is only within 16 ulps).
  ReturnIf(x < F(0xc07547cau), Register(2.0f));
  ReturnIf(x >= F(0x41131ce0u), Register(0.0f));
  ReturnIf(x == Register(0.0f), Register(1.0f));
  // From 1 on, 1 - erf(x) would lose up to all its digits (erf is 1.0
  // from 3.92).
  ReturnIf(x >= Register(1.0f), ErfcFromOne(x));
  Inst::Return(Register(1.0f) - Register(Inst::Call<1, DT_NONE>(Erf_Scalar, x)));
}

void Tgamma_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath()) {
    ReturnIf(NaNTest(x), x);
    ReturnIf(x == F(uPosInf), x);
    ReturnIf(x == F(uNegInf), F(uNaN));
  }
  ReturnIf(Inst::ExpZero(x), F(uPosInf) | Sign(x));
  ReturnIf(x > Register(36.0f), F(uPosInf));
  Inst::If(x < Register(0.0f));
  ReturnIf(Inst::Floor(x) == x, F(uNaN));
  {
    // pi / (sin(pi x) gamma(1 - x)), a large gamma(1 - x) scaled by 2^-64
    // so that it cannot overflow where the quotient is still a normal number.
    var s = Inst::Call<1, DT_NONE>(Sinpi_Scalar, x);
    ReturnIf(x < Register(-42.0f), Register(0.0f) | Sign(s));
    var zh, zl;
    Add22Cond(zh, zl, Register(1.0f), Register(0.0f), -x, Register(0.0f));
    Register L = LogGamma2Of(zh, zl);
    // Only an exponent of 64 or more is lowered: there the subtraction is
    // exact, where a small one would lose its low bits.
    Register lh = L.GetElement(Register(0u));
    Register big = lh >= Register(64.0f);
    var g = Exp2Of(lh - Inst::Select(big, Register(64.0f), Register(0.0f))) *
            Exp2Of(L.GetElement(Register(1u)));
    Inst::Return((F(uPi) / (s * g)) * Inst::Select(big, F(0x1f800000u), Register(1.0f)));
  }
  Inst::EndIf();
  Register L = LogGamma2Of(x, Register(0.0f));
  Inst::Return(Exp2Of(L.GetElement(Register(0u))) * Exp2Of(L.GetElement(Register(1u))));
}

void Lgamma_Scalar(Args &a) { LgammaForm<false>(a); }
void LgammaR_Scalar(Args &a) { LgammaForm<true>(a); }

} // namespace Math
} // namespace LLVMIRWriter
