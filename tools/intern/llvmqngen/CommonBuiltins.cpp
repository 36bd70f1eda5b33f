//===- CommonBuiltins.cpp - Common and work-item built-ins ----------------===//
//
// clamp, degrees, max, min, mix, radians, step, smoothstep, sign, and the
// work-item functions, which become the GPU's work-item intrinsics.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

void Clamp(std::vector<var> &a) { Inst::Return(Inst::Clamp(a[0], a[1], a[2])); }
void Max(std::vector<var> &a) { Inst::Return(Inst::Max(a[0], a[1])); }
void Min(std::vector<var> &a) { Inst::Return(Inst::Min(a[0], a[1])); }
void Mix(std::vector<var> &a) { Inst::Return((a[1] - a[0]) * a[2] + a[0]); }
void Radians(std::vector<var> &a) { Inst::Return(a[0] * asFloat(0x3C8EFA35u)); }
void Degrees(std::vector<var> &a) { Inst::Return(a[0] * asFloat(0x42652EE0u)); }

// x >= edge rather than x - edge >= 0: inf - inf is NaN, yet step(inf, inf)
// is 1. A NaN operand still gives 0.
void Step(std::vector<var> &a) {
  IRReg sGE = a[1] >= a[0];
  vector sResult;
  for (unsigned i = 0, e = sGE.GetVectorSize(); i != e; ++i) {
    Inst::If(sGE.GetElement(IRReg(i)));
    sResult[i] = 1.0f;
    Inst::Else();
    sResult[i] = 0.0f;
    Inst::EndIf();
  }
  Inst::Return(sResult);
}

void Smoothstep(std::vector<var> &a) {
  var t = (a[2] - a[0]) * Inst::Recip(a[1] - a[0]);
  t = Inst::Clamp(t, 0.0f, 1.0f);
  var r = IRReg(3.0f) - t * 2.0f;
  r = t * r;
  r = t * r;
  Inst::Return(r);
}

// +-0 and NaN come back unchanged.
void Sign(std::vector<var> &a) {
  vector sResult;
  for (unsigned i = 0, e = a[0].GetVectorSize(); i != e; ++i) {
    var x = a[0].GetElement(IRReg(i));
    Inst::If(x > 0.0f);
    sResult[i] = 1.0f;
    Inst::Else();
    Inst::If(x < 0.0f);
    sResult[i] = -1.0f;
    Inst::Else();
    sResult[i] = x;
    Inst::EndIf();
    Inst::EndIf();
  }
  Inst::Return(sResult);
}

void GetLocalSize(std::vector<var> &a) { Inst::Return(Inst::GetLocalSize(a[0])); }
void GetLocalId(std::vector<var> &a) { Inst::Return(Inst::GetLocalID(a[0])); }
void GetGroupId(std::vector<var> &a) { Inst::Return(Inst::GetGroupID(a[0])); }
void GetGlobalOffset(std::vector<var> &a) { Inst::Return(Inst::GetGlobalOffset(a[0])); }
void GetGlobalSize(std::vector<var> &a) { Inst::Return(Inst::GetGlobalSize(a[0])); }

// Local size x group ID + local ID + global offset; the reads are sequenced
// so the body has the same order whatever the compiler does with operands.
void GetGlobalId(std::vector<var> &a) {
  var lid = Inst::GetLocalID(a[0]);
  var size = Inst::GetLocalSize(a[0]);
  var group = Inst::GetGroupID(a[0]);
  var id = size * group;
  id = id + lid;
  var offset = Inst::GetGlobalOffset(a[0]);
  id = id + offset;
  Inst::Return(id);
}

const BuiltinRow asCommonRows[] = {
    {"clamp[htj]", {Clamp, 0, 1}},
    {"clamp[csif]", {Clamp, 0, 0}},
    {"clampDv#_[htj]", {Clamp, 0, 1}},
    {"clampDv#_[csif]", {Clamp, 0, 0}},
    {"degrees", {Degrees, 0, 0}},
    {"max[thj]", {Max, 0, 1}},
    {"max[csif]", {Max, 0, 0}},
    {"maxDv#_[thj]", {Max, 0, 1}},
    {"maxDv#_[csif]", {Max, 0, 0}},
    {"min[thj]", {Min, 0, 1}},
    {"min[csif]", {Min, 0, 0}},
    {"minDv#_[thj]", {Min, 0, 1}},
    {"minDv#_[csif]", {Min, 0, 0}},
    {"mix", {Mix, 0, 0}},
    {"radians", {Radians, 0, 0}},
    {"step", {Step, 0, 0}},
    {"smoothstep", {Smoothstep, 0, 0}},
    {"sign", {Sign, 0, 0}},
    {"get_local_size", {GetLocalSize, 0, 0}},
    {"get_global_id", {GetGlobalId, 0, 0}},
    {"get_local_id", {GetLocalId, 0, 0}},
    {"get_group_id", {GetGroupId, 0, 0}},
    {"get_global_offset", {GetGlobalOffset, 0, 0}},
    {"get_global_size", {GetGlobalSize, 0, 0}},
};

} // namespace

namespace llvm {

BuiltinMap asCommonBuiltins;

void InitCommonBuiltins() {
  asCommonBuiltins.assign(std::begin(asCommonRows), std::end(asCommonRows));
}

} // namespace llvm

namespace {
struct CommonBuiltinsInit {
  CommonBuiltinsInit() { llvm::InitCommonBuiltins(); }
} sCommonBuiltinsInit;
} // namespace
