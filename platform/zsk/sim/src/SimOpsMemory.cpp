// Burst loads and stores through a two-word memory address.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

using namespace zsksim;

namespace {

uint64_t Address(ExecContext &sCtx) {
    const uint64_t hi = ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0);
    const uint64_t lo = ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0);
    return (hi << 32) | lo;
}

unsigned FirstChannel(const QN_REGISTER &sDest) {
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sDest, c))
            return c;
    return 0;
}

} // namespace

// Sources: address high, address low, word offset, memory kind, length. The
// offset is signed: a burst that starts at a[i - 1] steps back one word.
ZSKSIM_OP(QNOP_LOAD) {
    const int64_t iOffset = static_cast<int32_t>(ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0));
    const uint64_t uAddr = Address(sCtx) + static_cast<uint64_t>(iOffset * 4);
    const uint32_t uKind = ReadRaw(sCtx, sCtx.sRec.asSrc[3], 0);
    const uint32_t uLength = ReadRaw(sCtx, sCtx.sRec.asSrc[4], 0);
    if (uKind != 1 && uKind != 3)
        Fail("load from memory kind " + std::to_string(uKind) + " is not simulated");
    QN_REGISTER sWord = sCtx.sRec.sDest;
    const unsigned uFirst = FirstChannel(sWord);
    for (uint32_t k = 0; k < uLength; ++k) {
        const unsigned uComponent = uFirst + k;
        sWord.uNum = sCtx.sRec.sDest.uNum + uComponent / 4;
        sWord.u16Swizzle = uint16_t(1u << (uComponent % 4));
        // Constant memory is never written.
        if (uKind == 3)
            NoteGlobal(sCtx, uAddr + 4 * k, 4, false);
        WriteRaw(sCtx, sWord, uComponent % 4, sCtx.sMemory.ReadWord(uAddr + 4 * k));
    }
}

// Sources: address high, address low, length, memory kind (always 3), value.
ZSKSIM_OP(QNOP_STORE) {
    RequireImmediate(sCtx, "STORE", 3, 3);
    const uint64_t uAddr = Address(sCtx);
    const uint32_t uLength = ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0);
    const QN_REGISTER &sValue = sCtx.sRec.asSrc[4];
    for (uint32_t k = 0; k < uLength; ++k) {
        uint32_t uWord;
        if (k < 4) {
            uWord = ReadRaw(sCtx, sValue, k);
        } else {
            QN_REGISTER sNext = sValue;
            sNext.uNum = sValue.uNum + k / 4;
            sNext.u16Swizzle = 0x688;
            uWord = ReadRaw(sCtx, sNext, k % 4);
        }
        // An 8- or 16-bit value writes only its own bytes.
        const unsigned uBytes = sValue.eFormat == QN_REGFORMAT_S8 || sValue.eFormat == QN_REGFORMAT_U8 ? 1
                                : sValue.eFormat == QN_REGFORMAT_S16 || sValue.eFormat == QN_REGFORMAT_U16 ||
                                          sValue.eFormat == QN_REGFORMAT_F16
                                    ? 2
                                    : 4;
        sCtx.sMemory.WriteBytes(uAddr + uBytes * k, uWord, uBytes);
        NoteGlobal(sCtx, uAddr + uBytes * k, uBytes, true);
    }
}
