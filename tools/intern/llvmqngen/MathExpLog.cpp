//===- MathExpLog.cpp - Exponentials, logarithms and float-float helpers --===//
//
// exp and exp10 reduce x by multiples of log(2)/64 and look 2^(j/64) up in
// two eight-entry tables; the result's exponent is set in the field at the
// end, which also lets a caller divide by a power of two for free. The
// logarithms split x into 2^E * m, divide m by the nearest of nine centre
// points in float-float arithmetic and add the tabulated logarithm of the
// centre; they return one or two words. The float-float helpers are Dekker's
// products and sums on pairs (hi, lo) whose sum is the value.
//
//===----------------------------------------------------------------------===//
#include "MathWriters.h"
#include "ZSKAssert.h"

using namespace LLVMIRWriter;

namespace LLVMIRWriter {
namespace Math {

namespace {

void ReturnIf(const Register &sCond, const Register &sValue) {
  Inst::If(sCond);
  Inst::Return(sValue);
  Inst::EndIf();
}

// 2^(k/8) for k = 0..7, then 2^(j/64) for j = 0..7.
const uint32_t auExpTable[16] = {
    0x3f800000, 0x3f8b95c2, 0x3f9837f1, 0x3fa5fed7, 0x3fb504f4, 0x3fc5672b,
    0x3fd744fd, 0x3feac0c7, 0x3f800000, 0x3f8164d2, 0x3f82cd87, 0x3f843a29,
    0x3f85aac4, 0x3f871f62, 0x3f88980f, 0x3f8a14d6};

struct ExpBase {
  uint32_t uLower, uScale, uNHi, uNLo, uC2, uC1;
};
// -log_base(2)/64 is split into a high part of 9 bits, so that its product
// with any n of the range is exact without a fused multiply-add, and the
// rest; a float-rounded high part would cost up to 70 ulps near the limits.
const ExpBase sExpE = {0xc2aeac4c, 0x42b8aa3b, 0xbc318000, 0x365e8083, 0x3efeb59c, 0x3f7fff71};
const ExpBase sExp10 = {0xc217b818, 0x43549a78, 0xbb9a0000, 0xb6826a14, 0x4028cdb7, 0x40135d3b};

// 1/c and log_base(c) as float-float pairs for the centre points
// 11/16, 12/16, 13/16, 14/16, 1, 1, 18/16, 20/16, 22/16.
const uint32_t auRHi[9] = {0x3fba2e8c, 0x3faaaaab, 0x3f9d89d9, 0x3f924925, 0x3f800000,
                           0x3f800000, 0x3f638e39, 0x3f4ccccd, 0x3f3a2e8c};
const uint32_t auRLo[9] = {0xb33a2e8c, 0xb32aaaab, 0xb344ec4f, 0xb35b6db7, 0,
                           0,          0xb1e38e39, 0xb24ccccd, 0xb2ba2e8c};

struct LogBase {
  uint32_t auGHi[9], auGLo[9];
  uint32_t uBHi, uBLo;
  std::vector<uint32_t> auQ; // highest power first; the last two are 1/ln(base)
};

const LogBase sLog2 = {
    {0xbf0a62b0, 0xbed47fcc, 0xbe995ff7, 0xbe4544c0, 0, 0, 0x3e2e00d2, 0x3ea4d3c2, 0x3eeb3a9f},
    {0xb2fe68b0, 0x3267ef5a, 0xb15c3b9a, 0xb1abfbd3, 0, 0, 0xb140852f, 0x323cd1b9, 0x2f4ba83c},
    0x3f800000, 0,
    {0x3e300bb9, 0xbe7568a7, 0x3e93d4ff, 0xbeb8ab4b, 0x3ef63846, 0xbf38aa3b, 0x3fb8aa3b,
     0x32a57060}};
const LogBase sLogE = {
    {0xbebfd7d2, 0xbe934b11, 0xbe549f6a, 0xbe08bc74, 0, 0, 0x3df1383b, 0x3e647fbe, 0x3ea30c5e},
    {0x3184fd5d, 0x326cb247, 0x30dd4987, 0xb089f91f, 0, 0, 0x3162af2e, 0x31735344, 0x310717b1},
    0x3f317218, 0xb102e308,
    {0xbdcb7175, 0x3e10fd2e, 0xbe2acf8f, 0x3e4ccfd7, 0xbe7ffff5, 0x3eaaaaaa, 0xbf000000,
     0x3f800000, 0}};
const LogBase sLog10 = {
    {0xbe26a1fc, 0xbdffdfe1, 0xbdb8ae86, 0xbd6d88f7, 0, 0, 0x3d51854f, 0x3dc678c2, 0x3e0d9f39},
    {0xb09d6921, 0xb13bc780, 0xb16367b0, 0x30899541, 0, 0, 0xb09f6101, 0xb0ef36fe, 0xb01b5843},
    0x3e9a209b, 0xb2760860,
    {0x3d9f0cee, 0xbdde9a36, 0x3e1445e6, 0xbe5e5bdc, 0x3ede5bd9, 0}};

// Dekker's split of a into a high part of 12 bits and the rest.
void Split(var &hi, var &lo, const Register &a) {
  Register t = a * F(0x45800800u);
  hi = (a - t) + t;
  lo = a - hi;
}

// base^x * 2^-k, returned or assigned to *psOut.
void Exp_common(Args &args, unsigned uBase, var *psOut) {
  ZSK_ASSERT(args.size() <= 2 && "Exp_common cannot be called with more than 2 sources");
  const ExpBase &c = uBase == 10 ? sExp10 : sExpE;
  const var &x = args[0];
  ReturnIf(x < F(c.uLower), Register(0.0f));
  var n = IntTrunc(x * F(c.uScale) +
                   Inst::Select(Inst::SignBit(x), Register(0.0f), Register(1.0f)));
  var r = (x + n * F(c.uNHi)) + n * F(c.uNLo);
  var q = IntTrunc(n * Register(0.015625f) +
                   Inst::Select(Inst::SignBit(n), Register(-1.0f), Register(0.0f)));
  var j = CastFPToSI(n - q * Register(64.0f), true);
  // Only a negative multiple of 64 lands here; both table reads are then 1.0.
  Inst::If(j >= Register(64));
  q = q + Register(1.0f);
  Inst::EndIf();
  var hi8 = j >> Register(3);
  var lo8 = j - hi8 * Register(8);
  // The exact table product, and the polynomial's 1 added last, keep the
  // rounding errors to 2.5 ulps (3 for expm1).
  Register sTable = FloatTable(auExpTable, 16);
  var th, tl;
  Mul12(th, tl, sTable.GetElement(hi8), sTable.GetElement(lo8 + Register(8)));
  var p = (F(c.uC2) * r + F(c.uC1)) * r;
  p = th + (tl + th * p);
  if (args.size() == 2)
    q = q - args[1];
  Register sResult = ScaleByPow2(p, q);
  if (psOut)
    *psOut = sResult;
  else
    Inst::Return(sResult);
}

void Log_common(Args &args, unsigned uBase, unsigned uWords) {
  ZSK_ASSERT((uWords == 1 || uWords == 2) && "Log_common can only return a 1 or 2 word result");
  ZSK_ASSERT(args.size() <= 2 && "Log_common cannot be called with more than 2 sources");
  const LogBase &b = uBase == 2 ? sLog2 : uBase == 10 ? sLog10 : sLogE;
  const var &x = args[0];
  Register sRHi = FloatTable(auRHi, 9), sRLo = FloatTable(auRLo, 9);
  Register sGHi = FloatTable(b.auGHi, 9), sGLo = FloatTable(b.auGLo, 9);
  auto ReturnWords = [&](const Register &sHi, const Register &sLo) {
    if (uWords == 1) {
      Inst::Return(sHi);
      return;
    }
    vector v;
    v[0] = sHi;
    v[1] = sLo;
    Inst::Return(v);
  };
  auto Special = [&](const Register &sCond, uint32_t uValue) {
    Inst::If(sCond);
    ReturnWords(F(uValue), Register(0.0f));
    Inst::EndIf();
  };
  Special(x > F(0x7f7fffffu), uPosInf);
  Special(Inst::ExpZero(x), uNegInf);
  Special(x < Register(0.0f) || NaNTest(x), uNaN);

  Register xi = As<DT_INTN>(x);
  var E = ((xi & I(0x7fffffffu)) >> Register(23)) - Register(127);
  var m = As<DT_FLOATN>((xi & I(0x007fffffu)) | I(0x3f800000u));
  Inst::If(m > F(0x3fb504f3u));
  E = E + Register(1);
  m = As<DT_FLOATN>((xi & I(0x007fffffu)) | I(0x3f000000u));
  Inst::EndIf();
  var lo = Register(0.0f);
  if (args.size() == 2) {
    // A low word that the scaling would take below the normal range is
    // negligible beside m, and ScaleByPow2 would make it infinite.
    Register sScaled = To<DT_INTN>(To<DT_SHORTN>(Inst::Exponent(args[1]))) - E;
    Inst::If((args[1] != Register(0.0f)) && (sScaled >= Register(1)));
    lo = ScaleByPow2(args[1], -E);
    Inst::EndIf();
  }
  // The lowest exponent bit and the top three fraction bits of m, less 3.
  var j = As<DT_UINTN>(((As<DT_INTN>(m) & I(0x00f00000u)) >> Register(20)) - Register(3));
  var zh, zl;
  if (args.size() == 2)
    Mul22(zh, zl, m, lo, sRHi.GetElement(j), sRLo.GetElement(j));
  else
    Mul122(zh, zl, m, sRHi.GetElement(j), sRLo.GetElement(j));
  var uh, ul;
  Add22(uh, ul, zh, zl, Register(-1.0f), Register(0.0f));
  const std::vector<uint32_t> &q = b.auQ;
  size_t n = q.size();
  var p = uh * F(q[0]) + F(q[1]);
  for (size_t i = 2; i + 2 < n; ++i)
    p = p * uh + F(q[i]);
  p = p * uh;
  var pl = Register(0.0f);
  Add22Cond(p, pl, p, pl, F(q[n - 2]), F(q[n - 1]));
  Mul22(p, pl, p, pl, uh, ul);
  var eh, el;
  Mul122(eh, el, To<DT_FLOATN>(E), F(b.uBHi), F(b.uBLo));
  Add22(p, pl, eh, el, p, pl);
  Add22Cond(p, pl, sGHi.GetElement(j), sGLo.GetElement(j), p, pl);
  ReturnWords(p, pl);
}

} // namespace

//===-- Float-float helpers ------------------------------------------------===//

void Mul12(var &hi, var &lo, const Register &sA, const Register &sB) {
  Register a = sA, b = sB;
  var ah, al, bh, bl;
  Split(ah, al, a);
  Split(bh, bl, b);
  var h = a * b;
  var l = ((ah * bh - h) + ah * bl + al * bh) + al * bl;
  hi = h;
  lo = l;
}

void Mul22(var &hi, var &lo, const Register &sAh, const Register &sAl, const Register &sBh,
           const Register &sBl) {
  Register ah = sAh, al = sAl, bh = sBh, bl = sBl;
  var p, e;
  Mul12(p, e, ah, bh);
  e = e + ah * bl;
  e = e + al * bh;
  var h = p + e;
  var l = (p - h) + e;
  hi = h;
  lo = l;
}

void Add12(var &hi, var &lo, const Register &sA, const Register &sB) {
  Register a = sA, b = sB;
  var h = a + b;
  var l = b - (h - a);
  hi = h;
  lo = l;
}

void Mul122(var &hi, var &lo, const Register &sA, const Register &sBh, const Register &sBl) {
  Register a = sA, bh = sBh, bl = sBl;
  var h, l;
  Mul12(h, l, a, bh);
  l = l + a * bl;
  Add12(hi, lo, h, l);
}

void Add22(var &hi, var &lo, const Register &sAh, const Register &sAl, const Register &sBh,
           const Register &sBl) {
  Register ah = sAh, al = sAl, bh = sBh, bl = sBl;
  var r = ah + bh;
  var s = (((ah - r) + bh) + bl) + al;
  var h = r + s;
  var l = (r - h) + s;
  hi = h;
  lo = l;
}

// As Add22, with the larger magnitude's error taken first.
void Add22Cond(var &hi, var &lo, const Register &sAh, const Register &sAl, const Register &sBh,
               const Register &sBl) {
  Register ah = sAh, al = sAl, bh = sBh, bl = sBl;
  var r = ah + bh;
  var s;
  Inst::If(Inst::Abs(ah) >= Inst::Abs(bh));
  s = (((ah - r) + bh) + bl) + al;
  Inst::Else();
  s = (((bh - r) + ah) + al) + bl;
  Inst::EndIf();
  var h = r + s;
  var l = (r - h) + s;
  hi = h;
  lo = l;
}

Register ScaleByPow2(const Register &x, const Register &n) {
  Register m = To<DT_INTN>(n);
  Register xi = As<DT_INTN>(x);
  Register e = ((xi & I(0x7f800000u)) >> Register(23)) + m;
  Register over = e & I(0xffffff00u);
  Register f = Inst::Select(over == Register(0), e << Register(23), I(0x7f800000u));
  return As<DT_FLOATN>((xi & I(0x807fffffu)) | f);
}

Register IntTrunc(const Register &x) { return CastSIToFP(CastFPToSI(x, true), false); }

//===-- Writers ------------------------------------------------------------===//

void Exp(Args &a) {
  ZSK_ASSERT(a[0].GetVectorSize() == 1 && "Scalar version of Exp called with a vector");
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  // e^x overflows from 88.7228394 on; let through, it would leave the
  // exponent field with the fraction kept, a NaN.
  ReturnIf(x >= F(0x42b17218u), F(uPosInf));
  ReturnIf(x < F(0xc2ce8f49u), Register(0.0f));
  Exp_common(a, 101, nullptr);
}

void Exp10_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  ReturnIf(x >= F(0x421a209bu), F(uPosInf));
  ReturnIf(x < F(0xc23369f3u), Register(0.0f));
  Exp_common(a, 10, nullptr);
}

void Exp_div_2(Args &a) {
  ZSK_ASSERT(a[0].GetVectorSize() == 1 &&
             "Scalar version of Asinh/Acosh Exp called with a vector");
  Args asArgs;
  asArgs.reserve(2);
  asArgs.emplace_back(a[0]);
  asArgs.emplace_back(1.0f);
  Exp_common(asArgs, 101, nullptr);
}

void Expm1_Scalar(Args &a) {
  const var &x = a[0];
  if (!NoInfsFPMath())
    ReturnIf(NaNTest(x), F(uNaN));
  ReturnIf(x >= F(0x42b17218u), F(uPosInf));
  // Below -25 ln 2, -1.0 is the nearest float.
  ReturnIf(x <= F(0xc18aa123u), Register(-1.0f));
  // Below 2^-24, x is the nearest float; zeros keep their sign.
  ReturnIf(Inst::Abs(x) < F(0x33800000u), x);
  // The polynomial of |x| < 1.62 is 3 ulps off before any rounding, and more
  // for negative x, where its terms cancel; e^x - 1 from the exponential
  // keeps the exponential's 3 ulps. x = k ln 2 + r with |r| <= ln(2)/2
  // instead, and e^x - 1 = 2^k expm1(r) + (2^k - 1) summed in two words:
  // k ln 2 (hi) and x - k ln 2 (hi) are exact. A sign test on the pattern
  // would become a copysign the writer lacks.
  Register k = IntTrunc(x * F(0x3fb8aa3bu) +
                        Inst::Select(x < Register(0.0f), Register(-0.5f), Register(0.5f)));
  Register t = x - k * F(0x3f317200u);
  Register r = t - k * F(0x35bfbe8eu);
  Register rl = (t - r) - k * F(0x35bfbe8eu);
  // (expm1(r) - r) / r^2, Taylor's coefficients 1/9! ... 1/2.
  var q = r * F(0x3638ef1du) + F(0x37d00d01u);
  for (uint32_t c : {0x39500d01u, 0x3ab60b61u, 0x3c088889u, 0x3d2aaaabu, 0x3e2aaaabu, 0x3f000000u})
    q = q * r + F(c);
  var ph, pl;
  Add12(ph, pl, r, (r * r) * q);
  pl = pl + rl * (Register(1.0f) + r);
  // From k = 25 on, 2^k - 1 is not a float: 2^(k-1) (1 + p) - 1/2, doubled,
  // which also keeps 2^k in range up to k = 128.
  Register sBig = k > Register(24.0f);
  Register sc = ScaleByPow2(Register(1.0f), k - Inst::Select(sBig, Register(1.0f), Register(0.0f)));
  var h, l;
  Add12(h, l, Inst::Select(sBig, sc, sc - Register(1.0f)), sc * ph);
  Register sum = h + (l + (sc * pl - Inst::Select(sBig, Register(0.5f), Register(0.0f))));
  Inst::Return(sum * Inst::Select(sBig, Register(2.0f), Register(1.0f)));
}

void Log2_Accurate(Args &a) {
  ZSK_ASSERT(a[0].GetVectorSize() == 1 && "Scalar version of Log2 called with a vector");
  Log_common(a, 2, 2);
}

void LogLong(Args &a) {
  ZSK_ASSERT(a[0].GetVectorSize() == 1 && "Scalar version of Log called with a vector");
  Log_common(a, 101, 1);
}

void Log1p_Scalar(Args &a) {
  const var &x = a[0];
  ReturnIf(Inst::Abs(x) < F(0x32800000u), x);
  ReturnIf(x <= Register(-1.0f), Inst::Select(x == Register(-1.0f), F(uNegInf), F(uNaN)));
  ReturnIf(x >= F(0x4cbebc20u), Register(Inst::Call<1, DT_NONE>(LogLong, x)));
  // 1 + x as a float-float pair.
  var s = x + Register(1.0f);
  var t;
  Inst::If(Inst::Abs(x) >= Register(1.0f));
  t = Register(1.0f) - (s - x);
  Inst::Else();
  t = x - (s - Register(1.0f));
  Inst::EndIf();
  Inst::Return(Register(Inst::Call<2, DT_NONE>(LogLong, s, t)));
}

} // namespace Math
} // namespace LLVMIRWriter
