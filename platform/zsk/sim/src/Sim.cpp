// The simulator's core: program structure, register files, operand access,
// the lock-step run loop of a work-group and the host's dispatch.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"
#include "zsk/ZskTesting.h"
#include "kernc/OCLProgram.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zsksim {

namespace {

// Work-group constant slots the host fills (constant register i, x).
const unsigned CL_WGCONST_COUNT = 18;

// One slot per opcode number below 256. The empty initialiser makes each slot null, which
// StepChunk takes to mean that the opcode is not simulated.
struct HandlerTable {
    OpHandler apfn[256] = {};
};

// The table is a local static so that it exists on first use. Registrars are static objects in
// several source files, whose initialisation order the language leaves open.
HandlerTable &Handlers() {
    static HandlerTable sTable;
    return sTable;
}

// Formats not listed, F32 and the 32-bit integers among them, count as 32 bits wide.
unsigned FormatBits(uint32_t eFormat) {
    switch (eFormat) {
    case QN_REGFORMAT_S8:
    case QN_REGFORMAT_U8:
        return 8;
    case QN_REGFORMAT_S16:
    case QN_REGFORMAT_U16:
    case QN_REGFORMAT_F16:
        return 16;
    default:
        return 32;
    }
}

// The choice of file also decides who shares the register: temporaries, IDs and indexed storage
// belong to one instance, coefficients to the work-group, constants to the whole simulator.
RegisterFile *FileOf(ExecContext &sCtx, const QN_REGISTER &sOp, bool bWrite) {
    switch (sOp.eType) {
    case QNREG_TYPE_TEMP:
        return &sCtx.sInst.sTemp;
    case QNREG_TYPE_ID:
        return &sCtx.sInst.sID;
    case QNREG_TYPE_CONST:
        if (bWrite)
            Fail("write to a constant register");
        return &sCtx.sConst;
    case QNREG_TYPE_COEFFICIENT:
        return &sCtx.sGroup.sCoeff;
    case QNREG_TYPE_INDEXED:
        // Range tag 1 selects the vector scratch; any other tag selects the private array.
        return sOp.uRangeTag == 1 ? &sCtx.sInst.sVectorScratch : &sCtx.sInst.sPrivate;
    default:
        Fail("operand of register type " + std::to_string(sOp.eType) + " is not simulated");
    }
}

// Turns a register operand into a word number: four words per register plus the component, plus an
// optional index. Register 2, component 1, with index value 3 and stride 4 gives 2 * 4 + 1 + 3 * 4
// = 21.
uint32_t WordOf(ExecContext &sCtx, const QN_REGISTER &sOp, unsigned uComponent) {
    int64_t iWord = static_cast<int64_t>(sOp.uNum) * 4 + uComponent;
    if (sOp.eIndexType == QN_INDEX_TYPE_REGISTER) {
        // The index is the x component of a temporary and is signed, so it may step backwards. The
        // stride counts words, and a stride of 0 acts as 1.
        const int32_t iIndex = static_cast<int32_t>(sCtx.sInst.sTemp.Read(sOp.uIndexNum * 4));
        iWord += static_cast<int64_t>(iIndex) * (sOp.uStride ? sOp.uStride : 1);
    }
    // The sum is kept in 64 bits so that a negative or huge index is caught here and does not
    // wrap. The upper bound also limits how far RegisterFile::Write can grow a file. An index
    // register nobody wrote reads as kPoison, which is negative as a signed number, and so
    // normally fails here.
    if (iWord < 0 || iWord > (1 << 24))
        Fail("register index out of range");
    return static_cast<uint32_t>(iWord);
}

} // namespace

namespace {
// The handler is shared by all threads, while the place below is kept per thread, so dispatches on
// different threads describe their own position.
FaultHandler gpfnFaultHandler = nullptr;
thread_local FaultPlace gsPlace;
} // namespace

void SetFaultHandler(FaultHandler pfnHandler) { gpfnFaultHandler = pfnHandler; }

// Adds just the parts that are known, so it also works before the first group starts and yields an
// empty string outside a run.
std::string FaultPlace::Describe() const {
    std::string s;
    if (psKernel)
        s += std::string("in kernel ") + (psKernel->pszKernelName ? psKernel->pszKernelName : "?");
    if (psDispatch && psGroup && psInstance) {
        const Dispatch &sD = *psDispatch;
        const uint32_t uFlat = sD.auLocalSize[0] * sD.auLocalSize[1] * sD.auLocalSize[2];
        const uint32_t i = psInstance->uNumber;
        // Numbers from uFlat upwards are padding instances, which have no work-item coordinates.
        // Passing this test also means that uFlat is not zero, so the divisions below are defined.
        if (i < uFlat) {
            // x runs fastest. With a local size of 4 x 2 x 1, instance 6 is x = 2, y = 1, z = 0.
            const uint32_t auLocal[3] = {i % sD.auLocalSize[0], (i / sD.auLocalSize[0]) % sD.auLocalSize[1],
                                         i / (sD.auLocalSize[0] * sD.auLocalSize[1])};
            s += " at work-item (";
            for (unsigned d = 0; d < 3; ++d)
                s += (d ? ", " : "") + std::to_string(psGroup->auGroupID[d] * sD.auLocalSize[d] + auLocal[d] +
                                                      sD.auGlobalOffset[d]);
            s += ")";
        } else {
            s += " at padding instance " + std::to_string(i) + " of work-group (" +
                 std::to_string(psGroup->auGroupID[0]) + ", " + std::to_string(psGroup->auGroupID[1]) + ", " +
                 std::to_string(psGroup->auGroupID[2]) + ")";
        }
        s += ", record " + std::to_string(uRecord);
    }
    return s;
}

// A handler that throws leaves from here. If it returns, the message is still printed and the
// process aborts, which keeps the promise that Fail does not return.
void Fail(const std::string &sMessage) {
    if (gpfnFaultHandler)
        gpfnFaultHandler(sMessage, gsPlace);
    std::fprintf(stderr, "zsksim: %s\n", sMessage.c_str());
    std::fflush(stderr);
    std::abort();
}

