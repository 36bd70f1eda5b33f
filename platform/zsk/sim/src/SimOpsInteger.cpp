// The hardware's integer operations beyond the core set: rotate, bit
// counts, bit reversal, bit-field insert and extract, the double-width
// add, multiply and multiply-add, and packing to and from narrow fields.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

#include <cmath>

using namespace zsksim;

namespace {

unsigned Bits(uint32_t eFormat) {
    switch (eFormat) {
    case QN_REGFORMAT_S8:
    case QN_REGFORMAT_U8:
        return 8;
    case QN_REGFORMAT_S16:
    case QN_REGFORMAT_U16:
        return 16;
    default:
        return 32;
    }
}

uint32_t Mask(unsigned uBits) { return uBits >= 32 ? 0xFFFFFFFFu : (1u << uBits) - 1; }

template <typename Fn> void RawUnary(ExecContext &sCtx, Fn fn) {
    uint32_t au[4];
    for (unsigned c = 0; c < 4; ++c)
        au[c] = fn(ReadRaw(sCtx, sCtx.sRec.asSrc[0], c));
    for (unsigned c = 0; c < 4; ++c)
        WriteRaw(sCtx, sCtx.sRec.sDest, c, au[c]);
}

template <typename Fn> void RawSources(ExecContext &sCtx, unsigned uSources, Fn fn) {
    uint32_t au[4];
    for (unsigned c = 0; c < 4; ++c) {
        uint32_t a[4] = {};
        for (unsigned s = 0; s < uSources; ++s)
            a[s] = ReadRaw(sCtx, sCtx.sRec.asSrc[s], c);
        au[c] = fn(a);
    }
    for (unsigned c = 0; c < 4; ++c)
        WriteRaw(sCtx, sCtx.sRec.sDest, c, au[c]);
}

unsigned LeadingZeros(uint32_t u) {
    unsigned n = 0;
    for (uint32_t m = 0x80000000u; m && !(u & m); m >>= 1)
        ++n;
    return n;
}

// A 64-bit result of sources read in their formats: the low word into the
// first destination, the high word into the second.
template <typename Fn> void Wide(ExecContext &sCtx, unsigned uSources, Fn fn) {
    uint32_t auLo[4], auHi[4];
    for (unsigned c = 0; c < 4; ++c) {
        __int128 a[3] = {};
        for (unsigned s = 0; s < uSources; ++s)
            a[s] = AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[s], c), false).iValue;
        const unsigned __int128 r = static_cast<unsigned __int128>(fn(a));
        auLo[c] = static_cast<uint32_t>(r);
        auHi[c] = static_cast<uint32_t>(r >> 32);
    }
    for (unsigned c = 0; c < 4; ++c) {
        WriteRaw(sCtx, sCtx.sRec.sDest, c, auLo[c]);
        WriteRaw(sCtx, sCtx.sRec.sDest2, c, auHi[c]);
    }
}

// Field width and signedness of a pack format code.
void PackFormat(uint32_t uCode, unsigned &uBits, bool &bSigned) {
    switch (uCode) {
    case 0: uBits = 8; bSigned = false; return;
    case 1: uBits = 8; bSigned = true; return;
    case 3: uBits = 16; bSigned = false; return;
    case 4: uBits = 16; bSigned = true; return;
    case 6: uBits = 32; bSigned = false; return;
    case 7: uBits = 32; bSigned = true; return;
    default:
        Fail("pack format " + std::to_string(uCode) + " is not simulated");
    }
}

} // namespace

// Within the width of the destination's format.
ZSKSIM_OP(QNOP_ROTATE) {
    const unsigned uBits = Bits(sCtx.sRec.sDest.eFormat);
    Number as[4];
    for (unsigned c = 0; c < 4; ++c) {
        const uint32_t v = ReadRaw(sCtx, sCtx.sRec.asSrc[0], c) & Mask(uBits);
        const unsigned n = ReadRaw(sCtx, sCtx.sRec.asSrc[1], c) % uBits;
        as[c].iValue = n ? ((v << n) | (v >> (uBits - n))) & Mask(uBits) : v;
    }
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}

ZSKSIM_OP(QNOP_FLBS) {
    RawUnary(sCtx, [](uint32_t u) { return u ? 31 - LeadingZeros(u) : 0xFFFFFFFFu; });
}
ZSKSIM_OP(QNOP_CTLZ) { RawUnary(sCtx, [](uint32_t u) { return uint32_t(LeadingZeros(u)); }); }
ZSKSIM_OP(QNOP_CTTZ) {
    RawUnary(sCtx, [](uint32_t u) {
        unsigned n = 0;
        for (uint32_t m = 1; m && !(u & m); m <<= 1)
            ++n;
        return uint32_t(n);
    });
}
// Bits after the sign bit that equal it.
ZSKSIM_OP(QNOP_CTLZ_S) {
    RawUnary(sCtx, [](uint32_t u) {
        const uint32_t v = (u & 0x80000000u) ? ~u : u;
        return uint32_t(LeadingZeros(v) - 1);
    });
}
ZSKSIM_OP(QNOP_CBS) {
    RawUnary(sCtx, [](uint32_t u) { return uint32_t(__builtin_popcount(u)); });
}
ZSKSIM_OP(QNOP_BITREV) {
    RawUnary(sCtx, [](uint32_t u) {
        uint32_t r = 0;
        for (unsigned b = 0; b < 32; ++b)
            r |= ((u >> b) & 1u) << (31 - b);
        return r;
    });
}

