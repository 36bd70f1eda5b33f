//===- LLVMIRWriter.h - Embedded language for writing built-in bodies -----===//
//
// Built-in bodies are ordinary C++ that combines typed values with operators,
// calls and structured control flow; every operation appends LLVM IR to the
// function on top of the calling thread's function stack. Variables (`var`)
// record their assignments per block so If/While can build the PHI nodes
// themselves.
//
//===----------------------------------------------------------------------===//
#ifndef LLVMQNGEN_LLVMIRWRITER_H
#define LLVMQNGEN_LLVMIRWRITER_H

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstrTypes.h"

#include <cstdint>
#include <map>
#include <vector>

namespace LLVMIRWriter {

// Writing a built-in works by running C++: operators on Register values append instructions
// through the builder of the block currently open in a Function. A Function holds a root Block,
// and structured control flow opens and closes child Blocks below it, so a body must pair If and
// While with their end calls. A var reports its writes and its destruction to that tree, which
// needs them to merge values where paths meet. Inst::Call only stores its arguments; converting it
// to a Register is what emits the call.
enum DataType : unsigned {
  DT_NONE = 0,
  // Element kinds come in runs of seven: the N form, then 1, 2, 3, 4, 8 and 16 lanes. Kind is
  // (value - 1) / 7 and slot (value - 1) % 7, so DT_INT4 = 12 gives kind 1, slot 4. Keep this
  // order when adding a kind.
  DT_FLOATN, DT_FLOAT, DT_FLOAT2, DT_FLOAT3, DT_FLOAT4, DT_FLOAT8, DT_FLOAT16,
  DT_INTN, DT_INT, DT_INT2, DT_INT3, DT_INT4, DT_INT8, DT_INT16,
  DT_UINTN, DT_UINT, DT_UINT2, DT_UINT3, DT_UINT4, DT_UINT8, DT_UINT16,
  DT_HALFN, DT_HALF, DT_HALF2, DT_HALF3, DT_HALF4, DT_HALF8, DT_HALF16,
  DT_SHORTN, DT_SHORT, DT_SHORT2, DT_SHORT3, DT_SHORT4, DT_SHORT8, DT_SHORT16,
  DT_USHORTN, DT_USHORT, DT_USHORT2, DT_USHORT3, DT_USHORT4, DT_USHORT8,
  DT_USHORT16,
  DT_CHARN, DT_CHAR, DT_CHAR2, DT_CHAR3, DT_CHAR4, DT_CHAR8, DT_CHAR16,
  DT_UCHARN, DT_UCHAR, DT_UCHAR2, DT_UCHAR3, DT_UCHAR4, DT_UCHAR8, DT_UCHAR16,
  DT_BOOLN, DT_BOOL, DT_BOOL2, DT_BOOL3, DT_BOOL4, DT_BOOL8, DT_BOOL16,
  // Nine kinds of seven entries follow DT_NONE, so this is 64, one past DT_BOOL16.
  DT_COUNT
};

class var;
class vector;

// A built-in body writer: receives the arguments of the function being
// written and emits its body into the top of the thread's function stack.
typedef void (*Writer)(std::vector<var> &);

// Takes the bits of the float, not its numeric value: 0x7f800000 gives positive infinity, which a
// decimal literal cannot spell.
float asFloat(uint32_t uBits);

namespace Internal {

class Function;
class Block;

// LLVM types belong to one context, and types from different contexts do not compare equal, so
// pass the context of the module being written.
llvm::Type *DType(DataType eType, llvm::LLVMContext &sContext, unsigned uWidth);
llvm::Type *IntTypeOfWidth(unsigned uBits, llvm::LLVMContext &sContext);

// The function being written by this thread; fatal when there is none.
Function *CurrentFunction();

// LLVM integers carry no sign, so the value travels with a bUnsigned flag.
class Register {
public:
  Register();
  Register(llvm::Value *psValue);
  Register(llvm::Value *psValue, bool bUnsigned);
  Register(const Register &sOther);
  // These constructors are implicit so that literals can be operands, as in x * 0.5f. A double or
  // 64-bit integer matches several of them equally well and does not compile, hence the f suffix.
  Register(float fValue);
  Register(int iValue);
  Register(short iValue);
  Register(signed char iValue);
  Register(unsigned uValue);
  Register(unsigned short uValue);
  Register(unsigned char uValue);

