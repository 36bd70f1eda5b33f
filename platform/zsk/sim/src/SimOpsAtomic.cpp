// Work-group locks, the global and local atomics, and the block copies
// between global and local memory.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

using namespace zsksim;

namespace {

uint64_t Address(ExecContext &sCtx) {
    const uint64_t hi = ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0);
    const uint64_t lo = ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0);
    return (hi << 32) | lo;
}

// The operand naming component k of a register operand, read or written
// through channel k % 4.
QN_REGISTER Component(const QN_REGISTER &sOp, unsigned k, bool bWrite) {
    QN_REGISTER s = sOp;
    s.uNum = sOp.uNum + k / 4;
    s.u16Swizzle = bWrite ? uint16_t(1u << (k % 4)) : uint16_t((k % 4) * 0x249);
    return s;
}

// The local word an atomic names: the component its x channel reads.
struct LocalWord {
    QN_REGISTER sRead, sWrite;
    unsigned uComponent;
};

LocalWord Local(const QN_REGISTER &sOp) {
    const unsigned uComponent = sOp.u16Swizzle & 7;
    if (uComponent > 3)
        Fail("local atomic operand selects no component");
    return {Component(sOp, uComponent, false), Component(sOp, uComponent, true), uComponent};
}

enum AtomicOp { Xchg, AddOp, SubOp, AndOp, OrOp, XorOp, MinOp, MaxOp };

// On raw words; minimum and maximum compare in the signedness of the
// destination's format.
uint32_t Apply(AtomicOp eOp, uint32_t uOld, uint32_t uValue, bool bUnsigned) {
    switch (eOp) {
    case Xchg: return uValue;
    case AddOp: return uOld + uValue;
    case SubOp: return uOld - uValue;
    case AndOp: return uOld & uValue;
    case OrOp: return uOld | uValue;
    case XorOp: return uOld ^ uValue;
    case MinOp:
        return bUnsigned ? (uValue < uOld ? uValue : uOld)
                         : (int32_t(uValue) < int32_t(uOld) ? uValue : uOld);
    case MaxOp:
        return bUnsigned ? (uValue > uOld ? uValue : uOld)
                         : (int32_t(uValue) > int32_t(uOld) ? uValue : uOld);
    }
    return uOld;
}

void Result(ExecContext &sCtx, uint32_t uOld) {
    for (unsigned c = 0; c < 4; ++c)
        WriteRaw(sCtx, sCtx.sRec.sDest, c, uOld);
}

bool DestUnsigned(ExecContext &sCtx) { return sCtx.sRec.sDest.eFormat == QN_REGFORMAT_U32; }

// Sources: address high, address low, value; the old word into the
// destination.
void GlobalAtomic(ExecContext &sCtx, AtomicOp eOp) {
    const uint64_t uAddr = Address(sCtx);
    const uint32_t uOld = sCtx.sMemory.ReadWord(uAddr);
    const uint32_t uValue = ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0);
    sCtx.sMemory.WriteWord(uAddr, Apply(eOp, uOld, uValue, DestUnsigned(sCtx)));
    Result(sCtx, uOld);
}

// Sources: the local word, value; the old word into the destination unless
// the opcode has none.
void LocalAtomic(ExecContext &sCtx, AtomicOp eOp, bool bResult) {
    const LocalWord sWord = Local(sCtx.sRec.asSrc[0]);
    const uint32_t uOld = ReadRaw(sCtx, sWord.sRead, 0);
    const uint32_t uValue = ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0);
    WriteRaw(sCtx, sWord.sWrite, sWord.uComponent, Apply(eOp, uOld, uValue, bResult && DestUnsigned(sCtx)));
    if (bResult)
        Result(sCtx, uOld);
}

} // namespace

// An instance that finds the lock held by another waits on the LOCK record.
ZSKSIM_OP(QNOP_LOCK) {
    const uint32_t uLock = ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0);
    auto it = sCtx.sGroup.asLockOwners.find(uLock);
    if (it == sCtx.sGroup.asLockOwners.end()) {
        sCtx.sGroup.asLockOwners[uLock] = sCtx.sInst.uNumber;
        return;
    }
    if (it->second == sCtx.sInst.uNumber)
        Fail("lock taken twice by one instance");
    sCtx.sInst.uPC = sCtx.uIndex;
}

ZSKSIM_OP(QNOP_RELEASE) {
    const uint32_t uLock = ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0);
    auto it = sCtx.sGroup.asLockOwners.find(uLock);
    if (it == sCtx.sGroup.asLockOwners.end() || it->second != sCtx.sInst.uNumber)
        Fail("release of a lock the instance does not hold");
    sCtx.sGroup.asLockOwners.erase(it);
}