// width, offset, insert, base: base with bits offset .. offset + width - 1
// taken from the low bits of insert.
ZSKSIM_OP(QNOP_BFI) {
    RawSources(sCtx, 4, [](const uint32_t *a) {
        const unsigned w = a[0] & 31, o = a[1] & 31;
        const uint32_t m = (Mask(w) << o);
        return ((a[2] << o) & m) | (a[3] & ~m);
    });
}

// width, offset, value: bits offset .. offset + width - 1 of value, zero- or
// sign-extended; a width of 0 gives 0.
ZSKSIM_OP(QNOP_UBFE) {
    RawSources(sCtx, 3, [](const uint32_t *a) {
        const unsigned w = a[0] & 31, o = a[1] & 31;
        return w ? (a[2] >> o) & Mask(w) : 0u;
    });
}
ZSKSIM_OP(QNOP_IBFE) {
    RawSources(sCtx, 3, [](const uint32_t *a) {
        const unsigned w = a[0] & 31, o = a[1] & 31;
        if (!w)
            return 0u;
        if (w + o >= 32)
            return uint32_t(int32_t(a[2]) >> o);
        const uint32_t v = (a[2] >> o) & Mask(w);
        return (v >> (w - 1)) & 1 ? v | ~Mask(w) : v;
    });
}

ZSKSIM_OP(QNOP_ADD2) { Wide(sCtx, 2, [](const __int128 *a) { return a[0] + a[1]; }); }
ZSKSIM_OP(QNOP_MUL2) { Wide(sCtx, 2, [](const __int128 *a) { return a[0] * a[1]; }); }
ZSKSIM_OP(QNOP_MAD2) { Wide(sCtx, 3, [](const __int128 *a) { return a[0] * a[1] + a[2]; }); }

// value (4 channels), format code, 0, 0 (no other value there): each channel
// rounded to nearest even and clamped to the field, fields packed from the low
// bits up into 32 / width-per-4 words; the channels after the words get 0.
ZSKSIM_OP(QNOP_PACK) {
    RequireImmediate(sCtx, "PACK", 2, 0);
    RequireImmediate(sCtx, "PACK", 3, 0);
    unsigned uBits;
    bool bSigned;
    PackFormat(ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0), uBits, bSigned);
    const double dMin = bSigned ? -std::ldexp(1.0, int(uBits) - 1) : 0.0;
    const double dMax = bSigned ? std::ldexp(1.0, int(uBits) - 1) - 1 : std::ldexp(1.0, int(uBits)) - 1;
    uint32_t auField[4];
    for (unsigned c = 0; c < 4; ++c) {
        double d = std::nearbyint(AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[0], c), true).dValue);
        if (std::isnan(d))
            d = 0;
        d = std::fmin(std::fmax(d, dMin), dMax);
        auField[c] = static_cast<uint32_t>(static_cast<int64_t>(d)) & Mask(uBits);
    }
    const unsigned uPerWord = 32 / uBits;
    uint32_t auWord[4] = {};
    for (unsigned c = 0; c < 4; ++c)
        auWord[c / uPerWord] |= auField[c] << (uBits * (c % uPerWord));
    for (unsigned c = 0; c < 4; ++c)
        WriteRaw(sCtx, sCtx.sRec.sDest, c, auWord[c]);
}

// words, format code, 0, 0 (no other value there): channel c gets field
// c mod (32 / width) of source channel c / (32 / width), as a number in the
// destination's format.
ZSKSIM_OP(QNOP_UNPACK) {
    RequireImmediate(sCtx, "UNPACK", 2, 0);
    RequireImmediate(sCtx, "UNPACK", 3, 0);
    unsigned uBits;
    bool bSigned;
    PackFormat(ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0), uBits, bSigned);
    const unsigned uPerWord = 32 / uBits;
    Number as[4];
    for (unsigned c = 0; c < 4; ++c) {
        const uint32_t uWord = ReadRaw(sCtx, sCtx.sRec.asSrc[0], c / uPerWord);
        uint32_t v = (uWord >> (uBits * (c % uPerWord))) & Mask(uBits);
        int64_t i = v;
        if (bSigned && (v >> (uBits - 1)) & 1)
            i = int64_t(v) - (int64_t(1) << uBits);
        as[c].iValue = i;
    }
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}
