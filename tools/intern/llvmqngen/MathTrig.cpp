//===- MathTrig.cpp - tan, the pi-scaled and the inverse trigonometric ----===//
//
// tan reduces its argument by multiples of pi/2: below 2*pi with four
// Cody-Waite parts, above it by the 192-bit product of the significand with
// 2/pi, and evaluates a continued fraction. The pi-scaled functions reduce
// exactly, by the integer nearest to x, and use two short polynomials. asin
// and acos pick a polynomial by band, the outer band through sqrt(1 - x^2);
// atan2 reflects the GPU's arctangent by quadrant.
//
//===----------------------------------------------------------------------===//
#include "MathWriters.h"

using namespace LLVMIRWriter;

namespace LLVMIRWriter {
namespace Math {

namespace {

const uint32_t uPi = 0x40490fdbu, uHalfPi = 0x3fc90fdbu, uInvPi = 0x3ea2f983u;

void ReturnIf(const Register &sCond, const Register &sValue) {
  Inst::If(sCond);
  Inst::Return(sValue);
  Inst::EndIf();
}

// The value is written only on the branch that returns it.
template <typename Fn> void ReturnIfThen(const Register &sCond, Fn fnValue) {
  Inst::If(sCond);
  Inst::Return(fnValue());
  Inst::EndIf();
}

// c[0] * z^(n-1) + ... + c[n-1], first step Mad(z, c0, c1).
Register Horner(const Register &z, std::initializer_list<uint32_t> auCoeffs) {
  const uint32_t *pu = auCoeffs.begin();
  var p = Inst::Mad(z, F(pu[0]), F(pu[1]));
  for (size_t i = 2; i < auCoeffs.size(); ++i)
    p = Inst::Mad(z, p, F(pu[i]));
  return p;
}

// The polynomials of sinpi and cospi on |t| <= 0.25, with separate
// multiplies and adds or with multiply-adds.
Register SinPoly(const Register &t, bool bMad) {
  var t2 = t * t;
  if (bMad) {
    var p = Inst::Mad(t2, F(0xbf17acc9u), F(0x40233590u));
    p = Inst::Mad(p, t2, F(0xc0a55df6u));
    p = Inst::Mad(p, t2, F(0x40490fdbu));
    return t * p;
  }
  var p = t2 * F(0xbf17acc9u) + F(0x40233590u);
  p = p * t2 + F(0xc0a55df6u);
  p = p * t2 + F(0x40490fdbu);
  return t * p;
}

Register CosPoly(const Register &t, bool bMad) {
  var t2 = t * t;
  if (bMad) {
    var p = Inst::Mad(t2, F(0xbfa6fe9du), F(0x4081d666u));
    p = Inst::Mad(p, t2, F(0xc09de9bfu));
    return Inst::Mad(p, t2, F(0x3f7fffffu));
  }
  var p = t2 * F(0xbfa6fe9du) + F(0x4081d666u);
  p = p * t2 + F(0xc09de9bfu);
  return p * t2 + F(0x3f7fffffu);
}

// Integer part n and remainder r of x, |r| <= 1/2; x is finite and below 2^23.
void NearestInteger(const Register &x, var &n, var &r) {
  n = To<DT_INTN>(x);
  r = x - To<DT_FLOATN>(n);
  Inst::If(r > Register(0.5f));
  r = r - Register(1.0f);
  n = n + Register(1);
  Inst::Else();
  Inst::If(r < Register(-0.5f));
  r = r + Register(1.0f);
  n = n - Register(1);
  Inst::EndIf();
  Inst::EndIf();
}

// A 32-bit unsigned view of a signed or unsigned integer value.
Register U(const Register &x) { return As<DT_UINTN>(x); }
Register S(const Register &x) { return As<DT_INTN>(x); }

} // namespace

// [r, q]: x = r + q * pi/2 with |r| <= pi/4; q travels as its bit pattern.
void TrigReduce(Args &a) {
  static const uint32_t auTwoOverPi[6] = {0x3c439041, 0xdb629599, 0xf534ddc0,
                                          0xfc2757d1, 0x4e441529, 0xa2f9836e};
  const var &x = a[0];
  vector V;
  V[0] = Register(0.0f);
  V[1] = Register(0.0f);
  Inst::If(Inst::Abs(x) < I(0x40c90fdbu));
  var k = Inst::Call<1, DT_NONE>(Rint_Scalar, x * F(0x3f22f983u));
  V[1] = As<DT_FLOATN>(CastFPToSI(k, true));
  var nk = -k;
  var r = Inst::Mad(nk, F(0x3fc90000u), x);
  r = Inst::Mad(nk, F(0x39fd8000u), r);
  r = Inst::Mad(nk, F(0x34a88000u), r);
  r = Inst::Mad(nk, F(0x2e85a309u), r);
  V[0] = r;
  Inst::Return(V);
  Inst::EndIf();

  // x * 2/pi in fixed point from the 24-bit significand, left-aligned.
  var e = As<DT_USHORTN>(Inst::Exponent(x)) & Register(127);
  var m = As<DT_UINTN>(x << Register(8)) | UInt32(0x80000000u);
  var w = e >> Register(5);
  Register sOne(1u);
  var carry = Inst::MulH(UInt32(auTwoOverPi[0]), m);
  std::vector<var> ap(6);
  for (unsigned i = 0; i < 5; ++i) {
    var hi = Inst::MulH(UInt32(auTwoOverPi[i + 1]), m);
    var lo = Inst::MulL(UInt32(auTwoOverPi[i + 1]), m);
    var s = carry + lo;
    ap[i] = s;
    carry = Inst::Select(s < lo, hi + sOne, hi);
  }
  ap[5] = carry;
  // The three words around the binary point.
  var wa, wb, wc;
  Inst::If(w == Register(3u));
  wa = ap[2], wb = ap[1], wc = ap[0];
  Inst::Else();
  Inst::If(w == Register(2u));
  wa = ap[3], wb = ap[2], wc = ap[1];
  Inst::Else();
  Inst::If(w == Register(1u));
  wa = ap[4], wb = ap[3], wc = ap[2];
  Inst::Else();
  wa = ap[5], wb = ap[4], wc = ap[3];
  Inst::EndIf();
  Inst::EndIf();
  Inst::EndIf();
  var sh = e & Register(31);
  Inst::If(sh != Register(0u));
  var t = (Register(32u) - sh) & Register(0xffff);
  wa = (wa << sh) | (wb >> t);
  wb = (wb << sh) | (wc >> t);
  Inst::EndIf();
  var q = wa >> Register(30);
  wa = (wa << Register(2)) | (wb >> Register(30));
  wb = wb << Register(2);
  // Round to the nearest quadrant.
  var up = Inst::Select(wb != Register(0u), wa + sOne, wa) & UInt32(0x80000000u);
  up = Inst::Select(up != Register(0u), sOne, Register(0u));
  q = q + up;
  var s = x & I(0x80000000u);
  q = Inst::Select(s != Register(0), (q ^ UInt32(0xffffffffu)) + sOne, q);
  V[1] = As<DT_FLOATN>(q);
  // Rounded up: the fraction becomes 1 - fraction, the sign flips.
  Inst::If(up != Register(0u));
  wa = ~wa;
  wa = Inst::Select(wb == Register(0u), wa + sOne, wa);
  wb = (wb ^ UInt32(0xffffffffu)) + sOne;
  s = s ^ I(0x80000000u);
  Inst::EndIf();
  var n = Int32(1);
  var ia = S(wa);
  Inst::While(ia > Register(0));
  ia = S((U(ia) << Register(1)) | (wb >> Register(31)));
  wb = wb << Register(1);
  n = n - Register(1);
  Inst::EndWhile();
  // Times pi/4 in fixed point.
  Register sPiOver4 = UInt32(0xc90fdaa2u);
  wb = Inst::MulL(U(ia), sPiOver4);
  ia = S(Inst::MulH(U(ia), sPiOver4));
  Inst::While(ia > Register(0));
  ia = S((U(ia) << Register(1)) | (wb >> Register(31)));
  wb = wb << Register(1);
  n = n - Register(1);
  Inst::EndWhile();
  ia = Inst::Select(wb != Register(0u), ia + Register(1), ia);
  var f = ((n + Register(126)) << Register(23)) | ((ia >> Register(8)) & I(0x007fffffu));
  // Rounded on the highest bit dropped.
  f = Inst::Select(((ia << Register(24)) & I(0x80000000u)) != Register(0), f + Register(1), f);
  V[0] = s | f;
  Inst::Return(V);
}

void Tan_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), F(uNaN));
  // The reduction's multiply-adds would turn -0 into +0.
  ReturnIf(x == Register(0.0f), x);
  Register V = Inst::Call<1, DT_FLOAT2>(TrigReduce, x);
  var r = V.GetElement(Register(0u));
  var q = As<DT_INTN>(V.GetElement(Register(1u)));
  var r2 = r * r;
  // tan r = r / d by the continued fraction.
  var d = Inst::Mad(r2, F(0xbbe52598u), Register(1.0f));
  for (uint32_t c : {0xbc257eb5u, 0xbc820821u, 0xbcea0ea1u, 0xbd888889u, 0xbeaaaaabu}) {
    var t = r2 * F(c);
    d = Inst::Mad(t, Inst::Recip(d), Register(1.0f));
  }
  ReturnIf(Inst::Lsb(q), (-d) / r);
  Register ax = Inst::Abs(x);
  ReturnIf((ax > I(uPi)) && (ax < I(0x40c90fdbu)), (r + Register(1)) / d);
  Inst::Return(r / d);
}

