//===- QNInstruction.cpp - Instructions, functions and their records ------===//
//
// QNInstruction and QNFunction, and the building of 420-byte QUARNEX_INST
// records: every instruction is checked against libzsk's descriptor when it
// is constructed and again when it is built, so a lowering that disagrees
// with the shader compiler stops the compile instead of producing records
// libzsk would misread.
//
//===----------------------------------------------------------------------===//
#include "QNClasses.h"
#include "ZSKAssert.h"

#include "llvm/Support/ErrorHandling.h"

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace {

// Opcodes whose operands carry register formats, from the shared table.
bool OpcodeCarriesFormat(unsigned eOp) {
  switch (eOp) {
// Each row of the shared table expands to one case here, so an opcode added to the table needs no
// edit in this function. An opcode the table does not list falls to the default and carries no
// format.
#define QN_OPCODE(num, name, dests, srcs, fmt)                                 \
  case num:                                                                    \
    return fmt != 0;
#include "zsk/Opcodes.def"
  default:
    return false;
  }
}

const QuarnexInputInstDesc &Descriptor(tagQN_OPCODE eOp) {
  const QuarnexInputInstDesc *psDesc = VLRQuarnexGetInputInstDesc(eOp);
  // Both constructors come through here, so an opcode without a descriptor stops at construction,
  // before any record is written.
  ZSK_ASSERT(psDesc && "No descriptor for opcode");
  return *psDesc;
}

} // namespace

