//===- RelationalBuiltins.cpp - Comparisons, classification, select -------===//
//
// isequal and friends, isfinite/isinf/isnan/isnormal, isordered/isunordered,
// signbit, any, all, bitselect, select, shuffle and shuffle2. Scalars answer
// 1 or 0, vector lanes -1 or 0. Each vector row stands before the scalar row
// of the same name, since patterns match by prefix.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

typedef IRReg (*Condition)(std::vector<var> &);

// The NaN test answers an integer per lane.
IRReg NaN(const IRReg &x) { return Inst::IsNaN(x) != IRReg(0); }

// Float values go to the absolute-value intrinsic one lane at a time.
IRReg LaneAbs(const IRReg &x) {
  if (x.GetVectorSize() == 1 && !isa<VectorType>(x.GetType()))
    return Inst::Abs(x);
  vector sLanes;
  for (unsigned i = 0, e = x.GetVectorSize(); i != e; ++i)
    sLanes[i] = Inst::Abs(x.GetElement(IRReg(i)));
  return sLanes.convertToRegister();
}

IRReg CondEqual(std::vector<var> &a) { return a[0] == a[1]; }
IRReg CondNotEqual(std::vector<var> &a) { return a[0] != a[1]; }
IRReg CondGreaterEqual(std::vector<var> &a) { return a[0] >= a[1]; }
IRReg CondGreater(std::vector<var> &a) { return a[0] > a[1]; }
IRReg CondLessEqual(std::vector<var> &a) { return a[0] <= a[1]; }
IRReg CondLess(std::vector<var> &a) { return a[0] < a[1]; }
IRReg CondLessGreater(std::vector<var> &a) { return (a[0] < a[1]) || (a[0] > a[1]); }
IRReg CondFinite(std::vector<var> &a) { return Inst::IsFinite(a[0]); }
IRReg CondInf(std::vector<var> &a) {
  return (LaneAbs(a[0]) ^ IRReg(0x7F800000)) == IRReg(0);
}
IRReg CondNaN(std::vector<var> &a) { return NaN(a[0]); }
IRReg CondUnordered(std::vector<var> &a) { return NaN(a[0]) || NaN(a[1]); }
IRReg CondSignbit(std::vector<var> &a) {
  return (a[0] & IRReg(0x80000000u)) != IRReg(0);
}

// T is 1 for the scalar rows, -1 for the vector rows.
template <Condition C, int T> void Compare(std::vector<var> &a) {
  Inst::Return(Inst::Select(C(a), IRReg(T), IRReg(0)));
}

template <int T> void Isordered(std::vector<var> &a) {
  Inst::Return(Inst::Select(CondUnordered(a), IRReg(0), IRReg(T)));
}

// Exponent field neither zero (zero, denormal) nor all ones (inf, NaN).
template <int T> void Isnormal(std::vector<var> &a) {
  IRReg e = Inst::Select((a[0] & IRReg(0x7F800000)) != IRReg(0), IRReg(T),
                            IRReg(0));
  IRReg f = Inst::Select((~a[0] & IRReg(0x7F800000)) != IRReg(0), IRReg(T),
                            IRReg(0));
  Inst::Return(e & f);
}

// One function per comparison, called once per lane.
template <Condition C> void PerLane(std::vector<var> &a) {
  vector sResult;
  for (unsigned i = 0, e = a[0].GetVectorSize(); i != e; ++i) {
    std::vector<var> asLanes;
    asLanes.reserve(a.size());
    for (var &sArg : a)
      asLanes.emplace_back(sArg[i]);
    sResult[i] = IRReg(Inst::Call<0, DT_INTN>(Compare<C, -1>, asLanes));
  }
  Inst::Return(sResult);
}

void Any(std::vector<var> &a) {
  for (unsigned i = 0, e = a[0].GetVectorSize(); i != e; ++i) {
    Inst::If(Inst::SignBit(a[0][i]));
    Inst::Return(IRReg(1));
    Inst::EndIf();
  }
  Inst::Return(IRReg(0));
}

