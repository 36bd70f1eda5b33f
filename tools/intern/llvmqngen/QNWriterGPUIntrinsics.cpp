//===- QNWriterGPUIntrinsics.cpp - Intrinsics other than work-item reads -===//
//
// Every intrinsic other than the work-item reads: the single-instruction
// table of hardware operations, the high/low/saturating integer families,
// bit counts and bit fields, vector products, the register view of local
// memory, burst loads and stores, pointer offsets, pack and unpack. The
// asynchronous copy has a file of its own.
//
// Registers keep only the width of their format, so every high part is
// computed in a temporary twice as wide before it is shifted down.
//
//===----------------------------------------------------------------------===//
#include "APIInterface.h"
#include "QNWriter.h"
#include "QNWriterHelpers.h"

#include "Utility.h"
#include "ZSKAssert.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace llvm::QNWriterHelpers;

namespace {

// Ties an intrinsic number to one opcode and to the signedness its registers are asked for.
// Operand counts are left out because the opcode's own descriptor supplies them when the row is
// used.
struct SingleInstRow {
  uint32_t uNumber;
  uint32_t uOpcode;
  // Destination and source signs are kept apart for the absolute value: it reads signed but writes
  // unsigned, so the magnitude of the lowest value, 128 for 8 bits, still fits.
  uint8_t bDestSigned;
  uint8_t bSrcSigned;
};

// Searched in order; one instruction whose sources are the arguments.
const SingleInstRow asSingleInstTable[] = {
    {kernc::ZI_atan, QNOP_ATAN, 1, 1},   {kernc::ZI_abs, QNOP_ABS, 0, 1},
    {kernc::ZI_fabs, QNOP_ABS, 0, 1},    {kernc::ZI_ceil, QNOP_CEIL, 1, 1},
    {kernc::ZI_cos, QNOP_COS, 1, 1},     {kernc::ZI_exp2, QNOP_EXP2, 1, 1},
    {kernc::ZI_floor, QNOP_FLOOR, 1, 1}, {kernc::ZI_fma, QNOP_MAD, 1, 1},
    {kernc::ZI_frac, QNOP_FRAC, 1, 1},   {kernc::ZI_log2, QNOP_LOG2, 1, 1},
    {kernc::ZI_max_s, QNOP_MAX, 1, 1},   {kernc::ZI_max_u, QNOP_MAX, 0, 0},
    {kernc::ZI_min_s, QNOP_MIN, 1, 1},   {kernc::ZI_min_u, QNOP_MIN, 0, 0},
    {kernc::ZI_recip, QNOP_RECIP, 1, 1}, {kernc::ZI_rsqrt, QNOP_RSQRT, 1, 1},
    {kernc::ZI_sin, QNOP_SIN, 1, 1},     {kernc::ZI_sqrt, QNOP_SQRT, 1, 1},
};

// Fetches an argument whose value shapes the code being written, such as a pack width or a burst
// count. It must therefore be known here and cannot come from a register at run time.
const ConstantInt &ConstArg(const CallInst &sCall, unsigned i) {
  const ConstantInt *psConst = dyn_cast<ConstantInt>(sCall.getArgOperand(i));
  ZSK_ASSERT(psConst && "Argument must be a constant integer");
  return *psConst;
}

// The order matters: WriteFamily takes everything from MulL onward as a product, so a new sum or
// difference has to go before it.
enum Family { AddL, AddH, SubL, SubH, MulL, MulH, MadL, MadH };

// Pairs the signed and unsigned numbers of one operation. The column that matches gives the
// signedness, so the enum needs no separate signed members.
struct FamilyRow {
  uint32_t uSigned, uUnsigned;
  Family eFamily;
};

const FamilyRow asFamilies[] = {
    {kernc::ZI_addl_s, kernc::ZI_addl_u, AddL},
    {kernc::ZI_addh_s, kernc::ZI_addh_u, AddH},
    {kernc::ZI_subl_s, kernc::ZI_subl_u, SubL},
    {kernc::ZI_subh_s, kernc::ZI_subh_u, SubH},
    {kernc::ZI_mull_s, kernc::ZI_mull_u, MulL},
    {kernc::ZI_mulh_s, kernc::ZI_mulh_u, MulH},
    {kernc::ZI_madl_s, kernc::ZI_madl_u, MadL},
    {kernc::ZI_madh_s, kernc::ZI_madh_u, MadH},
};

// Works in two ways, by operand width. Below 32 bits the operands are widened, combined and, for a
// high part, shifted down. Otherwise instructions with two destinations deliver the low word first
// and the high word second, and the half not asked for goes to a temporary.
void WriteFamily(QNWriter &W, const CallInst &sCall, Family eFamily,
                 bool bSigned) {
  const RegType::Signedness s = Sign(bSigned);
  const bool bProduct = eFamily >= MulL;
  const bool bHigh =
      eFamily == AddH || eFamily == SubH || eFamily == MulH || eFamily == MadH;
  const bool bSub = eFamily == SubL || eFamily == SubH;
  const QNRegister &D = W.Register(&sCall, QN_REGFORMAT_UNTYPED, s);
  const QNRegister &A0 = W.Register(sCall.getArgOperand(0), QN_REGFORMAT_UNTYPED, s);
  const QNRegister &A1 = W.Register(sCall.getArgOperand(1), QN_REGFORMAT_UNTYPED, s);
  const QNRegister *psA2 =
      eFamily == MadL || eFamily == MadH
          ? &W.Register(sCall.getArgOperand(2), QN_REGFORMAT_UNTYPED, s)
          : nullptr;

  // The format of the first operand decides the path for all of them. Zero bits means the format
  // is not a usable integer, and writing stops there.
  const unsigned uBits = IntFormatBits(A0.eFormat);
  if (uBits == 0)
    ZSK_UNREACHABLE(bProduct ? "Invalid type for MulH" : "Unhandled format");

  if (uBits < 32) {
    // Products and high parts need the doubled width; a low sum does not.
    const agQN_REGFORMAT eWork = Utility::GetZSKIFormat(
        (bProduct || bHigh ? 2 * uBits : uBits) / 8, bSigned);
    // A splat constant is one immediate: widened, it fills every lane.
    auto Widen = [&](const QNRegister &R) -> const QNRegister & {
      // The temporary takes the operand's own length, except for an immediate, which is sized to
      // the result so that it has a value for each lane.
      const QNRegister &T = W.GetTemp(
          eWork, R.eType == QNREG_TYPE_IMMEDIATE ? D.uLength : R.uLength);
      T = W.Convert(R, RoundMode::RTZ, false);
      return T;
    };
    // Widen makes a copy even when the working width equals the operand's width, as in a low sum.
    // The subtraction below relies on that.
    const QNRegister &a = Widen(A0);
    const QNRegister &b = Widen(A1);
    // A low result goes straight to D, whose narrow format drops the upper half: 20 * 20 in 8 bits
    // is 400, or 0x190, and leaves 0x90. A high result has to stay in the wide temporary until it
    // is shifted.
    const QNRegister &R = bHigh ? W.GetTemp(eWork, D.uLength) : D;
    if (bSub) {
      // Negates in place, which is allowed because b is the temporary from Widen and not the
      // argument's register. In the doubled width no 8-bit or 16-bit b wraps here, so the high
      // part stays exact: 1 - 2 gives 0xFFFF and then 0xFF.
      b = W.Neg(b);
      R = W.Add(a, b);
    } else if (eFamily == AddL || eFamily == AddH) {
      R = W.Add(a, b);
    } else if (psA2) {
      // The doubled width also has room for the addend. The largest unsigned 8-bit case is 255 *
      // 255 + 255 = 65280, which fits in 16 bits and has 255 as its high part.
      R = W.Mad(a, b, Widen(*psA2));
    } else {
      R = W.Mul(a, b);
    }
    // Shifting by the original width moves the upper half into the bits D keeps. For signed 8-bit
    // operands, -100 * 100 is -10000, or 0xD8F0 in 16 bits, and the high part is 0xD8, which is
    // -40.
    if (bHigh)
      D = W.ShiftRight(R, W.Const(uBits, bProduct ? QN_REGFORMAT_U32
                                                  : QN_REGFORMAT_S32));
    return;
  }

  // From here the operands fill a whole word, so no wider temporary is used and a high part has to
  // come from a second destination or a comparison.
  switch (eFamily) {
  case AddL:
  case AddH: {
    // T takes whichever half is unwanted. For AddL, D is the first destination and T receives the
    // high word; for AddH the two swap places.
    const QNRegister &T = W.GetTemp(D.eFormat, D.uLength);
    QNInstruction &sAdd = W.Add2(A0, A1);
    (eFamily == AddL ? D : T) = sAdd;
    sAdd.SetSecondDest(eFamily == AddL ? T : D);
    return;
  }
  case SubL: {
    const QNRegister &T1 = W.GetTemp(D.eFormat, D.uLength);
    const QNRegister &T2 = W.GetTemp(D.eFormat, D.uLength);
    // Wrapping does no harm to the low word: 5 - 7 becomes 5 + 0xFFFFFFF9 = 0xFFFFFFFE, which is
    // -2. The high word of this sum is not that of the difference, so it is left in T1.
    T2 = W.Neg(A1);
    QNInstruction &sAdd = W.Add2(A0, T2);
    D = sAdd;
    sAdd.SetSecondDest(T1);
    return;
  }
  case SubH:
    // The high word of the exact difference is all ones exactly when a < b;
    // a + (-b) cannot give it, since -b wraps for every unsigned b but 0.
    D = W.LessThan(A0, A1);
    return;
  case MulL:
    D = W.Mul(A0, A1);
    return;
  case MadL:
    D = W.Mad(A0, A1, *psA2);
    return;
  case MulH:
  case MadH: {
    // The low word of the product lands in T and is not read again; D is the second destination
    // and receives the high word.
    const QNRegister &T = W.GetTemp(D.eFormat, D.uLength);
    QNInstruction &sMul = psA2 ? W.Mad2(A0, A1, *psA2) : W.Mul2(A0, A1);
    T = sMul;
    sMul.SetSecondDest(D);
    return;
  }
  }
}

// The saturating forms: one instruction with the destination modifier.
bool WriteSaturating(QNWriter &W, const CallInst &sCall, unsigned uNumber) {
  // Doubles as the test for membership: a number outside the two groups returns false before any
  // register is requested, so the caller can go on searching.
  bool bSigned;
  switch (uNumber) {
  case kernc::ZI_addsat_s:
  case kernc::ZI_subsat_s:
  case kernc::ZI_madsat_s:
    bSigned = true;
    break;
  case kernc::ZI_addsat_u:
  case kernc::ZI_subsat_u:
  case kernc::ZI_madsat_u:
    bSigned = false;
    break;
  default:
    return false;
  }
  const RegType::Signedness s = Sign(bSigned);
  const QNRegister &D = W.Register(&sCall, QN_REGFORMAT_UNTYPED, s);
  const QNRegister &A0 = W.Register(sCall.getArgOperand(0), QN_REGFORMAT_UNTYPED, s);
  const QNRegister &A1 = W.Register(sCall.getArgOperand(1), QN_REGFORMAT_UNTYPED, s);
  QNInstruction *psInst;
  if (uNumber == kernc::ZI_addsat_s || uNumber == kernc::ZI_addsat_u)
    psInst = &W.Add(A0, A1);
  else if (uNumber == kernc::ZI_subsat_s || uNumber == kernc::ZI_subsat_u)
    psInst = &W.Sub(A0, A1);
  else
    psInst = &W.Mad(A0, A1,
                    W.Register(sCall.getArgOperand(2), QN_REGFORMAT_UNTYPED, s));
  // The modifier sits on the instruction, so the add, subtract and multiply-add forms share this
  // one step.
  psInst->bDestMod = 1;
  D = *psInst;
  return true;
}

// Gate for the bit counts and the bit reversal. It looks just at the instruction that defines the
// value: a narrow load passes, but a narrow sum of two loads does not.
bool IsLoadOr32Bit(const Value *psArg, const QNRegister &A0) {
  return isa<LoadInst>(psArg) || IntFormatBits(A0.eFormat) == 32;
}

// Whether a value's word holds nothing above its width. A narrow load from
// global memory is zero-extended; one from private memory (a register file)
// is read in the register's signed format.
bool IsZeroExtendedOr32Bit(const Value *psArg, const QNRegister &A0) {
  // For a value that is not a load, psLoad is null and the width alone decides. A narrow load from
  // any address space but global counts as possibly sign-extended.
  const auto *psLoad = dyn_cast<LoadInst>(psArg);
  return (psLoad && psLoad->getPointerAddressSpace() == CL_ADDRSPACE_GLOBAL) ||
         IntFormatBits(A0.eFormat) == 32;
}

// Swizzle whose channel c reads component min(3, first + c).
uint16_t SwizzleFrom(unsigned uFirst) {
  // Each channel takes three bits, the lowest channel first. Starting at 2, the channels read 2,
  // 3, 3, 3, which packs to 0x6DA. The limit of 3 keeps selectors inside a four-component
  // register.
  uint16_t uSwizzle = 0;
  for (unsigned c = 0; c < 4; ++c)
    uSwizzle |= static_cast<uint16_t>(std::min(3u, uFirst + c) << (3 * c));
  return uSwizzle;
}

} // namespace

