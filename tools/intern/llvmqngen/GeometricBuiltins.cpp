//===- GeometricBuiltins.cpp - cross, dot, length, distance, normalize ----===//
//
// cross and dot are GPU intrinsics. A vector length is the square root of
// the sum of squares, taken as the reciprocal of the reciprocal square root;
// lanes are scaled by 2^-63 first when the largest magnitude reaches 2^63,
// and by 2^63 when it is below 2^-48, so the squares neither overflow nor
// vanish. The accurate form refines the root by one Newton step. distance
// and normalize call the accurate lengths; only fast_length has bodies of its
// own.
//
//===----------------------------------------------------------------------===//
#include "BuiltinOptions.h"
#include "BuiltinsWriterPass.h"

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

const uint32_t uBig = 0x5f000000u;     // 2^63
const uint32_t uSmall = 0x20000000u;   // 2^-63
const uint32_t uTiny = 0x27800000u;    // 2^-48

void Cross(std::vector<var> &a) { Inst::Return(Inst::Cross(a[0], a[1])); }
void Dot(std::vector<var> &a) { Inst::Return(Inst::Dot(a[0], a[1])); }
void Length(std::vector<var> &a) { Inst::Return(Inst::Abs(a[0])); }

// The squares of x, scaled as the file header says, and the largest
// magnitude m that chose the scale.
template <unsigned N> void Squares(const var &x, var &s, var &m) {
  var B = asFloat(uBig), S = asFloat(uSmall);
  m = Inst::Abs(x[0]);
  for (unsigned i = 1; i != N; ++i)
    m = Inst::Max(m, Inst::Abs(x[i]));
  Inst::If(m >= B);
  s = x * S;
  s = s * s;
  Inst::Else();
  s = x * x;
  Inst::If(m < IRReg(asFloat(uTiny)));
  s = x * B;
  s = s * s;
  Inst::EndIf();
  Inst::EndIf();
}

// Undoes the scale of Squares on the root r.
void Unscale(var &r, const var &m) {
  var B = asFloat(uBig), S = asFloat(uSmall);
  Inst::If(m >= B);
  r = r * B;
  Inst::EndIf();
  Inst::If(m < IRReg(asFloat(uTiny)));
  r = r * S;
  Inst::EndIf();
}

template <unsigned N> void FastLength(std::vector<var> &a) {
  bool bUnsafe = UnsafeFPMath();
  var s, m;
  if (bUnsafe)
    s = a[0] * a[0];
  else
    Squares<N>(a[0], s, m);
  var sum = s[0] + s[1];
  for (unsigned i = 2; i != N; ++i)
    sum = sum + s[i];
  var r = Inst::Recip(Inst::Rsqrt(sum));
  if (!bUnsafe)
    Unscale(r, m);
  Inst::Return(r);
}

template <unsigned N> void LengthN(std::vector<var> &a) {
  bool bUnsafe = UnsafeFPMath();
  var s, m;
  if (bUnsafe)
    s = a[0] * a[0];
  else
    Squares<N>(a[0], s, m);
  var sum = s[0] + s[1];
  for (unsigned i = 2; i != N; ++i)
    sum = s[i] + sum;
  if (bUnsafe) {
    Inst::Return(Inst::Recip(Inst::Rsqrt(sum)));
    return;
  }
  // s * (1/sqrt(s)) and sqrt(s) averaged. A zero sum stays zero: its
  // reciprocal square root is infinite, and 0 * inf is no length.
  var y = Inst::Rsqrt(sum);
  Inst::If((y != IRReg(0.0f)) && (sum != IRReg(0.0f)));
  sum = (sum * y + Inst::Recip(y)) * IRReg(0.5f);
  Inst::EndIf();
  Unscale(sum, m);
  Inst::Return(sum);
}

template <Writer L> void NormalizeWith(std::vector<var> &a) {
  var l = Inst::Call<1, DT_FLOAT>(L, a[0]);
  var r;
  Inst::If(l != IRReg(0.0f));
  r = a[0] * Inst::Recip(l);
  Inst::Else();
  r = a[0];
  Inst::EndIf();
  Inst::Return(r);
}

template <Writer L> void DistanceWith(std::vector<var> &a) {
  Inst::Return(IRReg(Inst::Call<1, DT_FLOAT>(L, a[0] - a[1])));
}

template <unsigned n> void VecStep(std::vector<var> &) {
  Inst::Return(As<DT_INTN>(IRReg(n)));
}

const BuiltinRow asGeometricRows[] = {
    {"cross", {Cross, 0, 0}},
    {"dot", {Dot, 0, 0}},
    {"distanceDv2", {DistanceWith<LengthN<2>>, 0, 0}},
    {"distanceDv3", {DistanceWith<LengthN<3>>, 0, 0}},
    {"distanceDv4", {DistanceWith<LengthN<4>>, 0, 0}},
    {"distance", {DistanceWith<Length>, 0, 0}},
    {"lengthDv2", {LengthN<2>, 0, 0}},
    {"lengthDv3", {LengthN<3>, 0, 0}},
    {"lengthDv4", {LengthN<4>, 0, 0}},
    {"length", {Length, 0, 0}},
    {"normalizeDv2", {NormalizeWith<LengthN<2>>, 0, 0}},
    {"normalizeDv3", {NormalizeWith<LengthN<3>>, 0, 0}},
    {"normalizeDv4", {NormalizeWith<LengthN<4>>, 0, 0}},
    {"normalize", {NormalizeWith<Length>, 0, 0}},
    {"fast_distanceDv2", {DistanceWith<LengthN<2>>, 0, 0}},
    {"fast_distanceDv3", {DistanceWith<LengthN<3>>, 0, 0}},
    {"fast_distanceDv4", {DistanceWith<LengthN<4>>, 0, 0}},
    {"fast_distance", {DistanceWith<Length>, 0, 0}},
    {"fast_lengthDv2", {FastLength<2>, 0, 0}},
    {"fast_lengthDv3", {FastLength<3>, 0, 0}},
    {"fast_lengthDv4", {FastLength<4>, 0, 0}},
    {"fast_length", {Length, 0, 0}},
    {"fast_normalizeDv2", {NormalizeWith<LengthN<2>>, 0, 0}},
    {"fast_normalizeDv3", {NormalizeWith<LengthN<3>>, 0, 0}},
    {"fast_normalizeDv4", {NormalizeWith<LengthN<4>>, 0, 0}},
    {"fast_normalize", {NormalizeWith<Length>, 0, 0}},
    {"vec_stepDv2", {VecStep<2>, 0, 0}},
    {"vec_stepDv3", {VecStep<4>, 0, 0}},
    {"vec_stepDv4", {VecStep<4>, 0, 0}},
    {"vec_stepDv8", {VecStep<8>, 0, 0}},
    {"vec_stepDv16", {VecStep<16>, 0, 0}},
    {"vec_step", {VecStep<1>, 0, 0}},
};

} // namespace

namespace llvm {

BuiltinMap asGeometricBuiltins;

void InitGeometricBuiltins() {
  asGeometricBuiltins.assign(std::begin(asGeometricRows), std::end(asGeometricRows));
}

} // namespace llvm

namespace {
struct GeometricBuiltinsInit {
  GeometricBuiltinsInit() { llvm::InitGeometricBuiltins(); }
} sGeometricBuiltinsInit;
} // namespace