template <bool bCos> void PiScaled(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), F(uNaN));
  if (bCos) {
    ReturnIf(x == Register(0), Register(1.0f));
    Register ax = Inst::Abs(x);
    ReturnIf(ax >= F(0x4b800000u), Register(1.0f));
    // There the float's lowest bit is the integer's parity.
    ReturnIf(ax >= F(0x4b000000u),
             Inst::Select(Inst::Lsb(x), Register(-1.0f), Register(1.0f)));
  } else {
    ReturnIf(x == Register(0), Register(0.0f));
    ReturnIf(x >= F(0x4b000000u), Register(0.0f));
    ReturnIf(x <= F(0xcb000000u), F(0x80000000u));
  }
  var n, r;
  NearestInteger(x, n, r);
  var p;
  Inst::If(Inst::Abs(r) < Register(0.25f));
  p = bCos ? CosPoly(r, true) : SinPoly(r, false);
  Inst::Else();
  Register t = Register(0.5f) - Inst::Abs(r);
  p = bCos ? SinPoly(t, true) : CosPoly(t, false) | Sign(r);
  Inst::EndIf();
  p = Inst::Select(Inst::Lsb(n), p ^ I(0x80000000u), p);
  Inst::Return(p);
}

void Sinpi_Scalar(Args &a) { PiScaled<false>(a); }
void Cospi_Scalar(Args &a) { PiScaled<true>(a); }