// uSource counts from 0 but the message counts from 1, so a fault in asSrc[0] is reported as
// source 1.
void RequireImmediate(ExecContext &sCtx, const char *pszOp, unsigned uSource, uint32_t uValue) {
    const QN_REGISTER &sOp = sCtx.sRec.asSrc[uSource];
    if (sOp.eType != QNREG_TYPE_IMMEDIATE || sOp.uNum != uValue)
        Fail(std::string(pszOp) + ": source " + std::to_string(uSource + 1) + " is not the immediate " +
             std::to_string(uValue));
}

namespace {

// Compares raw bytes. The fields of QN_REGISTER fill its 40 bytes without padding, so a nonzero
// byte found in an operand belongs to a real field.
bool AllZero(const void *pv, size_t uBytes) {
    const uint8_t *pu8 = static_cast<const uint8_t *>(pv);
    for (size_t i = 0; i < uBytes; ++i)
        if (pu8[i])
            return false;
    return true;
}

// The words of a record that no opcode reads must be zero: the reserved
// fields of the record and of each operand, and the operands beyond the
// opcode's destinations and sources.
void CheckReservedFields(const QUARNEX_INST &s, size_t uIndex) {
    // The descriptor query treats an unknown opcode as fatal, so such a record is passed over
    // here. StepChunk reports an opcode without a handler when an instance reaches it.
    if (!ZskIsKnownOpcode(s.eOpCode))
        return;
    const QuarnexInputInstDesc *psDesc = VLRQuarnexGetInputInstDesc(static_cast<tagQN_OPCODE>(s.eOpCode));
    const std::string sWhere =
        "record " + std::to_string(uIndex) + " (" + (psDesc->pszName ? psDesc->pszName : "?") + "): ";
    if (s.uReserved0 || s.uReserved1)
        Fail(sWhere + "a reserved word of the record is not zero");
    // An operand the opcode does not take must be zero throughout; one it takes needs zeros in its
    // reserved fields alone. For an opcode with one destination and two sources, sDest2 and
    // asSrc[2] to asSrc[7] must be blank.
    auto CheckOperand = [&](const QN_REGISTER &sOp, bool bUsed, const std::string &sName) {
        if (!bUsed) {
            if (!AllZero(&sOp, sizeof(sOp)))
                Fail(sWhere + sName + " is not an operand of the opcode, but is not zero");
            return;
        }
        if (sOp.u8Reserved0 || sOp.uReserved1 || sOp.u8Reserved2 || !AllZero(sOp.au8Reserved3, 3))
            Fail(sWhere + "a reserved field of " + sName + " is not zero");
    };
    CheckOperand(s.sDest, psDesc->uNumDests > 0, "the destination");
    CheckOperand(s.sDest2, psDesc->uNumDests > 1, "the second destination");
    for (unsigned k = 0; k < QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT; ++k)
        CheckOperand(s.asSrc[k], k < psDesc->uNumSrcArgs, "source " + std::to_string(k + 1));
}

} // namespace

OpRegistrar::OpRegistrar(uint32_t eOpcode, OpHandler pfnHandler, bool) {
    // A second handler for an opcode stops the program at start-up. Otherwise the initialisation
    // order of the source files would decide which one wins.
    if (eOpcode >= 256 || Handlers().apfn[eOpcode])
        Fail("opcode handler registered twice");
    Handlers().apfn[eOpcode] = pfnHandler;
}

//===----------------------------------------------------------------------===//
// Memory and register files
//===----------------------------------------------------------------------===//

uint64_t Memory::AddBuffer(const void *pvData, size_t uBytes) {
    const uint64_t uAddress = uNext;
    std::vector<uint8_t> &sBuf = asBuffers[uAddress];
    // resize fills with zeros, so a null pvData gives a cleared buffer of the requested size.
    sBuf.resize(uBytes);
    if (pvData && uBytes)
        std::memcpy(sBuf.data(), pvData, uBytes);
    // Moves to the next page boundary and leaves at least one unmapped page behind the buffer, so
    // an access slightly past the end hits no neighbour. A size of 1 advances by 0x2000, as does
    // 0x1000; a size of 0 advances by 0x1000, so addresses stay distinct.
    uNext += (uBytes + 0xFFF + 0x1000) & ~0xFFFull;
    return uAddress;
}

std::vector<uint8_t> &Memory::Buffer(uint64_t uAddress) {
    uint64_t uOffset;
    std::vector<uint8_t> *psBuf = Find(uAddress, uOffset);
    // The address must be the exact start of a buffer. Find may leave uOffset unset when it
    // returns null, so the pointer is tested first.
    if (!psBuf || uOffset)
        Fail("no buffer at this address");
    return *psBuf;
}

std::vector<uint8_t> *Memory::Find(uint64_t uAddress, uint64_t &uOffset) {
    // upper_bound finds the first buffer that starts beyond the address, so the one before it is
    // the sole candidate. With no buffer before it, the address lies below them all.
    auto it = asBuffers.upper_bound(uAddress);
    if (it == asBuffers.begin())
        return nullptr;
    --it;
    uOffset = uAddress - it->first;
    // An empty buffer holds no byte, yet its own start address still finds it, which lets Buffer
    // return it.
    return uOffset < it->second.size() || (uOffset == 0 && it->second.empty()) ? &it->second : nullptr;
}

bool Memory::Locate(uint64_t uAddress, uint64_t &uBase) const {
    uint64_t uOffset;
    if (!Find(uAddress, uOffset))
        return false;
    uBase = uAddress - uOffset;
    return true;
}

const std::vector<uint8_t> *Memory::Find(uint64_t uAddress, uint64_t &uOffset) const {
    // The search itself changes nothing, and the result becomes const again on return.
    return const_cast<Memory *>(this)->Find(uAddress, uOffset);
}

