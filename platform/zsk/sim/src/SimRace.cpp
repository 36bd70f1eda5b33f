// The race detector: every local and global access of an instance is checked
// against the accesses of other work-items to the same word that no fence,
// barrier counter or lock orders before it (vector clocks per work-group;
// work-groups are never ordered against each other).
#include "zsk/Sim.h"

namespace zsksim {

namespace {

const size_t kMaxRaces = 16;

// Local atomics are atomic only among the lock-step instances of one chunk;
// global atomics everywhere.
// The block copies of one chunk are one transfer.
bool Exempt(const RaceDetector::Access &sA, const RaceDetector::Access &sB, bool bLocal) {
    const bool bSameChunk = sA.uGroup == sB.uGroup && sA.uChunk == sB.uChunk;
    if (sA.bChunkOp && sB.bChunkOp && bSameChunk)
        return true;
    return sA.bAtomic && sB.bAtomic && (!bLocal || bSameChunk);
}

} // namespace

void RaceDetector::Note(ExecContext &sCtx, Shadow &sShadow, bool bLocal, uint64_t uWord, bool bWrite) {
    const Instance &sInst = sCtx.sInst;
    Access a;
    a.uGroup = sCtx.sGroup.uFlatGroup;
    a.uInstance = sInst.uNumber;
    a.uClock = sInst.sClock[sInst.uNumber];
    a.uChunk = sInst.Chunk();
    for (unsigned d = 0; d < 3; ++d)
        a.auItem[d] = sInst.auGlobalID[d];
    a.uRecord = sCtx.uIndex;
    a.bAtomic = sCtx.bAtomic;
    a.bChunkOp = sCtx.bChunkOp;

    auto Ordered = [&](const Access &p) {
        if (p.uGroup != a.uGroup)
            return false;
        return p.uInstance == a.uInstance || sInst.sClock[p.uInstance] >= p.uClock;
    };
    auto Check = [&](const Access &p) {
        if (Ordered(p) || Exempt(p, a, bLocal) || asRaces.size() >= kMaxRaces)
            return;
        Race r;
        r.bLocal = bLocal;
        r.uWord = uWord;
        for (unsigned d = 0; d < 3; ++d) {
            r.auItemA[d] = p.auItem[d];
            r.auItemB[d] = a.auItem[d];
        }
        r.uRecordA = p.uRecord;
        r.uRecordB = a.uRecord;
        asRaces.push_back(r);
    };

    // Reads of an earlier work-group are kept as one.
    if (!sShadow.asReads.empty() && sShadow.asReads.front().uGroup != a.uGroup) {
        if (!sShadow.bOldRead) {
            sShadow.bOldRead = true;
            sShadow.sOldRead = sShadow.asReads.front();
        }
        sShadow.asReads.clear();
    }
    if (sShadow.bWritten)
        Check(sShadow.sWrite);
    if (bWrite) {
        if (sShadow.bOldRead)
            Check(sShadow.sOldRead);
        for (const Access &p : sShadow.asReads)
            Check(p);
        sShadow.bWritten = true;
        sShadow.sWrite = a;
        sShadow.asReads.clear();
        sShadow.bOldRead = false;
        return;
    }
    for (Access &p : sShadow.asReads)
        if (p.uInstance == a.uInstance) {
            p = a;
            return;
        }
    sShadow.asReads.push_back(a);
}

} // namespace zsksim