void Tanpi_Scalar(Args &a) {
  const var &x = a[0];
  Inst::If(Inst::Abs(x) >= F(0x4b800000u));
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), F(uNaN));
  Inst::Return(Sign(x));
  Inst::EndIf();
  var s = Inst::Call<1, DT_NONE>(Sinpi_Scalar, x);
  var c = Inst::Call<1, DT_NONE>(Cospi_Scalar, x);
  c = Inst::Select(c == F(0x80000000u), Register(0.0f), c);
  Inst::Return(s / c);
}

void Asin_Scalar(Args &a) {
  const var &x = a[0];
  Register ax = Inst::Abs(x);
  ReturnIf(ax > Register(1.0f), F(uNaN));
  ReturnIf(x == Register(0.0f), x);
  ReturnIfThen((ax > F(0x3e6147aeu)) && (ax < F(0x3e851eb8u)), [&] {
    Register z = Inst::Mad(x, x, Register(0.0f));
    Register p = Horner(z, {0x3d578572, 0x3d981dfa, 0x3e2ab227, 0x3f7ffff9});
    return Inst::Mad(p, x, Register(0.0f));
  });
  ReturnIfThen(ax < F(0x3eb851ecu), [&] {
    Register z = Inst::Mad(x, x, Register(0.0f));
    Register p = Horner(z, {0x3d1f169c, 0x3d32d694, 0x3d99b090, 0x3e2aaa82, 0x3f800000});
    return Inst::Mad(p, x, Register(0.0f));
  });
  ReturnIfThen(ax < F(0x3f1eb852u), [&] {
    Register p = Horner(x * x, {0x3dbc499f, 0xbcd13bd9, 0x3d85a0dd, 0x3d9180ac, 0x3e2b0f18,
                                0x3f7fff08});
    return p * x;
  });
  ReturnIfThen(ax < F(0x3f50a3d7u), [&] {
    Register p = Horner(x * x, {0x400b119e, 0xc0d71546, 0x41149dbc, 0xc0e48ab0, 0x40599b07,
                                0xbf5ee8ed, 0x3ea14fa1, 0x3f7d7197});
    return p * x;
  });
  var w;
  Inst::If(ax < F(0x3f7d70a4u));
  w = Register(1.0f) - x * x;
  Inst::Else();
  w = (Register(1.0f) - x) * (Register(1.0f) + x);
  Inst::EndIf();
  var s = Inst::Call<1, DT_NONE>(Sqrt, w);
  var p = Horner(ax, {0xbd0189d6, 0x3e3af607, 0xbefb9783, 0x3f6516ab, 0xbfc6f7e7});
  p = Inst::Mad(s, p, F(uHalfPi));
  Inst::Return(p | Sign(x));
}