uint32_t Memory::ReadWord(uint64_t uAddress) const {
    uint64_t uOffset;
    const std::vector<uint8_t> *psBuf = Find(uAddress, uOffset);
    if (!psBuf)
        Fail("read outside every buffer");
    uint32_t uWord = 0;
    // A word that starts inside the buffer may run past its end; the missing bytes read as zero.
    // At offset 4 of a 6-byte buffer, two bytes are read and the upper half is 0.
    for (unsigned b = 0; b < 4 && uOffset + b < psBuf->size(); ++b)
        uWord |= static_cast<uint32_t>((*psBuf)[uOffset + b]) << (8 * b);
    return uWord;
}

void Memory::WriteWord(uint64_t uAddress, uint32_t uWord) { WriteBytes(uAddress, uWord, 4); }

void Memory::WriteBytes(uint64_t uAddress, uint32_t uValue, unsigned uBytes) {
    uint64_t uOffset;
    std::vector<uint8_t> *psBuf = Find(uAddress, uOffset);
    // Unlike a read, a write must fit completely, so nothing is stored when its last byte would
    // fall outside.
    if (!psBuf || uOffset + uBytes > psBuf->size())
        Fail("write outside every buffer");
    for (unsigned b = 0; b < uBytes; ++b)
        (*psBuf)[uOffset + b] = static_cast<uint8_t>(uValue >> (8 * b));
}

uint32_t RegisterFile::Read(uint32_t uWord) const {
    return uWord < auWords.size() && abWritten[uWord] ? auWords[uWord] : kPoison;
}

void RegisterFile::Write(uint32_t uWord, uint32_t uValue) {
    // Grows the file on demand. Words skipped by the growth hold 0 but stay marked unwritten, so
    // Read still returns kPoison for them.
    if (uWord >= auWords.size()) {
        auWords.resize(uWord + 1, 0);
        abWritten.resize(uWord + 1, false);
    }
    auWords[uWord] = uValue;
    abWritten[uWord] = true;
}

bool RegisterFile::Written(uint32_t uWord) const {
    return uWord < abWritten.size() && abWritten[uWord];
}

//===----------------------------------------------------------------------===//
// Operands
//===----------------------------------------------------------------------===//

bool IsFloatFormat(uint32_t eFormat) {
    return eFormat == QN_REGFORMAT_F32 || eFormat == QN_REGFORMAT_F16;
}

bool IsSignedFormat(uint32_t eFormat) {
    return eFormat == QN_REGFORMAT_S32 || eFormat == QN_REGFORMAT_S16 || eFormat == QN_REGFORMAT_S8;
}

// Most opcodes work channel by channel and read every channel of a source;
// a channel whose result no destination takes is not a memory access.
bool ChannelUsed(ExecContext &sCtx, unsigned uChannel) {
    const uint32_t eOp = sCtx.sRec.eOpCode;
    // These opcodes combine channels or access memory, so the destination mask does not tell which
    // source channels matter. The last test relies on opcode numbering: everything from QNOP_LOAD
    // upwards counts as using every channel.
    if (eOp == QNOP_DOT2ADD || eOp == QNOP_DOT3 || eOp == QNOP_DOT4 || eOp == QNOP_CROSS || eOp == QNOP_PACK ||
        eOp == QNOP_UNPACK || eOp >= QNOP_LOAD)
        return true;
    const QuarnexInputInstDesc *psDesc = VLRQuarnexGetInputInstDesc(static_cast<tagQN_OPCODE>(eOp));
    if (!psDesc || psDesc->uNumDests == 0)
        return true;
    // With two destinations a channel counts when either of them takes it.
    return ChannelWritten(sCtx.sRec.sDest, uChannel) ||
           (psDesc->uNumDests > 1 && ChannelWritten(sCtx.sRec.sDest2, uChannel));
}

// Coefficient words are the work-group's local memory.
void NoteLocal(ExecContext &sCtx, const QN_REGISTER &sOp, uint32_t uWord, bool bWrite) {
    if (sOp.eType != QNREG_TYPE_COEFFICIENT || !sCtx.psRaces)
        return;
    // Indexing the map creates an empty shadow on the first access to a word.
    sCtx.psRaces->Note(sCtx, sCtx.psRaces->asLocal[uWord], true, uWord, bWrite);
}

uint32_t OperandWord(ExecContext &sCtx, const QN_REGISTER &sOp, unsigned uChannel) {
    // A source swizzle holds three bits per channel, lowest channel first. The identity swizzle is
    // 0x688: for channel 2, 0x688 >> 6 is 0x1A, whose low three bits give component 2. Values 4 to
    // 7 name no component.
    const unsigned uComponent = (sOp.u16Swizzle >> (3 * uChannel)) & 7;
    if (uComponent > 3)
        Fail("swizzle selects no component");
    return WordOf(sCtx, sOp, uComponent);
}

void NoteGlobal(ExecContext &sCtx, uint64_t uAddress, unsigned uBytes, bool bWrite) {
    if (!sCtx.psRaces)
        return;
    uint64_t uBase = 0;
    // An address outside every buffer is not noted; ReadWord and WriteBytes raise the fault for
    // it.
    if (!sCtx.sMemory.Locate(uAddress, uBase))
        return;
    // Shadows are kept per byte, so writes to neighbouring bytes of one word do not clash, while
    // the race is reported by word within the buffer. Four bytes from offset 6 touch words 1 and
    // 2.
    for (unsigned b = 0; b < uBytes; ++b)
        sCtx.psRaces->Note(sCtx, sCtx.psRaces->asGlobal[uAddress + b], false, (uAddress + b - uBase) / 4, bWrite);
}

uint32_t ReadRaw(ExecContext &sCtx, const QN_REGISTER &sOp, unsigned uChannel) {
    // These operands carry their value in uNum itself, so the swizzle has no effect and every
    // channel reads the same.
    if (sOp.eType == QNREG_TYPE_IMMEDIATE || sOp.eType == QNREG_TYPE_LABEL)
        return sOp.uNum;
    const uint32_t uWord = OperandWord(sCtx, sOp, uChannel);
    RegisterFile *psFile = FileOf(sCtx, sOp, false);
    // The register is read either way. The test keeps a channel whose result is dropped from being
    // reported as a race.
    if (ChannelUsed(sCtx, uChannel))
        NoteLocal(sCtx, sOp, uWord, false);
    return psFile->Read(uWord);
}

