//===- MathPowers.cpp - pow, powr, pown, rootn, cbrt and hypot ------------===//
//
// Real powers share one core that forms y * log2(x) in float-float
// arithmetic from the two-word logarithm and raises 2 to the high and the low
// word separately; pow, powr and rootn differ in their special cases. pown
// squares a float-float base, keeping the exponents in counters of their own
// so that neither the base nor the accumulated product leaves the range of
// single precision. cbrt refines exp2(log2(x)/3) by one Newton step; hypot
// scales by 2^80 where the squares would overflow or vanish.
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

// 2^24 rounds |y| to an even integer: the distance is 1 exactly for the odd
// integers below 2^24.
Register IsOddInteger(const Register &y) {
  Register sBig(16777216.0f);
  Register ay = Inst::Abs(y);
  return Inst::Abs(((ay + sBig) - sBig) - ay) == I(0x3f800000u);
}

// Zero exactly when the exponent field is 0 or 255.
Register EdgeExponent(const Register &x) {
  return ((As<DT_INTN>(x) >> Register(23)) + Register(1)) & I(0xfeu);
}

// Keeps hi in [2^-39, 2^63) by moving powers of 2^64 into e. Not 2^64: the
// split high part of a value just below 2^64 rounds up to it, and its square
// would overflow inside the float-float product.
void Rescale64(var &hi, var &lo, var &e) {
  Inst::If(hi >= F(0x5f000000u));
  hi = hi * F(0x1f800000u);
  lo = lo * F(0x1f800000u);
  e = e + Register(64);
  Inst::Else();
  Inst::If(hi < F(0x2c000000u));
  hi = hi * F(0x5f800000u);
  lo = lo * F(0x5f800000u);
  e = e - Register(64);
  Inst::EndIf();
  Inst::EndIf();
}

} // namespace

void PowCore(Args &a) {
  var x = a[0];
  const var &y = a[1];
  var sgn = Register(1.0f);
  Register ay = Inst::Abs(y);
  Register sTwo23(8388608.0f);
  Register sNotInteger = (ay < sTwo23) && (((ay + sTwo23) - sTwo23) != ay);
  ReturnIf(Inst::SignBit(x) && sNotInteger, F(uNaN));
  Inst::If(Inst::SignBit(x));
  x = -x;
  Inst::If(IsOddInteger(y));
  sgn = -sgn;
  Inst::EndIf();
  Inst::EndIf();
  Inst::If(y > F(0x4ec9244au));
  ReturnIf(x == Register(1.0f), x);
  ReturnIf(x >= Register(1.0f), F(uPosInf));
  Inst::Return(Register(0.0f));
  Inst::EndIf();
  // The bound of the other side: just below 1.0, x^-1.5e9 is still finite.
  Inst::If(y < F(0xcec9244au));
  ReturnIf(x == Register(1.0f), x);
  ReturnIf(x >= Register(1.0f), Register(0.0f));
  Inst::Return(F(uPosInf));
  Inst::EndIf();
  Register L = Inst::Call<1, DT_FLOAT2>(Log2_Accurate, x);
  var ph, pl;
  Mul22(ph, pl, L.GetElement(Register(0u)), L.GetElement(Register(1u)), y, Register(0.0f));
  // Next to the overflow limit ph rounds to 128 while ph + pl is below it:
  // 2^64 is taken out first and put back after the product has rounded.
  Register sBig = ph > Register(64.0f);
  ph = ph - Inst::Select(sBig, Register(64.0f), Register(0.0f));
  ph = Register(Inst::Call<1, DT_NONE>(Exp2, ph));
  pl = Register(Inst::Call<1, DT_NONE>(Exp2, pl));
  Inst::If(!Inst::IsInfinite(pl) && pl != Register(0.0f));
  ph = ph * pl;
  Inst::EndIf();
  ph = ph * Inst::Select(sBig, F(0x5f800000u), Register(1.0f));
  Inst::Return(ph * sgn);
}

