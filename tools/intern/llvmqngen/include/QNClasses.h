//===- QNClasses.h - Registers, instructions and functions of the writer --===//
//
// The writer's in-memory model of a kernel: QNRegister names a value (a group
// of 32-bit components in one register file, or an immediate), QNInstruction
// is one Quarnex operation over registers, QNFunction the instruction list of
// one LLVM function. Instructions are checked against libzsk's opcode
// descriptor when they are made and again when they are built into records.
//
//===----------------------------------------------------------------------===//
#ifndef QNCLASSES_H
#define QNCLASSES_H

#include "zsk/QNRegisterTypes.h"
#include "zsk/Quarnex.h"

#include "llvm/ADT/ArrayRef.h"

#include <cstdint>
#include <vector>

namespace llvm {

class Value;
class QNInstruction;

namespace RegType {
// Allocation classes with their own counter in the writer.
enum Type { Temp = 0, ID, Const, Label, Coeff, Image, Sampler, NumTypes };
// What a pointer register holds.
enum PtrType { Not = 0, Memory = 1, Index = 2 };
// How Register() reads an integer value.
enum Signedness { Unsigned = 0, Signed = 1, Own = 2 };
} // namespace RegType

// Swizzles: 3 bits per channel, x in the lowest bits.
enum : uint16_t {
  QN_SWIZZLE_XXXX = 0x000,
  QN_SWIZZLE_YYYY = 0x249,
  QN_SWIZZLE_ZZZZ = 0x492,
  QN_SWIZZLE_WWWW = 0x6DB,
  QN_SWIZZLE_XYYY = 0x248,
  QN_SWIZZLE_XYZZ = 0x488,
  QN_SWIZZLE_XYZW = 0x688,
  QN_SWIZZLE_YZWX = 0x0D1,
  QN_SWIZZLE_ZWXY = 0x21A,
  QN_SWIZZLE_WXYZ = 0x443
};

// Swizzle of a register read as a whole: x, xy, xyz, xyzw.
uint16_t SwizzleForLength(unsigned uLength);
// Swizzle replicating component c (0 to 3) of a register.
uint16_t SwizzleForComponent(unsigned uComponent);
// Channels written by a destination with this swizzle, x = 1 ... w = 8.
// Any swizzle that is not a mask is a fatal error.
uint8_t SwizzleToWriteMask(uint16_t uSwizzle);

// Whether the opcode's operands carry register formats (else eFormat is 0).
bool QNOpcodeCarriesFormat(unsigned eOp);

class QNRegister;
typedef ArrayRef<const QNRegister *> RegArray;

class QNRegister {
public:
  const Value *psValue = nullptr;
  QNREG_TYPE eType = QNREG_TYPE_TEMP;
  agQN_REGFORMAT eFormat = QN_REGFORMAT_UNTYPED;
  uint32_t uLength = 1;
  uint32_t uBaseNum = 0;
  RegType::PtrType ePtrType = RegType::Not;
  uint16_t uSwizzle = QN_SWIZZLE_XXXX;
  uint8_t uRangeTag = 0;
  const QNRegister *psIndexReg = nullptr;
  uint32_t uStride = 1;

  QNRegister() = default;
  QNRegister(const QNRegister &) = default;
  QNRegister &operator=(const QNRegister &) = default;

  // The naming idiom of the lowering: reg = emitter(...) makes the register
  // the instruction's first destination.
  const QNRegister &operator=(QNInstruction &sInst) const;

  // Address space of the pointer value behind the register.
  unsigned GetAddressSpace() const;
  // Component selected by a one-component swizzle.
  unsigned Component() const;
  // Same storage and view (what a move between the two would not change).
  bool SameAs(const QNRegister &sOther) const;

  // Fills one operand of record r of a (possibly multi-record) instruction.
  void Build(QN_REGISTER &sOut, unsigned uRecord, bool bCarriesFormat) const;
};

class QNInstruction {
public:
  const QNRegister *apsSrc[QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT] = {};
  const QNRegister *apsDest[2] = {};
  tagQN_OPCODE eOpcode;
  uint8_t bDestMod = 0;
  uint8_t bNegate = 0;

  explicit QNInstruction(tagQN_OPCODE eOp);
  QNInstruction(tagQN_OPCODE eOp, RegArray asSources, bool bNeg = false);

  QNInstruction &SetDestination(const QNRegister &sDest);
  QNInstruction &SetSecondDest(const QNRegister &sDest);

  // Number of 420-byte records the instruction occupies.
  unsigned GetSize() const;
  // Writes GetSize() records; returns their number.
  unsigned Build(QUARNEX_INST *psRecords) const;

  unsigned GetNumSources() const;
};

class QNFunction {
  std::vector<QNInstruction *> apsInstructions;

public:
  const QNRegister *psLabel;
  const QNRegister *psStackPtr;
  const QNRegister *psReturn;

  QNFunction(const QNRegister &sLabel, const QNRegister *psStack,
             const QNRegister *psRet);
  ~QNFunction();
  QNFunction(const QNFunction &) = delete;
  QNFunction &operator=(const QNFunction &) = delete;

  QNInstruction &AddInst(tagQN_OPCODE eOp);
  QNInstruction &AddInst(tagQN_OPCODE eOp, RegArray asSources,
                         bool bNeg = false);

  const QNRegister &GetReturn() const;
  bool UsesStack() const { return psStackPtr != nullptr; }

  ArrayRef<QNInstruction *> Instructions() const { return apsInstructions; }
  // Sum of the records of every instruction.
  unsigned GetNumRecords() const;
};

} // namespace llvm

#endif