// Tries the families, then the saturating forms, then the cases that need several steps, and last
// the single-instruction table. True means the call has been written; false means no source
// matched and nothing was emitted for it.
bool QNWriter::WriteGPUIntrinsic(const CallInst &sCall, unsigned uNumber) {
  // Null for a call without arguments. The cases that look at it belong to intrinsics that have at
  // least one.
  const Value *psArg0 = sCall.arg_size() ? sCall.getArgOperand(0) : nullptr;
  // Fetches argument i as a register. Callers pass a signedness when the operation depends on it
  // and otherwise leave the register with its own.
  auto Arg = [&](unsigned i, RegType::Signedness s = RegType::Own)
      -> const QNRegister & {
    return Register(sCall.getArgOperand(i), QN_REGFORMAT_UNTYPED, s);
  };

  for (const FamilyRow &sRow : asFamilies)
    if (uNumber == sRow.uSigned || uNumber == sRow.uUnsigned) {
      WriteFamily(*this, sCall, sRow.eFamily, uNumber == sRow.uSigned);
      return true;
    }
  if (WriteSaturating(*this, sCall, uNumber))
    return true;

  switch (uNumber) {
  case kernc::ZI_uadd_with_overflow: {
    // The carry of an unsigned add: the operands are read unsigned, so the
    // high word of the sum is the carry itself.
    const QNRegister &D = Register(&sCall, QN_REGFORMAT_U32, RegType::Own);
    // The result has two components: 0 holds the sum and 1 the overflow flag. For 0xFFFFFFFF + 2
    // they end as 1 and 1.
    QNInstruction &sAdd = Add2(Arg(0, RegType::Unsigned), Arg(1, RegType::Unsigned));
    SubRegister(D, 0) = sAdd;
    sAdd.SetSecondDest(SubRegister(D, 1));
    SubRegister(D, 1) = Select(SubRegister(D, 1), Const(1, QN_REGFORMAT_U32),
                               Const(0, QN_REGFORMAT_U32));
    return true;
  }

  case kernc::ZI_ctlz:
  case kernc::ZI_cttz:
  case kernc::ZI_ctlz_s:
  case kernc::ZI_bitrev: {
    const QNRegister &A0 = Arg(0);
    const QNRegister &D = Register(&sCall);
    // These operations have no masking step for narrow values as the population count below does,
    // so an operand that fails the gate stops writing, with a message naming the intrinsic.
    if (!IsLoadOr32Bit(psArg0, A0)) {
      switch (uNumber) {
      case kernc::ZI_ctlz:
        ZSK_UNREACHABLE("Unsupported Format for CTLZ");
      case kernc::ZI_cttz:
        ZSK_UNREACHABLE("Unsupported Format for CTTZ");
      case kernc::ZI_ctlz_s:
        ZSK_UNREACHABLE("Unsupported Format for CTLZS");
      default:
        ZSK_UNREACHABLE("Unsupported Format for BITREV");
      }
    }
    D = uNumber == kernc::ZI_ctlz     ? Ctlz(A0)
        : uNumber == kernc::ZI_cttz   ? Cttz(A0)
        : uNumber == kernc::ZI_ctlz_s ? Ctlz_S(A0)
                                      : Bitrev(A0);
    return true;
  }

  case kernc::ZI_ctpop:
  case kernc::ZI_ftb: {
    const QNRegister &A0 = Arg(0);
    const QNRegister &D = Register(&sCall);
    const QNRegister *psSrc = &A0;
    if (!IsZeroExtendedOr32Bit(psArg0, A0)) {
      // A narrow value may carry its sign in the upper bits of the word.
      const unsigned uBits = IntFormatBits(A0.eFormat);
      if (uBits != 8 && uBits != 16)
        ZSK_UNREACHABLE("Unsupported format");
      // Masking goes into D so that the argument's register stays as it was for other users.
      // Without it, an 8-bit 0x80 held as 0xFFFFFF80 would count 25 set bits instead of 1.
      D = And(A0, Const(uBits == 8 ? 0xFF : 0xFFFF, QN_REGFORMAT_S32));
      psSrc = &D;
    }
    D = uNumber == kernc::ZI_ctpop ? Cbs(*psSrc) : Flbs(*psSrc);
    return true;
  }

  case kernc::ZI_rotate: {
    const QNRegister &A0 = Arg(0);
    const QNRegister &A1 = Arg(1);
    // D serves first as scratch for the rotate count and then as the result. Narrow counts are
    // reduced modulo the width, so rotating 8 bits by 9 is the same as rotating by 1.
    const QNRegister &D = Register(&sCall, A0.eFormat, RegType::Own);
    const unsigned uBits = IntFormatBits(A0.eFormat);
    if (uBits == 8)
      D = And(A1, Const(7, QN_REGFORMAT_S32));
    else if (uBits == 16)
      D = And(A1, Const(15, QN_REGFORMAT_S32));
    else if (uBits == 32)
      D = Copy(A1);
    else
      ZSK_UNREACHABLE("Unsupported format");
    D = Rotate(A0, D);
    // Clears what lies above the operand's width, leaving an 8-bit result between 0 and 255 in its
    // word.
    if (uBits == 8)
      D = And(D, Const(0xFF, QN_REGFORMAT_S32));
    else if (uBits == 16)
      D = And(D, Const(0xFFFF, QN_REGFORMAT_S32));
    return true;
  }

  case kernc::ZI_bfe_s:
  case kernc::ZI_bfe_u: {
    const bool bSigned = uNumber == kernc::ZI_bfe_s;
    const QNRegister &A0 = Arg(0);
    if (IntFormatBits(A0.eFormat) != 32)
      ZSK_UNREACHABLE(bSigned ? "Unsupported Format for IBFE"
                              : "Unsupported Format for UBFE");
    const QNRegister &D = Register(&sCall);
    // The instruction takes its operands in the reverse order of the call, so argument 0, whose
    // width was checked, goes last. The bit-field insert below reverses its four arguments in the
    // same way.
    D = bSigned ? IBfe(Arg(2), Arg(1), A0) : UBfe(Arg(2), Arg(1), A0);
    return true;
  }

  case kernc::ZI_bfi: {
    const QNRegister &A0 = Arg(0);
    if (IntFormatBits(A0.eFormat) != 32)
      ZSK_UNREACHABLE("Unsupported Format for BFI");
    const QNRegister &D = Register(&sCall);
    D = Bfi(Arg(3), Arg(2), Arg(1), A0);
    return true;
  }

  case kernc::ZI_neg:
    Register(&sCall) = Neg(Arg(0));
    return true;

  case kernc::ZI_isnan: {
    const QNRegister &A0 = Arg(0);
    const QNRegister &D = Register(&sCall);
    const QNRegister &T = GetTemp(A0.eFormat, D.uLength);
    // NaN is the one floating-point value that differs from itself, so comparing the operand with
    // itself finds it. The Select then turns the comparison's mask into the integer 1 or 0.
    T = NotEquals(A0, A0);
    D = Select(T, Const(1, QN_REGFORMAT_U32), Const(0, QN_REGFORMAT_U32));
    return true;
  }

  case kernc::ZI_cross: {
    const QNRegister &D = Register(&sCall);
    // The product defines just three components. The fourth is set to zero separately, and the
    // three-component view of D keeps the Cross from writing over it.
    SubRegister(D, 3) = Copy(Const(0, D.eFormat));
    Resize(D, 3, 0) = Cross(Arg(0), Arg(1));
    return true;
  }

  case kernc::ZI_dot: {
    const QNRegister &A0 = Arg(0);
    const QNRegister &A1 = Arg(1);
    const QNRegister &D = Register(&sCall);
    // A scalar argument is not a vector type and keeps this 1, which makes its dot product a plain
    // multiply.
    unsigned n = 1;
    if (const FixedVectorType *psVec =
            dyn_cast<FixedVectorType>(psArg0->getType()))
      n = psVec->getNumElements();
    switch (n) {
    case 1:
      D = Mul(A0, A1);
      break;
    case 2:
      // The two-component form also adds a third operand; a zero there leaves the bare product
      // sum, so (1, 2) and (3, 4) give 3 + 8 + 0 = 11.
      D = Inst(QNOP_DOT2ADD, {&A0, &A1, &Const(0, A0.eFormat)});
      break;
    case 3:
      D = Inst(QNOP_DOT3, {&A0, &A1});
      break;
    case 4:
      D = Inst(QNOP_DOT4, {&A0, &A1});
      break;
    default:
      ZSK_UNREACHABLE("Invalid vector size for dot!");
    }
    return true;
  }

  case kernc::ZI_load_alias: {
    // Nothing is copied into a fresh register: the call's value becomes another name for the
    // indexed register, viewed with as many components as the result type has.
    const QNRegister &R = LocalIndex(Arg(0), 0, QN_REGFORMAT_UNTYPED, 0);
    RegisterAlias(&sCall,
                  Resize(R, Utility::GetNumElements(sCall.getType()), 0));
    return true;
  }

  case kernc::ZI_burst_load: {
    const unsigned n = static_cast<unsigned>(ConstArg(sCall, 1).getZExtValue());
    const unsigned w = static_cast<unsigned>(ConstArg(sCall, 2).getZExtValue());
    const PointerType *psPtrTy = dyn_cast<PointerType>(psArg0->getType());
    ZSK_ASSERT(psPtrTy && "Burst load from something that is not a pointer");
    // The call gives n before w, while Load takes w before n; swapping them would still compile,
    // since both are unsigned.
    Register(&sCall) = Load(Arg(0), w, n, psPtrTy->getAddressSpace());
    return true;
  }

  case kernc::ZI_burst_store: {
    const unsigned n = static_cast<unsigned>(ConstArg(sCall, 1).getZExtValue());
    const unsigned w = static_cast<unsigned>(ConstArg(sCall, 2).getZExtValue());
    const QNRegister &A0 = Arg(0);
    const QNRegister &A3 = Arg(3);
    // With no offset the pointer is used as it stands and the 64-bit add is saved.
    if (w * 4 == 0) {
      Store(A0, A3, n);
      return true;
    }
    // Holds the adjusted address as two 32-bit halves. A w of 3 adds 12, since w counts four-byte
    // words. The first destination must go to component 1 and the second to component 0, the same
    // layout ZI_pointer_offset uses.
    const QNRegister &T = GetTemp(QN_REGFORMAT_S32, 2);
    QNInstruction &sAdd = Add6432(A0, Const(w * 4, QN_REGFORMAT_S32));
    SubRegister(T, 1) = sAdd;
    sAdd.SetSecondDest(SubRegister(T, 0));
    Store(T, A3, n);
    return true;
  }

  case kernc::ZI_pointer_offset: {
    const QNRegister &A0 = Arg(0);
    const QNRegister &D = Register(&sCall);
    QNInstruction &sAdd =
        Add6432(SubRegister(A0, 1), SubRegister(A0, 0), Arg(1));
    SubRegister(D, 1) = sAdd;
    sAdd.SetSecondDest(SubRegister(D, 0));
    return true;
  }

  case kernc::ZI_pack_s:
  case kernc::ZI_pack_u: {
    const bool bSigned = uNumber == kernc::ZI_pack_s;
    // The signedness belongs to the packed side, which is the destination here and the source in
    // the unpack case.
    const QNRegister &D = Register(&sCall, QN_REGFORMAT_UNTYPED, Sign(bSigned));
    const QNRegister &A0 = Arg(0);
    const ConstantInt &sWidth = ConstArg(sCall, 1);
    const QNRegister &F = GetPackFormat(&sWidth, bSigned);
    const QNRegister &Z1 = Const(0, QN_REGFORMAT_F32);
    const QNRegister &Z2 = Const(0, QN_REGFORMAT_F32);
    // Words produced by one pack instruction from four components: 1 for width 8, 2 for width 16
    // and 4 for width 32.
    const unsigned n = static_cast<unsigned>(sWidth.getZExtValue()) / 8;
    const QNRegister &T = GetTemp(D.eFormat, 4);
    // Counts destination words across all rounds, while j restarts in each. Sixteen components at
    // width 8 take four rounds of one word each and fill words 0 to 3.
    unsigned c = 0;
    for (unsigned i = 0; i < A0.uLength; i += 4) {
      T = Inst(QNOP_PACK,
               {&Resize(SubRegister(A0, i), 4, QN_SWIZZLE_XYZW), &F, &Z1, &Z2});
      for (unsigned j = 0; j < n && j < D.uLength && c < D.uLength; ++j, ++c)
        SubRegister(D, c) = Copy(SubRegister(T, j));
    }
    return true;
  }

  case kernc::ZI_unpack_s:
  case kernc::ZI_unpack_u: {
    const bool bSigned = uNumber == kernc::ZI_unpack_s;
    const QNRegister &D = Register(&sCall);
    const QNRegister &A0 = Arg(0, Sign(bSigned));
    const ConstantInt &sWidth = ConstArg(sCall, 1);
    // Destination components held by one source word, used below to find the word where each group
    // of four begins.
    unsigned p;
    switch (sWidth.getZExtValue()) {
    case 8:
      p = 4;
      break;
    case 16:
      p = 2;
      break;
    case 32:
      p = 1;
      break;
    default:
      ZSK_UNREACHABLE("Bad unpack size argument");
    }
    const QNRegister &F = GetPackFormat(&sWidth, bSigned);
    const QNRegister &Z1 = Const(0, QN_REGFORMAT_F32);
    const QNRegister &Z2 = Const(0, QN_REGFORMAT_F32);
    // One instruction per four destination components; its source view
    // starts at the word that holds the first of them.
    for (unsigned e = 0; e < D.uLength; e += 4) {
      // At width 16, component 4 starts in word 4 / 2 = 2, so the view reads components 2, 3, 3,
      // 3. At width 32 it starts in word 4, which is component 0 of the next group of four, hence
      // the remainder.
      const unsigned uWord = e / p;
      Resize(SubRegister(D, e), 4, QN_SWIZZLE_XYZW) =
          Unpack(Resize(SubRegister(A0, uWord), 4, SwizzleFrom(uWord % 4)), F,
                 Z1, Z2);
    }
    return true;
  }

  case kernc::ZI_async_copy:
    WriteAsyncCopy(sCall);
    return true;

  // Not an error: a number without a case of its own may still be in the single-instruction table.
  default:
    break;
  }

  for (const SingleInstRow &sRow : asSingleInstTable) {
    if (sRow.uNumber != uNumber)
      continue;
    const tagQN_OPCODE eOp = static_cast<tagQN_OPCODE>(sRow.uOpcode);
    // The descriptor tells how many sources to fetch, so a row is valid just when the call has at
    // least that many arguments, in the instruction's order.
    const QuarnexInputInstDesc *psDesc = VLRQuarnexGetInputInstDesc(eOp);
    const unsigned uNumDst = psDesc->uNumDests;
    // A row has room for one destination sign, and one result is all that gets assigned below, so
    // opcodes with two destinations need a case in the switch.
    ZSK_ASSERT(uNumDst == 0 || uNumDst == 1);
    // Holds addresses, not copies, so the registers that Arg returns must stay in place while
    // later arguments are fetched and until Inst has taken them.
    SmallVector<const QNRegister *, 4> apsSrc;
    for (unsigned i = 0; i < psDesc->uNumSrcArgs; ++i)
      apsSrc.push_back(&Arg(i, Sign(sRow.bSrcSigned)));
    QNInstruction &sInst = Inst(eOp, apsSrc);
    if (uNumDst == 1)
      Register(&sCall, QN_REGFORMAT_UNTYPED, Sign(sRow.bDestSigned)) = sInst;
    return true;
  }
  return false;
}
