//===- LLVMIRWriter.cpp - Embedded language for writing built-in bodies ---===//
//
// Values, operators, conversions, structured control flow, vectors, calls,
// memory and the GPU intrinsic wrappers of the IR-writing language. Every
// operation writes at the insertion point of the function on top of the
// thread's function stack (BuiltinsWriterPass::GetCurrentFunction).
//
//===----------------------------------------------------------------------===//
#include "LLVMIRWriter.h"
#include "APIInterface.h"
#include "BuiltinsWriterPass.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"

#include <cstring>
#include <set>

using namespace llvm;

namespace LLVMIRWriter {
namespace Internal {

// Emits LLVM IR for the bodies of built-ins: C++ expressions on registers become instructions, and
// structured If and While calls become basic blocks joined by PHI nodes. A Register pairs an LLVM
// value with a signedness flag, which LLVM integer types lack, and the operators read that flag to
// choose between signed and unsigned instructions. A var is a register whose assignments are
// logged in the innermost open Block, and closing a construct reads those logs to merge the values
// of its paths. Constructs must therefore be closed innermost first, and all this needs a function
// on the thread's stack, without which CurrentFunction aborts.
Function *CurrentFunction() {
  Function *psFunction = BuiltinsWriterPass::GetCurrentFunction();
  if (!psFunction)
    ZSK_FATAL("No built-in function is being written!");
  return psFunction;
}

namespace {

IRBuilder<> &Builder() { return CurrentFunction()->GetIRBuilder(); }
LLVMContext &Context() { return CurrentFunction()->GetLLVMFunc()->getContext(); }

// Conversions write into the function recorded in the register rather than the one now on top of
// the stack. A register made while no function was being written falls back to the current one.
IRBuilder<> &OwnerBuilder(const Register &sReg) {
  return sReg.GetFunction() ? sReg.GetFunction()->GetIRBuilder() : Builder();
}

Type *ScalarOf(Type *psType) { return psType->getScalarType(); }
bool IsIntReg(const Register &r) { return ScalarOf(r.GetType())->isIntegerTy(); }
bool IsFPReg(const Register &r) {
  return ScalarOf(r.GetType())->isFloatingPointTy();
}

// Constants are no-op bitcasts so each one is an instruction in the block
// where it was written. IRBuilder would fold them away.
Value *ConstantInstruction(Constant *psConst) {
  IRBuilder<> &sB = Builder();
  // Having an instruction of its own matters later: a loop condition must be an instruction to be
  // moved into the header, and EndWhile replaces the uses of one particular value, while a plain
  // constant is shared by the whole context.
  return sB.Insert(CastInst::Create(Instruction::BitCast, psConst,
                                    psConst->getType()));
}

Value *IntConstant(unsigned uBits, uint64_t uValue, bool bSigned) {
  return ConstantInstruction(
      ConstantInt::get(IntTypeOfWidth(uBits, Context()), uValue, bSigned));
}

// Gives the narrowest width that holds the value, so 100 becomes i8 and 200 becomes i16. The width
// of a constant thus depends on its value, and the operators widen it again to match the other
// operand.
unsigned SignedWidth(int64_t iValue) {
  if (iValue >= -128 && iValue <= 127)
    return 8;
  if (iValue >= -32768 && iValue <= 32767)
    return 16;
  return 32;
}

// The full unsigned range of each width counts here, so 200 still fits i8 although the signed form
// needs i16. The register's unsigned flag is what makes a later widening give 200 and not -56.
unsigned UnsignedWidth(uint64_t uValue) {
  if (uValue <= 255)
    return 8;
  if (uValue <= 65535)
    return 16;
  return 32;
}

// Splats the scalar one of two operands to the lanes of the vector one.
void SplatScalarOperand(Register &a, Register &b) {
  unsigned uA = a.GetVectorSize(), uB = b.GetVectorSize();
  bool bVecA = isa<VectorType>(a.GetType()), bVecB = isa<VectorType>(b.GetType());
  // Two vectors are left as they are but must agree on their lane count. Two scalars need no work
  // either, so past these tests exactly one operand is a vector.
  if (bVecA && bVecB) {
    if (uA != uB)
      ZSK_FATAL("Vector sizes don't match!");
    return;
  }
  if (!bVecA && !bVecB)
    return;
  Register &sScalar = bVecA ? b : a;
  unsigned uLanes = bVecA ? uA : uB;
  IRBuilder<> &sB = Builder();
  // The scalar is viewed as a one-lane vector and shuffled with a mask of zeros: a float against a
  // four-lane vector uses the mask 0,0,0,0, which repeats lane 0 four times.
  Value *psOne = sB.CreateBitCast(sScalar.GetValue(),
                                  FixedVectorType::get(sScalar.GetType(), 1));
  SmallVector<int, 16> aiMask(uLanes, 0);
  Value *psSplat = sB.CreateShuffleVector(
      psOne, UndefValue::get(psOne->getType()), aiMask);
  // The result goes back through the reference and keeps the signedness. Callers pass local
  // copies, so the registers given to the operators are not changed.
  sScalar = Register(psSplat, sScalar.IsUnsigned());
}

// Integer type with the same lane count and bits per lane, so that a bitcast to it is valid: <4 x
// float> gives <4 x i32> and half gives i16.
Type *IntTypeLike(Type *psType) {
  Type *psInt = IntegerType::get(psType->getContext(),
                                 ScalarOf(psType)->getPrimitiveSizeInBits());
  if (auto *psVT = dyn_cast<FixedVectorType>(psType))
    return FixedVectorType::get(psInt, psVT->getNumElements());
  return psInt;
}

// Reinterprets bits and does not convert values: 1.0f becomes 0x3F800000, flagged signed. Integers
// pass through with their own flag.
Register BitsAsInteger(const Register &x) {
  if (IsIntReg(x))
    return x;
  return Register(Builder().CreateBitCast(x.GetValue(), IntTypeLike(x.GetType())),
                  false);
}

Type *WithScalar(Type *psLike, Type *psScalar) {
  if (auto *psVT = dyn_cast<FixedVectorType>(psLike))
    return FixedVectorType::get(psScalar, psVT->getNumElements());
  return psScalar;
}

// Extends the narrower of two integer operands by its own signedness.
void ExtendToWiderOperand(Register &a, Register &b) {
  // If either operand is not an integer nothing is changed; the callers handle floats on their
  // own.
  if (!IsIntReg(a) || !IsIntReg(b))
    return;
  unsigned uA = a.GetBitSize(), uB = b.GetBitSize();
  if (uA == uB)
    return;
  Register &sNarrow = uA < uB ? a : b;
  Register &sWide = uA < uB ? b : a;
  IRBuilder<> &sB = Builder();
  Type *psTo = WithScalar(sNarrow.GetType(), ScalarOf(sWide.GetType()));
  bool bUnsigned = sNarrow.IsUnsigned();
  // The extension follows the narrow operand's flag, not the wide one's. The i8 bits 0xFF become
  // 255 when unsigned and -1 when signed, which is how small constants regain the value they were
  // written with.
  Value *psExt = bUnsigned ? sB.CreateZExt(sNarrow.GetValue(), psTo)
                           : sB.CreateSExt(sNarrow.GetValue(), psTo);
  sNarrow = Register(psExt, bUnsigned);
}

// The order of these values is the index into both message tables in Arithmetic, so they must be
// changed together.
enum ArithOp { AO_ADD, AO_SUB, AO_MUL, AO_DIV };

// Shared body of + - * /. After splatting, the operand types choose one of four routes: pointer
// offset, integer arithmetic, integer arithmetic on float bits, or float arithmetic. Any other
// pairing is fatal.
Register Arithmetic(ArithOp eOp, const Register &sA, const Register &sB) {
  static const char *const apszSign[] = {
      "Invalid addition: Both operands must have the same signedness",
      "Invalid subtraction: Both operands must have the same signedness",
      "Invalid multiply: Both operands must have the same signedness",
      "Invalid division: Both operands must have the same signedness"};
  static const char *const apszInvalid[] = {
      "Invalid addition!", "Invalid subtraction!", "Invalid multiplication!",
      "Invalid division!"};
  Register a(sA), b(sB);
  SplatScalarOperand(a, b);
  // Checked before the types are looked at, so it covers floats and pointers too. A float is
  // normally flagged signed, and combining it with an unsigned constant such as Register(1u) ends
  // here.
  if (a.IsUnsigned() != b.IsUnsigned())
    ZSK_FATAL(apszSign[eOp]);
  bool bUnsigned = a.IsUnsigned() || b.IsUnsigned();
  IRBuilder<> &sBld = Builder();

  // A pointer on the left moves by whole elements, as in C: adding 3 to a float pointer advances
  // it 12 bytes. Subtraction has no such route and ends in the fatal error below.
  if (eOp == AO_ADD && a.GetType()->isPointerTy()) {
    Type *psElem = a.GetType()->getPointerElementType();
    return Register(sBld.CreateGEP(psElem, a.GetValue(), b.GetValue()), false);
  }
  bool bIntA = IsIntReg(a), bIntB = IsIntReg(b);
  bool bFPA = IsFPReg(a), bFPB = IsFPReg(b);
  if (bIntA && bIntB) {
    ExtendToWiderOperand(a, b);
    Value *psL = a.GetValue(), *psR = b.GetValue(), *psRes = nullptr;
    switch (eOp) {
    case AO_ADD: psRes = sBld.CreateAdd(psL, psR); break;
    case AO_SUB: psRes = sBld.CreateSub(psL, psR); break;
    case AO_MUL: psRes = sBld.CreateMul(psL, psR); break;
    case AO_DIV:
      // Looking at the left operand is enough, because the check above has made both flags equal.
      psRes = sA.IsUnsigned() ? sBld.CreateUDiv(psL, psR) : sBld.CreateSDiv(psL, psR);
      break;
    }
    return Register(psRes, bUnsigned);
  }
  // A float with an integer is computed on the float's bit pattern, not its value. Adding
  // 0x00800000 to 1.0f (0x3F800000) gives 0x40000000, which is 2.0f, so integer addition can step
  // the exponent directly.
  if ((bFPA && bIntB) || (bIntA && bFPB)) {
    Type *psFloatTy = bFPA ? a.GetType() : b.GetType();
    Register ia = BitsAsInteger(a), ib = BitsAsInteger(b);
    ExtendToWiderOperand(ia, ib);
    Value *psL = ia.GetValue(), *psR = ib.GetValue(), *psRes = nullptr;
    switch (eOp) {
    case AO_ADD: psRes = sBld.CreateAdd(psL, psR); break;
    case AO_SUB: psRes = sBld.CreateSub(psL, psR); break;
    case AO_MUL: psRes = sBld.CreateMul(psL, psR); break;
    case AO_DIV: psRes = sBld.CreateSDiv(psL, psR); break;
    }
    // The result is cast back to the float type, which needs equal sizes. A half with an i32 has
    // been widened to 32 bits by now and is refused here.
    if (psRes->getType()->getPrimitiveSizeInBits() !=
        psFloatTy->getPrimitiveSizeInBits())
      ZSK_FATAL(apszInvalid[eOp]);
    return Register(sBld.CreateBitCast(psRes, psFloatTy), false);
  }
  if (bFPA && bFPB) {
    Value *psL = a.GetValue(), *psR = b.GetValue(), *psRes = nullptr;
    switch (eOp) {
    case AO_ADD: psRes = sBld.CreateFAdd(psL, psR); break;
    case AO_SUB: psRes = sBld.CreateFSub(psL, psR); break;
    case AO_MUL: psRes = sBld.CreateFMul(psL, psR); break;
    case AO_DIV: psRes = sBld.CreateFDiv(psL, psR); break;
    }
    return Register(psRes, false);
  }
  ZSK_FATAL(apszInvalid[eOp]);
}

enum BitOp { BO_AND, BO_OR, BO_XOR, BO_ASHR, BO_SHL, BO_SHR };

// The constant behind a written constant (a no-op bitcast of it), if any.
ConstantInt *WrittenConstant(Value *psValue) {
  // Looks through the no-op bitcast that ConstantInstruction puts around a constant. Null means
  // the value is not known while the body is being written.
  if (auto *psCast = dyn_cast<BitCastInst>(psValue))
    psValue = psCast->getOperand(0);
  return dyn_cast<ConstantInt>(psValue);
}

// A constant shift at least as wide as the value is poison in LLVM: a body
// that shifts a narrow value must widen it first (Int32, UInt32).
void RefuseOverwideShift(const Register &sValue, const Register &sAmount) {
  if (isa<VectorType>(sAmount.GetType()))
    return;
  // Only constant amounts can be judged here. The constant is read in its own width without sign,
  // so an i8 amount of -1 counts as 255 and is refused as well.
  if (ConstantInt *psAmount = WrittenConstant(sAmount.GetValue()))
    if (psAmount->getZExtValue() >= sValue.GetBitSize())
      ZSK_FATAL("Shift amount is not below the width of the shifted value!");
}

// Shared body of the bit operators and shifts. Unlike Arithmetic it accepts mixed signedness and
// treats floats as their bits, so masking a float with 0x7FFFFFFFu clears its sign and still
// yields a float.
Register Bitwise(BitOp eOp, const Register &sA, const Register &sB) {
  Register a(sA), b(sB);
  SplatScalarOperand(a, b);
  // Types are read after the splat, so a scalar float that was spread over lanes is cast back to
  // the vector type and not to the scalar one.
  Type *psTypeA = a.GetType(), *psTypeB = b.GetType();
  bool bFPA = IsFPReg(a), bFPB = IsFPReg(b);
  bool bFlagA = a.IsUnsigned(), bFlagB = b.IsUnsigned();
  Register ia = BitsAsInteger(a), ib = BitsAsInteger(b);
  ExtendToWiderOperand(ia, ib);
  // The original amount is passed, not the splatted one: after a splat it would be a vector, and
  // the check skips vectors. The value is passed after widening, so its final width is the limit.
  if (eOp == BO_ASHR || eOp == BO_SHL || eOp == BO_SHR)
    RefuseOverwideShift(ia, sB);
  IRBuilder<> &sBld = Builder();
  Value *psL = ia.GetValue(), *psR = ib.GetValue(), *psRes = nullptr;
  switch (eOp) {
  case BO_AND: psRes = sBld.CreateAnd(psL, psR); break;
  case BO_OR: psRes = sBld.CreateOr(psL, psR); break;
  case BO_XOR: psRes = sBld.CreateXor(psL, psR); break;
  case BO_ASHR: psRes = sBld.CreateAShr(psL, psR); break;
  case BO_SHL: psRes = sBld.CreateShl(psL, psR); break;
  case BO_SHR: psRes = sBld.CreateLShr(psL, psR); break;
  }
  if (bFPA)
    return Register(sBld.CreateBitCast(psRes, psTypeA), false);
  // A left or logical right shift takes its signedness from the shifted value alone. An unsigned
  // value shifted by Register(23), a signed constant, stays unsigned and can still be combined
  // with unsigned operands.
  if (eOp == BO_SHL || eOp == BO_SHR)
    return Register(psRes, bFlagA);
  if (bFPB)
    return Register(sBld.CreateBitCast(psRes, psTypeB), false);
  // For the remaining cases one unsigned operand makes the result unsigned, as in C for operands
  // of equal width.
  return Register(psRes, bFlagA || bFlagB);
}

Register ToBool(const Register &x) {
  if (x.IsBool())
    return x;
  Register sView = BitsAsInteger(x);
  Register sZero = sView.IsUnsigned() ? Register(0u) : Register(0);
  return sView != sZero;
}

} // namespace

//===-- Types --------------------------------------------------------------===//

Type *IntTypeOfWidth(unsigned uBits, LLVMContext &sContext) {
  // 32 bits is the ceiling for integers made through here, so promoting an i32, or an i16 by two
  // steps, ends in the fatal error.
  switch (uBits) {
  case 1: case 8: case 16: case 32:
    return IntegerType::get(sContext, uBits);
  default:
    ZSK_FATAL("Invalid int type requested");
  }
}

// Maps a type code to an LLVM type by its position. Codes come in runs of seven: the first takes
// its lane count from uWidth, the next six have 1, 2, 3, 4, 8 and 16 lanes. Code 10 gives group 1,
// offset 2, thus <2 x i32>.
Type *DType(DataType eType, LLVMContext &sContext, unsigned uWidth) {
  if (eType == DT_NONE || eType >= DT_COUNT)
    return nullptr;
  unsigned uGroup = (eType - 1) / 7, uOffset = (eType - 1) % 7;
  Type *psElem = nullptr;
  switch (uGroup) {
  case 0: psElem = Type::getFloatTy(sContext); break;
  case 1: case 2: psElem = Type::getInt32Ty(sContext); break;
  case 3: psElem = Type::getHalfTy(sContext); break;
  case 4: case 5: psElem = Type::getInt16Ty(sContext); break;
  case 6: case 7: psElem = Type::getInt8Ty(sContext); break;
  default: psElem = Type::getInt1Ty(sContext); break;
  }
  static const unsigned auLanes[] = {0, 1, 2, 3, 4, 8, 16};
  unsigned uLanes = uOffset == 0 ? uWidth : auLanes[uOffset];
  // A width-dependent code asked for with width 0 gives null. EmitWriterCall relies on this to
  // learn that it has to supply the lane count itself.
  if (uLanes == 0)
    return nullptr;
  if (uLanes == 1)
    return psElem;
  return FixedVectorType::get(psElem, uLanes);
}

//===-- Register -----------------------------------------------------------===//

Register::Register()
    : bUnsigned(false), psValue(nullptr),
      psFunction(BuiltinsWriterPass::GetCurrentFunction()) {}
Register::Register(Value *psValue)
    : bUnsigned(false), psValue(psValue),
      psFunction(BuiltinsWriterPass::GetCurrentFunction()) {}
// The flag is the only place where signedness is kept, so code that wraps a raw value from the
// builder has to pass it on or lose it.
Register::Register(Value *psValue, bool bUnsigned)
    : bUnsigned(bUnsigned), psValue(psValue),
      psFunction(BuiltinsWriterPass::GetCurrentFunction()) {}
// A copy belongs to the function being written now, not to the one the source was made in. Copying
// an empty register is fatal, since the value is read through GetValue.
Register::Register(const Register &sOther)
    : bUnsigned(sOther.bUnsigned), psValue(sOther.GetValue()),
      psFunction(BuiltinsWriterPass::GetCurrentFunction()) {}

Register::Register(float fValue) : Register() {
  psValue = ConstantInstruction(ConstantFP::get(Type::getFloatTy(Context()), fValue));
}
// The width is chosen from the value: Register(1) is i8 and Register(300) is i16. Use Int32 and
// its siblings where the width itself matters, as on the left of a shift.
Register::Register(int iValue) : Register() {
  psValue = IntConstant(SignedWidth(iValue), (uint64_t)(int64_t)iValue, true);
}
Register::Register(short iValue) : Register() {
  psValue = IntConstant(iValue >= -128 && iValue <= 127 ? 8 : 16,
                        (uint64_t)(int64_t)iValue, true);
}
Register::Register(signed char iValue) : Register() {
  psValue = IntConstant(8, (uint64_t)(int64_t)iValue, true);
}
Register::Register(unsigned uValue) : Register() {
  psValue = IntConstant(UnsignedWidth(uValue), uValue, false);
  bUnsigned = true;
}
Register::Register(unsigned short uValue) : Register() {
  psValue = IntConstant(uValue <= 255 ? 8 : 16, uValue, false);
  bUnsigned = true;
}
Register::Register(unsigned char uValue) : Register() {
  psValue = IntConstant(8, uValue, false);
  bUnsigned = true;
}

// The recorded function is left alone: a register stays with the function it was constructed under
// even when its value is replaced. Assigning from an empty register is fatal.
Register &Register::operator=(const Register &sOther) {
  psValue = sOther.GetValue();
  bUnsigned = sOther.bUnsigned;
  return *this;
}

// The accessors go through here, so a register declared without a value may be assigned later, for
// instance in both arms of an If, but reading it before that is fatal.
Value *Register::GetValue() const {
  if (!psValue)
    ZSK_FATAL("Usage of uninitialised register!");
  return psValue;
}
Type *Register::GetType() const { return GetValue()->getType(); }
// Returns 1 for a scalar and for a one-lane vector alike. Code that must tell them apart tests the
// type, as SplatScalarOperand does.
unsigned Register::GetVectorSize() const {
  if (auto *psVT = dyn_cast<FixedVectorType>(GetType()))
    return psVT->getNumElements();
  return 1;
}
// Width of one lane, not of the whole vector: <4 x i16> gives 16. Pointers have no primitive size
// in LLVM and give 0.
uint8_t Register::GetBitSize() const {
  return (uint8_t)ScalarOf(GetType())->getPrimitiveSizeInBits();
}
unsigned Register::GetAddressSpace() const {
  if (auto *psPT = dyn_cast<PointerType>(GetType()))
    return psPT->getAddressSpace();
  return 5;
}
// Only the flag changes; no instruction is written and the bits stay the same.
Register Register::AsUnsigned() const { return Register(GetValue(), true); }
Register Register::AsSigned() const { return Register(GetValue(), false); }
bool Register::IsBool() const { return ScalarOf(GetType())->isIntegerTy(1); }

Register Register::Add(const Register &r) const { return Arithmetic(AO_ADD, *this, r); }
Register Register::Sub(const Register &r) const { return Arithmetic(AO_SUB, *this, r); }
Register Register::Mul(const Register &r) const { return Arithmetic(AO_MUL, *this, r); }
Register Register::Div(const Register &r) const { return Arithmetic(AO_DIV, *this, r); }
Register Register::BAnd(const Register &r) const { return Bitwise(BO_AND, *this, r); }
Register Register::BOr(const Register &r) const { return Bitwise(BO_OR, *this, r); }
Register Register::BXor(const Register &r) const { return Bitwise(BO_XOR, *this, r); }
Register Register::Shl(const Register &r) const { return Bitwise(BO_SHL, *this, r); }
Register Register::Shr(const Register &r) const { return Bitwise(BO_SHR, *this, r); }
Register Register::AShr(const Register &r) const { return Bitwise(BO_ASHR, *this, r); }

// Inverts all bits. On an i1 that is logical negation, which LNot uses; a float is inverted
// through its bits and cast back.
Register Register::BNot() const {
  Register sView = BitsAsInteger(*this);
  Value *psNot = Builder().CreateNot(sView.GetValue());
  if (IsFPReg(*this))
    return Register(Builder().CreateBitCast(psNot, GetType()), false);
  return Register(psNot, bUnsigned);
}
Register Register::LNot() const { return ToBool(*this).BNot(); }
// Both sides are already computed when this runs, so || and && do not short-circuit. Anything that
// must not be executed when the left side decides has to be put inside an If.
Register Register::LOr(const Register &r) const { return ToBool(*this).BOr(ToBool(r)); }
Register Register::LAnd(const Register &r) const { return ToBool(*this).BAnd(ToBool(r)); }

Register Register::Neg() const {
  // Just the 32-bit unsigned integer is refused. Narrower unsigned values are negated and keep
  // their flag, so a later widening of the result zero-extends it.
  ZSK_ASSERT(!(IsUnsigned() && IsIntReg(*this) && GetBitSize() == 32) &&
            "It doesn't make sense to negate a U32");
  Register sRes = CallIntrinsic(1713, *this);
  return Register(sRes.GetValue(), IsUnsigned());
}

// Takes the float predicate and the signed integer predicate of one operator and derives the
// unsigned form from the latter; equality comes back from that step unchanged. The result is an
// i1, or one i1 for each lane.
template <CmpInst::Predicate eFP, CmpInst::Predicate eSI>
Register Register::Compare(const Register &sRHS) const {
  Register a(*this), b(sRHS);
  SplatScalarOperand(a, b);
  IRBuilder<> &sB = Builder();
  bool bIntA = IsIntReg(a), bIntB = IsIntReg(b);
  if (bIntA && bIntB) {
    if (a.IsUnsigned() != b.IsUnsigned())
      ZSK_FATAL("Sign of integer registers are not the same!");
    ExtendToWiderOperand(a, b);
    CmpInst::Predicate ePred =
        a.IsUnsigned() ? ICmpInst::getUnsignedPredicate(eSI) : eSI;
    return Register(sB.CreateICmp(ePred, a.GetValue(), b.GetValue()), false);
  }
  // A float against an integer is compared by bits: 1.0f == Register(1) is false, as 0x3F800000 is
  // not 1. The integer's flag selects the predicate, and no equal-sign check applies here.
  if (bIntA != bIntB) {
    Register &sF = bIntA ? b : a;
    const Register &sI = bIntA ? a : b;
    Type *psI32 = WithScalar(sF.GetType(), Type::getInt32Ty(sF.GetType()->getContext()));
    sF = Register(sB.CreateBitCast(sF.GetValue(), psI32), false);
    bool bUnsignedPred = sI.IsUnsigned();
    ExtendToWiderOperand(a, b);
    CmpInst::Predicate ePred =
        bUnsignedPred ? ICmpInst::getUnsignedPredicate(eSI) : eSI;
    return Register(sB.CreateICmp(ePred, a.GetValue(), b.GetValue()), false);
  }
  return Register(sB.CreateFCmp(eFP, a.GetValue(), b.GetValue()), false);
}

// Each step doubles the lane width, so two steps take i8 to i32. Integers extend by their own
// flag, and a half goes to float in one step. Zero steps write no instruction.
Register Register::Promote(unsigned uSteps) const {
  if (uSteps == 0)
    return *this;
  IRBuilder<> &sB = OwnerBuilder(*this);
  unsigned uBits = GetBitSize() << uSteps;
  if (IsIntReg(*this)) {
    Type *psTo = WithScalar(GetType(), IntTypeOfWidth(uBits, GetType()->getContext()));
    return Register(bUnsigned ? sB.CreateZExt(GetValue(), psTo)
                              : sB.CreateSExt(GetValue(), psTo),
                    bUnsigned);
  }
  auto *psVT = dyn_cast<VectorType>(GetType());
  ZSK_ASSERT((GetType()->isFloatingPointTy() && !psVT) ||
            (psVT && psVT->getElementType()->isFloatingPointTy()));
  Type *psScalar = nullptr;
  if (uBits == 16)
    psScalar = Type::getHalfTy(GetType()->getContext());
  else if (uBits == 32)
    psScalar = Type::getFloatTy(GetType()->getContext());
  else
    ZSK_FATAL("Invalid float type requested");
  return Register(sB.CreateFPExt(GetValue(), WithScalar(GetType(), psScalar)), false);
}

// Each step halves the width and drops the upper bits: 0x1234 demoted once from i16 is 0x34. It
// works on integers only and keeps the flag.
Register Register::Demote(unsigned uSteps) const {
  if (uSteps == 0)
    return *this;
  unsigned uBits = GetBitSize() >> uSteps;
  Type *psTo = WithScalar(GetType(), IntTypeOfWidth(uBits, GetType()->getContext()));
  return Register(OwnerBuilder(*this).CreateTrunc(GetValue(), psTo), bUnsigned);
}

// The result is flagged signed whatever the source was; call AsUnsigned afterwards if that
// matters.
Register Register::BitCast(Type *psType) const {
  return Register(OwnerBuilder(*this).CreateBitCast(GetValue(), psType), false);
}

Register Register::GetElement(const Register &sIndex) const {
  // A scalar answers with itself for whatever index is given, so code that walks over lanes also
  // works on scalars.
  if (!isa<VectorType>(GetType()))
    return *this;
  IRBuilder<> &sB = Builder();
  // Constant indexes come in i8, i16 or i32 depending on their value and are brought to one width
  // here.
  Value *psIdx = sB.CreateZExtOrTrunc(sIndex.GetValue(), sB.getInt32Ty());
  return Register(sB.CreateExtractElement(GetValue(), psIdx), bUnsigned);
}

// The template's body lives in this source file, so the six predicate pairs behind the comparison
// operators are instantiated explicitly for callers elsewhere to link against.
template Register Register::Compare<CmpInst::FCMP_OGE, CmpInst::ICMP_SGE>(const Register &) const;
template Register Register::Compare<CmpInst::FCMP_OGT, CmpInst::ICMP_SGT>(const Register &) const;
template Register Register::Compare<CmpInst::FCMP_OLE, CmpInst::ICMP_SLE>(const Register &) const;
template Register Register::Compare<CmpInst::FCMP_OLT, CmpInst::ICMP_SLT>(const Register &) const;
template Register Register::Compare<CmpInst::FCMP_UNE, CmpInst::ICMP_NE>(const Register &) const;
template Register Register::Compare<CmpInst::FCMP_OEQ, CmpInst::ICMP_EQ>(const Register &) const;

Register operator+(const Register &a, const Register &b) { return a.Add(b); }
Register operator-(const Register &a, const Register &b) { return a.Sub(b); }
Register operator*(const Register &a, const Register &b) { return a.Mul(b); }
Register operator/(const Register &a, const Register &b) { return a.Div(b); }
Register operator&(const Register &a, const Register &b) { return a.BAnd(b); }
Register operator|(const Register &a, const Register &b) { return a.BOr(b); }
Register operator^(const Register &a, const Register &b) { return a.BXor(b); }
Register operator<<(const Register &a, const Register &b) { return a.Shl(b); }
Register operator>>(const Register &a, const Register &b) { return a.Shr(b); }
Register operator~(const Register &a) { return a.BNot(); }
Register operator!(const Register &a) { return a.LNot(); }
Register operator-(const Register &a) { return a.Neg(); }
Register operator||(const Register &a, const Register &b) { return a.LOr(b); }
Register operator&&(const Register &a, const Register &b) { return a.LAnd(b); }
Register operator>=(const Register &a, const Register &b) {
  return a.Compare<CmpInst::FCMP_OGE, CmpInst::ICMP_SGE>(b);
}
Register operator>(const Register &a, const Register &b) {
  return a.Compare<CmpInst::FCMP_OGT, CmpInst::ICMP_SGT>(b);
}
Register operator<=(const Register &a, const Register &b) {
  return a.Compare<CmpInst::FCMP_OLE, CmpInst::ICMP_SLE>(b);
}
Register operator<(const Register &a, const Register &b) {
  return a.Compare<CmpInst::FCMP_OLT, CmpInst::ICMP_SLT>(b);
}
// The float form is the unordered one: it is true when either side is NaN, so x != x finds NaN.
// The other five comparisons use ordered predicates and are false on NaN.
Register operator!=(const Register &a, const Register &b) {
  return a.Compare<CmpInst::FCMP_UNE, CmpInst::ICMP_NE>(b);
}
Register operator==(const Register &a, const Register &b) {
  return a.Compare<CmpInst::FCMP_OEQ, CmpInst::ICMP_EQ>(b);
}

//===-- Intrinsic calls ----------------------------------------------------===//

namespace {
// Common path of the CallIntrinsic overloads. The operand types, in order, select the variant of
// the intrinsic, so operands have to be splatted or widened before they get here.
Register EmitIntrinsic(unsigned uID, ArrayRef<const Register *> apsArgs) {
  SmallVector<Value *, 3> apsValues;
  SmallVector<Type *, 3> apsTypes;
  bool bUnsigned = false;
  for (const Register *psArg : apsArgs) {
    apsValues.push_back(psArg->GetValue());
    apsTypes.push_back(psArg->GetType());
    // One unsigned operand makes the result unsigned. Wrappers whose result has a signedness of
    // its own must set it after the call.
    bUnsigned |= psArg->IsUnsigned();
  }
  llvm::Function *psCallee =
      BuiltinsWriterPass::GetIntrinsic(uID, apsTypes, (unsigned)apsTypes.size());
  CallInst *psCall = Builder().CreateCall(psCallee->getFunctionType(), psCallee,
                                          apsValues);
  // In LLVM a call whose calling convention differs from the callee's is undefined, so it is
  // copied at each place that creates a call.
  psCall->setCallingConv(psCallee->getCallingConv());
  return Register(psCall, bUnsigned);
}
} // namespace

Register CallIntrinsic(unsigned uID) { return EmitIntrinsic(uID, {}); }
Register CallIntrinsic(unsigned uID, const Register &a) {
  return EmitIntrinsic(uID, {&a});
}
Register CallIntrinsic(unsigned uID, const Register &a, const Register &b) {
  return EmitIntrinsic(uID, {&a, &b});
}
Register CallIntrinsic(unsigned uID, const Register &a, const Register &b,
                       const Register &c) {
  return EmitIntrinsic(uID, {&a, &b, &c});
}

//===-- Blocks -------------------------------------------------------------===//

Block::Block(BlockType eType, Block *psParent, llvm::Function *psFunction)
    : eType(eType), psParent(psParent), psMergeBlock(nullptr),
      psCurrChild(nullptr), psNextBlock(nullptr), psFunction(psFunction),
      psBasicBlock(BasicBlock::Create(psFunction->getContext(), "", psFunction)),
      psIRBuilder(new IRBuilder<>(psBasicBlock)) {}

Block::~Block() {
  // An open construct still has a current child and merge or next blocks, so destroying it here
  // means that its End call is missing.
  if (psCurrChild || psMergeBlock || psNextBlock || !apsChildren.empty())
    ZSK_FATAL("Child blocks still exist! Check you haven't missed an EndIf!!");
  // A block owns the Blocks of its closed constructs and frees them recursively. The LLVM basic
  // blocks belong to the function and stay.
  for (Block *psChild : apsFinishedChildren)
    delete psChild;
  delete psIRBuilder;
  sWrites.clear();
}

Block *Block::GetCurrBlock() {
  Block *psBlock = this;
  while (psBlock->psCurrChild)
    psBlock = psBlock->psCurrChild;
  return psBlock;
}

// Finds where the false edge of the innermost open construct leads. The walk goes from here
// inwards and keeps the last next block it meets.
Block *Block::GetNextBlock() {
  Block *psNext = nullptr;
  for (Block *psBlock = this; psBlock; psBlock = psBlock->psCurrChild)
    if (psBlock->psNextBlock)
      psNext = psBlock->psNextBlock;
  return psNext;
}

void Block::RegisterWasWritten(var &sVar) {
  // The key is the address of the var and the entry its latest value, so a second assignment in
  // the same block replaces the first. Values of enclosing blocks stay untouched, which lets a
  // closing If see both.
  GetCurrBlock()->sWrites[&sVar] = sVar.psValue;
}

// Entries are keyed by address, and a later var may occupy the same stack slot. Without the erase
// it would appear to have held the dead var's value.
void Block::RegisterWasDeleted(var &sVar) { GetCurrBlock()->sWrites.erase(&sVar); }

// Gives the value a var has on entry to this point: the nearest assignment in this block or in one
// that encloses it. Null means the var came into being inside the construct being examined.
Value *Block::FindRegisterWrite(const var *psVar) const {
  for (const Block *psBlock = this; psBlock; psBlock = psBlock->psParent) {
    auto it = psBlock->sWrites.find(const_cast<var *>(psVar));
    if (it != psBlock->sWrites.end())
      return it->second;
  }
  return nullptr;
}

// The reverse lookup, from value to var. OpenWhile uses it to recognise values that must not be
// moved because a var refers to them.
var *Block::FindRegisterFromWrite(const Value *psValue) const {
  for (const Block *psBlock = this; psBlock; psBlock = psBlock->psParent)
    for (const auto &sEntry : psBlock->sWrites)
      if (sEntry.second == psValue)
        return sEntry.first;
  return nullptr;
}

bool Block::IsHeldByOtherVar(const Value *psValue, const var *psVar) const {
  for (const Block *psBlock = this; psBlock; psBlock = psBlock->psParent)
    for (const auto &sEntry : psBlock->sWrites)
      if (sEntry.second == psValue && sEntry.first != psVar)
        return true;
  return false;
}

// Tells whether a basic block lies inside this Block's code. A Block moves on to a new basic block
// when a construct in it closes, so the ones it left behind and those of open and closed children
// are searched too.
bool Block::BlockIsChild(const BasicBlock *psBB) const {
  if (psBB == psBasicBlock)
    return true;
  for (BasicBlock *psPassed : apsPassedBlocks)
    if (psPassed == psBB)
      return true;
  for (Block *psChild : apsChildren)
    if (psChild->BlockIsChild(psBB))
      return true;
  for (Block *psChild : apsFinishedChildren)
    if (psChild->BlockIsChild(psBB))
      return true;
  return false;
}

// The deepest block whose current child has no current child of its own.
Block *Block::FindConstructOwner() {
  // Null means that no construct is open, which the callers report as a misplaced Else or End.
  if (!psCurrChild)
    return nullptr;
  Block *psBlock = this;
  while (psBlock->psCurrChild->psCurrChild)
    psBlock = psBlock->psCurrChild;
  return psBlock;
}

void Block::StartBlock(BlockType eType, const Register &sCond) {
  switch (eType) {
  case BT_IF: OpenIf(sCond); break;
  case BT_ELSEIF: OpenBranch(BT_ELSEIF, &sCond); break;
  case BT_WHILE: OpenWhile(sCond); break;
  default: ZSK_FATAL("Unhandled block start!");
  }
}

void Block::StartBlock(BlockType eType) {
  if (eType != BT_ELSE)
    ZSK_FATAL("Unhandled block start!");
  OpenBranch(BT_ELSE, nullptr);
}

// Ending an If closes the whole construct, while ending an Else or ElseIf finishes the branch
// being written so that another can follow. The innermost open construct must be of the matching
// kind, so an EndIf directly inside a While is fatal.
void Block::EndBlock(BlockType eType) {
  Block *psOwner = FindConstructOwner();
  switch (eType) {
  case BT_IF:
  case BT_ELSEIF:
  case BT_ELSE: {
    if (!psOwner || psOwner->psCurrChild->eType == BT_WHILE) {
      if (eType == BT_IF)
        ZSK_FATAL("Unhandled block ending!");
      ZSK_FATAL("Only an IF block is valid as the first block!");
    }
    if (eType == BT_IF)
      EndIf(psOwner);
    else
      EndBranch(psOwner);
    break;
  }
  case BT_WHILE:
    if (!psOwner || psOwner->psCurrChild->eType != BT_WHILE)
      ZSK_FATAL("Unhandled block ending!");
    EndWhile(psOwner);
    break;
  default:
    ZSK_FATAL("Unhandled block ending!");
  }
}

void Block::OpenIf(const Register &sCond) {
  Block *psPrev = GetCurrBlock();
  Block *psB = psPrev;
  Block *psThen = new Block(BT_IF, psB, psFunction);
  psB->psCurrChild = psThen;
  psB->apsChildren.push_back(psThen);
  // The false edge needs a target before it is known whether an Else follows. This block is a
  // placeholder: OpenBranch turns it into the next branch, and EndIf redirects it to the merge
  // block if none came.
  if (!psB->psNextBlock)
    psB->psNextBlock = new Block(BT_IF, psB, psFunction);
  if (!psB->psMergeBlock)
    psB->psMergeBlock = new Block(psB->eType, psB, psFunction);
  Value *psCond = sCond.GetValue();
  // The branch is written through the enclosing block's own builder, because the new Then block
  // has already become the current one.
  psPrev->psIRBuilder->CreateCondBr(psCond, psThen->psBasicBlock,
                                    GetNextBlock()->psBasicBlock);
}

namespace {
bool EndsInTerminator(BasicBlock *psBB) {
  return !psBB->empty() && psBB->back().isTerminator();
}

bool IsPredecessor(BasicBlock *psPred, BasicBlock *psBB) {
  // Callers may pass null for a missing path, and a block without a terminator has no successors
  // yet.
  if (!psPred || !EndsInTerminator(psPred))
    return false;
  Instruction &sTerm = psPred->back();
  for (unsigned i = 0, e = sTerm.getNumSuccessors(); i != e; ++i)
    if (sTerm.getSuccessor(i) == psBB)
      return true;
  return false;
}
} // namespace

// Ends the branch being written by a jump to the merge block. Else gets here twice, through
// EndBlock and again through OpenBranch; the terminator test keeps the second call, or a branch
// that already returned, from getting a second terminator.
void Block::EndBranch(Block *psOwner) {
  Block *psLast = psOwner->apsChildren.back();
  BasicBlock *psBB = psLast->psBasicBlock;
  if (psBB->empty() ||
      (!isa<ReturnInst>(psBB->back()) && !isa<BranchInst>(psBB->back())))
    psLast->psIRBuilder->CreateBr(psOwner->psMergeBlock->psBasicBlock);
  // The next branch starts from the values held before the construct.
  for (auto &sEntry : psLast->sWrites)
    if (Value *psBefore = psOwner->FindRegisterWrite(sEntry.first))
      sEntry.first->psValue = psBefore;
}

void Block::OpenBranch(BlockType eType, const Register *psCond) {
  Block *psB = FindConstructOwner();
  if (!psB || psB->psCurrChild->eType == BT_WHILE)
    ZSK_FATAL("Only an IF block is valid as the first block!");
  EndBranch(psB);
  // The block that the previous condition's false edge already points to becomes the new branch,
  // and a fresh one takes over as the place to go when this condition fails too.
  Block *psTarget = psB->psNextBlock;
  psTarget->eType = eType;
  psB->apsChildren.push_back(psTarget);
  psB->psCurrChild = psTarget;
  psB->psNextBlock = new Block(eType, psB, psFunction);
  if (!psCond)
    return;
  // The condition was written at the end of the previous branch; evaluate it
  // on the previous condition's false edge instead, then branch from there.
  Block *psPrevBranch = psB->apsChildren[psB->apsChildren.size() - 2];
  BasicBlock *psPrevBB = psPrevBranch->psBasicBlock;
  Instruction *psCondInst = dyn_cast<Instruction>(psCond->GetValue());
  BasicBlock *psCondBB = BasicBlock::Create(psFunction->getContext(), "", psFunction,
                                            psTarget->psBasicBlock);
  // Sends the previous false edge to the condition's block. This has to come before the new
  // conditional branch is made, since that one also names the target block and would be redirected
  // into a loop on itself.
  psTarget->psBasicBlock->replaceAllUsesWith(psCondBB);
  if (psCondInst && psCondInst->getParent() == psPrevBB) {
    SmallVector<Instruction *, 8> apsMove;
    std::set<Instruction *> sMove;
    SmallVector<Instruction *, 8> apsWork{psCondInst};
    while (!apsWork.empty()) {
      Instruction *psI = apsWork.pop_back_val();
      if (!sMove.insert(psI).second)
        continue;
      // Gathers what the condition depends on, as far as it was computed in the same block.
      // Operands from elsewhere stay where they are, and PHI nodes cannot move because they belong
      // to the start of their block.
      for (Value *psOp : psI->operands())
        if (auto *psOpI = dyn_cast<Instruction>(psOp))
          if (psOpI->getParent() == psPrevBB && !isa<PHINode>(psOpI))
            apsWork.push_back(psOpI);
    }
    // The work list yields instructions in no useful order, so the block is walked once more from
    // the top. Moving them in their original order keeps definitions before uses.
    for (Instruction &sI : *psPrevBB)
      if (sMove.count(&sI))
        apsMove.push_back(&sI);
    // A moved value no longer reaches code left in the previous branch. If something there uses
    // it, the IR would be invalid, so that is fatal.
    for (Instruction *psI : apsMove)
      for (User *psU : psI->users())
        if (!sMove.count(cast<Instruction>(psU)))
          ZSK_FATAL("ElseIf condition shares values with the previous branch!");
    for (Instruction *psI : apsMove)
      psI->moveBefore(*psCondBB, psCondBB->end());
  }
  IRBuilder<> sB(psCondBB);
  sB.CreateCondBr(psCond->GetValue(), psTarget->psBasicBlock,
                  psB->psNextBlock->psBasicBlock);
}

void Block::EndIf(Block *psOwner) {
  Block *psB = psOwner;
  Block *psLast = psB->apsChildren.back();
  BasicBlock *psLastBB = psLast->psBasicBlock;
  BasicBlock *psMergeBB = psB->psMergeBlock->psBasicBlock;
  if (psLastBB->empty() ||
      (!isa<ReturnInst>(psLastBB->back()) && !isa<BranchInst>(psLastBB->back())))
    psLast->psIRBuilder->CreateBr(psMergeBB);

  BasicBlock *psElseBB = psB->psNextBlock->psBasicBlock;
  // The block that took the false edge when no condition held.
  BasicBlock *psNoCondPred = nullptr;
  for (User *psU : psElseBB->users())
    if (auto *psTerm = dyn_cast<Instruction>(psU))
      psNoCondPred = psTerm->getParent();
  // Without an Else the false edge now goes straight to the merge block. The uses must be gone
  // before the placeholder can be erased; after an Else it had none.
  psElseBB->replaceAllUsesWith(psMergeBB);
  psElseBB->eraseFromParent();

  // No one jumps to the merge block when all paths have returned. It is dropped, and the enclosing
  // block keeps its own, already terminated basic block.
  if (psMergeBB->use_empty()) {
    psMergeBB->eraseFromParent();
  } else {
    // BuildMergePhis learns the merge block from this builder, so the insertion point is set
    // first. Code after the EndIf is then appended behind the PHI nodes.
    psB->psIRBuilder->SetInsertPoint(psMergeBB);
    BuildMergePhis(psB, psNoCondPred);
    // The block being left is remembered so that BlockIsChild still finds it when an enclosing
    // loop ends.
    psB->apsPassedBlocks.push_back(psB->psBasicBlock);
    psB->psBasicBlock = psMergeBB;
  }
  // Their basic blocks are gone or taken over by B.
  psB->psMergeBlock->psBasicBlock = nullptr;
  psB->psNextBlock->psBasicBlock = nullptr;
  delete psB->psMergeBlock;
  delete psB->psNextBlock;
  psB->psMergeBlock = nullptr;
  psB->psNextBlock = nullptr;
  psB->psCurrChild = nullptr;
  // The branches are kept until the parent is destroyed, because enclosing loops still search
  // them. The list of open children is emptied because EndWhile addresses its three blocks by
  // position in it.
  for (Block *psChild : psB->apsChildren)
    psB->apsFinishedChildren.push_back(psChild);
  psB->apsChildren.clear();
}

void Block::BuildMergePhis(Block *psB, BasicBlock *psNoCondPred) {
  BasicBlock *psMergeBB = psB->psIRBuilder->GetInsertBlock();
  size_t uChildren = psB->apsChildren.size();
  bool bLastIsElse = psB->apsChildren.back()->eType == BT_ELSE;
  // One value is needed for each path into the merge block. If and ElseIf without Else make three:
  // two branches, and the edge taken when both conditions fail. If with Else makes two.
  size_t uNeeded = bLastIsElse ? uChildren : uChildren + 1;

  struct Incoming {
    std::vector<std::pair<Value *, BasicBlock *>> asPairs;
    std::vector<bool> abHasChild;
  };
  std::map<var *, Incoming> sLists;
  // Keeps the vars in the order they are first met over the branches, while the map sorts them by
  // address, which can differ from run to run.
  std::vector<var *> apsOrder;
  for (size_t i = 0; i < uChildren; ++i) {
    Block *psChild = psB->apsChildren[i];
    for (auto &sEntry : psChild->sWrites) {
      auto sIns = sLists.emplace(sEntry.first, Incoming());
      if (sIns.second) {
        sIns.first->second.abHasChild.assign(uChildren, false);
        apsOrder.push_back(sEntry.first);
      }
      sIns.first->second.asPairs.push_back({sEntry.second, psChild->psBasicBlock});
      sIns.first->second.abHasChild[i] = true;
    }
  }
  // Values from before the construct fill the paths that did not assign.
  size_t uIncomplete = 0;
  for (auto &sList : sLists)
    if (sList.second.asPairs.size() < uNeeded)
      ++uIncomplete;
  std::set<var *> sDone;
  // Searches outwards from the enclosing block, so the nearest earlier assignment wins, and stops
  // once all incomplete vars have been found. A var without an earlier value stays incomplete.
  for (Block *psSearch = psB; psSearch && sDone.size() < uIncomplete;
       psSearch = psSearch->psParent) {
    for (auto &sList : sLists) {
      Incoming &sInc = sList.second;
      if (sInc.asPairs.size() >= uNeeded || sDone.count(sList.first))
        continue;
      auto it = psSearch->sWrites.find(sList.first);
      if (it == psSearch->sWrites.end())
        continue;
      // Suppose x is 1 before and 2 in the first of two branches. The second gets the pair (1,
      // second branch), and without an Else a further pair (1, block of the failing condition) is
      // added.
      for (size_t i = 0; i < uChildren; ++i)
        if (!sInc.abHasChild[i])
          sInc.asPairs.push_back({it->second, psB->apsChildren[i]->psBasicBlock});
      if (!bLastIsElse)
        sInc.asPairs.push_back({it->second, psNoCondPred});
      sDone.insert(sList.first);
    }
  }
  for (var *psVar : apsOrder) {
    Incoming &sInc = sLists[psVar];
    // A var known on a single path, such as one local to a branch, has no value to merge and is
    // left alone.
    if (sInc.asPairs.size() < 2)
      continue;
    // A branch that returned does not reach the merge block.
    std::vector<std::pair<Value *, BasicBlock *>> asLive;
    for (auto &sPair : sInc.asPairs)
      if (IsPredecessor(sPair.second, psMergeBB))
        asLive.push_back(sPair);
    if (asLive.empty())
      continue;
    Type *psType = asLive.front().first->getType();
    for (auto &sPair : asLive)
      ZSK_ASSERT(sPair.first->getType() == psType &&
                "PHI incoming values must have the var's type");
    Value *psMerged = asLive.front().first;
    // If r is set in both arms but the first one returned, one live value remains. It is used
    // directly, as a PHI would have nothing to choose from.
    if (asLive.size() > 1) {
      PHINode *psPhi = PHINode::Create(psType, (unsigned)asLive.size(), "", psMergeBB);
      for (auto &sPair : asLive)
        psPhi->addIncoming(sPair.first, sPair.second);
      psMerged = psPhi;
    }
    psVar->psValue = psMerged;
    // The merged value is logged as an assignment of the enclosing block, so a construct around
    // this one sees that the var changed.
    psB->sWrites[psVar] = psMerged;
  }
}

void Block::OpenWhile(const Register &sCond) {
  Block *psPrev = GetCurrBlock();
  Block *psB = psPrev;
  Block *psHeader = new Block(BT_WHILE, psB, psFunction);
  Block *psBody = new Block(BT_WHILE, psB, psFunction);
  Block *psExit = new Block(BT_WHILE, psB, psFunction);
  // The order header, body, exit is fixed: EndWhile fetches them by the indexes 0, 1 and 2.
  psB->apsChildren.push_back(psHeader);
  psB->apsChildren.push_back(psBody);
  psB->apsChildren.push_back(psExit);
  psB->psCurrChild = psBody;
  // Both links name the exit block, which the children list already owns. EndWhile therefore
  // clears them without a delete, unlike EndIf.
  psB->psMergeBlock = psExit;
  psB->psNextBlock = psExit;
  psPrev->psIRBuilder->CreateBr(psHeader->psBasicBlock);

  auto *psCond = dyn_cast<Instruction>(sCond.GetValue());
  // The caller has already written the condition in front of the loop, and it has to be moved into
  // the header to be evaluated again on each pass. A comparison meets this; a plain written
  // constant does not.
  ZSK_ASSERT(psCond && psCond->getNumOperands() >= 2 &&
            "a loop condition is an instruction with two operands");
  BasicBlock *psHeaderBB = psHeader->psBasicBlock;
  // Only the condition's own temporaries move into the header: a value that
  // a var holds may be used elsewhere and must stay where it dominates.
  for (unsigned i = 0; i < 2; ++i) {
    // In While(i < Register(10)) with an i32 i, the widened constant is used once and moves along
    // with the comparison. The value of i stays in front of the loop, and EndWhile later puts a
    // PHI in its place.
    auto *psOp = dyn_cast<Instruction>(psCond->getOperand(i));
    if (!psOp || isa<PHINode>(psOp) || psOp->getParent() != psCond->getParent() ||
        !psOp->hasOneUse() || psPrev->FindRegisterFromWrite(psOp))
      continue;
    psOp->moveBefore(*psHeaderBB, psHeaderBB->end());
  }
  psCond->moveBefore(*psHeaderBB, psHeaderBB->end());
  psHeader->psIRBuilder->SetInsertPoint(psHeaderBB);
  psHeader->psIRBuilder->CreateCondBr(psCond, psBody->psBasicBlock,
                                      psExit->psBasicBlock);
}

void Block::EndWhile(Block *psB) {
  Block *psHeader = psB->apsChildren[0];
  Block *psBody = psB->apsChildren[1];
  Block *psExit = psB->apsChildren[2];
  BasicBlock *psHeaderBB = psHeader->psBasicBlock;
  BasicBlock *psBodyBB = psBody->psBasicBlock;
  // Taken before this Block moves on to the exit: it is the block that jumps into the header and
  // so one of the two sources of the PHI nodes.
  BasicBlock *psPreBB = psB->psBasicBlock;

  // The body's basic block is by now the one where its code ends, possibly the merge block of a
  // nested If. If that already has a terminator, no jump back is written.
  bool bBackEdge = !EndsInTerminator(psBodyBB);
  if (bBackEdge)
    psBody->psIRBuilder->CreateBr(psHeaderBB);

  std::set<Instruction *> sNewPhis;
  if (bBackEdge) {
    for (PHINode &sPhi : psHeaderBB->phis()) {
      var *psVar = psHeader->FindRegisterFromWrite(&sPhi);
      if (psVar && psVar->psValue != &sPhi)
        sPhi.addIncoming(psVar->psValue, psBodyBB);
    }
  }
  for (auto &sEntry : psBody->sWrites) {
    var *psVar = sEntry.first;
    Value *psLast = sEntry.second;
    Value *psOld = psB->FindRegisterWrite(psVar);
    // A var with no value from before the loop was created inside the body and carries nothing
    // from one pass to the next.
    if (!psOld)
      continue;
    if (!bBackEdge) {
      // The body always leaves the function: the loop runs at most once.
      psVar->psValue = psOld;
      continue;
    }
    ZSK_ASSERT(psOld->getType() == psLast->getType() &&
              "PHI incoming values must have the var's type");
    // The users inside the loop are collected before the PHI exists, because the PHI itself must
    // go on using the old value. A separate list is needed since replacing operands changes the
    // list being walked.
    SmallVector<Instruction *, 8> apsUsers;
    for (User *psU : psOld->users())
      if (auto *psI = dyn_cast<Instruction>(psU)) {
        if (sNewPhis.count(psI))
          continue;
        BasicBlock *psParentBB = psI->getParent();
        if (psParentBB == psHeaderBB || psParentBB == psBodyBB ||
            psBody->BlockIsChild(psParentBB))
          apsUsers.push_back(psI);
      }
    // For i = 0 before the loop and i += 1 in it, this makes a PHI of 0 from the front and i + 1
    // from the body. The condition and the addition, written against the 0, are then pointed at
    // the PHI.
    PHINode *psPhi = PHINode::Create(psLast->getType(), 2, "", &psHeaderBB->front());
    psPhi->addIncoming(psOld, psPreBB);
    psPhi->addIncoming(psLast, psBodyBB);
    sNewPhis.insert(psPhi);
    for (Instruction *psI : apsUsers)
      psI->replaceUsesOfWith(psOld, psPhi);
    // After the loop the var has the PHI's value, which is the one the failing condition saw.
    // Logging it in the enclosing block lets outer constructs carry it further.
    psVar->psValue = psPhi;
    psB->sWrites[psVar] = psPhi;
  }

  psB->apsPassedBlocks.push_back(psB->psBasicBlock);
  // Code after the loop continues in the exit block, which the header reaches when its condition
  // fails.
  psB->psBasicBlock = psExit->psBasicBlock;
  psB->psIRBuilder->SetInsertPoint(psExit->psBasicBlock);
  for (Block *psChild : psB->apsChildren)
    psB->apsFinishedChildren.push_back(psChild);
  psB->apsChildren.clear();
  psB->psMergeBlock = nullptr;
  psB->psNextBlock = nullptr;
  psB->psCurrChild = nullptr;
}

Function::Function(llvm::Function *psFunc)
    : psFunction(psFunc), sRoot(BT_ROOT, nullptr, psFunc) {}

} // namespace Internal

using Internal::Register;
using Internal::CurrentFunction;
using Internal::Builder;
using Internal::IsFPReg;
using Internal::IsIntReg;
using Internal::WithScalar;


float asFloat(uint32_t uBits) {
  float f;
  // Copies the bits and does not convert the number: 0x3F800000 gives 1.0f. The copy avoids
  // reading an integer through a float pointer, which C++ leaves undefined.
  std::memcpy(&f, &uBits, sizeof f);
  return f;
}

//===-- var ----------------------------------------------------------------===//

var::var() : Register() {}
// Constructors that receive a value log it right away, so the var has a known value before a later
// If or While. The default constructor has nothing to log, and such a var gets its first entry
// when it is assigned.
var::var(const Register &sReg) : Register(sReg) { Record(); }
var::var(const var &sOther) : Register(sOther) { Record(); }
var::var(Value *psValue) : Register(psValue) { Record(); }
var::var(float v) : Register(v) { Record(); }
var::var(int v) : Register(v) { Record(); }
var::var(short v) : Register(v) { Record(); }
var::var(signed char v) : Register(v) { Record(); }
var::var(unsigned v) : Register(v) { Record(); }
var::var(unsigned short v) : Register(v) { Record(); }
var::var(unsigned char v) : Register(v) { Record(); }

var::~var() {
  // A var made while no function was being written was not logged, so there is no entry to remove.
  if (psFunction)
    psFunction->RegisterWasDeleted(*this);
}

// A loop end rewrites the uses of a var's value from before the loop; two
// vars sharing one value could not be told apart there, so a var that takes
// a value another var holds gets its own (no-op) copy.
void var::Record() {
  if (!psFunction)
    return;
  Internal::Block *psCurr = psFunction->GetRoot().GetCurrBlock();
  Type *psType = psValue ? psValue->getType() : nullptr;
  // With t = x followed by a loop that changes x, EndWhile would also turn the uses of t inside it
  // into the PHI of x, had both held the same value. Aggregates are left out because LLVM cannot
  // bitcast them.
  if (psType && !psType->isAggregateType() && psCurr->IsHeldByOtherVar(psValue, this))
    psValue = psCurr->psIRBuilder->Insert(
        CastInst::Create(Instruction::BitCast, psValue, psType));
  psFunction->RegisterWasWritten(*this);
}

var &var::operator=(const Register &sReg) {
  // Assignment writes no store; the var is bound to another value and the change is logged. What
  // it holds after a branch or loop is settled when that construct is closed.
  Register::operator=(sReg);
  Record();
  return *this;
}
var &var::operator=(const var &sOther) {
  Register::operator=(sOther);
  Record();
  return *this;
}

// The compound forms compute a new value and assign it, so the signedness rules of the plain
// operators apply and the change is logged like other assignments.
var &var::operator<<=(const Register &r) { return *this = Shl(r); }
var &var::operator>>=(const Register &r) { return *this = Shr(r); }
var &var::operator^=(const Register &r) { return *this = BXor(r); }
var &var::operator&=(const Register &r) { return *this = BAnd(r); }
var &var::operator|=(const Register &r) { return *this = BOr(r); }
var &var::operator/=(const Register &r) { return *this = Div(r); }
var &var::operator*=(const Register &r) { return *this = Mul(r); }
var &var::operator-=(const Register &r) { return *this = Sub(r); }
var &var::operator+=(const Register &r) { return *this = Add(r); }

namespace {
// The step must match the var's signedness or the addition is refused. A pointer moves up by one
// element; on a float the integer 1 is added to the bits, so 1.0f becomes 0x3F800001, the next
// float above it.
Register Step(bool bUnsigned) { return bUnsigned ? Register(1u) : Register(1); }
} // namespace

Register var::operator++() {
  *this = Add(Step(IsUnsigned()));
  return *this;
}
Register var::operator++(int) {
  // The old value is kept as a Register and not as a var, so it is not logged and takes no part in
  // merging.
  Register sOld(*this);
  *this = Add(Step(IsUnsigned()));
  return sOld;
}
Register var::operator--() {
  *this = Sub(Step(IsUnsigned()));
  return *this;
}
Register var::operator--(int) {
  Register sOld(*this);
  *this = Sub(Step(IsUnsigned()));
  return sOld;
}

Register var::operator[](const Register &sIndex) const { return GetElement(sIndex); }

Register var::operator[](unsigned uIndex) const {
  Type *psType = GetType();
  auto *psPT = dyn_cast<PointerType>(psType);
  // On a value this reads a lane. On a pointer to a vector it gives a pointer to that lane, to be
  // loaded or stored by the caller, and a pointer to a scalar is returned as it is.
  if (!psPT)
    return GetElement(Register(uIndex));
  auto *psVT = dyn_cast<FixedVectorType>(psPT->getPointerElementType());
  if (!psVT)
    return *this;
  IRBuilder<> &sB = Builder();
  // The vector is viewed as an array of its lanes so that one can be addressed: index 2 in a
  // vector of floats lies 8 bytes in.
  Type *psArray = ArrayType::get(psVT->getElementType(), psVT->getNumElements());
  Value *psCast = sB.CreateBitCast(
      GetValue(), PointerType::get(psArray, psPT->getAddressSpace()));
  Value *psElem = sB.CreateInBoundsGEP(psArray, psCast,
                                       {sB.getInt32(0), sB.getInt32(uIndex)});
  return Register(psElem, false);
}

//===-- Explicit-width constants -------------------------------------------===//

Register Int32(int32_t iValue) {
  // The width is fixed whatever the value: Int32(1) can be shifted left by 20, while Register(1)
  // is an i8 and the same shift would be refused.
  return Register(Internal::IntConstant(32, (uint64_t)(int64_t)iValue, true), false);
}
Register UInt32(uint32_t uValue) {
  return Register(Internal::IntConstant(32, uValue, false), true);
}
Register Int16(int16_t iValue) {
  return Register(Internal::IntConstant(16, (uint64_t)(int64_t)iValue, true), false);
}
Register UInt16(uint16_t uValue) {
  return Register(Internal::IntConstant(16, uValue, false), true);
}

//===-- vector -------------------------------------------------------------===//

vector::vector() : uNumElements(1), psCurrIndex(nullptr), psType(nullptr) {
  // Lane type and count are not known yet, so the slot starts as a single float. The first
  // assignment settles the type, and higher constant indexes enlarge it.
  psStorage = Builder().CreateAlloca(
      FixedVectorType::get(Type::getFloatTy(Internal::Context()), 1));
}

vector &vector::operator[](unsigned uIndex) {
  // Writing lanes 0, 1 and 2 in turn grows the slot to one, two and three lanes. Until a value has
  // been assigned the lane type is still the float placeholder.
  if (uIndex >= uNumElements) {
    uNumElements = uIndex + 1;
    Type *psElem = psType ? psType->getElementType()
                          : Type::getFloatTy(Internal::Context());
    VectorType *psNew = FixedVectorType::get(psElem, uNumElements);
    Resize(psNew);
    if (psType)
      psType = psNew;
  }
  // The chosen lane is remembered in the object, and the assignment or conversion that follows
  // uses it.
  psCurrIndex = ConstantInt::get(Type::getInt32Ty(Internal::Context()), uIndex);
  return *this;
}

vector &vector::operator[](const Register &sIndex) {
  // An index computed at run time cannot enlarge the storage, so the lanes it may reach must have
  // been created by constant indexes before.
  psCurrIndex = Builder().CreateZExtOrTrunc(sIndex.GetValue(), Builder().getInt32Ty());
  return *this;
}

vector &vector::operator=(const Register &sValue) {
  ZSK_ASSERT(psCurrIndex != NULL);
  // The first value decides the lane type. The slot is rebuilt before the first insertion is
  // written, so later rebuilds change just the lane count.
  if (!psType) {
    psType = FixedVectorType::get(sValue.GetType(), uNumElements);
    Resize(psType);
  }
  IRBuilder<> &sB = Builder();
  // One lane is changed by loading the whole vector, inserting and storing it back. Resize follows
  // exactly this chain, so an access of another shape would have to be taught to it.
  Value *psLoad = sB.CreateLoad(psType, psStorage);
  Value *psIns = sB.CreateInsertElement(psLoad, sValue.GetValue(), psCurrIndex);
  sB.CreateStore(psIns, psStorage);
  return *this;
}

vector::operator Register() const {
  IRBuilder<> &sB = Builder();
  Type *psVT = psStorage->getAllocatedType();
  Value *psLoad = sB.CreateLoad(psVT, psStorage);
  // Once a lane has been selected, the conversion yields that lane. For the whole vector use
  // convertToRegister.
  if (psCurrIndex)
    return Register(sB.CreateExtractElement(psLoad, psCurrIndex), false);
  return Register(psLoad, false);
}

Register vector::convertToRegister() const {
  IRBuilder<> &sB = Builder();
  auto *psVT = cast<FixedVectorType>(psStorage->getAllocatedType());
  Value *psLoad = sB.CreateLoad(psVT, psStorage);
  // A single lane is returned as a scalar, so a body that fills one lane works for a scalar result
  // type.
  if (psVT->getNumElements() == 1)
    return Register(sB.CreateExtractElement(
                        psLoad, psCurrIndex ? psCurrIndex : sB.getInt32(0)),
                    false);
  return Register(psLoad, false);
}

// Re-creates the slot with the new type, and every load, lane insertion and
// store of it in place.
void vector::Resize(VectorType *psNewType) {
  AllocaInst *psOld = psStorage;
  if (psOld->getAllocatedType() == psNewType)
    return;
  // An existing alloca cannot change its type. The new one is put right in front of the old, so it
  // is defined ahead of all the uses it takes over.
  AllocaInst *psNew = new AllocaInst(psNewType, psOld->getType()->getAddressSpace(),
                                     "", psOld);
  SmallVector<Instruction *, 16> apsUsers;
  // Users are copied to a list first, because the rewriting below alters the list it would
  // otherwise be walking.
  for (User *psU : psOld->users())
    apsUsers.push_back(cast<Instruction>(psU));
  SmallVector<Instruction *, 16> apsDead;
  for (Instruction *psUser : apsUsers) {
    auto *psLoad = dyn_cast<LoadInst>(psUser);
    if (!psLoad)
      continue;
    LoadInst *psNewLoad = new LoadInst(psNewType, psNew, "", psLoad);
    SmallVector<User *, 8> apsLoadUsers(psLoad->users().begin(), psLoad->users().end());
    for (User *psLU : apsLoadUsers) {
      auto *psIns = dyn_cast<InsertElementInst>(psLU);
      // The insertion is rebuilt only where the load is the vector being changed. Its store then
      // follows with the new type; other users of the load, such as lane reads, are pointed at the
      // new load.
      if (psIns && psIns->getOperand(0) == psLoad) {
        auto *psNewIns = InsertElementInst::Create(psNewLoad, psIns->getOperand(1),
                                                   psIns->getOperand(2), "", psIns);
        SmallVector<User *, 4> apsInsUsers(psIns->users().begin(), psIns->users().end());
        for (User *psIU : apsInsUsers) {
          auto *psStore = dyn_cast<StoreInst>(psIU);
          if (psStore && psStore->getPointerOperand() == psOld) {
            new StoreInst(psNewIns, psNew, psStore);
            apsDead.push_back(psStore);
          } else {
            cast<Instruction>(psIU)->replaceUsesOfWith(psIns, psNewIns);
          }
        }
        apsDead.push_back(psIns);
      } else {
        cast<Instruction>(psLU)->replaceUsesOfWith(psLoad, psNewLoad);
      }
    }
    apsDead.push_back(psLoad);
  }
  // The list holds store, insertion and load in that order, so an instruction is erased after
  // those that used it.
  for (Instruction *psI : apsDead)
    psI->eraseFromParent();
  for (User *psU : psOld->users()) {
    (void)psU;
    ZSK_FATAL("A vector's storage is used other than by its loads and stores!");
  }
  psOld->eraseFromParent();
  psStorage = psNew;
}

//===-- Conversions --------------------------------------------------------===//

namespace {
CallInst *CallConverter(const char *pszName, Type *psRet, const Register &x) {
  Module *psModule = CurrentFunction()->GetLLVMFunc()->getParent();
  // Declares the converter in the module on first use. If the name is already taken with another
  // signature, LLVM may hand back a cast instead of a function, hence the test before its calling
  // convention is read.
  FunctionCallee sCallee =
      psModule->getOrInsertFunction(pszName, FunctionType::get(psRet, {x.GetType()}, false));
  CallInst *psCall = Builder().CreateCall(sCallee, {x.GetValue()}, "RTE_conv");
  if (auto *psF = dyn_cast<llvm::Function>(sCallee.getCallee()))
    psCall->setCallingConv(psF->getCallingConv());
  return psCall;
}

unsigned Log2Ratio(unsigned uWide, unsigned uNarrow) {
  // The number of doublings between two widths, as Promote and Demote want it: 32 and 8 give 2.
  // The first width must not be the smaller one.
  return Log2_32(uWide / uNarrow);
}
} // namespace

Register CastFPToSI(const Register &x, bool bTruncate) {
  Type *psI32 = Type::getInt32Ty(x.GetType()->getContext());
  // The plain instruction drops the fraction, so 2.7 gives 2 and -2.7 gives -2. Otherwise rounding
  // is left to the called converter. The result type is a scalar i32 in both cases.
  if (bTruncate)
    return Register(Builder().CreateFPToSI(x.GetValue(), psI32), false);
  return Register(CallConverter("convert_int_rte_f", psI32, x), false);
}

Register CastSIToFP(const Register &x, bool bPlain) {
  LLVMContext &sCtx = x.GetType()->getContext();
  if (!bPlain)
    return Register(CallConverter("convert_float_rte_i", Type::getFloatTy(sCtx), x), false);
  // Narrow values are first widened by their own flag, so an unsigned i8 of 200 becomes 200.0 and
  // not -56.0, although the conversion itself is the signed one.
  Register sWide = x.Promote(Log2Ratio(32, x.GetBitSize()));
  Register sI32 = sWide.BitCast(Type::getInt32Ty(sCtx));
  return Register(Builder().CreateSIToFP(sI32.GetValue(), Type::getFloatTy(sCtx)), false);
}

namespace {
// These helpers are meant for the five types instantiated below. Any other code would count as
// signed and 32 bits wide.
constexpr bool IsUnsignedType(DataType T) { return T == DT_UINTN || T == DT_USHORTN; }
constexpr unsigned WidthOf(DataType T) {
  return T == DT_SHORTN || T == DT_USHORTN ? 16 : 32;
}
Type *ScalarTypeOf(DataType T, LLVMContext &sCtx) {
  if (T == DT_FLOATN)
    return Type::getFloatTy(sCtx);
  return IntegerType::get(sCtx, WidthOf(T));
}
} // namespace

// Converts the value, where As keeps the bits. A float is first cut to an i32, then the integer is
// resized: 70000.5f to an unsigned short goes through 70000 and keeps the low 16 bits, 4464.
template <DataType T> Register To(const Register &x) {
  LLVMContext &sCtx = x.GetType()->getContext();
  const bool bUnsigned = IsUnsignedType(T);
  const unsigned uP = WidthOf(T);
  if (x.GetType() == ScalarTypeOf(T, sCtx) && x.IsUnsigned() == bUnsigned)
    return x;
  Register sVal(x);
  if (IsFPReg(sVal))
    sVal = CastFPToSI(sVal, true);
  unsigned uWidth = sVal.GetBitSize();
  if (uWidth < uP)
    sVal = sVal.Promote(Log2Ratio(uP, uWidth));
  else if (uWidth > uP)
    sVal = sVal.Demote(Log2Ratio(uWidth, uP));
  // The new flag is set after resizing, because the source's own flag must govern the widening. A
  // signed i16 of -1 thus becomes 0xFFFFFFFF as unsigned; relabelling it first would give 65535.
  sVal = bUnsigned ? sVal.AsUnsigned() : sVal.AsSigned();
  if (T == DT_FLOATN)
    return CastSIToFP(sVal, true);
  return sVal;
}

// Reinterprets the bits, and widening fills with zeros regardless of sign: a signed i8 of -1 gives
// 255 as an int, where To gives -1. A float contributes its 32-bit pattern, so 1.0f gives
// 0x3F800000.
template <DataType T> Register As(const Register &x) {
  LLVMContext &sCtx = x.GetType()->getContext();
  const bool bUnsigned = IsUnsignedType(T);
  const unsigned uP = WidthOf(T);
  IRBuilder<> &sB = Builder();
  if (T == DT_FLOATN) {
    if (x.GetType() == Type::getFloatTy(sCtx))
      return x;
    Register sVal(x);
    // A bitcast needs equal widths, and integers below 32 bits, which small constants are, have to
    // be filled up first.
    if (IsIntReg(sVal) && sVal.GetBitSize() < 32)
      sVal = Register(sB.CreateZExt(sVal.GetValue(),
                                    WithScalar(sVal.GetType(), Type::getInt32Ty(sCtx))),
                      true);
    Type *psTo = WithScalar(sVal.GetType(), Type::getFloatTy(sCtx));
    return Register(sB.CreateBitCast(sVal.GetValue(), psTo), false);
  }
  if (x.GetType() == ScalarTypeOf(T, sCtx))
    return Register(x.GetValue(), bUnsigned);
  if (IsFPReg(x)) {
    Register sBits(sB.CreateBitCast(x.GetValue(),
                                    WithScalar(x.GetType(), Type::getInt32Ty(sCtx))),
                   false);
    return To<T>(sBits);
  }
  unsigned PromoteSize = uP;
  if (x.GetBitSize() < PromoteSize)
    return Register(sB.CreateZExt(x.GetValue(),
                                  WithScalar(x.GetType(), IntegerType::get(sCtx, uP))),
                    bUnsigned);
  const Register &sVar = x;
  ZSK_ASSERT(PromoteSize < sVar.GetBitSize());
  return x.Demote(Log2Ratio(x.GetBitSize(), uP));
}

template Register To<DT_INTN>(const Register &);
template Register To<DT_UINTN>(const Register &);
template Register To<DT_FLOATN>(const Register &);
template Register To<DT_SHORTN>(const Register &);
template Register To<DT_USHORTN>(const Register &);
template Register As<DT_INTN>(const Register &);
template Register As<DT_UINTN>(const Register &);
template Register As<DT_FLOATN>(const Register &);
template Register As<DT_SHORTN>(const Register &);
template Register As<DT_USHORTN>(const Register &);

//===-- Inst ---------------------------------------------------------------===//

namespace Inst {

using Internal::CallIntrinsic;

void If(const Register &c) { CurrentFunction()->StartBlock(Internal::BT_IF, c); }
void ElseIf(const Register &c) {
  CurrentFunction()->StartBlock(Internal::BT_ELSEIF, c);
}
// The condition-free branch is opened after the previous one is ended. ElseIf skips the explicit
// ending because OpenBranch ends the previous branch itself.
void Else() {
  CurrentFunction()->EndBlock(Internal::BT_ELSE);
  CurrentFunction()->StartBlock(Internal::BT_ELSE);
}
void EndIf() { CurrentFunction()->EndBlock(Internal::BT_IF); }
void While(const Register &c) { CurrentFunction()->StartBlock(Internal::BT_WHILE, c); }
void EndWhile() { CurrentFunction()->EndBlock(Internal::BT_WHILE); }

Register AShr(const Register &a, const Register &b) { return a.AShr(b); }

// Gives an i1 for each lane that tells whether bit 0 is set: true for 5, false for 4. A float is
// judged by the lowest bit of its pattern, not by its value.
Register Lsb(const Register &x) {
  IRBuilder<> &sB = Builder();
  Register sBits(sB.CreateBitCast(x.GetValue(), Internal::IntTypeLike(x.GetType())),
                 x.IsUnsigned());
  Register sOne = sBits.IsUnsigned() ? Register(1u) : Register(1);
  Register sMasked = sBits & sOne;
  Type *psBool = Internal::WithScalar(x.GetType(), sB.getInt1Ty());
  return Register(sB.CreateTrunc(sMasked.GetValue(), psBool), false);
}

Register SignBit(const Register &x) {
  unsigned uBits = x.GetBitSize();
  // For an i8 the mask is 128, which as a signed constant is an i16. Sign extension of the other
  // operand copies bit 7 upwards but leaves it in place, so -1 is still found negative and 5 is
  // not.
  int iTop = uBits > 32 ? 0 : (int)(uint32_t)(1ull << (uBits - 1));
  Register sMasked = x.AsSigned() & Register(iTop);
  // Masking a float gives a float again, and comparing that with an integer zero goes by bits.
  // That is why -0.0f is recognised here, which a float comparison with 0.0 would miss.
  return sMasked != Register(0);
}

// The numbers are intrinsic identifiers handed to BuiltinsWriterPass::GetIntrinsic together with
// the operand types, so a vector operand asks for the vector variant without further code.
Register SinHP(const Register &x) { return CallIntrinsic(1674, x); }
Register CosHP(const Register &x) { return CallIntrinsic(139, x); }
Register AtanHP(const Register &x) { return CallIntrinsic(1691, x); }
Register Rsqrt(const Register &x) { return CallIntrinsic(1718, x); }
Register Recip(const Register &x) { return CallIntrinsic(1716, x); }
Register Log2(const Register &x) { return CallIntrinsic(1030, x); }
Register Exp2(const Register &x) { return CallIntrinsic(159, x); }
Register Floor(const Register &x) { return CallIntrinsic(162, x); }
Register Ceil(const Register &x) { return CallIntrinsic(1696, x); }
Register Frac(const Register &x) { return CallIntrinsic(1702, x); }
Register Ftb(const Register &x) { return CallIntrinsic(1703, x); }
Register Cbs(const Register &x) { return CallIntrinsic(141, x); }

Register Abs(const Register &x) {
  // An unsigned value is its own magnitude, so it is returned with no instruction written.
  if (x.IsUnsigned())
    return x;
  if (Internal::IsFPReg(x))
    return CallIntrinsic(161, x);
  return CallIntrinsic(1685, x);
}

Register IsNaN(const Register &x) {
  if (!isa<VectorType>(x.GetType()))
    return CallIntrinsic(1705, x);
  // A vector is tested lane by lane and the results are gathered in a vector slot, whose storage
  // grows as the lanes arrive.
  vector sLanes;
  for (unsigned i = 0, e = x.GetVectorSize(); i != e; ++i)
    sLanes[i] = CallIntrinsic(1705, x.GetElement(Register(i)));
  return sLanes.convertToRegister();
}

Register Mad(const Register &a, const Register &b, const Register &c) {
  return CallIntrinsic(164, a, b, c);
}
Register Rotate(const Register &a, const Register &b) { return CallIntrinsic(1717, a, b); }
Register Dot(const Register &sA, const Register &sB) {
  // The copies let a scalar operand be spread over the other one's lanes without changing the
  // caller's register.
  Register a(sA), b(sB);
  Internal::SplatScalarOperand(a, b);
  return CallIntrinsic(1699, a, b);
}
Register Cross(const Register &sA, const Register &sB) {
  Register a(sA), b(sB);
  Internal::SplatScalarOperand(a, b);
  return CallIntrinsic(1697, a, b);
}
Register ASyncCopy(const Register &a, const Register &b, const Register &c) {
  return CallIntrinsic(1690, a, b, c);
}

// The dimension is often a signed constant, and the result would inherit that flag. Sizes and
// identifiers are made unsigned here so that later divisions and comparisons take the unsigned
// forms.
Register GetGlobalSize(const Register &d) { return CallIntrinsic(1731, d).AsUnsigned(); }
Register GetGlobalOffset(const Register &d) { return CallIntrinsic(1730, d).AsUnsigned(); }
Register GetLocalSize(const Register &d) { return CallIntrinsic(1734, d).AsUnsigned(); }
Register GetGroupID(const Register &d) { return CallIntrinsic(1732, d).AsUnsigned(); }
Register GetLocalID(const Register &d) { return CallIntrinsic(1733, d).AsUnsigned(); }
Register GetGlobalID(const Register &d) { return CallIntrinsic(1729, d).AsUnsigned(); }

Register Min(const Register &a, const Register &b) {
  Register sNewReg0(a), sNewReg1(b);
  Internal::SplatScalarOperand(sNewReg0, sNewReg1);
  // Mixed signs have no common order, as the bits 0xFFFFFFFF are either -1 or the largest value.
  // Floats go with the signed identifier.
  ZSK_ASSERT(sNewReg0.IsUnsigned() == sNewReg1.IsUnsigned());
  return CallIntrinsic(sNewReg0.IsUnsigned() ? 1739 : 1710, sNewReg0, sNewReg1);
}
Register Max(const Register &a, const Register &b) {
  Register sNewReg0(a), sNewReg1(b);
  Internal::SplatScalarOperand(sNewReg0, sNewReg1);
  ZSK_ASSERT(sNewReg0.IsUnsigned() == sNewReg1.IsUnsigned());
  return CallIntrinsic(sNewReg0.IsUnsigned() ? 1738 : 1709, sNewReg0, sNewReg1);
}
Register Clamp(const Register &x, const Register &lo, const Register &hi) {
  // The upper bound is applied last and wins if the bounds cross: 5 with bounds 8 and 3 gives 3.
  return Min(Max(x, lo), hi);
}

Register MulL(const Register &a, const Register &b) {
  if (a.IsUnsigned() != b.IsUnsigned())
    ZSK_FATAL("Invalid mull: Both operands must have the same signedness");
  return CallIntrinsic(a.IsUnsigned() ? 1741 : 1712, a, b);
}
Register MulH(const Register &a, const Register &b) {
  // The flag decides the upper half: 0xFFFFFFFF times 2 has 1 there as unsigned, but all ones when
  // the same bits mean -1.
  if (a.IsUnsigned() != b.IsUnsigned())
    ZSK_FATAL("Invalid mulh: Both operands must have the same signedness");
  return CallIntrinsic(a.IsUnsigned() ? 1740 : 1711, a, b);
}
Register MadL(const Register &a, const Register &b, const Register &c) {
  // The two factors alone decide the signedness and the addend's flag is ignored. In MadSat all
  // three operands must be unsigned for the unsigned form.
  bool bSigned = !a.IsUnsigned() && !b.IsUnsigned();
  return CallIntrinsic(bSigned ? 1707 : 1736, a, b, c);
}
Register MadH(const Register &a, const Register &b, const Register &c) {
  bool bSigned = !a.IsUnsigned() && !b.IsUnsigned();
  return CallIntrinsic(bSigned ? 1706 : 1735, a, b, c);
}
Register MadSat(const Register &a, const Register &b, const Register &c) {
  bool bUnsigned = a.IsUnsigned() && b.IsUnsigned() && c.IsUnsigned();
  return CallIntrinsic(bUnsigned ? 1737 : 1708, a, b, c);
}
Register AddSat(const Register &a, const Register &b) {
  // Mixed flags are not refused here but select the signed form. Unsigned 8-bit 255 + 1 stays 255,
  // and signed 127 + 1 stays 127.
  return CallIntrinsic(a.IsUnsigned() && b.IsUnsigned() ? 1727 : 1688, a, b);
}
Register SubSat(const Register &a, const Register &b) {
  return CallIntrinsic(a.IsUnsigned() && b.IsUnsigned() ? 1748 : 1724, a, b);
}
Register AddL(const Register &a, const Register &b) {
  ZSK_ASSERT(a.IsUnsigned() == b.IsUnsigned() &&
            "Invalid addl: Both operands must have the same signedness");
  return CallIntrinsic(a.IsUnsigned() ? 1726 : 1687, a, b);
}
Register AddH(const Register &a, const Register &b) {
  ZSK_ASSERT(a.IsUnsigned() == b.IsUnsigned() &&
            "Invalid addh: Both operands must have the same signedness");
  // Sum and carry come from two separate calls on the same operands. Adding 1 to 0xFFFFFFFF leaves
  // 0 in the low half both ways, but the high half is 1 for unsigned and 0 for signed, where the
  // sum is -1 + 1.
  return CallIntrinsic(a.IsUnsigned() ? 1725 : 1686, a, b);
}
Register SubL(const Register &a, const Register &b) {
  ZSK_ASSERT(a.IsUnsigned() == b.IsUnsigned() &&
            "Invalid subl: Both operands must have the same signedness");
  return CallIntrinsic(a.IsUnsigned() ? 1747 : 1723, a, b);
}
Register SubH(const Register &a, const Register &b) {
  ZSK_ASSERT(a.IsUnsigned() == b.IsUnsigned() &&
            "Invalid subh: Both operands must have the same signedness");
  // For unsigned operands the high half shows the borrow: 0 - 1 gives all ones, 1 - 0 gives zero.
  return CallIntrinsic(a.IsUnsigned() ? 1746 : 1722, a, b);
}

// Masking a float yields a float, so As is needed to go on with its bits. The mask is 0x7FFFFF:
// 1.5f (0x3FC00000) gives 0x400000.
Register Mantissa(const Register &x) { return As<DT_UINTN>(x & Register(8388607u)); }
Register IsInfinite(const Register &x) {
  // The first mask drops the sign, so both infinities match 0x7F800000. A NaN has further bits set
  // and does not.
  return (As<DT_UINTN>(x) & Register(2147483647u)) == Register(2139095040u);
}
Register IsFinite(const Register &x) {
  // An exponent field of all ones marks infinity and NaN, so any other pattern is finite.
  return (As<DT_UINTN>(x) & Register(2139095040u)) != Register(2139095040u);
}
Register ExpZero(const Register &x) {
  // True for zero and for denormal numbers of either sign, whose exponent field is empty.
  return (As<DT_UINTN>(x) & Register(2139095040u)) == Register(0u);
}
Register Exponent(const Register &x) {
  // The exponent keeps its bias: 1.0f (0x3F800000) gives 127. The field has 8 bits, so it fits the
  // i8 made below, and the unsigned flag keeps 255 from turning into -1 when it is widened.
  Register sShifted = (As<DT_UINTN>(x) & Register(2139095040u)) >> Register(23);
  return sShifted.Demote(2).AsUnsigned();
}

namespace Atomic {
namespace {
Register RMW(AtomicRMWInst::BinOp eOp, const Register &p, const Register &v) {
  IRBuilder<> &sB = Builder();
  const DataLayout &sDL = CurrentFunction()->GetLLVMFunc()->getParent()->getDataLayout();
  AtomicRMWInst *psRMW = sB.CreateAtomicRMW(
      eOp, p.GetValue(), v.GetValue(), sDL.getABITypeAlign(v.GetType()),
      AtomicOrdering::Monotonic, SyncScope::System);
  psRMW->setVolatile(true);
  // The result is what memory held before the operation, flagged signed whatever the operands
  // were.
  return Register(psRMW, false);
}
} // namespace
Register Add(const Register &p, const Register &v) { return RMW(AtomicRMWInst::Add, p, v); }
Register Sub(const Register &p, const Register &v) { return RMW(AtomicRMWInst::Sub, p, v); }
Register And(const Register &p, const Register &v) { return RMW(AtomicRMWInst::And, p, v); }
Register Or(const Register &p, const Register &v) { return RMW(AtomicRMWInst::Or, p, v); }
Register Xor(const Register &p, const Register &v) { return RMW(AtomicRMWInst::Xor, p, v); }
Register XChg(const Register &p, const Register &v) { return RMW(AtomicRMWInst::Xchg, p, v); }
Register Min(const Register &sSrc0, const Register &sSrc1) {
  // The pointer's own flag stands for the signedness of what it points to, so a caller working on
  // unsigned memory has to mark both registers.
  ZSK_ASSERT(sSrc0.IsUnsigned() == sSrc1.IsUnsigned());
  return RMW(sSrc0.IsUnsigned() ? AtomicRMWInst::UMin : AtomicRMWInst::Min, sSrc0, sSrc1);
}
Register Max(const Register &sSrc0, const Register &sSrc1) {
  ZSK_ASSERT(sSrc0.IsUnsigned() == sSrc1.IsUnsigned());
  return RMW(sSrc0.IsUnsigned() ? AtomicRMWInst::UMax : AtomicRMWInst::Max, sSrc0, sSrc1);
}
Register CmpXChg(const Register &p, const Register &cmp, const Register &nv) {
  IRBuilder<> &sB = Builder();
  const DataLayout &sDL = CurrentFunction()->GetLLVMFunc()->getParent()->getDataLayout();
  AtomicCmpXchgInst *psX = sB.CreateAtomicCmpXchg(
      p.GetValue(), cmp.GetValue(), nv.GetValue(), sDL.getABITypeAlign(nv.GetType()),
      AtomicOrdering::Monotonic, AtomicOrdering::Monotonic, SyncScope::System);
  psX->setVolatile(true);
  // The instruction yields a pair of the old value and a success bit. Just the old value is
  // returned; comparing it with the expected one shows whether the exchange took place.
  return Register(sB.CreateExtractValue(psX, 0), false);
}
} // namespace Atomic

void Barrier(const Register &sFlags) {
  Module *psModule = CurrentFunction()->GetLLVMFunc()->getParent();
  IRBuilder<> &sB = Builder();
  // The name is the mangled form of the OpenCL function barrier with an int parameter, declared on
  // first use in the module.
  FunctionCallee sCallee = psModule->getOrInsertFunction(
      "_Z7barrieri", FunctionType::get(sB.getVoidTy(), {sB.getInt32Ty()}, false));
  // A flags constant is usually narrower than the parameter.
  Register sWide = sFlags.GetBitSize() < 32
                       ? sFlags.Promote(Log2Ratio(32, sFlags.GetBitSize()))
                       : sFlags;
  CallInst *psCall = sB.CreateCall(sCallee, {sWide.GetValue()});
  if (auto *psF = dyn_cast<llvm::Function>(sCallee.getCallee()))
    psCall->setCallingConv(psF->getCallingConv());
}

Register Alloca(DataType eType) {
  // The lane count of 1 makes a width-dependent type code stand for its scalar. The register holds
  // the pointer to the slot, not a value.
  return Register(Builder().CreateAlloca(Internal::DType(eType, Internal::Context(), 1)),
                  false);
}

template <> Register Load<1u>(const Register &p) {
  IRBuilder<> &sB = Builder();
  Type *psElem = p.GetType()->getPointerElementType();
  Value *psLoad = sB.CreateLoad(psElem, p.GetValue());
  // A half is widened at once, so bodies compute in float; Store narrows it again. The loaded
  // value is flagged signed, and a caller that wants it unsigned has to say so.
  if (psElem->isHalfTy())
    psLoad = sB.CreateFPExt(psLoad, sB.getFloatTy());
  return Register(psLoad, false);
}

void Store(const Register &v, const Register &p) {
  IRBuilder<> &sB = Builder();
  auto *psPT = cast<PointerType>(p.GetType());
  Type *psPointee = psPT->getPointerElementType();
  Value *psVal = v.GetValue(), *psPtr = p.GetValue();
  Type *psValTy = psVal->getType();
  if (psPointee != psValTy) {
    if (!isa<VectorType>(psValTy)) {
      // Into half memory the value is narrowed, which changes its representation. For other scalar
      // mismatches the pointer is cast instead and the bits are written unchanged.
      if (psPointee->isHalfTy())
        psVal = sB.CreateFPTrunc(psVal, sB.getHalfTy());
      else
        psPtr = sB.CreateBitCast(psPtr, PointerType::get(psValTy, psPT->getAddressSpace()));
    } else {
      auto *psVT = cast<FixedVectorType>(psValTy);
      // A vector may be stored through a pointer to its element type: <4 x float> through a float
      // pointer fills four consecutive floats.
      if (psPointee == psVT->getElementType()) {
        psPtr = sB.CreateBitCast(psPtr, PointerType::get(psValTy, psPT->getAddressSpace()));
      } else if (psPointee->isHalfTy()) {
        Type *psHalfVec = FixedVectorType::get(sB.getHalfTy(), psVT->getNumElements());
        psVal = sB.CreateFPTrunc(psVal, psHalfVec);
        psPtr = sB.CreateBitCast(psPtr, PointerType::get(psHalfVec, psPT->getAddressSpace()));
      }
    }
  }
  sB.CreateStore(psVal, psPtr);
}

Register Select(const Register &sC, const Register &sA, const Register &sB2) {
  if (sA.IsUnsigned() != sB2.IsUnsigned())
    ZSK_FATAL("Invalid select: Both operands must have the same signedness");
  Register c(sC), a(sA), b(sB2);
  // Three pairwise splats bring all operands to the same lanes whichever of them is a vector. With
  // only b a vector, the second step spreads the condition and the third spreads a.
  Internal::SplatScalarOperand(c, a);
  Internal::SplatScalarOperand(c, b);
  Internal::SplatScalarOperand(a, b);
  // Both choices need one type, and constants often differ: Register(1) is an i8 and Register(300)
  // an i16. A lone i1 condition is not touched by this.
  Internal::ExtendToWiderOperand(a, b);
  return Register(Builder().CreateSelect(c.GetValue(), a.GetValue(), b.GetValue()),
                  a.IsUnsigned());
}

// Terminates the current basic block. Inside an If the closing code notices this and adds no jump
// to the merge block, so such a branch takes no part in the PHI nodes.
void Return() { Builder().CreateRetVoid(); }

void Return(const Register &sR) {
  IRBuilder<> &sB = Builder();
  Type *psRet = CurrentFunction()->GetLLVMFunc()->getReturnType();
  Register r(sR);
  if (APIInterface::IsAPIType(COMPUTE_API_OPENCL, psRet)) {
    Value *psV = r.GetValue();
    // These return types are made from an integer, and a small constant must first be filled up to
    // 32 bits. The fill is zeros whatever the sign.
    if (r.GetBitSize() < 32)
      psV = sB.CreateZExt(psV, sB.getInt32Ty());
    psV = psRet->isPointerTy() ? sB.CreateIntToPtr(psV, psRet) : sB.CreateBitCast(psV, psRet);
    sB.CreateRet(psV);
    return;
  }
  Type *psRetScalar = psRet->getScalarType(), *psRScalar = r.GetType()->getScalarType();
  // A returned integer may be narrower or have fewer lanes than the result type, as written
  // constants often do. It is spread over the lanes first and then widened by its own flag, so
  // Register(-1) returns -1 from an int function.
  if (r.GetType() != psRet && psRetScalar->isIntegerTy() && psRScalar->isIntegerTy()) {
    auto *psRetVT = dyn_cast<FixedVectorType>(psRet);
    bool bRVec = isa<VectorType>(r.GetType());
    if (psRetVT && !bRVec) {
      Value *psOne = sB.CreateBitCast(r.GetValue(), FixedVectorType::get(r.GetType(), 1));
      SmallVector<int, 16> aiMask(psRetVT->getNumElements(), 0);
      r = Register(sB.CreateShuffleVector(psOne, UndefValue::get(psOne->getType()), aiMask),
                   r.IsUnsigned());
    }
    // A vector cannot be returned where a scalar is expected; null makes the assertion below
    // report it.
    Type *psReturnedIntType = (!psRetVT && bRVec) ? nullptr : psRet;
    ZSK_ASSERT(psReturnedIntType);
    unsigned uRetBits = psRetScalar->getPrimitiveSizeInBits(), uBits = r.GetBitSize();
    ZSK_ASSERT(uBits <= uRetBits && "a returned integer is never narrowed");
    r = r.Promote(Log2Ratio(uRetBits, uBits));
  } else if (psRScalar->isIntegerTy(16) && psRetScalar->isFloatTy()) {
    // A 16-bit integer returned as float is taken as the bits of a half: 0x3C00 comes back as
    // 1.0f.
    Value *psHalf = sB.CreateBitCast(
        r.GetValue(), Internal::WithScalar(r.GetType(), sB.getHalfTy()));
    r = Register(sB.CreateFPExt(psHalf, psRet), false);
  }
  sB.CreateRet(r.GetValue());
}

void Return(const LLVMIRWriter::vector &v) { Return(v.convertToRegister()); }

// Calls another built-in body, identified by its writer, result type and argument types.
// Signedness is not part of that: the argument flags are not handed over, and the result comes
// back flagged signed.
Register EmitWriterCall(Writer pfnWriter, DataType eResult, bool bScalarised,
                        const std::vector<Register> &asArgs) {
  SmallVector<Value *, 4> apsValues;
  SmallVector<Type *, 4> apsTypes;
  for (const Register &sArg : asArgs) {
    apsValues.push_back(sArg.GetValue());
    apsTypes.push_back(sArg.GetType());
  }
  LLVMContext &sCtx = Internal::Context();
  Type *psRet = Internal::DType(eResult, sCtx, 0);
  // Null covers two cases: no type given, where the result has the first argument's type or is
  // void without arguments, and a width-dependent type, which takes the first argument's lane
  // count. A float code with a <4 x i32> argument gives <4 x float>.
  if (!psRet) {
    Type *psFirst = apsTypes.empty() ? nullptr : apsTypes.front();
    if (eResult == DT_NONE) {
      psRet = psFirst ? psFirst : Type::getVoidTy(sCtx);
    } else {
      unsigned uLanes = 1;
      if (psFirst)
        if (auto *psVT = dyn_cast<FixedVectorType>(psFirst))
          uLanes = psVT->getNumElements();
      psRet = Internal::DType(eResult, sCtx, uLanes);
    }
  }
  llvm::Function *psCallee =
      bScalarised ? BuiltinsWriterPass::GetScalarisedFunction(pfnWriter, psRet, apsTypes)
                  : BuiltinsWriterPass::GetBuiltin(pfnWriter, psRet, apsTypes);
  CallInst *psCall = Builder().CreateCall(psCallee->getFunctionType(), psCallee, apsValues);
  psCall->setCallingConv(psCallee->getCallingConv());
  return Register(psCall, false);
}

} // namespace Inst
} // namespace LLVMIRWriter
