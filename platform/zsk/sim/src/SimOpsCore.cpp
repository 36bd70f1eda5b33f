// Opcodes of the kernel prologues and the basic arithmetic: moves and
// conversions, add, multiply and multiply-add in all formats, the 64-bit
// address arithmetic, reciprocal, floor, comparisons, select, the combined
// division and the instance cut-off.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

#include <cmath>

using namespace zsksim;

namespace {

bool DestIsFloat(ExecContext &sCtx) { return IsFloatFormat(sCtx.sRec.sDest.eFormat); }

template <typename Fn> void Elementwise(ExecContext &sCtx, unsigned uSources, Fn fn) {
    const bool bFloat = DestIsFloat(sCtx);
    Number asResult[4];
    for (unsigned c = 0; c < 4; ++c) {
        if (!ChannelWritten(sCtx.sRec.sDest, c))
            continue;
        Number a[3];
        for (unsigned s = 0; s < uSources; ++s)
            a[s] = AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[s], c), bFloat);
        asResult[c] = fn(a, bFloat);
    }
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, asResult[c]);
}

Number Make(bool bFloat, double d, int64_t i) {
    Number n;
    n.bFloat = bFloat;
    n.dValue = d;
    n.iValue = i;
    return n;
}

// Comparisons are made in the first source's format and leave a mask.
template <typename Fn> void Compare(ExecContext &sCtx, Fn fn) {
    const bool bFloat = IsFloatFormat(sCtx.sRec.asSrc[0].eFormat);
    uint32_t auResult[4];
    for (unsigned c = 0; c < 4; ++c) {
        Number a = ReadNumber(sCtx, sCtx.sRec.asSrc[0], c);
        Number b = AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[1], c), bFloat);
        const bool bTrue = bFloat ? fn(a.dValue, b.dValue) : fn(double(a.iValue), double(b.iValue));
        auResult[c] = bTrue ? 0xFFFFFFFFu : 0u;
    }
    for (unsigned c = 0; c < 4; ++c)
        WriteRaw(sCtx, sCtx.sRec.sDest, c, auResult[c]);
}

} // namespace

ZSKSIM_OP(QNOP_MOV) {
    const QN_REGISTER &sSrc = sCtx.sRec.asSrc[0];
    const QN_REGISTER &sDest = sCtx.sRec.sDest;
    // A float move without conversion or modifier moves the bits (NaN
    // payloads included).
    if (IsFloatFormat(sSrc.eFormat) && sSrc.eFormat == sDest.eFormat && !sSrc.u8Modifiers &&
        !sDest.u8Modifiers) {
        uint32_t au[4];
        for (unsigned c = 0; c < 4; ++c)
            au[c] = ReadRaw(sCtx, sSrc, c);
        for (unsigned c = 0; c < 4; ++c)
            WriteRaw(sCtx, sDest, c, au[c]);
        return;
    }
    Number as[4];
    for (unsigned c = 0; c < 4; ++c)
        as[c] = ReadNumber(sCtx, sCtx.sRec.asSrc[0], c);
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}

ZSKSIM_OP(QNOP_MOV_RNE) {
    Number as[4];
    for (unsigned c = 0; c < 4; ++c)
        as[c] = ReadNumber(sCtx, sCtx.sRec.asSrc[0], c);
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c], true);
}

ZSKSIM_OP(QNOP_ADD) {
    Elementwise(sCtx, 2, [](Number *a, bool f) {
        return Make(f, a[0].dValue + a[1].dValue, a[0].iValue + a[1].iValue);
    });
}

ZSKSIM_OP(QNOP_SUB) {
    Elementwise(sCtx, 2, [](Number *a, bool f) {
        return Make(f, a[0].dValue - a[1].dValue, a[0].iValue - a[1].iValue);
    });
}

ZSKSIM_OP(QNOP_MUL) {
    Elementwise(sCtx, 2, [](Number *a, bool f) {
        return Make(f, double(float(a[0].dValue) * float(a[1].dValue)),
                    int64_t(uint64_t(a[0].iValue) * uint64_t(a[1].iValue)));
    });
}

ZSKSIM_OP(QNOP_MAD) {
    Elementwise(sCtx, 3, [](Number *a, bool f) {
        return Make(f, double(std::fma(float(a[0].dValue), float(a[1].dValue), float(a[2].dValue))),
                    int64_t(uint64_t(a[0].iValue) * uint64_t(a[1].iValue) + uint64_t(a[2].iValue)));
    });
}

ZSKSIM_OP(QNOP_RECIP) {
    Number as[4];
    for (unsigned c = 0; c < 4; ++c) {
        // Results below the smallest normal number flush to zero.
        float f = 1.0f / float(AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[0], c), true).dValue);
        if (std::fpclassify(f) == FP_SUBNORMAL)
            f = std::copysign(0.0f, f);
        as[c] = Make(true, double(f), 0);
    }
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}

ZSKSIM_OP(QNOP_FLOOR) {
    Number as[4];
    for (unsigned c = 0; c < 4; ++c)
        as[c] = Make(true, std::floor(AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[0], c), true).dValue), 0);
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}

