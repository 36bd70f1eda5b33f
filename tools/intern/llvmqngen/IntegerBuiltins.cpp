//===- IntegerBuiltins.cpp - OpenCL integer functions ---------------------===//
//
// abs, abs_diff, add_sat, hadd, rhadd, clz, mul24, mad24, mad_hi, mad_sat,
// mul_hi, rotate, sub_sat, upsample and popcount. char and short compute in
// twice their width or with the GPU's saturating operations; int and uint use
// the double-width intrinsics that give the high and low halves of a sum,
// difference or product. Rows of unsigned types hand their operands over as
// unsigned, so the intrinsics and operators take their unsigned forms.
//
//===----------------------------------------------------------------------===//
#include "BuiltinScalarised.h"
#include "BuiltinsWriterPass.h"

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

const int iIntMin = (int)0x80000000u;

void Abs(std::vector<var> &a) { Inst::Return(Inst::Abs(a[0])); }
void Popcount(std::vector<var> &a) { Inst::Return(Inst::Cbs(a[0])); }
void Rotate(std::vector<var> &a) { Inst::Return(Inst::Rotate(a[0], a[1])); }
void MulHi(std::vector<var> &a) { Inst::Return(Inst::MulH(a[0], a[1])); }
void MadHi(std::vector<var> &a) { Inst::Return(Inst::MulH(a[0], a[1]) + a[2]); }
void Mul24(std::vector<var> &a) { Inst::Return(a[0] * a[1]); }
void Mad24(std::vector<var> &a) { Inst::Return(a[0] * a[1] + a[2]); }
void AddSat(std::vector<var> &a) { Inst::Return(Inst::AddSat(a[0], a[1])); }
void SubSat(std::vector<var> &a) { Inst::Return(Inst::SubSat(a[0], a[1])); }
void MadSat(std::vector<var> &a) { Inst::Return(Inst::MadSat(a[0], a[1], a[2])); }

// 31, 15 or 7 minus the position of the top set bit (-1 for zero).
template <int iTop> void Clz(std::vector<var> &a) {
  Inst::Return(IRReg(iTop) - Inst::Ftb(a[0]));
}

// Signed char and short: the sum in twice the width, shifted arithmetically.
template <bool bRound> void HaddNarrow(std::vector<var> &a) {
  var sSum = a[0].Promote(1) + a[1].Promote(1);
  if (bRound)
    sSum += IRReg(1);
  Inst::Return(Inst::AShr(sSum, IRReg(1)).Demote(1));
}

template <bool bRound> void HaddUNarrow(std::vector<var> &a) {
  var sSum = a[0].Promote(1) + a[1].Promote(1);
  if (bRound)
    sSum += IRReg(1u);
  Inst::Return((sSum >> IRReg(1)).Demote(1));
}

// The 33-bit sum shifted right by one: bit 31 comes from the high half.
// Rounding adds the sum's lowest bit afterwards; adding 1 to the low half
// first would lose its carry when the low half is all ones.
template <bool bRound> void HaddInt(std::vector<var> &a) {
  IRReg L = Inst::AddL(a[0], a[1]).AsUnsigned();
  IRReg H = Inst::AddH(a[0], a[1]).AsUnsigned();
  var r = (L >> IRReg(1)) | (H & IRReg(0x80000000u));
  if (bRound)
    r += L & IRReg(1u);
  Inst::Return(r);
}

template <bool bRound> void HaddUInt(std::vector<var> &a) {
  IRReg L = Inst::AddL(a[0], a[1]);
  IRReg H = Inst::AddH(a[0], a[1]);
  var r = (L >> IRReg(1)) | ((H & IRReg(1u)) << IRReg(31));
  if (bRound)
    r += L & IRReg(1u);
  Inst::Return(r);
}

void AbsDiffNarrow(std::vector<var> &a) {
  IRReg d = (a[0].Promote(1) - a[1].Promote(1)).AsSigned();
  Inst::Return(Inst::Abs(d).Demote(1));
}

// The high half of the difference is the borrow (0 or all ones).
void AbsDiffInt(std::vector<var> &a) {
  var H = Inst::SubH(a[0], a[1]);
  IRReg L = Inst::SubL(a[0], a[1]).AsSigned();
  H = H & IRReg(1);
  Inst::Return(Inst::Select(H.AsUnsigned() != IRReg(0u), -L, L));
}