  // Not virtual: assigning to a var through a Register reference lands here and skips the
  // recording that var's own operators provide.
  Register &operator=(const Register &sOther);

  llvm::Value *GetValue() const;
  llvm::Type *GetType() const;
  unsigned GetVectorSize() const;
  // The result type holds at most 255, enough for one lane of the types in DataType but not for
  // the 512 bits of a whole float16.
  uint8_t GetBitSize() const;
  unsigned GetAddressSpace() const;
  Function *GetFunction() const { return psFunction; }
  bool IsUnsigned() const { return bUnsigned; }
  bool IsEmpty() const { return psValue == nullptr; }
  // Returns a new Register and leaves this one as it was, so the result has to be used.
  Register AsUnsigned() const;
  Register AsSigned() const;
  bool IsBool() const;

  Register Add(const Register &sRHS) const;
  Register Sub(const Register &sRHS) const;
  Register Mul(const Register &sRHS) const;
  Register Div(const Register &sRHS) const;
  Register BAnd(const Register &sRHS) const;
  Register BOr(const Register &sRHS) const;
  Register BXor(const Register &sRHS) const;
  Register Shl(const Register &sRHS) const;
  Register Shr(const Register &sRHS) const;
  Register AShr(const Register &sRHS) const;
  Register BNot() const;
  Register LNot() const;
  Register LOr(const Register &sRHS) const;
  Register LAnd(const Register &sRHS) const;
  Register Neg() const;

  // The caller names the float and the signed integer predicate; there is no parameter for
  // unsigned order, so that case rests on the operands' sign flag.
  template <llvm::CmpInst::Predicate eFP, llvm::CmpInst::Predicate eSI>
  Register Compare(const Register &sRHS) const;

  Register Promote(unsigned uSteps) const;
  Register Demote(unsigned uSteps) const;
  Register BitCast(llvm::Type *psType) const;
  Register GetElement(const Register &sIndex) const;

protected:
  // GetValue is read-only for everyone else; these two classes can replace psValue directly,
  // without passing through a recorded assignment.
  friend class Block;
  friend class LLVMIRWriter::vector;

  bool bUnsigned;
  llvm::Value *psValue;
  // A plain pointer that the destructor does not free; a Register must not be used after this
  // Function is gone.
  Function *psFunction;
};

// Free functions, so either side may be a literal: 1.0f - x converts the left operand, which a
// member operator could not do.
Register operator+(const Register &a, const Register &b);
Register operator-(const Register &a, const Register &b);
Register operator*(const Register &a, const Register &b);
Register operator/(const Register &a, const Register &b);
Register operator&(const Register &a, const Register &b);
Register operator|(const Register &a, const Register &b);
Register operator^(const Register &a, const Register &b);
Register operator<<(const Register &a, const Register &b);
Register operator>>(const Register &a, const Register &b);
Register operator~(const Register &a);
Register operator!(const Register &a);
Register operator-(const Register &a);
// Overloaded || and && do not short-circuit. The instructions of both sides are emitted and run,
// so a load or division that needs guarding belongs inside Inst::If.
Register operator||(const Register &a, const Register &b);
Register operator&&(const Register &a, const Register &b);
// Comparisons yield a Register, not a C++ bool, so they feed Inst::If or Select and cannot steer a
// C++ if.
Register operator>=(const Register &a, const Register &b);
Register operator>(const Register &a, const Register &b);
Register operator<=(const Register &a, const Register &b);
Register operator<(const Register &a, const Register &b);
Register operator!=(const Register &a, const Register &b);
Register operator==(const Register &a, const Register &b);

// Register calls of intrinsics by their number (0 to 3 arguments).
Register CallIntrinsic(unsigned uID);
Register CallIntrinsic(unsigned uID, const Register &a);
Register CallIntrinsic(unsigned uID, const Register &a, const Register &b);
Register CallIntrinsic(unsigned uID, const Register &a, const Register &b,
                       const Register &c);

// Else is the one branch without a condition, which is why StartBlock has an overload taking the
// type alone.
enum BlockType { BT_ROOT = 0, BT_IF = 1, BT_ELSEIF = 2, BT_ELSE = 3, BT_WHILE = 4 };

class Block {
public:
  Block(BlockType eType, Block *psParent, llvm::Function *psFunction);
  ~Block();
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;