// a * b + (hi:lo) on 64 bits: the first destination takes the low word, the
// second the high word.
ZSKSIM_OP(QNOP_MAD64) {
    // a and b are read in their formats: a signed index steps backwards.
    const uint64_t a = uint64_t(AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[0], 0), false).iValue);
    const uint64_t b = uint64_t(AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[1], 0), false).iValue);
    const uint64_t lo = ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0);
    const uint64_t hi = ReadRaw(sCtx, sCtx.sRec.asSrc[3], 0);
    const uint64_t r = a * b + ((hi << 32) | lo);
    for (unsigned c = 0; c < 4; ++c) {
        WriteRaw(sCtx, sCtx.sRec.sDest, c, uint32_t(r));
        WriteRaw(sCtx, sCtx.sRec.sDest2, c, uint32_t(r >> 32));
    }
}

// (hi:lo) + b, b sign-extended: first destination low word, second high.
ZSKSIM_OP(QNOP_ADD6432) {
    const uint64_t lo = ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0);
    const uint64_t hi = ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0);
    const int64_t b = int32_t(ReadRaw(sCtx, sCtx.sRec.asSrc[2], 0));
    const uint64_t r = ((hi << 32) | lo) + uint64_t(b);
    for (unsigned c = 0; c < 4; ++c) {
        WriteRaw(sCtx, sCtx.sRec.sDest, c, uint32_t(r));
        WriteRaw(sCtx, sCtx.sRec.sDest2, c, uint32_t(r >> 32));
    }
}

ZSKSIM_OP(QNOP_TESTEQ) { Compare(sCtx, [](double a, double b) { return a == b; }); }
ZSKSIM_OP(QNOP_TESTGE) { Compare(sCtx, [](double a, double b) { return a >= b; }); }
ZSKSIM_OP(QNOP_TESTLT) { Compare(sCtx, [](double a, double b) { return a < b; }); }
ZSKSIM_OP(QNOP_TESTNE) { Compare(sCtx, [](double a, double b) { return a != b; }); }

// A nonzero condition word selects the second source, else the third.
ZSKSIM_OP(QNOP_SELECT) {
    Number as[4];
    for (unsigned c = 0; c < 4; ++c) {
        const bool bCond = ReadRaw(sCtx, sCtx.sRec.asSrc[0], c) != 0;
        as[c] = ReadNumber(sCtx, sCtx.sRec.asSrc[bCond ? 1 : 2], c);
    }
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}

// Quotient into the first destination, remainder into the second, in the
// first source's integer format; a zero divisor gives all ones and the
// dividend.
ZSKSIM_OP(QNOP_DIVREM) {
    const bool bSigned = IsSignedFormat(sCtx.sRec.asSrc[0].eFormat);
    Number q[4], r[4];
    for (unsigned c = 0; c < 4; ++c) {
        const int64_t a = ReadNumber(sCtx, sCtx.sRec.asSrc[0], c).iValue;
        const int64_t b = AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[1], c), false).iValue;
        q[c] = Make(false, 0, b ? a / b : (bSigned ? -1 : 0xFFFFFFFF));
        r[c] = Make(false, 0, b ? a % b : a);
    }
    for (unsigned c = 0; c < 4; ++c) {
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, q[c]);
        if (ChannelWritten(sCtx.sRec.sDest2, c))
            WriteNumber(sCtx, sCtx.sRec.sDest2, c, r[c]);
    }
}

ZSKSIM_OP(QNOP_DIV) {
    Elementwise(sCtx, 2, [](Number *a, bool f) {
        return Make(f, double(float(a[0].dValue) / float(a[1].dValue)),
                    a[1].iValue ? a[0].iValue / a[1].iValue : -1);
    });
}

// An instance whose condition is nonzero leaves the work-group.
ZSKSIM_OP(QNOP_INSTCUTOFF) {
    if (ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0) != 0)
        sCtx.sInst.eState = Instance::CutOff;
}

// Bitwise operations work on the raw words (their records carry no formats).
#define ZSKSIM_BITWISE2(op, expr)                                                          \
    ZSKSIM_OP(op) {                                                                        \
        uint32_t au[4];                                                                    \
        for (unsigned c = 0; c < 4; ++c) {                                                 \
            const uint32_t a = ReadRaw(sCtx, sCtx.sRec.asSrc[0], c);                       \
            const uint32_t b = ReadRaw(sCtx, sCtx.sRec.asSrc[1], c);                       \
            (void)b;                                                                       \
            au[c] = (expr);                                                                \
        }                                                                                  \
        for (unsigned c = 0; c < 4; ++c)                                                   \
            WriteRaw(sCtx, sCtx.sRec.sDest, c, au[c]);                                     \
    }
ZSKSIM_BITWISE2(QNOP_AND, a & b)
ZSKSIM_BITWISE2(QNOP_OR, a | b)
ZSKSIM_BITWISE2(QNOP_XOR, a ^ b)
ZSKSIM_BITWISE2(QNOP_SHL, a << (b & 31))
ZSKSIM_BITWISE2(QNOP_SHR, a >> (b & 31))
ZSKSIM_BITWISE2(QNOP_ASR, uint32_t(int32_t(a) >> (b & 31)))
ZSKSIM_BITWISE2(QNOP_NOT, ~a)
