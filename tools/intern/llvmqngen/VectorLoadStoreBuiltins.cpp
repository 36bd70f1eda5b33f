//===- VectorLoadStoreBuiltins.cpp - vloadn, vstoren, halves, async copy --===//
//
// Loads and stores are written element by element. Half stores go through
// one float-to-half converter per rounding mode, each a function of its own
// whose float result carries the half's bits in its low 16 bits. The
// work-group copies become the GPU's asynchronous copy, or a loop run by the
// work-item whose local IDs are all zero for the strided forms.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"

using namespace llvm;
using namespace LLVMIRWriter;
using IRReg = LLVMIRWriter::Internal::Register;

namespace {

// Lane i of the result is p[offset * stride + i].
template <unsigned n, unsigned stride> void VLoad(std::vector<var> &a) {
  // The offset a[0] counts whole vectors, not elements. With n = 3 and stride = 4, offset 2 reads
  // elements 8, 9 and 10 and leaves slot 11 unread.
  IRReg o = a[0] * IRReg((int)stride);
  vector sResult;
  for (unsigned i = 0; i != n; ++i)
    sResult[i] = Inst::Load<1u>(a[1] + (IRReg((int)i) + o));
  Inst::Return(sResult);
}

// Takes the value in a[0], the offset in a[1] and the pointer in a[2], so both sit one place later
// than in VLoad. Lanes are packed without a gap: VStore<3> at offset 2 writes elements 6, 7 and 8.
template <unsigned n> void VStore(std::vector<var> &a) {
  IRReg o = a[1] * IRReg((int)n);
  for (unsigned i = 0; i != n; ++i)
    Inst::Store(a[0][i], a[2] + (IRReg((int)i) + o));
}

enum Rounding { RTZ, RTE, RTP, RTN };

// Emits a return, so inside an emitted If it ends the generated function for that case, and the
// code after the EndIf may count on the case being gone.
void ReturnPattern(const IRReg &sBits) { Inst::Return(As<DT_FLOATN>(sBits)); }

IRReg Choose(const IRReg &c, uint32_t uA, uint32_t uB) {
  return Inst::Select(c, IRReg(uA), IRReg(uB));
}

// The half nearest x in the given direction. The half subnormals
// (2^-24 <= |x| < 2^-14) are |x| in units of 2^-24, rounded by the mode.
template <Rounding R> void FloatToHalf(std::vector<var> &a) {
  const IRReg x = a[0];
  const IRReg sBits = As<DT_UINTN>(x);
  const IRReg S = (sBits >> IRReg(16)) & IRReg(0x8000u);
  Inst::If(Inst::IsNaN(x) != IRReg(0));
  // Bit 0x200 keeps the mantissa from becoming zero, which would read as infinity: 0x7F800001
  // shifts and masks to 0x7C00 and ends as 0x7E00.
  ReturnPattern(((sBits >> IRReg(13)) & IRReg(0x7FFFu)) | IRReg(0x200u) | S);
  Inst::EndIf();
  const IRReg A = Inst::Abs(x);

  // R is a template argument, so one case emits code per converter. Each case returns early for
  // overflow and for tiny values; the steps after the switch need |x| >= 2^-24.
  switch (R) {
  case RTZ:
    Inst::If(A >= IRReg(65536.0f));
    ReturnPattern(S | Choose(Inst::IsInfinite(x), 0x7C00u, 0x7BFFu));
    Inst::EndIf();
    Inst::If(A < IRReg(asFloat(0x33800000u)));
    ReturnPattern(S);
    Inst::EndIf();
    break;
  case RTE:
    // 65520 is midway between 65504 and 65536, and the tie goes to infinity. Likewise 2^-25 is the
    // tie between 0 and the smallest half and goes to 0, while larger values below 1.5 * 2^-24
    // become pattern 1.
    Inst::If(A >= IRReg(65520.0f));
    ReturnPattern(S | IRReg(0x7C00u));
    Inst::EndIf();
    Inst::If(A <= IRReg(asFloat(0x33000000u)));
    ReturnPattern(S);
    Inst::EndIf();
    Inst::If(A < IRReg(asFloat(0x33C00000u)));
    ReturnPattern(S | IRReg(1u));
    Inst::EndIf();
    break;
  case RTP:
    Inst::If(x > IRReg(65504.0f));
    ReturnPattern(IRReg(0x7C00u));
    Inst::EndIf();
    Inst::If(x <= IRReg(-65536.0f));
    ReturnPattern(Choose(Inst::IsInfinite(x), 0xFC00u, 0xFBFFu));
    Inst::EndIf();
    Inst::If(A < IRReg(asFloat(0x33800000u)));
    ReturnPattern(Inst::Select(x > IRReg(0.0f), IRReg(1u), S));
    Inst::EndIf();
    break;
  case RTN:
    Inst::If(x >= IRReg(65536.0f));
    ReturnPattern(Choose(Inst::IsInfinite(x), 0x7C00u, 0x7BFFu));
    Inst::EndIf();
    Inst::If(x < IRReg(-65504.0f));
    ReturnPattern(IRReg(0xFC00u));
    Inst::EndIf();
    Inst::If(A < IRReg(asFloat(0x33800000u)));
    ReturnPattern(Inst::Select(x < IRReg(0.0f), IRReg(0x8001u), S));
    Inst::EndIf();
    break;
  }

  Inst::If(A < IRReg(asFloat(0x38800000u)));
  {
    // Exact: a power-of-two scale of a value at least 2^-24.
    IRReg m = A * IRReg(asFloat(0x4B800000u));
    IRReg q;
    if (R == RTZ) {
      q = CastFPToSI(m, true);
    } else if (R == RTE) {
      // A tie goes to the even integer: 2.5 stays 2 and 3.5 becomes 4.
      IRReg f = Inst::Floor(m);
      IRReg d = m - f;
      IRReg i = CastFPToSI(f, true);
      IRReg sUp = (d > IRReg(0.5f)) || ((d == IRReg(0.5f)) && Inst::Lsb(i));
      q = i + Inst::Select(sUp, IRReg(1), IRReg(0));
    } else {
      // m is a magnitude and the cast truncates, so Ceil is needed just where the mode points away
      // from zero: under RTP, 2.5 units become 3 for a positive x and 2 for a negative one.
      IRReg sAway = R == RTP ? x > IRReg(0.0f) : x < IRReg(0.0f);
      q = CastFPToSI(Inst::Select(sAway, Inst::Ceil(m), m), true);
    }
    // Rounding up can give q = 1024, which needs no special case: 0x400 is the pattern of 2^-14,
    // the smallest normal half.
    ReturnPattern(q.AsUnsigned() | S);
  }
  Inst::EndIf();

  // Clearing the 13 bits a half cannot hold rounds toward zero. Adding 0x2000 then raises the
  // magnitude by one half step, and a carry out of the mantissa runs correctly into the exponent.
  var M = sBits & IRReg(0xFFFFE000u);
  switch (R) {
  case RTZ:
    break;
  case RTE:
    // 0x1000 is the halfway bit, and 0x2FFF covers the bits below it plus the lowest kept bit.
    // 0x3F801000 is a tie on an even value and stays; 0x3F803000 goes up to 0x3F804000.
    M = M + Choose(((sBits & IRReg(0x1000u)) != IRReg(0u)) &&
                       ((sBits & IRReg(0x2FFFu)) != IRReg(0u)),
                   0x2000u, 0u);
    break;
  case RTP:
    M = M + Choose(As<DT_FLOATN>(M) < x, 0x2000u, 0u);
    break;
  case RTN:
    M = M + Choose(x < As<DT_FLOATN>(M), 0x2000u, 0u);
    break;
  }
  // Subtracting 112 << 23 changes the exponent bias from 127 to 15, so 1.0f (0x3F800000) gives
  // 0x3C00. For a negative x the float's own sign bit lands in bit 18, outside the half's 16 bits.
  ReturnPattern(((M - IRReg(0x38000000u)) >> IRReg(13)) | S);
}

// vstore_half and vstorea_half: stride 4 for the aligned 3-lane form.
template <Rounding R, bool bAligned> void VStoreHalf(std::vector<var> &a) {
  unsigned n = a[0].GetVectorSize();
  unsigned uStride = bAligned && n == 3 ? 4 : n;
  var p = a[2] + a[1] * IRReg((int)uStride);
  LLVMContext &sCtx = p.GetType()->getContext();
  for (unsigned i = 0; i != n; ++i) {
    IRReg v = Inst::Call<1, DT_FLOAT>(FloatToHalf<R>, a[0][i]);
    // The float is only a carrier of bits, so it must be reinterpreted; a numeric conversion to
    // half would take the pattern for a value.
    IRReg h = v.BitCast(Type::getInt32Ty(sCtx)).Demote(1).BitCast(Type::getHalfTy(sCtx));
    Inst::Store(h, p + IRReg((int)i));
  }
}

void AsyncWorkGroupCopy(std::vector<var> &a) {
  Inst::ASyncCopy(a[0], a[1], a[2]);
  Inst::Return(IRReg(0));
}

// One work-item copies; the global side advances by the stride.
template <bool bToGlobal> void AsyncStridedCopy(std::vector<var> &a) {
  var dst = a[0], src = a[1];
  var i = Int32(0);
  IRReg sIds = Inst::GetLocalID(UInt32(0)) + Inst::GetLocalID(UInt32(1)) +
                  Inst::GetLocalID(UInt32(2));
  Inst::If(sIds == IRReg(0u));
  Inst::While(i < a[2]);
  Inst::Store(Inst::Load<1u>(src), dst);
  i = i + IRReg(1);
  // With a stride of 3, the global destination gets dst[0], dst[3] and dst[6] from src[0], src[1]
  // and src[2].
  if (bToGlobal) {
    dst = dst + a[3];
    src = src + IRReg(1);
  } else {
    src = src + a[3];
    dst = dst + IRReg(1);
  }
  Inst::EndWhile();
  Inst::EndIf();
  Inst::Return(IRReg(0));
}

// The event list is ignored, since the copies above return 0 as their event; the barrier does the
// waiting.
void WaitGroupEvents(std::vector<var> &) { Inst::Barrier(IRReg(0)); }
void Prefetch(std::vector<var> &) {}

#define HALF_STORE_ROWS(prefix, aligned)                                       \
  {prefix "_rtz", {VStoreHalf<RTZ, aligned>, 0, 0}},                           \
  {prefix "#_rtz", {VStoreHalf<RTZ, aligned>, 0, 0}},                          \
  {prefix "_rte", {VStoreHalf<RTE, aligned>, 0, 0}},                           \
  {prefix "#_rte", {VStoreHalf<RTE, aligned>, 0, 0}},                          \
  {prefix "_rtp", {VStoreHalf<RTP, aligned>, 0, 0}},                           \
  {prefix "#_rtp", {VStoreHalf<RTP, aligned>, 0, 0}},                          \
  {prefix "_rtn", {VStoreHalf<RTN, aligned>, 0, 0}},                           \
  {prefix "#_rtn", {VStoreHalf<RTN, aligned>, 0, 0}},                          \
  {prefix "#", {VStoreHalf<RTZ, aligned>, 0, 0}},                              \
  {prefix, {VStoreHalf<RTZ, aligned>, 0, 0}}

// Only the 3-lane half loads need separate rows for the plain and aligned names, because their
// strides differ. The strided copies are told apart by the address space of the destination
// pointer in the mangled name.
const BuiltinRow asVectorLoadStoreRows[] = {
    {"vload2", {VLoad<2, 2>, 0, 0}},
    {"vload3", {VLoad<3, 3>, 0, 0}},
    {"vload4", {VLoad<4, 4>, 0, 0}},
    {"vload8", {VLoad<8, 8>, 0, 0}},
    {"vload16", {VLoad<16, 16>, 0, 0}},
    {"vstore2", {VStore<2>, 0, 0}},
    {"vstore3", {VStore<3>, 0, 0}},
    {"vstore4", {VStore<4>, 0, 0}},
    {"vstore8", {VStore<8>, 0, 0}},
    {"vstore16", {VStore<16>, 0, 0}},
    {"vloada?_half2", {VLoad<2, 2>, 0, 0}},
    {"vload_half3", {VLoad<3, 3>, 0, 0}},
    {"vloada_half3", {VLoad<3, 4>, 0, 0}},
    {"vloada?_half4", {VLoad<4, 4>, 0, 0}},
    {"vloada?_half8", {VLoad<8, 8>, 0, 0}},
    {"vloada?_half16", {VLoad<16, 16>, 0, 0}},
    {"vloada?_half", {VLoad<1, 1>, 0, 0}},
    HALF_STORE_ROWS("vstore_half", false),
    HALF_STORE_ROWS("vstorea_half", true),
    {"wait_group_events", {WaitGroupEvents, 0, 0}},
    {"prefetch", {Prefetch, 0, 0}},
    {"async_work_group_copy", {AsyncWorkGroupCopy, 0, 0}},
    {"async_work_group_strided_copyPU3AS3", {AsyncStridedCopy<false>, 0, 0}},
    {"async_work_group_strided_copyPU3AS1", {AsyncStridedCopy<true>, 0, 0}},
};

#undef HALF_STORE_ROWS

} // namespace

namespace llvm {

BuiltinMap asVectorLoadStoreBuiltins;

void InitVectorLoadStoreBuiltins() {
  asVectorLoadStoreBuiltins.assign(std::begin(asVectorLoadStoreRows),
                                   std::end(asVectorLoadStoreRows));
}

} // namespace llvm

namespace {
// This object must stay below asVectorLoadStoreBuiltins: globals of one source file are
// constructed in order, and its constructor fills that map.
struct VectorLoadStoreBuiltinsInit {
  VectorLoadStoreBuiltinsInit() { llvm::InitVectorLoadStoreBuiltins(); }
} sVectorLoadStoreBuiltinsInit;
} // namespace