  void StartBlock(BlockType eType, const Register &sCond);
  void StartBlock(BlockType eType);
  void EndBlock(BlockType eType);

  Block *GetCurrBlock();
  Block *GetNextBlock();
  // Answers for the current block, not for this one: asked of the root while a branch is open, it
  // gives the branch's basic block. Read psBasicBlock for the block itself.
  llvm::BasicBlock *GetLLVMBlock() { return GetCurrBlock()->psBasicBlock; }
  // Fetch this again after opening or closing a block; a kept reference still appends to the
  // earlier block.
  llvm::IRBuilder<> &GetIRBuilder() { return *GetCurrBlock()->psIRBuilder; }

  void RegisterWasWritten(var &sVar);
  // Writes are keyed by address, and C++ may reuse the stack address of a dead variable. A stale
  // entry would then be taken for a write of the newcomer.
  void RegisterWasDeleted(var &sVar);
  llvm::Value *FindRegisterWrite(const var *psVar) const;
  var *FindRegisterFromWrite(const llvm::Value *psValue) const;
  // Two variables can hold the same value, as after var b(a), so a value alone does not identify
  // the variable that wrote it.
  bool IsHeldByOtherVar(const llvm::Value *psValue, const var *psVar) const;
  bool BlockIsChild(const llvm::BasicBlock *psBB) const;

  BlockType eType;
  Block *psParent;
  Block *psMergeBlock;
  Block *psCurrChild;
  Block *psNextBlock;
  llvm::Function *psFunction;
  llvm::BasicBlock *psBasicBlock;
  std::vector<llvm::BasicBlock *> apsPassedBlocks;
  llvm::IRBuilder<> *psIRBuilder;
  std::vector<Block *> apsChildren;
  std::vector<Block *> apsFinishedChildren;
  // One entry per variable, so a block contributes one value per variable to a merge, however
  // often it assigned it.
  std::map<var *, llvm::Value *> sWrites;

private:
  Block *FindConstructOwner();
  void OpenIf(const Register &sCond);
  // The condition is a pointer because an else branch has none to pass.
  void OpenBranch(BlockType eType, const Register *psCond);
  void EndBranch(Block *psOwner);
  void EndIf(Block *psOwner);
  // An LLVM PHI needs an entry for every predecessor of its block, including a path that ran no
  // branch. With x = 1 before an If that sets x = 2, the merge needs 2 from the branch and 1 from
  // the path around it.
  void BuildMergePhis(Block *psOwner, llvm::BasicBlock *psNoCondPred);
  void OpenWhile(const Register &sCond);
  void EndWhile(Block *psOwner);
};

class Function {
public:
  explicit Function(llvm::Function *psFunc);
  // Copying is barred because Registers and child blocks keep pointers to this object and its
  // root.
  Function(const Function &) = delete;
  Function &operator=(const Function &) = delete;

  void StartBlock(BlockType eType, const Register &sCond) {
    sRoot.StartBlock(eType, sCond);
  }
  void StartBlock(BlockType eType) { sRoot.StartBlock(eType); }
  void EndBlock(BlockType eType) { sRoot.EndBlock(eType); }

  llvm::Function *GetLLVMFunc() const { return psFunction; }
  llvm::BasicBlock *GetLLVMBlock() { return sRoot.GetLLVMBlock(); }
  llvm::IRBuilder<> &GetIRBuilder() { return sRoot.GetIRBuilder(); }
  Block &GetRoot() { return sRoot; }

  void RegisterWasWritten(var &sVar) { sRoot.RegisterWasWritten(sVar); }
  void RegisterWasDeleted(var &sVar) { sRoot.RegisterWasDeleted(sVar); }

private:
  llvm::Function *psFunction;
  Block sRoot;
};

} // namespace Internal

// A register whose assignments are recorded for the PHI construction of
// the structured control flow.
class var : public Internal::Register {
public:
  var();
  var(const Internal::Register &sReg);
  // Declared so that a copy can register its own address. It also rules out implicit moves: a
  // growing std::vector<var> copies its elements to new addresses and destroys the old ones.
  var(const var &sOther);
  var(llvm::Value *psValue);
  var(float fValue);
  var(int iValue);
  var(short iValue);
  var(signed char iValue);
  var(unsigned uValue);
  var(unsigned short uValue);
  var(unsigned char uValue);
  ~var();