// Widens the raw word to a double or a 64-bit integer according to the operand's format. Narrow
// formats take the low bits and ignore the rest; the casts extend the sign for signed formats.
Number ReadNumber(ExecContext &sCtx, const QN_REGISTER &sOp, unsigned uChannel) {
    const uint32_t uRaw = ReadRaw(sCtx, sOp, uChannel);
    Number s;
    switch (sOp.eFormat) {
    case QN_REGFORMAT_F32: {
        float f;
        std::memcpy(&f, &uRaw, 4);
        s.bFloat = true;
        s.dValue = f;
        break;
    }
    case QN_REGFORMAT_F16:
        s.bFloat = true;
        s.dValue = HalfToFloat(static_cast<uint16_t>(uRaw));
        break;
    case QN_REGFORMAT_S32:
        s.iValue = static_cast<int32_t>(uRaw);
        break;
    case QN_REGFORMAT_U32:
        s.iValue = uRaw;
        break;
    case QN_REGFORMAT_S16:
        s.iValue = static_cast<int16_t>(uRaw);
        break;
    case QN_REGFORMAT_U16:
        s.iValue = static_cast<uint16_t>(uRaw);
        break;
    case QN_REGFORMAT_S8:
        s.iValue = static_cast<int8_t>(uRaw);
        break;
    case QN_REGFORMAT_U8:
        s.iValue = static_cast<uint8_t>(uRaw);
        break;
    default:
        Fail("operand format " + std::to_string(sOp.eFormat) + " is not simulated");
    }
    // Negation comes after widening, so the smallest S32 value becomes +2147483648 without
    // overflow. Both members are negated because the one outside the current domain is not used.
    if (sOp.u8Modifiers & QN_MOD_NEGATE) {
        s.dValue = -s.dValue;
        s.iValue = -s.iValue;
    }
    return s;
}

// A float turns into an integer by dropping its fraction, so -2.7 becomes -2, and NaN becomes 0. A
// number already in the wanted domain comes back unchanged.
Number AsDomain(Number s, bool bFloat) {
    if (s.bFloat == bFloat)
        return s;
    Number r;
    r.bFloat = bFloat;
    if (bFloat)
        r.dValue = static_cast<double>(s.iValue);
    else
        r.iValue = std::isnan(s.dValue) ? 0 : static_cast<int64_t>(std::trunc(s.dValue));
    return r;
}

bool ChannelWritten(const QN_REGISTER &sDest, unsigned uChannel) {
    // On a destination the swizzle field is a mask with one bit per channel, not the three-bit
    // selectors of a source. A mask of 0x5 writes x and z.
    return (sDest.u16Swizzle >> uChannel) & 1;
}

// Stores the bits as they are, with no conversion and no saturation. The write goes through the
// same mask, constant-register check and race note as in WriteNumber.
void WriteRaw(ExecContext &sCtx, const QN_REGISTER &sDest, unsigned uChannel, uint32_t uValue) {
    if (!ChannelWritten(sDest, uChannel))
        return;
    const uint32_t uWord = WordOf(sCtx, sDest, uChannel);
    FileOf(sCtx, sDest, true)->Write(uWord, uValue);
    NoteLocal(sCtx, sDest, uWord, true);
}

void WriteNumber(ExecContext &sCtx, const QN_REGISTER &sDest, unsigned uChannel, Number s,
                 bool bRoundNearest) {
    if (!ChannelWritten(sDest, uChannel))
        return;
    const bool bSaturate = (sDest.u8Modifiers & QN_MOD_SATURATE) != 0;
    uint32_t uRaw;
    if (IsFloatFormat(sDest.eFormat)) {
        // The conversion to float rounds to nearest, which may increase the magnitude. The integer
        // 16777219 becomes 16777220 and, unless rounding to nearest was asked for, is stepped back
        // to 16777218.
        float f = static_cast<float>(s.bFloat ? s.dValue : static_cast<double>(s.iValue));
        // An integer converts toward zero unless rounding to nearest is asked.
        if (!s.bFloat && !bRoundNearest && std::fabs(double(f)) > std::fabs(double(s.iValue)))
            f = std::nextafter(f, 0.0f);
        if (sDest.eFormat == QN_REGFORMAT_F16)
            uRaw = FloatToHalf(f);
        else
            std::memcpy(&uRaw, &f, 4);
    } else {
        const unsigned uBits = FormatBits(sDest.eFormat);
        const bool bSigned = IsSignedFormat(sDest.eFormat);
        // The bounds are 64-bit so that both 32-bit ranges fit. S8 gives -128 to 127, U8 gives 0
        // to 255.
        const int64_t iMin = bSigned ? -(int64_t(1) << (uBits - 1)) : 0;
        const int64_t iMax = bSigned ? (int64_t(1) << (uBits - 1)) - 1 : (int64_t(1) << uBits) - 1;
        int64_t i;
        if (s.bFloat) {
            // With the default rounding mode, nearbyint sends ties to even, so 2.5 becomes 2 and
            // 3.5 becomes 4.
            double d = bRoundNearest ? std::nearbyint(s.dValue) : std::trunc(s.dValue);
            if (std::isnan(d))
                d = 0;
            // Without saturation the value is clamped just where it would not fit in 64 bits,
            // since that cast is undefined. Smaller values wrap later: 300.0 written as U8 gives
            // 44, or 255 when saturating.
            if (bSaturate || d < -9.2e18 || d > 9.2e18)
                d = std::fmin(std::fmax(d, static_cast<double>(iMin)), static_cast<double>(iMax));
            i = static_cast<int64_t>(d);
        } else {
            i = s.iValue;
            if (bSaturate)
                i = i < iMin ? iMin : i > iMax ? iMax : i;
        }
        uint32_t uLow = static_cast<uint32_t>(i);
        // A narrow result fills the whole word, sign-extended or zero-extended. Writing 200 as S8
        // keeps 0xC8, whose top bit is set, and stores 0xFFFFFFC8, which is -56.
        if (uBits < 32) {
            uLow &= (1u << uBits) - 1;
            if (bSigned && (uLow >> (uBits - 1)))
                uLow |= ~((1u << uBits) - 1);
        }
        uRaw = uLow;
    }
    const uint32_t uWord = WordOf(sCtx, sDest, uChannel);
    FileOf(sCtx, sDest, true)->Write(uWord, uRaw);
    NoteLocal(sCtx, sDest, uWord, true);
}