namespace llvm {

bool QNOpcodeCarriesFormat(unsigned eOp) { return OpcodeCarriesFormat(eOp); }

// Components past the length repeat the last real one, so a length of 3 gives XYZZ. Lengths above
// 4 get the plain XYZW, since such registers are addressed four components per record.
uint16_t SwizzleForLength(unsigned uLength) {
  switch (uLength) {
  case 1:
    return QN_SWIZZLE_XXXX;
  case 2:
    return QN_SWIZZLE_XYYY;
  case 3:
    return QN_SWIZZLE_XYZZ;
  default:
    return QN_SWIZZLE_XYZW;
  }
}

uint16_t SwizzleForComponent(unsigned uComponent) {
  static const uint16_t auSwizzles[] = {QN_SWIZZLE_XXXX, QN_SWIZZLE_YYYY,
                                        QN_SWIZZLE_ZZZZ, QN_SWIZZLE_WWWW};
  // Callers reduce an element index first; SubRegister passes uElement % 4.
  ZSK_ASSERT(uComponent < 4 && "Component out of range");
  return auSwizzles[uComponent];
}

// Gives a destination its 4-bit component mask. The four values that share the last return all
// write the whole register, and a swizzle outside the list stops the compile.
uint8_t SwizzleToWriteMask(uint16_t uSwizzle) {
  switch (uSwizzle) {
  case 0x000: return 0x1;
  case 0x249: return 0x2;
  case 0x492: return 0x4;
  case 0x6DB: return 0x8;
  case 0x248: return 0x3;
  case 0x490: return 0x5;
  case 0x491: return 0x6;
  case 0x488: return 0x7;
  case 0x6D8: return 0x9;
  case 0x6D9: return 0xA;
  case 0x6C8: return 0xB;
  case 0x6DA: return 0xC;
  case 0x6D0: return 0xD;
  case 0x6D1: return 0xE;
  case 0x688:
  case 0x0D1:
  case 0x21A:
  case 0x443:
    return 0xF;
  default:
    ZSK_FATAL("Swizzle is not a valid mask!");
  }
}

//===----------------------------------------------------------------------===//
// QNInstruction
//===----------------------------------------------------------------------===//

QNInstruction::QNInstruction(tagQN_OPCODE eOp) : eOpcode(eOp) {
  // This form is only for opcodes without sources; one that expects operands must use the
  // constructor below.
  ZSK_ASSERT(Descriptor(eOp).uNumSrcArgs == 0);
}

QNInstruction::QNInstruction(tagQN_OPCODE eOp, RegArray asSources, bool bNeg)
    : eOpcode(eOp), bNegate(bNeg) {
  const QuarnexInputInstDesc &sDesc = Descriptor(eOp);
  ZSK_ASSERT(asSources.size() == sDesc.uNumSrcArgs);
  // The comparison is strict, so at least one slot after the sources stays null. GetNumSources and
  // Build both find the end of the list by that null.
  ZSK_ASSERT(asSources.size() < QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT);
  for (unsigned i = 0; i < asSources.size(); ++i) {
    ZSK_ASSERT(asSources[i] && "Null source register");
    apsSrc[i] = asSources[i];
  }
}

// Usually reached by assigning the instruction to a register. Only the address is kept, so the
// register must stay alive until Build has run, and a second assignment is refused.
QNInstruction &QNInstruction::SetDestination(const QNRegister &sDest) {
  ZSK_ASSERT(Descriptor(eOpcode).uNumDests >= 1);
  ZSK_ASSERT(apsDest[0] == 0 &&
             "Resetting instruction destination; are you sure?");
  apsDest[0] = &sDest;
  return *this;
}

QNInstruction &QNInstruction::SetSecondDest(const QNRegister &sDest) {
  ZSK_ASSERT(Descriptor(eOpcode).uNumDests == 2);
  ZSK_ASSERT(apsDest[1] == 0 &&
             "Resetting instruction destination; are you sure?");
  apsDest[1] = &sDest;
  return *this;
}

unsigned QNInstruction::GetNumSources() const {
  unsigned n = 0;
  while (n < QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT && apsSrc[n])
    ++n;
  return n;
}

unsigned QNInstruction::GetSize() const {
  // Labels and other instructions without a destination still take one record.
  if (!apsDest[0])
    return 1;
  // A load or block load writes its whole destination from one record.
  if (eOpcode == QNOP_LOAD || eOpcode == QNOP_BLOCKLOAD)
    return 1;
  // Rounds up to whole 4-component registers: lengths 1 to 4 give one record, 5 gives two, 16
  // gives four. The longest length that passes the check below is 1020, which gives 255.
  unsigned uRecords = (apsDest[0]->uLength + 3) / 4;
  // The count is an 8-bit field in libzsk's view; a longer destination would
  // silently wrap and drop records.
  if (uRecords > 0xFF)
    ZSK_FATAL("Destination register too long for one instruction");
  return uRecords;
}

// Writes GetSize() records from psRecords on and returns that number. Only the opcode and the
// operands in use are filled in, so the caller must pass zeroed memory, as BuildKernel does.
unsigned QNInstruction::Build(QUARNEX_INST *psRecords) const {
  const QuarnexInputInstDesc &sDesc = Descriptor(eOpcode);
  const bool bFormats = OpcodeCarriesFormat(eOpcode);
  const unsigned uDestCount = sDesc.uNumDests;

  // The destinations set must match the descriptor exactly; a result that was never assigned to a
  // register is caught here.
  ZSK_ASSERT((apsDest[0] == 0 && apsDest[1] == 0 && uDestCount == 0) ||
             (apsDest[0] != 0 && apsDest[1] == 0 && uDestCount == 1) ||
             (apsDest[0] != 0 && apsDest[1] != 0 && uDestCount == 2));

  const unsigned uSize = GetSize();
  for (unsigned r = 0; r < uSize; ++r) {
    QUARNEX_INST &sRec = psRecords[r];
    sRec.eOpCode = eOpcode;

    if (apsDest[0]) {
      ZSK_ASSERT(apsDest[0]->eType != QNREG_TYPE_CONST);
      apsDest[0]->Build(sRec.sDest, r, bFormats);
      // Must follow the operand's Build, which stores the full swizzle. The low byte is replaced
      // by the write mask and the high byte kept: 0x688 becomes 0x60F.
      sRec.sDest.u16Swizzle = (sRec.sDest.u16Swizzle & 0xFF00) |
                              SwizzleToWriteMask(apsDest[0]->uSwizzle);
    }
    if (apsDest[1]) {
      ZSK_ASSERT(apsDest[1]->eType != QNREG_TYPE_CONST);
      apsDest[1]->Build(sRec.sDest2, r, bFormats);
      sRec.sDest2.u16Swizzle = (sRec.sDest2.u16Swizzle & 0xFF00) |
                               SwizzleToWriteMask(apsDest[1]->uSwizzle);
      // Without formats both fields were left at zero by the operand's Build, so there is nothing
      // to compare.
      if (bFormats)
        ZSK_ASSERT(sRec.sDest.eFormat == sRec.sDest2.eFormat &&
                   "Destination formats differ");
    }

    // Modifiers are added after the operands are built because QNRegister::Build clears them. The
    // same holds for the negate below.
    if (bDestMod) {
      ZSK_ASSERT(apsDest[0] && "Destination modifier without destination");
      sRec.sDest.u8Modifiers |= QN_MOD_SATURATE;
      if (apsDest[1])
        sRec.sDest2.u8Modifiers |= QN_MOD_SATURATE;
    }

    // The record index moves each source along with the destination. For an 8-component
    // destination and a 4-component source in register 5, both records read register 5.
    unsigned uSrc = 0;
    for (; uSrc < QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT && apsSrc[uSrc];
         ++uSrc)
      apsSrc[uSrc]->Build(sRec.asSrc[uSrc], r, bFormats);

    if (bNegate) {
      ZSK_ASSERT(eOpcode == QNOP_MOV && "Negate is only allowed in QNOP_MOV!");
      sRec.asSrc[0].u8Modifiers |= QN_MOD_NEGATE;
    }
    ZSK_ASSERT(uSrc == sDesc.uNumSrcArgs);
  }
  return uSize;
}

//===----------------------------------------------------------------------===//
// QNFunction
//===----------------------------------------------------------------------===//

QNFunction::QNFunction(const QNRegister &sLabel, const QNRegister *psStack,
                       const QNRegister *psRet)
    : psLabel(&sLabel), psStackPtr(psStack), psReturn(psRet) {
  apsInstructions.reserve(50);
  // The label is the function's first instruction, so it comes before anything a caller adds.
  AddInst(QNOP_LABEL, {&sLabel});
}

// The function owns its instructions but not the registers they point to.
QNFunction::~QNFunction() {
  for (QNInstruction *psInst : apsInstructions)
    delete psInst;
}

QNInstruction &QNFunction::AddInst(tagQN_OPCODE eOp) {
  // Each instruction is allocated on its own, so the returned reference stays valid while the list
  // grows.
  apsInstructions.push_back(new QNInstruction(eOp));
  return *apsInstructions.back();
}

QNInstruction &QNFunction::AddInst(tagQN_OPCODE eOp, RegArray asSources,
                                   bool bNeg) {
  apsInstructions.push_back(new QNInstruction(eOp, asSources, bNeg));
  return *apsInstructions.back();
}

const QNRegister &QNFunction::GetReturn() const {
  ZSK_ASSERT(psReturn);
  return *psReturn;
}

// BuildKernel sizes its array with this sum, so it must agree with what Build writes; both rely on
// GetSize.
unsigned QNFunction::GetNumRecords() const {
  unsigned n = 0;
  for (const QNInstruction *psInst : apsInstructions)
    n += psInst->GetSize();
  return n;
}

} // namespace llvm
