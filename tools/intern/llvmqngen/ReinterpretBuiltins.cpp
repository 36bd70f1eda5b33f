//===- ReinterpretBuiltins.cpp - as_type and as_typen ---------------------===//
//
// Bit reinterpretations. Signed and unsigned names share a writer: the LLVM
// integer type is the same. 3- and 4-lane values convert into each other
// through their first lanes, as their storage does.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"

#include "llvm/IR/Constants.h"

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

// Brings the lane count into line where 3 and 4 lanes meet, then casts the bits. The cast needs
// equal total widths, as with four 8-bit lanes and one 32-bit integer.
template <DataType eElement, unsigned uLanes> void AsType(std::vector<var> &a) {
  IRBuilder<> &sB = Internal::CurrentFunction()->GetIRBuilder();
  Type *psTarget = Internal::DType(eElement, sB.getContext(), uLanes);
  Value *psArg = a[0].GetValue();
  auto *psVT = dyn_cast<FixedVectorType>(psArg->getType());
  if (psVT && uLanes == 3 && psVT->getNumElements() == 4)
    psArg = sB.CreateShuffleVector(psArg, UndefValue::get(psVT), ArrayRef<int>{0, 1, 2});
  else if (psVT && uLanes == 4 && psVT->getNumElements() == 3)
    psArg = sB.CreateShuffleVector(psArg, UndefValue::get(psVT), ArrayRef<int>{0, 1, 2, 0});
  Value *psResult = psArg;
  // Types that already agree need no cast, as for as_uint of an int. A constant argument is cast
  // as a constant expression, without an instruction.
  if (psArg->getType() != psTarget) {
    if (auto *psConst = dyn_cast<Constant>(psArg))
      psResult = ConstantExpr::getBitCast(psConst, psTarget);
    else
      psResult = sB.CreateBitCast(psArg, psTarget);
  }
  Inst::Return(IRReg(psResult));
}

// The bare name comes last: patterns match by prefix, so ahead of the others it would also take
// "as_float4".
#define AS_ROWS(name, element)                                                 \
  {"as_" name "2", {AsType<element, 2>, 0, 0}},                                \
  {"as_" name "3", {AsType<element, 3>, 0, 0}},                                \
  {"as_" name "4", {AsType<element, 4>, 0, 0}},                                \
  {"as_" name "8", {AsType<element, 8>, 0, 0}},                                \
  {"as_" name "16", {AsType<element, 16>, 0, 0}},                              \
  {"as_" name, {AsType<element, 1>, 0, 0}}

// The optional "u" lets one row serve both the signed and the unsigned name.
const BuiltinRow asReinterpretRows[] = {
    AS_ROWS("u?char", DT_CHARN),
    AS_ROWS("u?short", DT_SHORTN),
    AS_ROWS("u?int", DT_INTN),
    AS_ROWS("float", DT_FLOATN),
};

#undef AS_ROWS

} // namespace

namespace llvm {

BuiltinMap asReinterpretBuiltins;

void InitReinterpretBuiltins() {
  asReinterpretBuiltins.assign(std::begin(asReinterpretRows),
                               std::end(asReinterpretRows));
}

} // namespace llvm

namespace {
// Fills the table during static initialisation. It must stay below asReinterpretBuiltins, because
// objects in one source file are constructed in order of definition.
struct ReinterpretBuiltinsInit {
  ReinterpretBuiltinsInit() { llvm::InitReinterpretBuiltins(); }
} sReinterpretBuiltinsInit;
} // namespace
