// Work-group locks, the global and local atomics, and the block copies
// between global and local memory.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

#include <algorithm>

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
    sCtx.bAtomic = true;
    NoteGlobal(sCtx, uAddr, 4, true);
    sCtx.bAtomic = false;
    const uint32_t uValue = ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0);
    sCtx.sMemory.WriteWord(uAddr, Apply(eOp, uOld, uValue, DestUnsigned(sCtx)));
    Result(sCtx, uOld);
}

// Sources: the local word, value; the old word into the destination unless
// the opcode has none.
void LocalAtomic(ExecContext &sCtx, AtomicOp eOp, bool bResult) {
    const LocalWord sWord = Local(sCtx.sRec.asSrc[0]);
    const uint32_t uValue = ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0);
    sCtx.bAtomic = true;
    const uint32_t uOld = ReadRaw(sCtx, sWord.sRead, 0);
    WriteRaw(sCtx, sWord.sWrite, sWord.uComponent, Apply(eOp, uOld, uValue, bResult && DestUnsigned(sCtx)));
    sCtx.bAtomic = false;
    if (bResult)
        Result(sCtx, uOld);
}

} // namespace

// A lock is held by a chunk: its instances take it together; an instance of
// another chunk waits on the LOCK record until it is free.
ZSKSIM_OP(QNOP_LOCK) {
    const uint32_t uLock = ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0);
    Instance &sInst = sCtx.sInst;
    Lock &sLock = sCtx.sGroup.asLocks[uLock];
    if (sLock.iChunk >= 0 && sLock.iChunk != int64_t(sInst.Chunk())) {
        sInst.uWaitOn = uLock;
        sInst.eState = Instance::AtLock;
        sInst.uPC = sCtx.uIndex;
        return;
    }
    for (uint32_t u : sInst.auLocks)
        if (u == uLock)
            Fail("lock taken twice by one instance");
    sLock.iChunk = sInst.Chunk();
    sLock.auHolders.push_back(sInst.uNumber);
    sInst.auLocks.push_back(uLock);
    for (size_t i = 0; i < sLock.sClock.size(); ++i)
        if (sLock.sClock[i] > sInst.sClock[i])
            sInst.sClock[i] = sLock.sClock[i];
}

ZSKSIM_OP(QNOP_RELEASE) {
    const uint32_t uLock = ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0);
    Instance &sInst = sCtx.sInst;
    auto it = sCtx.sGroup.asLocks.find(uLock);
    auto itMine = std::find(sInst.auLocks.begin(), sInst.auLocks.end(), uLock);
    if (it == sCtx.sGroup.asLocks.end() || itMine == sInst.auLocks.end())
        Fail("release of a lock the instance does not hold");
    sInst.auLocks.erase(itMine);
    Lock &sLock = it->second;
    sLock.auHolders.erase(std::find(sLock.auHolders.begin(), sLock.auHolders.end(), sInst.uNumber));
    if (sLock.sClock.size() < sInst.sClock.size())
        sLock.sClock.resize(sInst.sClock.size(), 0);
    for (size_t i = 0; i < sInst.sClock.size(); ++i)
        if (sInst.sClock[i] > sLock.sClock[i])
            sLock.sClock[i] = sInst.sClock[i];
    sInst.sClock[sInst.uNumber]++;
    if (sLock.auHolders.empty())
        sLock.iChunk = -1;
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
    sCtx.bAtomic = true;
    NoteGlobal(sCtx, uAddr, 4, true);
    sCtx.bAtomic = false;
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
    const uint32_t uCompared = ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0);
    const uint32_t uNew = ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0);
    sCtx.bAtomic = true;
    const uint32_t uOld = ReadRaw(sCtx, sWord.sRead, 0);
    // The compare counts as a write, as the global one does.
    WriteRaw(sCtx, sWord.sWrite, sWord.uComponent, uOld == uCompared ? uNew : uOld);
    sCtx.bAtomic = false;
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
    sCtx.bChunkOp = true;
    for (uint32_t k = 0; k < uCount; ++k) {
        NoteGlobal(sCtx, uAddr + 4ull * k, 4, false);
        WriteRaw(sCtx, Component(sDest, uFirst + k, true), (uFirst + k) % 4,
                 sCtx.sMemory.ReadWord(uAddr + 4ull * k));
    }
}

// Sources: address high, address low, the local words from the component
// that the x channel reads, word count.
ZSKSIM_OP(QNOP_BLOCKSTORE) {
    const uint64_t uAddr = Address(sCtx);
    const QN_REGISTER &sSrc = sCtx.sRec.asSrc[2];
    const uint32_t uCount = ReadRaw(sCtx, sCtx.sRec.asSrc[3], 0);
    const unsigned uFirst = sSrc.u16Swizzle & 7;
    sCtx.bChunkOp = true;
    for (uint32_t k = 0; k < uCount; ++k) {
        sCtx.sMemory.WriteWord(uAddr + 4ull * k, ReadRaw(sCtx, Component(sSrc, uFirst + k, false), 0));
        NoteGlobal(sCtx, uAddr + 4ull * k, 4, true);
    }
}
