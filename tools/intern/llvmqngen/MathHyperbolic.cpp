//===- MathHyperbolic.cpp - sinh, cosh, tanh and their inverses -----------===//
//
// Small arguments use odd or even polynomials. Larger ones go through the
// halved exponential, which reaches e^89.4 / 2 without overflowing, or
// through exp for tanh. asinh and acosh form sqrt(x^2 + 1) + |x| and
// x + sqrt(x^2 - 1) in float-float arithmetic and take the two-word
// logarithm of it; atanh is half the difference of two log1p.
//
//===----------------------------------------------------------------------===//
#include "MathWriters.h"

using namespace LLVMIRWriter;

namespace LLVMIRWriter {
namespace Math {

namespace {

const uint32_t uSmall = 0x3a6057c7u, uOverflow = 0x42b2d4fdu, uBig = 0x40ff1aa0u;
const uint32_t uLn2 = 0x3f317218u, uLargeArg = 0x44dac8e0u;

void ReturnIf(const Register &sCond, const Register &sValue) {
  Inst::If(sCond);
  Inst::Return(sValue);
  Inst::EndIf();
}

// p := Mad(z, c0, c1), then p := Mad(z, p, c) for the others.
Register Poly(const Register &z, std::initializer_list<uint32_t> auCoeffs) {
  const uint32_t *pu = auCoeffs.begin();
  var p = Inst::Mad(z, F(pu[0]), F(pu[1]));
  for (size_t i = 2; i < auCoeffs.size(); ++i)
    p = Inst::Mad(z, p, F(pu[i]));
  return p;
}

Register ExpDiv2(const Register &x) { return Inst::Call<1, DT_NONE>(Exp_div_2, x); }

} // namespace

void Sinh_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  Register ax = Inst::Abs(x);
  ReturnIf(ax < F(uSmall), x);
  ReturnIf(x > F(uOverflow), F(uPosInf));
  ReturnIf(x < F(uOverflow | 0x80000000u), F(uNegInf));
  Inst::If(ax < Register(1.5f));
  Register p = Poly(x * x, {0x36422719, 0x394fc8de, 0x3c08894c, 0x3e2aaaa8, 0x3f800000});
  Inst::Return(p * x);
  Inst::EndIf();
  var h = ExpDiv2(ax);
  ReturnIf(ax > F(uBig), h | Sign(x));
  var m = ExpDiv2(-ax);
  Inst::Return((h - m) | Sign(x));
}

void Cosh_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  Register ax = Inst::Abs(x);
  ReturnIf(x == Register(0.0f), Register(1.0f));
  ReturnIf(ax > F(uOverflow), F(uPosInf));
  Inst::If(ax < Register(1.5f));
  Inst::Return(Poly(x * x, {0x37dc86d5, 0x3ab5b161, 0x3d2aac9e, 0x3efffff3, 0x3f800000}));
  Inst::EndIf();
  var h = ExpDiv2(ax);
  ReturnIf(ax > F(uBig), h);
  var m = ExpDiv2(-ax);
  Inst::Return(h + m);
}

void Tanh_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  ReturnIf(x >= F(0x4118e91fu), Register(1.0f));
  ReturnIf(x <= F(0xc118e91fu), Register(-1.0f));
  Register ax = Inst::Abs(x);
  ReturnIf(ax < F(uSmall), x);
  Inst::If(ax < F(0x3eb33333u));
  Register p = Poly(x * x, {0xbc11371b, 0x3cb327a4, 0xbd5d0dd1, 0x3e088889, 0xbeaaaaab,
                            0x3f800000});
  Inst::Return((p * x) | Sign(x));
  Inst::EndIf();
  // (e^2a - 1) / (e^2a + 1) loses e^2a's error twice over in the
  // difference; t / (t + 2) with t = e^2a - 1 from expm1 does not.
  var t = Inst::Call<1, DT_NONE>(Expm1_Scalar, ax * Register(2.0f));
  Inst::Return((t * Inst::Recip(t + Register(2.0f))) | Sign(x));
}