void Pow_Scalar(Args &a) {
  const var &x = a[0], &y = a[1];
  ReturnIf((x == I(0x3f800000u)) || Inst::ExpZero(y), Register(1.0f));
  if (!NoInfsFPMath()) {
    Inst::If((EdgeExponent(x) == Register(0)) || (EdgeExponent(y) == Register(0)));
    ReturnIf(NaNTest(y) || NaNTest(x), F(uNaN));
    Inst::If(Inst::IsInfinite(y));
    ReturnIf(x == Register(-1.0f), Register(1.0f));
    ReturnIf((Inst::Abs(x) > Register(1.0f)) != (y > Register(0.0f)), Register(0.0f));
    Inst::Return(F(uPosInf));
    Inst::EndIf();
    Inst::If(Inst::IsInfinite(x));
    ReturnIf(x > Register(0.0f),
             Inst::Select(y > Register(0.0f), F(uPosInf), Register(0.0f)));
    Register sSigned = Inst::Select(y > Register(0.0f), F(uNegInf), F(0x80000000u));
    // The sign is dropped unless y is an odd integer.
    Inst::Return(sSigned ^ Inst::Select(IsOddInteger(y), Register(0.0f), F(0x80000000u)));
    Inst::EndIf();
    // x is a zero or a denormal.
    var v = Inst::Select(IsOddInteger(y), Sign(x), Register(0.0f));
    v = Inst::Select(y < Register(0.0f), Inst::Recip(v), v);
    Inst::Return(v);
    Inst::EndIf();
  }
  Inst::Return(Register(Inst::Call<2, DT_NONE>(PowCore, x, y)));
}

template <bool bNative> void PowrForm(Args &a) {
  var x = a[0];
  const var &y = a[1];
  ReturnIf(Inst::SignBit(x) && (x != I(0x80000000u)), F(uNaN));
  ReturnIf(x == Register(1.0f), Inst::Select(Inst::IsFinite(y), Register(1.0f), F(uNaN)));
  x = x & I(0x7fffffffu);
  if (!NoInfsFPMath()) {
    Register ex = EdgeExponent(x);
    Inst::If((ex == Register(0)) || (EdgeExponent(y) == Register(0)));
    ReturnIf(NaNTest(y) || NaNTest(x), F(uNaN));
    ReturnIf(Inst::ExpZero(y), Inst::Select(ex == Register(0), F(uNaN), Register(1.0f)));
    Inst::If(Inst::IsInfinite(y));
    Register sLow = (x > Register(1.0f)) && (y == F(uNegInf));
    Register sHigh = (x < Register(1.0f)) && (y == F(uPosInf));
    ReturnIf(sLow != sHigh, Register(0.0f));
    Inst::Return(F(uPosInf));
    Inst::EndIf();
    ReturnIf(Inst::ExpZero(x), Inst::Select(y < Register(0.0f), F(uPosInf), Register(0.0f)));
    ReturnIf(Inst::IsInfinite(x), Inst::Select(y > Register(0.0f), x, Register(0.0f)));
    Inst::EndIf();
  } else {
    ReturnIf(Inst::ExpZero(y), Inst::Select(Inst::ExpZero(x), F(uNaN), Register(1.0f)));
    ReturnIf(Inst::ExpZero(x), Inst::Select(y < Register(0.0f), F(uPosInf), Register(0.0f)));
  }
  if (bNative)
    Inst::Return(Inst::Exp2(Inst::Log2(x) * y));
  else
    Inst::Return(Register(Inst::Call<2, DT_NONE>(PowCore, x, y)));
}

void Powr_Scalar(Args &a) { PowrForm<false>(a); }
void NativePowr_Scalar(Args &a) { PowrForm<true>(a); }

