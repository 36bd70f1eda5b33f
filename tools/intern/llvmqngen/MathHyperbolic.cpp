//===- MathHyperbolic.cpp - sinh, cosh, tanh and their inverses -----------===//
//
// Small arguments take odd or even polynomials. Beyond them sinh and cosh add
// or subtract e^|x|/2 and e^-|x|/2, where the halving in the exponent field
// keeps e^x/2 finite just past the overflow of e^x. asinh and acosh form
// x + sqrt(x^2 +- 1) in float-float arithmetic and take its two-word
// logarithm; atanh is half the difference of two log1p.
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

const uint32_t uSmall = 0x3a6057c7u, uOverflow = 0x42b2d4fdu, uBig = 0x40ff1aa0u;
const uint32_t uLn2 = 0x3f317218u, uHuge = 0x44dac8e0u;

// p(z) as a Horner form of fused steps, the highest power first.
Register Horner(const Register &z, const uint32_t *puC, unsigned uCount) {
  var p = Inst::Mad(z, F(puC[0]), F(puC[1]));
  for (unsigned i = 2; i < uCount; ++i)
    p = Inst::Mad(z, p, F(puC[i]));
  return p;
}

Register ExpHalf(const Register &x) { return Inst::Call<1, DT_NONE>(Exp_div_2, x); }

} // namespace

void Sinh_Scalar(Args &args) {
  static const uint32_t auC[5] = {0x36422719, 0x394fc8de, 0x3c08894c, 0x3e2aaaa8, 0x3f800000};
  const var &x = args[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  var a = Inst::Abs(x);
  ReturnIf(a < F(uSmall), x);
  ReturnIf(x > F(uOverflow), F(uPosInf));
  ReturnIf(x < -F(uOverflow), F(uNegInf));
  Inst::If(a < Register(1.5f));
  var z = x * x;
  Inst::Return(Horner(z, auC, 5) * x);
  Inst::EndIf();
  var h = ExpHalf(a);
  ReturnIf(a > F(uBig), h | Sign(x));
  var m = ExpHalf(-a);
  Inst::Return((h - m) | Sign(x));
}

void Cosh_Scalar(Args &args) {
  static const uint32_t auC[5] = {0x37dc86d5, 0x3ab5b161, 0x3d2aac9e, 0x3efffff3, 0x3f800000};
  const var &x = args[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  ReturnIf(x == Register(0.0f), Register(1.0f));
  var a = Inst::Abs(x);
  ReturnIf(a > F(uOverflow), F(uPosInf));
  Inst::If(a < Register(1.5f));
  var z = x * x;
  Inst::Return(Horner(z, auC, 5));
  Inst::EndIf();
  var h = ExpHalf(a);
  ReturnIf(a > F(uBig), h);
  var m = ExpHalf(-a);
  Inst::Return(h + m);
}

void Tanh_Scalar(Args &args) {
  static const uint32_t auC[6] = {0xbc11371b, 0x3cb327a4, 0xbd5d0dd1,
                                  0x3e088889, 0xbeaaaaab, 0x3f800000};
  const var &x = args[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  ReturnIf(x >= F(0x4118e91fu), Register(1.0f));
  ReturnIf(x <= F(0xc118e91fu), Register(-1.0f));
  var a = Inst::Abs(x);
  ReturnIf(a < F(uSmall), x);
  Inst::If(a < F(0x3eb33333u));
  var z = x * x;
  var p = Horner(z, auC, 6) * x;
  Inst::Return(p | Sign(x));
  Inst::EndIf();
  var e = Register(Inst::Call<1, DT_NONE>(Exp, x * Register(2.0f)));
  e = (e - Register(1.0f)) * Inst::Recip(e + Register(1.0f));
  // Negative results come out one ulp too large in magnitude.
  Inst::Return(Inst::Select(As<DT_INTN>(x) < Register(0),
                            As<DT_FLOATN>(As<DT_INTN>(e) - Register(1)), e));
}

void Asinh_Scalar(Args &args) {
  const var &x = args[0];
  ReturnIf(x == Register(0.0f), x);
  var ax = Inst::Abs(x);
  ReturnIf(ax > F(0x7f7fffffu), Inst::Select(x > Register(0.0f), F(uPosInf), F(uNegInf)));
  ReturnIf(ax < F(0x3a8f950bu), x);
  Inst::If(ax < F(0x3eb33333u));
  var z = x * x;
  var p = z * F(0xbd1b89c2u) + F(0x3d989340u);
  p = z * p + F(0xbe2aa75cu);
  p = z * p + F(0x3f7fffffu);
  Inst::Return(x * p);
  Inst::EndIf();
  var sh = ax, sl = Register(0.0f), add = F(uLn2);
  // Below 1750 x^2 + 1 still differs from x^2; above, log(2|x|) is exact enough.
  Inst::If(ax < F(uHuge));
  add = Register(0.0f);
  var h, l;
  Mul12(h, l, x, x);
  Add22Cond(h, l, h, l, Register(1.0f), Register(0.0f));
  // sqrt(h) as sqrt(m) * 2^(E/2), with m in [0.5, 2) and E even.
  Register hi = As<DT_INTN>(h);
  var E = ((hi & Register(0x7f800000)) >> Register(23)) - Register(127);
  var m = As<DT_FLOATN>((hi & Register(0x007fffff)) | Register(0x3f800000));
  Inst::If((E & Register(1)) != Register(0));
  E = E + Register(1);
  m = m * Register(0.5f);
  Inst::EndIf();
  E = Inst::AShr(E, Register(1));
  Register P = As<DT_FLOATN>((E + Register(127)) << Register(23));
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
  Inst::EndIf();
  Register sLog = Inst::Call<2, DT_NONE>(LogLong, sh, sl);
  Inst::Return((add + sLog) | Sign(x));
}

void Acosh_Scalar(Args &args) {
  const var &x = args[0];
  ReturnIf(x < Register(1.0f), F(uNaN));
  ReturnIf(x > F(0x7f7fffffu), F(uPosInf));
  ReturnIf(x >= F(uHuge), Register(Inst::Call<1, DT_NONE>(Log, x)) + F(uLn2));
  var h, l;
  Mul12(h, l, x, x);
  Add22(h, l, h, l, Register(-1.0f), Register(0.0f));
  var s = Register(Inst::Call<1, DT_NONE>(Sqrt, h));
  Add12(h, l, x, s);
  Inst::Return(Register(Inst::Call<2, DT_NONE>(LogLong, h, l)));
}

void Atanh_Scalar(Args &args) {
  const var &x = args[0];
  if (!NoInfsFPMath())
    ReturnIf(!Inst::IsFinite(x), F(uNaN));
  var a = Inst::Abs(x);
  ReturnIf(a == Register(1.0f), F(uPosInf) | Sign(x));
  ReturnIf(a > Register(1.0f), F(uNaN));
  ReturnIf(x == Register(0.0f), x);
  var p = Register(Inst::Call<1, DT_NONE>(Log1p_Scalar, a));
  var m = Register(Inst::Call<1, DT_NONE>(Log1p_Scalar, -a));
  Inst::Return((Register(0.5f) * (p - m)) | Sign(x));
}

} // namespace Math
} // namespace LLVMIRWriter