//===----------------------------------------------------------------------===//
// Program structure
//===----------------------------------------------------------------------===//

Program::Program(const QUARNEX_INST *psFirst) {
    for (const QUARNEX_INST *ps = psFirst; ps; ps = ps->psILink) {
        // A chain that links back into itself would loop for ever; the cap turns that into a
        // fault.
        if (apsRecords.size() > 10000000)
            Fail("record list does not end");
        apsRecords.push_back(ps);
    }
    // Each entry is the record still waiting for its match: an IFNZ, or the ELSE that took its
    // place.
    std::vector<size_t> auIfStack;
    // The end of a switch is unknown while its arms are read, so the arm ends are collected here
    // and resolved at ENDSWITCH.
    struct SwitchFrame {
        size_t uSwitch;
        std::vector<size_t> auArmEnds;
    };
    std::vector<SwitchFrame> asSwitchStack;
    // Records before the first LABEL belong to the function that starts at record 0.
    size_t uFunction = 0;
    for (size_t i = 0; i < apsRecords.size(); ++i) {
        const QUARNEX_INST &s = *apsRecords[i];
        CheckReservedFields(s, i);
        switch (s.eOpCode) {
        case QNOP_LABEL:
            if (!auIfStack.empty() || !asSwitchStack.empty())
                Fail("function starts inside a conditional");
            uFunction = i;
            asFunctions[s.asSrc[0].uNum] = i;
            break;
        case QNOP_BLOCK:
            // Keyed by function as well as label, so two functions may use the same block label.
            asBlocks[{uFunction, s.asSrc[0].uNum}] = i;
            break;
        case QNOP_IFNZ:
            auIfStack.push_back(i);
            break;
        case QNOP_ELSE:
            // After an ELSE the stack top is that ELSE and no longer an IFNZ, so a second ELSE for
            // the same condition is rejected too.
            if (auIfStack.empty() || apsRecords[auIfStack.back()]->eOpCode != QNOP_IFNZ)
                Fail("ELSE without IFNZ");
            // The IFNZ is matched with its ELSE, and the ELSE then waits for the ENDIF. With
            // records 3, 6 and 9, 3 leads to 6 and 6 leads to 9; without the ELSE, 3 leads
            // straight to 9.
            asMatch[auIfStack.back()] = i;
            auIfStack.back() = i;
            break;
        case QNOP_ENDIF:
            if (auIfStack.empty())
                Fail("ENDIF without IFNZ");
            asMatch[auIfStack.back()] = i;
            auIfStack.pop_back();
            break;
        case QNOP_SWITCH:
            asSwitchStack.push_back({i, {}});
            // Creates an empty list, so Cases accepts a switch that has no arms.
            asCases[i];
            break;
        case QNOP_CASE:
        case QNOP_DEFAULT:
            if (asSwitchStack.empty())
                Fail("CASE outside a switch");
            asCases[asSwitchStack.back().uSwitch].push_back({i, i + 1});
            break;
        case QNOP_ENDCASE:
            if (asSwitchStack.empty())
                Fail("end of a case arm outside a switch");
            asSwitchStack.back().auArmEnds.push_back(i);
            break;
        case QNOP_ENDSWITCH:
            if (asSwitchStack.empty())
                Fail("ENDSWITCH without SWITCH");
            asMatch[asSwitchStack.back().uSwitch] = i;
            // The switch and each arm end recorded in it lead to the same ENDSWITCH.
            for (size_t uEnd : asSwitchStack.back().auArmEnds)
                asMatch[uEnd] = i;
            asSwitchStack.pop_back();
            break;
        default:
            break;
        }
        // Adds exactly one entry per record, which lets FunctionStart index this list by record
        // number.
        auFunctionStart.push_back(uFunction);
    }
    if (!auIfStack.empty() || !asSwitchStack.empty())
        Fail("unterminated conditional");
}

size_t Program::Match(size_t uIndex) const {
    auto it = asMatch.find(uIndex);
    if (it == asMatch.end())
        Fail("structured instruction without its match");
    return it->second;
}

size_t Program::BlockOfLabel(size_t uFunctionStart, uint32_t uLabel) const {
    auto it = asBlocks.find({uFunctionStart, uLabel});
    if (it == asBlocks.end())
        Fail("jump to a label with no block in this function");
    return it->second;
}

size_t Program::FunctionOfLabel(uint32_t uLabel) const {
    auto it = asFunctions.find(uLabel);
    if (it == asFunctions.end())
        Fail("call of a label that starts no function");
    return it->second;
}

// An index beyond the last record throws std::out_of_range here and does not go through Fail.
size_t Program::FunctionStart(size_t uIndex) const { return auFunctionStart.at(uIndex); }

const std::vector<std::pair<size_t, size_t>> &Program::Cases(size_t uIndex) const {
    auto it = asCases.find(uIndex);
    if (it == asCases.end())
        Fail("not a switch");
    return it->second;
}

//===----------------------------------------------------------------------===//
// Running
//===----------------------------------------------------------------------===//

const char *ScheduleName(Schedule eSchedule) {
    switch (eSchedule) {
    case Schedule::Forward: return "forward";
    case Schedule::Reverse: return "reverse";
    case Schedule::Interleaved: return "interleaved";
    }
    return "?";
}