void Pown_Scalar(Args &a) {
  var x = a[0];
  const var &n = a[1];
  ReturnIf(n == Register(0), Register(1.0f));
  ReturnIf(n == Register(1), x);
  Inst::If(n == Register(2));
  ReturnIf(Inst::Abs(x) > F(0x5f7fffffu), F(uPosInf));
  Inst::Return(x * x);
  Inst::EndIf();
  ReturnIf(n == Register(-1), Inst::Recip(x));
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    ReturnIf(NaNTest(x), x);
    ReturnIf(x > Register(0.0f), Inst::Select(n > Register(0), x, Register(0.0f)));
    ReturnIf(n > Register(0), Inst::Select(Inst::Lsb(n), x, -x));
    Inst::Return(Inst::Select(Inst::Lsb(n), F(0x80000000u), Register(0.0f)));
    Inst::EndIf();
  }
  Inst::If(x == Register(0.0f));
  ReturnIf(n < Register(0), Inst::Select(Inst::Lsb(n), Inst::Recip(x), F(uPosInf)));
  Inst::Return(Inst::Select(Inst::Lsb(n), Sign(x), Register(0.0f)));
  Inst::EndIf();
  var s = Register(0.0f);
  Inst::If(Inst::SignBit(x));
  x = Inst::Abs(x);
  Inst::If(Inst::Lsb(n));
  s = F(0x80000000u);
  Inst::EndIf();
  Inst::EndIf();
  var ah = Register(1.0f), al = Register(0.0f), ae = Int32(0);
  var bh = x, bl = Register(0.0f), be = Int32(0);
  // One step first, so that the loop's steps bring any x below 2^63.
  Rescale64(bh, bl, be);
  // Counted unsigned, so that |INT_MIN| is 2^31 rather than negative.
  var k = As<DT_UINTN>(Inst::Abs(n));
  Register sTwo = UInt32(2);
  Inst::While(k >= sTwo);
  Inst::If(Inst::Lsb(k));
  Rescale64(ah, al, ae);
  Rescale64(bh, bl, be);
  ah = ah * bh;
  ae = ae + be;
  Inst::EndIf();
  Rescale64(bh, bl, be);
  Mul22(bh, bl, bh, bl, bh, bl);
  be = be * Register(2);
  k = k >> Register(1);
  Inst::If(Inst::Abs(ae + be) >= Register(512));
  k = UInt32(1);
  Inst::EndIf();
  Inst::EndWhile();
  var t = ae + be;
  Inst::If(Inst::Abs(t) >= Register(512));
  ah = Inst::Select(t > Register(0), F(uPosInf), Register(0.0f));
  al = Register(0.0f);
  Inst::EndIf();
  // A product of the two high words that would overflow moves 2^64 into the
  // counter: the counters may still bring the result back into range (a
  // negative n of a small x), which the final scaling decides.
  Register sExps = To<DT_SHORTN>(Inst::Exponent(ah)) + To<DT_SHORTN>(Inst::Exponent(bh)) -
                   Register(254);
  Inst::If(sExps > Register(127));
  ah = ah * F(0x1f800000u);
  ae = ae + Register(64);
  Inst::EndIf();
  Rescale64(ah, al, ae);
  var r = ah * bh;
  ae = ae + be;
  Inst::If(n < Register(0));
  r = Inst::Recip(r);
  ae = -ae;
  Inst::EndIf();
  r = r ^ s;
  Register t2 = (As<DT_SHORTN>(Inst::Exponent(r)) - Register(1)) + ae;
  var res = ScaleByPow2(r, ae);
  Inst::If(NaNTest(res));
  res = r * F(uPosInf);
  Inst::EndIf();
  Inst::Return(Inst::Select(t2 >= Register(0), res, Register(0.0f)));
}