ZSKSIM_OP(QNOP_GATOM_ADD) { GlobalAtomic(sCtx, AddOp); }
ZSKSIM_OP(QNOP_GATOM_SUB) { GlobalAtomic(sCtx, SubOp); }
ZSKSIM_OP(QNOP_GATOM_XCHG) { GlobalAtomic(sCtx, Xchg); }
ZSKSIM_OP(QNOP_GATOM_MIN) { GlobalAtomic(sCtx, MinOp); }
ZSKSIM_OP(QNOP_GATOM_MAX) { GlobalAtomic(sCtx, MaxOp); }
ZSKSIM_OP(QNOP_GATOM_AND) { GlobalAtomic(sCtx, AndOp); }
ZSKSIM_OP(QNOP_GATOM_OR) { GlobalAtomic(sCtx, OrOp); }
ZSKSIM_OP(QNOP_GATOM_XOR) { GlobalAtomic(sCtx, XorOp); }

// Sources: address high, address low, compared value, new value.
ZSKSIM_OP(QNOP_GATOM_CMPXCHG) {
    const uint64_t uAddr = Address(sCtx);
    const uint32_t uOld = sCtx.sMemory.ReadWord(uAddr);
    if (uOld == ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0))
        sCtx.sMemory.WriteWord(uAddr, ReadRaw(sCtx, sCtx.sRec.asSrc[3], 0));
    Result(sCtx, uOld);
}

ZSKSIM_OP(QNOP_LATOM_ADD) { LocalAtomic(sCtx, AddOp, true); }
ZSKSIM_OP(QNOP_LATOM_SUB) { LocalAtomic(sCtx, SubOp, true); }
ZSKSIM_OP(QNOP_LATOM_XCHG) { LocalAtomic(sCtx, Xchg, true); }
ZSKSIM_OP(QNOP_LATOM_MIN) { LocalAtomic(sCtx, MinOp, true); }
ZSKSIM_OP(QNOP_LATOM_MAX) { LocalAtomic(sCtx, MaxOp, true); }
ZSKSIM_OP(QNOP_LATOM_AND) { LocalAtomic(sCtx, AndOp, true); }
ZSKSIM_OP(QNOP_LATOM_OR) { LocalAtomic(sCtx, OrOp, true); }
ZSKSIM_OP(QNOP_LATOM_XOR) { LocalAtomic(sCtx, XorOp, true); }
ZSKSIM_OP(QNOP_LATOM_AND_NR) { LocalAtomic(sCtx, AndOp, false); }
ZSKSIM_OP(QNOP_LATOM_OR_NR) { LocalAtomic(sCtx, OrOp, false); }
ZSKSIM_OP(QNOP_LATOM_XOR_NR) { LocalAtomic(sCtx, XorOp, false); }

// Sources: the local word, compared value, new value.
ZSKSIM_OP(QNOP_LATOM_CMPXCHG) {
    const LocalWord sWord = Local(sCtx.sRec.asSrc[0]);
    const uint32_t uOld = ReadRaw(sCtx, sWord.sRead, 0);
    if (uOld == ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0))
        WriteRaw(sCtx, sWord.sWrite, sWord.uComponent, ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0));
    Result(sCtx, uOld);
}

// Sources: address high, address low, word count; the words go to the local
// words from the destination's first masked component on.
ZSKSIM_OP(QNOP_BLOCKLOAD) {
    const uint64_t uAddr = Address(sCtx);
    const uint32_t uCount = ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0);
    const QN_REGISTER &sDest = sCtx.sRec.sDest;
    unsigned uFirst = 0;
    while (uFirst < 4 && !ChannelWritten(sDest, uFirst))
        ++uFirst;
    for (uint32_t k = 0; k < uCount; ++k)
        WriteRaw(sCtx, Component(sDest, uFirst + k, true), (uFirst + k) % 4,
                 sCtx.sMemory.ReadWord(uAddr + 4ull * k));
}

// Sources: address high, address low, the local words from the component
// that the x channel reads, word count.
ZSKSIM_OP(QNOP_BLOCKSTORE) {
    const uint64_t uAddr = Address(sCtx);
    const QN_REGISTER &sSrc = sCtx.sRec.asSrc[2];
    const uint32_t uCount = ReadRaw(sCtx, sCtx.sRec.asSrc[3], 0);
    const unsigned uFirst = sSrc.u16Swizzle & 7;
    for (uint32_t k = 0; k < uCount; ++k)
        sCtx.sMemory.WriteWord(uAddr + 4ull * k, ReadRaw(sCtx, Component(sSrc, uFirst + k, false), 0));
}