  var &operator=(const Internal::Register &sReg);
  // Without this overload, var = var would choose the implicit copy assignment, which copies the
  // fields but records nothing.
  var &operator=(const var &sOther);

  var &operator<<=(const Internal::Register &sRHS);
  var &operator>>=(const Internal::Register &sRHS);
  var &operator^=(const Internal::Register &sRHS);
  var &operator&=(const Internal::Register &sRHS);
  var &operator|=(const Internal::Register &sRHS);
  var &operator/=(const Internal::Register &sRHS);
  var &operator*=(const Internal::Register &sRHS);
  var &operator-=(const Internal::Register &sRHS);
  var &operator+=(const Internal::Register &sRHS);

  // Even the prefix forms return a value rather than the variable, so assigning to the result of
  // ++x does not change x.
  Internal::Register operator++();
  Internal::Register operator++(int);
  Internal::Register operator--();
  Internal::Register operator--(int);

  // Returns a copy of the lane. Assigning to x[0] changes a temporary and leaves x alone; build
  // results lane by lane in a vector instead.
  Internal::Register operator[](const Internal::Register &sIndex) const;
  Internal::Register operator[](unsigned uIndex) const;

private:
  friend class Internal::Block;
  void Record();
};

// Constants whose width the body states itself (the native-constant forms
// pick the narrowest integer that holds the value).
Internal::Register Int32(int32_t iValue);
Internal::Register UInt32(uint32_t uValue);
Internal::Register Int16(int16_t iValue);
Internal::Register UInt16(uint16_t uValue);

// A growable vector kept in a stack slot, so lanes may be assigned inside
// branches without PHI nodes.
class vector {
public:
  vector();
  // Returns the vector itself, with the chosen lane held in psCurrIndex for the assignment that
  // follows. Finish one indexed assignment before starting the next.
  vector &operator[](unsigned uIndex);
  vector &operator[](const Internal::Register &sIndex);
  // The right side must be a Register. Given another vector, C++ picks the implicit copy
  // assignment, which copies the storage pointer rather than the lanes.
  vector &operator=(const Internal::Register &sValue);
  operator Internal::Register() const;
  Internal::Register convertToRegister() const;
  // The count known while writing, usable in C++ loops; it is not a value of the generated
  // function.
  unsigned GetNumElements() const { return uNumElements; }

private:
  void Resize(llvm::VectorType *psNewType);