void Rootn_Scalar(Args &a) {
  const var &x = a[0], &n = a[1];
  // The zeroth root is NaN for finite arguments too, whatever the options.
  ReturnIf(n == Register(0), F(uNaN));
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x));
    ReturnIf(NaNTest(x), F(uNaN));
    Register sInf = Inst::Select(Inst::SignBit(n), Register(0.0f), F(uPosInf));
    ReturnIf(Inst::SignBit(x), Inst::Select(Inst::Lsb(n), sInf | I(0x80000000u), F(uNaN)));
    Inst::Return(sInf);
    Inst::EndIf();
  }
  ReturnIf(n == Register(1), x);
  Inst::If(Inst::ExpZero(x));
  Register sZero = Inst::Select(Inst::SignBit(n), F(uPosInf), Register(0.0f));
  Inst::Return(Inst::Select(Inst::Lsb(n), sZero | Sign(x), sZero));
  Inst::EndIf();
  ReturnIf(!Inst::Lsb(n) && Inst::SignBit(x), F(uNaN));
  ReturnIf((Inst::Abs(x) == I(0x00800000u)) && (n == Register(3)),
           F(0x2a800000u) | Sign(x));
  Register ax = Inst::Abs(x), fn = To<DT_FLOATN>(n), yh = Inst::Recip(fn);
  var v = Inst::Call<2, DT_NONE>(PowCore, ax, yh);
  // 1/n rounded is off by up to 2^-25 of itself, 15 ulps of x^(1/3) at
  // FLT_MAX: x^(1/n - yh) = 1 + (1/n - yh) ln x puts it back.
  var p, e;
  Mul12(p, e, fn, yh);
  Register yl = ((Register(1.0f) - p) - e) * yh;
  v = Inst::Mad(v, yl * (Inst::Log2(ax) * F(0x3f317218u)), v);
  Inst::If(Inst::Lsb(n));
  v = v | Sign(x);
  Inst::EndIf();
  Inst::Return(v);
}

void Cbrt_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), x);
  var ax = Inst::Abs(x);
  var l = Inst::Call<1, DT_NONE>(Log2, ax);
  l = l * F(0x3eaaaaabu);
  var t = Inst::Call<1, DT_NONE>(Exp2, l);
  var t2 = t * t;
  ReturnIf(t2 == Register(0.0f), Register(0.0f));
  // One Newton step: t - (t - |x| / t^2) / 3.
  var v = Inst::Recip(t2) * (-ax) + t;
  var r = F(0xbeaaaaabu) * v + t;
  Inst::Return(r | Sign(x));
}

void Hypot_Scalar(Args &a) {
  const var &x = a[0], &y = a[1];
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(x) || !Inst::IsFinite(y));
    Inst::Return(Inst::Select(Inst::IsInfinite(x) || Inst::IsInfinite(y), F(uPosInf), F(uNaN)));
    Inst::EndIf();
  }
  var s = Register(1.0f);
  Register ax = Inst::Abs(x), ay = Inst::Abs(y);
  var hi = Inst::Max(ax, ay), lo = Inst::Min(ax, ay);
  Register eh = To<DT_SHORTN>(Inst::Exponent(hi)), el = To<DT_SHORTN>(Inst::Exponent(lo));
  ReturnIf(eh - el > Register(12), hi);
  Inst::If(eh >= Register(187));
  hi = hi * F(0x17800000u);
  lo = lo * F(0x17800000u);
  s = s * F(0x67800000u);
  Inst::EndIf();
  Inst::If(el < Register(67));
  hi = hi * F(0x67800000u);
  lo = lo * F(0x67800000u);
  s = s * F(0x17800000u);
  Inst::EndIf();
  var r = Inst::Call<1, DT_NONE>(Sqrt, Inst::Mad(lo, lo, hi * hi));
  Register v = r * s;
  // Rounded twice, the root of a sum just below (2^48 - 2^23)^2, where the
  // result stops rounding to FLT_MAX, may reach 2^48: the sum decides, in two
  // words. The scaling by 2^80 is exact.
  Inst::If(Inst::IsInfinite(v));
  var h, l;
  Mul12(h, l, hi, hi);
  Register d = ((h - F(0x6f800000u)) + F(0x63800000u)) + (l + lo * lo);
  ReturnIf(d < Register(0.0f), F(0x7f7fffffu));
  Inst::EndIf();
  Inst::Return(v);
}

} // namespace Math
} // namespace LLVMIRWriter