namespace {

// Takes the larger value entry by entry, so the result knows everything either clock knew. Joining
// {1, 2} into {3, 0} gives {3, 2}. A cleared clock changes nothing.
void Join(Clock &sInto, const Clock &sFrom) {
    if (sInto.size() < sFrom.size())
        sInto.resize(sFrom.size(), 0);
    for (size_t i = 0; i < sFrom.size(); ++i)
        if (sFrom[i] > sInto[i])
            sInto[i] = sFrom[i];
}

bool Finished(const Instance &s) { return s.eState == Instance::Returned || s.eState == Instance::CutOff; }

// After a release the instance's own later steps are new.
void Tick(Instance &s) { s.sClock[s.uNumber]++; }

} // namespace

// Makes one pass over a chunk: wakes lock waiters, settles a fence or barrier, then runs one
// record for every instance able to run. Returns whether anything moved; RunGroup relies on false
// to detect the end or a deadlock. uSteps is counted across the whole group.
bool Simulator::StepChunk(const Program &sProgram, WorkGroup &sGroup, uint32_t uChunk, size_t &uSteps) {
    const auto &apsRecords = sProgram.Records();
    const size_t uBegin = size_t(uChunk) * kChunkSize;
    // The last chunk may hold fewer than kChunkSize instances.
    const size_t uEnd = std::min(uBegin + kChunkSize, sGroup.asInstances.size());
    bool bProgress = false;
    unsigned uLive = 0, uFence = 0, uCounter = 0, uWait = 0;
    for (size_t i = uBegin; i < uEnd; ++i) {
        Instance &s = sGroup.asInstances[i];
        if (s.eState == Instance::AtLock) {
            const auto it = sGroup.asLocks.find(s.uWaitOn);
            // The lock is free, or this chunk already holds it. A lock of another chunk keeps the
            // instance waiting.
            if (it == sGroup.asLocks.end() || it->second.iChunk < 0 || it->second.iChunk == int64_t(uChunk)) {
                s.eState = Instance::Running;
                bProgress = true;
            }
        }
        // An instance waiting for a lock is live but in none of the three waiting counts, so it
        // holds back the fence or barrier of its chunk. Finished instances do not.
        uLive += !Finished(s);
        uFence += s.eState == Instance::AtFence;
        uCounter += s.eState == Instance::AtCounter;
        uWait += s.eState == Instance::CounterWait;
    }
    // The chunk's instances meet at a fence or barrier once none runs on.
    if (uLive && uFence + uCounter + uWait == uLive) {
        if (uFence && uFence != uLive)
            Fail("instances of one chunk wait at a fence and at a barrier counter");
        // The first unfinished instance sets the counter and wait count that the others must
        // share. uLive is not zero here, so one exists.
        const Instance *psFirst = nullptr;
        for (size_t i = uBegin; i < uEnd && !psFirst; ++i)
            if (!Finished(sGroup.asInstances[i]))
                psFirst = &sGroup.asInstances[i];
        for (size_t i = uBegin; i < uEnd; ++i) {
            const Instance &s = sGroup.asInstances[i];
            if (!Finished(s) && uFence == 0 && (s.uWaitOn != psFirst->uWaitOn || s.uWaitCount != psFirst->uWaitCount))
                Fail("instances of one chunk wait on different barrier counters");
        }
        const uint32_t uWord = psFirst->uWaitOn, uCount = psFirst->uWaitCount;
        if (uFence) {
            // Everything the chunk did before the fence now happens before everything it does
            // after it. The joined clock is complete before it is handed out, and each instance
            // then ticks so its later steps differ from those the others have seen.
            Clock sAll;
            for (size_t i = uBegin; i < uEnd; ++i)
                if (!Finished(sGroup.asInstances[i]))
                    Join(sAll, sGroup.asInstances[i].sClock);
            for (size_t i = uBegin; i < uEnd; ++i) {
                Instance &s = sGroup.asInstances[i];
                if (Finished(s))
                    continue;
                s.sClock = sAll;
                Tick(s);
                s.eState = Instance::Running;
            }
            bProgress = true;
        } else if (uCounter) {
            for (size_t i = uBegin; i < uEnd; ++i) {
                Instance &s = sGroup.asInstances[i];
                if (Finished(s))
                    continue;
                // The counter counts instances, not chunks. With two full chunks and a wait count
                // of 64, the first raises it to 32 and waits, and the second raises it to 64,
                // which lets both through on their next pass.
                sGroup.sCoeff.Write(uWord, sGroup.sCoeff.Read(uWord) + 1);
                // Releases the instance's history into the counter, to be picked up by whoever
                // leaves the barrier.
                Join(sGroup.asCounterClocks[uWord], s.sClock);
                Tick(s);
                s.eState = Instance::CounterWait;
            }
            // Everyone has left the other counter: it is free for the next
            // barrier.
            if (sGroup.sCoeff.Read(uWord) >= uCount) {
                // The two counters are adjacent words used as a pair. Clearing the other one's
                // clock along with its value keeps the history of an old barrier from hiding races
                // after the next.
                const uint32_t uOther = uWord == sGroup.uBarrierCoeff ? uWord + 1 : uWord - 1;
                sGroup.sCoeff.Write(uOther, 0);
                sGroup.asCounterClocks[uOther].clear();
            }
            bProgress = true;
        } else if (sGroup.sCoeff.Read(uWord) >= uCount) {
            for (size_t i = uBegin; i < uEnd; ++i) {
                Instance &s = sGroup.asInstances[i];
                if (Finished(s))
                    continue;
                // Leaving the barrier takes over what all arrivals released. It releases nothing
                // itself, so the clock is not ticked.
                Join(s.sClock, sGroup.asCounterClocks[uWord]);
                s.eState = Instance::Running;
            }
            bProgress = true;
        }
    }
    // Instances released above run their next record in this same pass, in ascending order.
    for (size_t i = uBegin; i < uEnd; ++i) {
        Instance &sInst = sGroup.asInstances[i];
        if (sInst.eState != Instance::Running)
            continue;
        bProgress = true;
        // The place is set before the checks below so that Fail can name the instance and record.
        gsPlace.psGroup = &sGroup;
        gsPlace.psInstance = &sInst;
        gsPlace.uRecord = sInst.uPC;
        if (sInst.uPC >= apsRecords.size())
            Fail("ran past the last record");
        if (++uSteps > uStepLimit)
            Fail("step limit reached");
        const QUARNEX_INST &sRec = *apsRecords[sInst.uPC];
        OpHandler pfn = sRec.eOpCode < 256 ? Handlers().apfn[sRec.eOpCode] : nullptr;
        if (!pfn)
            Fail("opcode " + std::to_string(sRec.eOpCode) + " is not simulated");
        ExecContext sCtx{sProgram, sRec, sInst, sGroup, sConst, sMemory};
        sCtx.uIndex = sInst.uPC;
        sCtx.psRaces = bDetectRaces ? &sRaces : nullptr;
        sCtx.psTextures = &sTextures;
        // Advanced before the handler runs, so a jump can overwrite it and a waiting instance
        // resumes behind the record it stopped at. The record's own index stays in sCtx.uIndex.
        sInst.uPC++;
        pfn(sCtx);
        // Ending with a lock held would leave other chunks waiting for it, so it is reported at
        // the instance responsible.
        if (Finished(sInst) && !sInst.auLocks.empty())
            Fail("instance " + std::to_string(sInst.uNumber) + " ends holding lock " +
                 std::to_string(sInst.auLocks.front()));
    }
    return bProgress;
}

