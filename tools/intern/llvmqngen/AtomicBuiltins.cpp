//===- AtomicBuiltins.cpp - atomic_* and atom_* ---------------------------===//
//
// Each built-in is one atomic read-modify-write (or compare-and-exchange)
// returning the value memory held before. One row serves both spellings,
// every address space and every operand type.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"

#include "llvm/IR/Function.h"

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

void AtomicAdd(std::vector<var> &a) { Inst::Return(Inst::Atomic::Add(a[0], a[1])); }
void AtomicAnd(std::vector<var> &a) { Inst::Return(Inst::Atomic::And(a[0], a[1])); }
void AtomicOr(std::vector<var> &a) { Inst::Return(Inst::Atomic::Or(a[0], a[1])); }
void AtomicSub(std::vector<var> &a) { Inst::Return(Inst::Atomic::Sub(a[0], a[1])); }
void AtomicXchg(std::vector<var> &a) { Inst::Return(Inst::Atomic::XChg(a[0], a[1])); }
void AtomicXor(std::vector<var> &a) { Inst::Return(Inst::Atomic::Xor(a[0], a[1])); }
void AtomicCmpXchg(std::vector<var> &a) {
  Inst::Return(Inst::Atomic::CmpXChg(a[0], a[1], a[2]));
}
void AtomicInc(std::vector<var> &a) {
  Inst::Return(Inst::Atomic::Add(a[0], As<DT_INTN>(IRReg(1))));
}
void AtomicDec(std::vector<var> &a) {
  Inst::Return(Inst::Atomic::Sub(a[0], As<DT_INTN>(IRReg(1))));
}

// The rows do not tell int from uint; the mangled operand type does (its
// last letter, "j" for uint), and OpenCL compares uint operands unsigned.
bool UnsignedOperands() {
  StringRef sName = Internal::CurrentFunction()->GetLLVMFunc()->getName();
  return sName.startswith("_Z") && sName.endswith("j");
}

void AtomicMin(std::vector<var> &a) {
  bool bU = UnsignedOperands();
  IRReg p = bU ? a[0].AsUnsigned() : a[0].AsSigned();
  IRReg v = bU ? a[1].AsUnsigned() : a[1].AsSigned();
  Inst::Return(Inst::Atomic::Min(p, v));
}

void AtomicMax(std::vector<var> &a) {
  bool bU = UnsignedOperands();
  IRReg p = bU ? a[0].AsUnsigned() : a[0].AsSigned();
  IRReg v = bU ? a[1].AsUnsigned() : a[1].AsSigned();
  Inst::Return(Inst::Atomic::Max(p, v));
}

const BuiltinRow asAtomicRows[] = {
    {"atomi?c?_add*", {AtomicAdd, 0, 0}},
    {"atomi?c?_and*", {AtomicAnd, 0, 0}},
    {"atomi?c?_cmpxchg*", {AtomicCmpXchg, 0, 0}},
    {"atomi?c?_dec*", {AtomicDec, 0, 0}},
    {"atomi?c?_inc*", {AtomicInc, 0, 0}},
    {"atomi?c?_max*", {AtomicMax, 0, 0}},
    {"atomi?c?_min*", {AtomicMin, 0, 0}},
    {"atomi?c?_or*", {AtomicOr, 0, 0}},
    {"atomi?c?_sub*", {AtomicSub, 0, 0}},
    {"atomi?c?_xchg*", {AtomicXchg, 0, 0}},
    {"atomi?c?_xor*", {AtomicXor, 0, 0}},
};

} // namespace

namespace llvm {

BuiltinMap asAtomicBuiltins;

void InitAtomicBuiltins() {
  asAtomicBuiltins.assign(std::begin(asAtomicRows), std::end(asAtomicRows));
}

} // namespace llvm

namespace {
struct AtomicBuiltinsInit {
  AtomicBuiltinsInit() { llvm::InitAtomicBuiltins(); }
} sAtomicBuiltinsInit;
} // namespace