void AddSatUInt(std::vector<var> &a) {
  IRReg H = Inst::AddH(a[0], a[1]), L = Inst::AddL(a[0], a[1]);
  Inst::Return(Inst::Select(H.AsUnsigned() != IRReg(0u), IRReg(0xFFFFFFFFu), L));
}

void MadSatUInt(std::vector<var> &a) {
  IRReg H = Inst::MadH(a[0], a[1], a[2]), L = Inst::MadL(a[0], a[1], a[2]);
  Inst::Return(Inst::Select(H.AsUnsigned() != IRReg(0u), IRReg(0xFFFFFFFFu), L));
}

void SubSatUInt(std::vector<var> &a) {
  IRReg H = Inst::SubH(a[0], a[1]), L = Inst::SubL(a[0], a[1]);
  Inst::Return(Inst::Select(H.AsUnsigned() == IRReg(0xFFFFFFFFu), IRReg(0u), L));
}

// The signed sum or difference has a high half of 0 or -1; it overflowed
// when the low half's top bit disagrees with it.
template <bool bAdd> void AddSubSatInt(std::vector<var> &a) {
  IRReg H = bAdd ? Inst::AddH(a[0], a[1]) : Inst::SubH(a[0], a[1]);
  IRReg L = (bAdd ? Inst::AddL(a[0], a[1]) : Inst::SubL(a[0], a[1])).AsSigned();
  IRReg LTop = L.AsUnsigned() & IRReg(0x80000000u);
  Inst::If(H.AsSigned() != IRReg(0));
  Inst::If(H.AsUnsigned() == IRReg(0xFFFFFFFFu));
  Inst::Return(Inst::Select(LTop == IRReg(0u), IRReg(iIntMin), L));
  Inst::EndIf();
  Inst::Return(IRReg(0x7FFFFFFF));
  Inst::EndIf();
  Inst::Return(Inst::Select(LTop != IRReg(0u), IRReg(0x7FFFFFFF), L));
}

void MadSatInt(std::vector<var> &a) {
  IRReg H = Inst::MadH(a[0], a[1], a[2]).AsUnsigned();
  IRReg L = Inst::MadL(a[0], a[1], a[2]).AsSigned();
  IRReg LTop = L.AsUnsigned() & IRReg(0x80000000u);
  Inst::If((H & IRReg(0x80000000u)) != IRReg(0u));
  Inst::If(H == IRReg(0xFFFFFFFFu));
  Inst::Return(Inst::Select(LTop == IRReg(0u), IRReg(iIntMin), L));
  Inst::EndIf();
  Inst::Return(IRReg(iIntMin));
  Inst::EndIf();
  Inst::Return(Inst::Select((H != IRReg(0u)) || (LTop != IRReg(0u)),
                            IRReg(0x7FFFFFFF), L));
}

// hi in twice its width, shifted up, with lo's bits below.
void Upsample(std::vector<var> &a) {
  unsigned n = a[0].GetBitSize();
  IRReg sHi = a[0].AsUnsigned().Promote(1) << IRReg(n);
  Inst::Return(sHi | a[1].AsUnsigned());
}

