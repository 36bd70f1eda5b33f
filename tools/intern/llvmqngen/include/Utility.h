//===- Utility.h - Type, format and IR helpers shared by the back end -----===//
//
// Answers about LLVM types and values in the target's terms: register
// components, byte layout, register formats, base objects of pointers,
// sampler values, built-in names, constant data and address-space moves.
// Everything here is stateless; ComputeInfo memoises what is expensive.
//
//===----------------------------------------------------------------------===//
#ifndef ZSK_UTILITY_H
#define ZSK_UTILITY_H

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>

#include "zsk/RegFormat.h"

namespace llvm {

class Constant;
class Instruction;
class StructType;
class Type;
class Value;

class Utility {
public:
  // Innermost element type once arrays, vectors and pointers are stripped.
  static Type *GetPrimitiveType(Type *psType);
  // The type once arrays and pointers are stripped (vectors stop the walk).
  static Type *GetArrayElementType(Type *psType);

  // Layout in the target's terms: a 3-element vector takes the room of 4,
  // a pointer takes one or two 32-bit components by address space.
  static uint32_t GetAlignmentOfType(Type *psType);
  static uint32_t GetByteSizeOfType(Type *psType);
  static uint32_t GetStructElementOffset(StructType *psType, unsigned uElement);
  static uint32_t GetNumElements(Type *psType);
  static uint32_t GetRegisterOffset(Type *psType, unsigned uElement);
  static uint32_t GetByteSizeOfElement(Type *psType);

  static uint32_t GetByteSizeOfRegFormat(agQN_REGFORMAT eFormat);
  static agQN_REGFORMAT GetZSKFormat(Type *psType, bool bSigned);
  static agQN_REGFORMAT GetZSKIFormat(uint32_t uByteSize, bool bSigned);

  // The single object a pointer points into, or null when it cannot be told.
  static Value *GetOriginalPointer(Value *psValue);
  // Whether the private range behind a value must live in memory.
  static bool RangeNeedsSpilling(const Value *psValue);

  // Copies every metadata attachment of psSrc onto psDst and onto the
  // uCount further Instruction* arguments.
  static void CopyMetaData(const Instruction *psSrc, Instruction *psDst,
                           unsigned uCount = 0, ...);

  // The constant sampler value behind a sampler, or kNoSamplerValue.
  static constexpr uint32_t kNoSamplerValue = 0xFFFFFFFFu;
  static uint32_t GetSamplerValue(const Value *psSampler);

  // Base name of an Itanium-mangled built-in ("_Z6vload4jPU3AS1Kf" ->
  // "vload4"; with bKeepTail "vload4jPU3AS1Kf"). Not mangled: unchanged.
  // The result refers into sName.
  static StringRef DemangleFunctionName(StringRef sName, bool bKeepTail);

  // Writes the constant's bytes laid out as the memory accesses see them
  // (the destination holds GetByteSizeOfType bytes, zero-filled by its
  // owner); returns the pointer just past them.
  static uint8_t *TrimmedCopyConstant(const Constant *psConst, uint8_t *pui8Dst);

  static bool NeedsScalarBooleanResult(const Instruction *psInst);

  // The bytes of a string initialiser (an i8 array; the empty string "" is a
  // zero initialiser), terminating zero included. False for anything else.
  static bool GetStringBytes(const Constant *psInit, std::string &sBytes);

  // Moves every use of psOld to psNew, which points to the same data in
  // another address space, rebuilding the users in psNew's address space.
  static void AddressSpaceReplace(Value *psOld, Value *psNew);
};

} // namespace llvm

#endif