  unsigned uNumElements;
  llvm::Value *psCurrIndex;
  // An alloca's type is fixed, so a wider vector needs another slot; psStorage and psType have to
  // change together.
  llvm::AllocaInst *psStorage;
  llvm::VectorType *psType;
};

Internal::Register CastFPToSI(const Internal::Register &x, bool bTruncate);
Internal::Register CastSIToFP(const Internal::Register &x, bool bPlain);
template <DataType T> Internal::Register To(const Internal::Register &x);
template <DataType T> Internal::Register As(const Internal::Register &x);

namespace Inst {

using Internal::Register;

// The condition decides at run time of the generated function. While writing, the C++ of every
// branch runs, so C++ side effects happen for all of them.
void If(const Register &sCond);
void ElseIf(const Register &sCond);
void Else();
void EndIf();
// The C++ between While and EndWhile runs once and emits one copy of the body. The condition is an
// argument, so its instructions are emitted before this call starts.
void While(const Register &sCond);
void EndWhile();

Register AShr(const Register &a, const Register &b);
Register Lsb(const Register &x);
Register SignBit(const Register &x);

Register SinHP(const Register &x);
Register CosHP(const Register &x);
Register AtanHP(const Register &x);
Register Rsqrt(const Register &x);
Register Recip(const Register &x);
Register Log2(const Register &x);
Register Exp2(const Register &x);
Register Floor(const Register &x);
Register Ceil(const Register &x);
Register Frac(const Register &x);
Register Ftb(const Register &x);
Register Cbs(const Register &x);
Register Abs(const Register &x);
Register IsNaN(const Register &x);
Register Mad(const Register &a, const Register &b, const Register &c);
Register Rotate(const Register &a, const Register &b);
Register Dot(const Register &a, const Register &b);
Register Cross(const Register &a, const Register &b);
Register ASyncCopy(const Register &a, const Register &b, const Register &c);
Register GetGlobalSize(const Register &d);
Register GetGlobalOffset(const Register &d);
Register GetLocalSize(const Register &d);
Register GetGroupID(const Register &d);
Register GetLocalID(const Register &d);
Register GetGlobalID(const Register &d);

Register Min(const Register &a, const Register &b);
Register Max(const Register &a, const Register &b);
Register Clamp(const Register &x, const Register &lo, const Register &hi);
Register MulL(const Register &a, const Register &b);
Register MulH(const Register &a, const Register &b);
Register MadL(const Register &a, const Register &b, const Register &c);
Register MadH(const Register &a, const Register &b, const Register &c);
Register MadSat(const Register &a, const Register &b, const Register &c);
Register AddSat(const Register &a, const Register &b);
Register SubSat(const Register &a, const Register &b);
Register AddL(const Register &a, const Register &b);
Register AddH(const Register &a, const Register &b);
Register SubL(const Register &a, const Register &b);
Register SubH(const Register &a, const Register &b);

Register Mantissa(const Register &x);
Register IsInfinite(const Register &x);
Register IsFinite(const Register &x);
Register ExpZero(const Register &x);
Register Exponent(const Register &x);

namespace Atomic {
Register Add(const Register &p, const Register &v);
Register Sub(const Register &p, const Register &v);
Register And(const Register &p, const Register &v);
Register Or(const Register &p, const Register &v);
Register Xor(const Register &p, const Register &v);
Register XChg(const Register &p, const Register &v);
Register Min(const Register &p, const Register &v);
Register Max(const Register &p, const Register &v);
Register CmpXChg(const Register &p, const Register &cmp, const Register &nv);
} // namespace Atomic

void Barrier(const Register &sFlags);

Register Alloca(DataType eType);
template <unsigned N> Register Load(const Register &p);
// Declared here because an explicit specialisation must be visible before its first use.
template <> Register Load<1u>(const Register &p);
// The value comes first and the pointer second, the reverse of the Atomic functions. Both are
// Registers, so the compiler cannot catch a swap.
void Store(const Register &v, const Register &p);

// Both choices are computed before this call; use If when one of them must not run.
Register Select(const Register &c, const Register &a, const Register &b);

// Ends the generated path, not the C++ writer: statements after it still run and would still emit.
void Return();
void Return(const Register &r);
void Return(const LLVMIRWriter::vector &v);

// Calls of other writers. N >= 1: a fixed argument list, the callee from
// BuiltinsWriterPass::GetBuiltin; N == 0: an argument vector, the callee
// from the per-lane cache (GetScalarisedFunction).
Register EmitWriterCall(Writer pfnWriter, DataType eResult, bool bScalarised,
                        const std::vector<Register> &asArgs);

// Construction emits nothing. A Call that is never converted leaves no trace in the function, and
// converting the same object twice emits two calls.
template <unsigned N, DataType T> class Call {
public:
  template <typename... A>
  Call(Writer pfnWriter, const A &...asArgs)
      : asArguments{Register(asArgs)...}, pfnWriter(pfnWriter) {
    static_assert(N != 0 && sizeof...(A) == N, "argument count");
  }
  // Needs a modifiable named vector; a const or temporary one selects the variadic constructor and
  // does not compile. The elements are copied as Registers, so later writes to the variables do
  // not alter the call.
  Call(Writer pfnWriter, std::vector<var> &asVars)
      : asArguments(asVars.begin(), asVars.end()), pfnWriter(pfnWriter) {
    static_assert(N == 0, "argument vectors are for the per-lane form");
  }
  operator Register() const {
    return EmitWriterCall(pfnWriter, T, N == 0, asArguments);
  }
  // C++ allows one user-defined conversion in var x = Call<...>(...), so going through Register to
  // var needs this direct step.
  operator var() const { return var(Register(*this)); }

private:
  std::vector<Register> asArguments;
  Writer pfnWriter;
};

} // namespace Inst
} // namespace LLVMIRWriter

#endif