const BuiltinRow asIntegerRows[] = {
    {"abs[htj]", {Abs, 0, 1}},
    {"abs[csi]", {Abs, 0, 0}},
    {"abs_diff[cs]", {AbsDiffNarrow, 0, 0}},
    {"abs_diff[ht]", {AbsDiffNarrow, 0, 1}},
    {"abs_diffi", {AbsDiffInt, 0, 0}},
    {"abs_diffj", {AbsDiffInt, 0, 1}},
    {"add_sat[cs]", {AddSat, 0, 0}},
    {"add_sat[ht]", {AddSat, 0, 1}},
    {"add_sati", {AddSubSatInt<true>, 0, 0}},
    {"add_satj", {AddSatUInt, 0, 1}},
    {"hadd[cs]", {HaddNarrow<false>, 0, 0}},
    {"hadd[ht]", {HaddUNarrow<false>, 0, 1}},
    {"haddi", {HaddInt<false>, 0, 0}},
    {"haddj", {HaddUInt<false>, 0, 1}},
    {"rhadd[cs]", {HaddNarrow<true>, 0, 0}},
    {"rhadd[ht]", {HaddUNarrow<true>, 0, 1}},
    {"rhaddi", {HaddInt<true>, 0, 0}},
    {"rhaddj", {HaddUInt<true>, 0, 1}},
    {"clz[hc]", {Clz<7>, 0, 0}},
    {"clz[ts]", {Clz<15>, 0, 0}},
    {"clz[ji]", {Clz<31>, 0, 0}},
    {"mul24", {Mul24, 0, 0}},
    {"mad24", {Mad24, 0, 0}},
    {"mad_hi[csi]", {MadHi, 0, 0}},
    {"mad_hi[htj]", {MadHi, 0, 1}},
    {"mad_sat[cs]", {MadSat, 0, 0}},
    {"mad_sat[ht]", {MadSat, 0, 1}},
    {"mad_sati", {MadSatInt, 0, 0}},
    {"mad_satj", {MadSatUInt, 0, 1}},
    {"mul_hi[csi]", {MulHi, 0, 0}},
    {"mul_hi[htj]", {MulHi, 0, 1}},
    {"rotate", {Rotate, 0, 0}},
    {"sub_sat[cs]", {SubSat, 0, 0}},
    {"sub_sat[ht]", {SubSat, 0, 1}},
    {"sub_sati", {AddSubSatInt<false>, 0, 0}},
    {"sub_satj", {SubSatUInt, 0, 1}},
    {"upsample", {Upsample, 0, 0}},
    {"popcount", {Popcount, 0, 0}},
    // Vector forms.
    {"absDv#_[htj]", {Abs, 0, 1}},
    {"absDv#_[csi]", {Abs, 0, 0}},
    {"abs_diffDv#_[cs]", {AbsDiffNarrow, 0, 0}},
    {"abs_diffDv#_[ht]", {AbsDiffNarrow, 0, 1}},
    {"abs_diffDv#_j", {AbsDiffInt, 0, 1}},
    {"abs_diffDv#_i", {AbsDiffInt, 0, 0}},
    {"add_satDv#_[cs]", {AddSat, 0, 0}},
    {"add_satDv#_[ht]", {AddSat, 0, 1}},
    {"add_satDv#_i", {Scalarised<AddSubSatInt<true>>, 0, 0}},
    {"add_satDv#_j", {AddSatUInt, 0, 1}},
    {"haddDv#_[cs]", {HaddNarrow<false>, 0, 0}},
    {"haddDv#_[ht]", {HaddUNarrow<false>, 0, 1}},
    {"haddDv#_i", {HaddInt<false>, 0, 0}},
    {"haddDv#_j", {HaddUInt<false>, 0, 1}},
    {"rhaddDv#_[cs]", {HaddNarrow<true>, 0, 0}},
    {"rhaddDv#_[ht]", {HaddUNarrow<true>, 0, 1}},
    {"rhaddDv#_i", {HaddInt<true>, 0, 0}},
    {"rhaddDv#_j", {HaddUInt<true>, 0, 1}},
    {"clzDv#_[hc]", {Clz<7>, 0, 0}},
    {"clzDv#_[ts]", {Clz<15>, 0, 0}},
    {"clzDv#_[ji]", {Clz<31>, 0, 0}},
    {"mul_hiDv#_[csi]", {MulHi, 0, 0}},
    {"mul_hiDv#_[htj]", {MulHi, 0, 1}},
    {"mad_hiDv#_[csi]", {MadHi, 0, 0}},
    {"mad_hiDv#_[htj]", {MadHi, 0, 1}},
    {"mad_satDv#_[cs]", {MadSat, 0, 0}},
    {"mad_satDv#_[ht]", {MadSat, 0, 1}},
    {"mad_satDv#_i", {Scalarised<MadSatInt>, 0, 0}},
    {"mad_satDv#_j", {MadSatUInt, 0, 1}},
    {"sub_satDv#_[cs]", {SubSat, 0, 0}},
    {"sub_satDv#_[ht]", {SubSat, 0, 1}},
    {"sub_satDv#_i", {Scalarised<AddSubSatInt<false>>, 0, 0}},
    {"sub_satDv#_j", {SubSatUInt, 0, 1}},
};

} // namespace

namespace llvm {

BuiltinMap asIntegerBuiltins;

void InitIntegerBuiltins() {
  asIntegerBuiltins.assign(std::begin(asIntegerRows), std::end(asIntegerRows));
}

} // namespace llvm

namespace {
struct IntegerBuiltinsInit {
  IntegerBuiltinsInit() { llvm::InitIntegerBuiltins(); }
} sIntegerBuiltinsInit;
} // namespace