void All(std::vector<var> &a) {
  for (unsigned i = 0, e = a[0].GetVectorSize(); i != e; ++i) {
    Inst::If(!Inst::SignBit(a[0][i]));
    Inst::Return(IRReg(0));
    Inst::EndIf();
  }
  Inst::Return(IRReg(1));
}

void Bitselect(std::vector<var> &a) {
  IRReg sB = a[1] & a[2];
  Inst::Return(sB | (a[0] & ~a[2]));
}

void Select(std::vector<var> &a) {
  Inst::Return(Inst::Select(a[2] != IRReg(0), a[1], a[0]));
}

// The top bit of each lane of c decides.
void SelectDv(std::vector<var> &a) {
  Inst::Return(Inst::Select(Inst::SignBit(a[2]), a[1], a[0]));
}

void Shuffle(std::vector<var> &a) {
  IRReg k((int)a[0].GetVectorSize() - 1);
  vector sResult;
  for (unsigned i = 0, e = a[1].GetVectorSize(); i != e; ++i)
    sResult[i] = a[0][a[1][i] & k];
  Inst::Return(sResult);
}

void Shuffle2(std::vector<var> &a) {
  unsigned n = a[0].GetVectorSize();
  IRReg sN(n), sMask(2 * n - 1), sLane(n - 1);
  vector sResult;
  // Both reads stay inside their vector; the selection picks the one the
  // mask's low bits name.
  for (unsigned i = 0, e = a[2].GetVectorSize(); i != e; ++i) {
    var m = a[2][i].AsUnsigned() & sMask;
    var l = m & sLane;
    sResult[i] = Inst::Select(m < sN, a[0][l], a[1][l]);
  }
  Inst::Return(sResult);
}

#define COMPARE_ROWS(name, cond)                                               \
  {name "Dv", {Compare<cond, -1>, 0, 0}}, {name, {Compare<cond, 1>, 0, 0}}
#define PER_LANE_ROWS(name, cond)                                              \
  {name "Dv", {PerLane<cond>, 0, 0}}, {name, {Compare<cond, 1>, 0, 0}}

const BuiltinRow asRelationalRows[] = {
    COMPARE_ROWS("isequal", CondEqual),
    COMPARE_ROWS("isnotequal", CondNotEqual),
    PER_LANE_ROWS("isgreaterequal", CondGreaterEqual),
    PER_LANE_ROWS("isgreater", CondGreater),
    PER_LANE_ROWS("islessequal", CondLessEqual),
    PER_LANE_ROWS("islessgreater", CondLessGreater),
    PER_LANE_ROWS("isless", CondLess),
    COMPARE_ROWS("isfinite", CondFinite),
    COMPARE_ROWS("isinf", CondInf),
    COMPARE_ROWS("isnan", CondNaN),
    {"isnormalDv", {Isnormal<-1>, 0, 0}},
    {"isnormal", {Isnormal<1>, 0, 0}},
    {"isorderedDv", {Isordered<-1>, 0, 0}},
    {"isordered", {Isordered<1>, 0, 0}},
    COMPARE_ROWS("isunordered", CondUnordered),
    COMPARE_ROWS("signbit", CondSignbit),
    {"any", {Any, 0, 0}},
    {"all", {All, 0, 0}},
    {"bitselect", {Bitselect, 0, 0}},
    {"selectDv", {SelectDv, 0, 0}},
    {"select", {Select, 0, 0}},
    {"shuffle2", {Shuffle2, 0, 0}},
    {"shuffle", {Shuffle, 0, 0}},
};

#undef COMPARE_ROWS
#undef PER_LANE_ROWS

} // namespace

namespace llvm {

BuiltinMap asRelationalBuiltins;

void InitRelationalBuiltins() {
  asRelationalBuiltins.assign(std::begin(asRelationalRows), std::end(asRelationalRows));
}

} // namespace llvm

namespace {
struct RelationalBuiltinsInit {
  RelationalBuiltinsInit() { llvm::InitRelationalBuiltins(); }
} sRelationalBuiltinsInit;
} // namespace