void Simulator::RunGroup(const Program &sProgram, WorkGroup &sGroup) {
    const size_t uInstances = sGroup.asInstances.size();
    // Rounds up, so 33 instances make two chunks.
    const uint32_t uChunks = static_cast<uint32_t>((uInstances + kChunkSize - 1) / kChunkSize);
    for (Instance &s : sGroup.asInstances) {
        s.sClock.assign(uInstances, 0);
        // An instance's own entry starts at 1 while the others know 0 of it, so its first accesses
        // are unordered against theirs until a fence, barrier or other join.
        s.sClock[s.uNumber] = 1;
    }
    // Local memory starts afresh with each group. The global shadows are kept, as accesses from
    // different groups can still race.
    sRaces.asLocal.clear();
    size_t uSteps = 0;
    uint32_t uNext = 0;
    for (;;) {
        bool bRan = false;
        // The scan stops at the first chunk that moves and then begins again, so a chunk freed by
        // that progress gets its turn in schedule order.
        for (uint32_t k = 0; k < uChunks && !bRan; ++k) {
            if (eSchedule == Schedule::Interleaved) {
                // Starts with the chunk after the one that ran last. With four chunks, uNext is 4
                // after chunk 3, and the remainder brings it back to 0.
                const uint32_t c = (uNext + k) % uChunks;
                if (StepChunk(sProgram, sGroup, c, uSteps)) {
                    bRan = true;
                    uNext = c + 1;
                }
            } else {
                const uint32_t c = eSchedule == Schedule::Forward ? k : uChunks - 1 - k;
                if (StepChunk(sProgram, sGroup, c, uSteps)) {
                    bRan = true;
                    // Runs the same chunk on until it waits or ends.
                    while (StepChunk(sProgram, sGroup, c, uSteps)) {
                    }
                }
            }
        }
        if (!bRan)
            break;
    }
    // A whole scan without progress means that everyone has finished or that nobody can go on. uPC
    // has already moved past the record waited at, hence the minus one in the message.
    for (const Instance &s : sGroup.asInstances)
        if (!Finished(s))
            Fail("the work-group deadlocks: instance " + std::to_string(s.uNumber) + " waits at record " +
                 std::to_string(s.uPC - 1));
}