void Acos_Scalar(Args &a) {
  const var &x = a[0];
  Register ax = Inst::Abs(x);
  ReturnIf(ax > Register(1.0f), F(uNaN));
  ReturnIf(x == Register(1.0f), Register(0.0f));
  ReturnIfThen(ax < F(0x3eb851ecu), [&] {
    Register p = Horner(x * x, {0xbd6244db, 0xbd974f6a, 0xbe2ab609, 0xbf7ffff9});
    return Inst::Mad(x, p, F(uHalfPi));
  });
  ReturnIfThen(ax < F(0x3f1eb852u), [&] {
    Register p = Horner(x * x, {0xbdc35fbf, 0xbb627366, 0xbdb0ca4b, 0xbe293190, 0xbf800242});
    return Inst::Mad(x, p, F(uHalfPi));
  });
  ReturnIfThen(ax < F(0x3f50a3d7u), [&] {
    Register p = Horner(x * x, {0xbfa96739, 0x4059b43e, 0xc07a6af0, 0x4015f074, 0xbf68825d,
                                0xbc315965, 0xbf818eda});
    return Inst::Mad(x, p, F(uHalfPi));
  });
  // acos |x| = 2 asin sqrt((1 - |x|) / 2), with asin's polynomial below 0.36:
  // a polynomial in |x| times sqrt(1 - x^2) is 1.6 ulps off before any
  // rounding here and cancels as it is summed.
  // Summed as s + s z q, the polynomial's 1.0 not rounded into the rest.
  var s = Inst::Call<1, DT_NONE>(Sqrt, (Register(1.0f) - ax) * Register(0.5f));
  Register z = s * s;
  Register q = Horner(z, {0x3d1f169c, 0x3d32d694, 0x3d99b090, 0x3e2aaa82});
  Register p = Inst::Mad(s * z, q, s) * Register(2.0f);
  Inst::Return(Inst::Select(Inst::SignBit(x), F(uPi) - p, p));
}

void Asinpi_Scalar(Args &a) {
  Inst::Return(Register(Inst::Call<1, DT_NONE>(Asin_Scalar, a[0])) * F(uInvPi));
}

void Acospi_Scalar(Args &a) {
  Inst::Return(Register(Inst::Call<1, DT_NONE>(Acos_Scalar, a[0])) * F(uInvPi));
}

void Atanpi(Args &a) {
  Inst::Return(F(uInvPi) * Register(Inst::Call<1, DT_NONE>(Atan, a[0])));
}

void Atan2_Scalar(Args &a) {
  const var &y = a[0], &x = a[1];
  var sy = Sign(y), sx = Sign(x);
  if (!NoInfsFPMath()) {
    Inst::If(!Inst::IsFinite(y) || !Inst::IsFinite(x));
    ReturnIf(NaNTest(y) || NaNTest(x), F(uNaN));
    Inst::If(Inst::IsInfinite(y));
    ReturnIf(Inst::IsInfinite(x),
             sy | Inst::Select(x > Register(0), F(0x3f490fdbu), F(0x4016cbe4u)));
    Inst::Return(sy | F(uHalfPi));
    Inst::EndIf();
    Inst::Return(Inst::Select(x > Register(0), sy, sy | F(uPi)));
    Inst::EndIf();
  }
  ReturnIf(Inst::ExpZero(y), Inst::Select(sx != Register(0), F(uPi), Register(0.0f)) | sy);
  ReturnIf(Inst::ExpZero(x), sy | F(uHalfPi));
  var v = Inst::Call<1, DT_NONE>(Atan, y / x);
  Inst::If(x < Register(0));
  Inst::Return(Inst::Select(y > Register(0), v + F(uPi), v - F(uPi)));
  Inst::EndIf();
  Inst::Return(v);
}

void Atan2pi_Scalar(Args &a) {
  Inst::Return(F(uInvPi) * Register(Inst::Call<2, DT_NONE>(Atan2_Scalar, a[0], a[1])));
}

} // namespace Math
} // namespace LLVMIRWriter