void Asinh_Scalar(Args &a) {
  const var &x = a[0];
  ReturnIf(x == Register(0.0f), x);
  Register ax = Inst::Abs(x);
  ReturnIf(ax > F(0x7f7fffffu), Inst::Select(x > Register(0.0f), F(uPosInf), F(uNegInf)));
  ReturnIf(ax < F(0x3a8f950bu), x);
  Inst::If(ax < F(0x3eb33333u));
  Register z = x * x;
  var p = z * F(0xbd1b89c2u) + F(0x3d989340u);
  p = z * p + F(0xbe2aa75cu);
  p = z * p + F(0x3f7fffffu);
  Inst::Return(x * p);
  Inst::EndIf();
  var sh, sl, add;
  Inst::If(ax >= F(uLargeArg));
  sh = ax;
  sl = Register(0.0f);
  add = F(uLn2);
  Inst::Else();
  {
    // sqrt(x^2 + 1) + |x| in float-float.
    var h, l;
    Mul12(h, l, x, x);
    Add22Cond(h, l, h, l, Register(1.0f), Register(0.0f));
    Register hi = As<DT_INTN>(h);
    var E = ((hi & I(0x7f800000u)) >> Register(23)) - Register(127);
    var m = As<DT_FLOATN>((hi & I(0x007fffffu)) | I(0x3f800000u));
    Inst::If((E & Register(1)) != Register(0));
    E = E + Register(1);
    m = m * Register(0.5f);
    Inst::EndIf();
    E = Inst::AShr(E, Register(1));
    Register P = As<DT_FLOATN>((E + Register(127)) << Register(23));
    // One Newton step for 1/sqrt(m): 1.5 y - 0.5 m y^3.
    var y = Inst::Rsqrt(m);
    var t, u;
    Mul12(h, l, y, y);
    Mul12(t, u, m, y);
    Mul22(h, l, t, u, h, l);
    t = h * Register(-0.5f);
    u = l * Register(-0.5f);
    var g, k;
    Add12(g, k, y, y * Register(0.5f));
    Add22(h, l, g, k, t, u);
    Mul22(h, l, m, Register(0.0f), h, l);
    h = h * P;
    l = l * P;
    Add22(sh, sl, h, l, ax, Register(0.0f));
    add = Register(0.0f);
  }
  Inst::EndIf();
  Register sLog = Inst::Call<2, DT_NONE>(LogLong, sh, sl);
  Inst::Return((add + sLog) | Sign(x));
}

void Acosh_Scalar(Args &a) {
  const var &x = a[0];
  ReturnIf(x < Register(1.0f), F(uNaN));
  ReturnIf(x > F(0x7f7fffffu), F(uPosInf));
  ReturnIf(x >= F(uLargeArg), Register(Inst::Call<1, DT_NONE>(Log, x)) + F(uLn2));
  var h, l;
  Mul12(h, l, x, x);
  Add22(h, l, h, l, Register(-1.0f), Register(0.0f));
  var s = Inst::Call<1, DT_NONE>(Sqrt, h);
  Add12(h, l, x, s);
  Inst::Return(Register(Inst::Call<2, DT_NONE>(LogLong, h, l)));
}

void Atanh_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), F(uNaN));
  Register ax = Inst::Abs(x);
  ReturnIf(ax == Register(1.0f), F(uPosInf) | Sign(x));
  ReturnIf(ax > Register(1.0f), F(uNaN));
  ReturnIf(x == Register(0.0f), x);
  var p = Inst::Call<1, DT_NONE>(Log1p_Scalar, ax);
  var m = Inst::Call<1, DT_NONE>(Log1p_Scalar, -ax);
  Inst::Return((Register(0.5f) * (p - m)) | Sign(x));
}

} // namespace Math
} // namespace LLVMIRWriter