// Loads constants, arguments and texture state, then runs the groups one after another. Registers,
// memory and race records are members and are not cleared here, so they carry over between runs of
// one Simulator.
void Simulator::Run(const tagComputeKernel &sKernel, const Dispatch &sD) {
    gsPlace = FaultPlace();
    gsPlace.psKernel = &sKernel;
    gsPlace.psDispatch = &sD;
    // The place must not outlive the run it describes.
    struct ClearPlace {
        // Runs on an exception as well, so a throwing fault handler leaves no pointers to the
        // ended dispatch behind.
        ~ClearPlace() { gsPlace = FaultPlace(); }
    } sClear;
    if (!sKernel.sInterface.psZSKInst)
        Fail("kernel without records");
    Program sProgram(sKernel.sInterface.psZSKInst);

    // The mask has one bit per constant word; word 37 is bit 5 of mask entry 1. Words without
    // their bit are not written, so a read of one that nothing else fills gives kPoison.
    for (uint32_t w = 0; w < sKernel.ui32NumConstWords; ++w)
        if (sKernel.pui32ConstFilledMask && (sKernel.pui32ConstFilledMask[w / 32] >> (w % 32)) & 1)
            sConst.Write(w, sKernel.pui32ConstData[w]);

    for (uint32_t i = 0; i < sKernel.u.sCL.ui32NumBufferedConstants; ++i) {
        const tagOCLBufferedConstants &sB = sKernel.u.sCL.psBufferedConstants[i];
        const uint64_t uAddr = sMemory.AddBuffer(sB.pvData, sB.ui32Size);
        // The high half of the address goes first. A buffer at 0x100001000 stores 1 and then
        // 0x1000.
        sConst.Write(sB.ui32ConstOffset + 0, static_cast<uint32_t>(uAddr >> 32));
        sConst.Write(sB.ui32ConstOffset + 1, static_cast<uint32_t>(uAddr));
    }

    for (const auto &sArg : sD.asArgWords) {
        if (sArg.first >= sKernel.ui32NumArgs)
            Fail("argument index out of range");
        const tagComputeArg &sRec = sKernel.psArgs[sArg.first];
        // An argument the kernel does not use has its words skipped, so no constant register is
        // touched for it.
        if (!sRec.bUsed)
            continue;
        for (size_t k = 0; k < sArg.second.size(); ++k)
            sConst.Write(sRec.ui32RegNum * 4 + static_cast<uint32_t>(k), sArg.second[k]);
    }

    // Comes after the constants and arguments so that they cannot overwrite the image format codes
    // this stores in sConst.
    BindTextures(sKernel, sD, sTextures, sConst);

    uint32_t auGroups[3];
    uint32_t uFlat = 1;
    for (unsigned d = 0; d < 3; ++d) {
        // The zero test must come first, since the remainder by zero is undefined.
        if (sD.auLocalSize[d] == 0 || sD.auGlobalSize[d] % sD.auLocalSize[d])
            Fail("global size is not a multiple of the local size");
        auGroups[d] = sD.auGlobalSize[d] / sD.auLocalSize[d];
        uFlat *= sD.auLocalSize[d];
    }
    if (uFlat > kMaxWorkGroupSize)
        Fail("a work-group of " + std::to_string(uFlat) + " work-items exceeds the largest, " +
             std::to_string(kMaxWorkGroupSize));
    const bool bExtra = sKernel.bUseExtraInstances != 0;
    // Padding fills the last chunk: 40 work-items become 64 instances, 24 of them padding.
    const uint32_t uInstances = bExtra ? (uFlat + 31) / 32 * 32 : uFlat;

    // The position in this list is the constant register number, so the order must not change.
    // Slot 13 is the flat group size, slot 14 tells whether the group spans more than one chunk,
    // and slots 15 and 16 are the high and low halves of the printf address.
    const uint32_t auWG[CL_WGCONST_COUNT] = {
        sD.uWorkDim,
        sD.auGlobalSize[0], sD.auGlobalSize[1], sD.auGlobalSize[2],
        sD.auLocalSize[0], sD.auLocalSize[1], sD.auLocalSize[2],
        auGroups[0], auGroups[1], auGroups[2],
        sD.auGlobalOffset[0], sD.auGlobalOffset[1], sD.auGlobalOffset[2],
        uFlat, uFlat > kChunkSize ? 1u : 0u,
        static_cast<uint32_t>(sD.uPrintfBuffer >> 32), static_cast<uint32_t>(sD.uPrintfBuffer),
        sD.uPrintfStride};
    for (unsigned i = 0; i < CL_WGCONST_COUNT; ++i)
        sConst.Write(i * 4, auWG[i]);

    // A location of 0xFFFF means that the kernel does not take that ID, and nothing is written for
    // it.
    const uint16_t *puLoc = sKernel.aui16IDLocation;
    for (uint32_t gz = 0; gz < auGroups[2]; ++gz)
        for (uint32_t gy = 0; gy < auGroups[1]; ++gy)
            for (uint32_t gx = 0; gx < auGroups[0]; ++gx) {
                // A new group object for every turn, so no register, lock or counter survives from
                // the group before.
                WorkGroup sGroup;
                sGroup.auGroupID[0] = gx;
                sGroup.auGroupID[1] = gy;
                sGroup.auGroupID[2] = gz;
                // x runs fastest. With 4 x 3 groups per layer, group (1, 2, 0) is number 2 * 4 + 1
                // = 9.
                sGroup.uFlatGroup = (gz * auGroups[1] + gy) * auGroups[0] + gx;
                // The host clears the two barrier counters of every group.
                sGroup.uBarrierCoeff = sKernel.ui32BarrierCoeff;
                if (sGroup.uBarrierCoeff != 0xFFFFFFFFu) {
                    // An unwritten word would read as kPoison, which already exceeds any sensible
                    // wait count, so the first barrier would open too early.
                    sGroup.sCoeff.Write(sGroup.uBarrierCoeff, 0);
                    sGroup.sCoeff.Write(sGroup.uBarrierCoeff + 1, 0);
                }
                for (unsigned d = 0; d < 3; ++d)
                    if (puLoc[CL_GROUP_ID0 + d] != 0xFFFF)
                        sGroup.sCoeff.Write(puLoc[CL_GROUP_ID0 + d], sGroup.auGroupID[d]);
                sGroup.asInstances.resize(uInstances);
                for (uint32_t i = 0; i < uInstances; ++i) {
                    Instance &sInst = sGroup.asInstances[i];
                    sInst.uNumber = i;
                    // For padding instances z lies outside the local size: with 4 x 2 x 1,
                    // instance 9 gives x = 1, y = 0, z = 1.
                    const uint32_t uX = i % sD.auLocalSize[0];
                    const uint32_t uY = (i / sD.auLocalSize[0]) % sD.auLocalSize[1];
                    const uint32_t uZ = i / (sD.auLocalSize[0] * sD.auLocalSize[1]);
                    const uint32_t auLocal[3] = {uX, uY, uZ};
                    for (unsigned d = 0; d < 3; ++d)
                        sInst.auGlobalID[d] =
                            sGroup.auGroupID[d] * sD.auLocalSize[d] + auLocal[d] + sD.auGlobalOffset[d];
                    // With extra instances the kernel receives the flat instance number alone.
                    if (bExtra) {
                        if (puLoc[CL_LOCAL_ID0] != 0xFFFF)
                            sInst.sID.Write(puLoc[CL_LOCAL_ID0], i);
                    } else {
                        // Otherwise the coordinates are passed apart, with y and z packed into one
                        // word: y = 3 and z = 2 give 0x20003. The group size limit keeps both
                        // within 16 bits.
                        if (puLoc[CL_LOCAL_ID0] != 0xFFFF)
                            sInst.sID.Write(puLoc[CL_LOCAL_ID0], uX);
                        if (puLoc[CL_LOCAL_ID1] != 0xFFFF)
                            sInst.sID.Write(puLoc[CL_LOCAL_ID1], uY | (uZ << 16));
                        if (puLoc[CL_LOCAL_ID2] != 0xFFFF)
                            sInst.sID.Write(puLoc[CL_LOCAL_ID2], uZ);
                    }
                }
                RunGroup(sProgram, sGroup);
                // The callback sees the final registers and locks of the group. The object dies at
                // the end of this turn, so a reference to it must not be kept.
                if (sD.pfnAfterGroup)
                    sD.pfnAfterGroup(sGroup);
            }
}

} // namespace zsksim
