// The hardware's float operations: reciprocal square root, exponential and
// logarithm, fractional part, ceiling, sine, cosine, square root, arc
// tangent, sine-and-cosine, minimum and maximum, dot and cross products.
#include "zsk/ExactMath.h"
#include "zsk/Sim.h"

#include <cmath>

using namespace zsksim;

namespace {

// iValue keeps what Number's own construction gives it, as bFloat marks dValue as the value that
// counts.
Number Float(double d) {
    Number n;
    n.bFloat = true;
    n.dValue = d;
    return n;
}

// The four results are complete before the first write, so a destination that is also the source
// cannot feed a new value into a later channel. The argument is narrowed to single precision
// before fn sees it.
template <typename Fn> void FloatUnary(ExecContext &sCtx, Fn fn) {
    Number as[4];
    for (unsigned c = 0; c < 4; ++c)
        as[c] = Float(fn(float(AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[0], c), true).dValue)));
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}

// Brings an integer source into the float domain as well, then rounds to single precision, which
// keeps the arithmetic of the callers in float.
float Src(ExecContext &sCtx, unsigned uSrc, unsigned uChannel) {
    return float(AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[uSrc], uChannel), true).dValue);
}

// The same value into every masked channel.
void Broadcast(ExecContext &sCtx, float f) {
    // The callers finish their reads before they come here, so the destination may overlap a
    // source.
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, Float(f));
}

// The destination's format, not that of the sources, picks the domain, and both operands are
// converted to it before they are compared.
template <typename FloatFn, typename IntFn> void MinMax(ExecContext &sCtx, FloatFn ff, IntFn fi) {
    const bool bFloat = IsFloatFormat(sCtx.sRec.sDest.eFormat);
    Number as[4];
    for (unsigned c = 0; c < 4; ++c) {
        const Number a = AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[0], c), bFloat);
        const Number b = AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[1], c), bFloat);
        // Copying a takes over its domain flag; the line for that domain then replaces the value.
        as[c] = a;
        if (bFloat)
            as[c].dValue = ff(a.dValue, b.dValue);
        else
            as[c].iValue = fi(a.iValue, b.iValue);
    }
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}

} // namespace

ZSKSIM_OP(QNOP_RSQRT) { FloatUnary(sCtx, [](float f) { return zsk_exact_rsqrt(f); }); }
ZSKSIM_OP(QNOP_EXP2) { FloatUnary(sCtx, [](float f) { return zsk_exact_exp2(f); }); }
// LOG and LOG2 share one function: both give the base-2 logarithm.
ZSKSIM_OP(QNOP_LOG) { FloatUnary(sCtx, [](float f) { return zsk_exact_log2(f); }); }
ZSKSIM_OP(QNOP_LOG2) { FloatUnary(sCtx, [](float f) { return zsk_exact_log2(f); }); }
// The floor makes the result of a negative argument positive: -0.25 gives -0.25 - (-1) = 0.75.
ZSKSIM_OP(QNOP_FRAC) { FloatUnary(sCtx, [](float f) { return f - std::floor(f); }); }
ZSKSIM_OP(QNOP_CEIL) { FloatUnary(sCtx, [](float f) { return std::ceil(f); }); }
ZSKSIM_OP(QNOP_SIN) { FloatUnary(sCtx, [](float f) { return zsk_exact_sin(f); }); }
ZSKSIM_OP(QNOP_COS) { FloatUnary(sCtx, [](float f) { return zsk_exact_cos(f); }); }
ZSKSIM_OP(QNOP_SQRT) { FloatUnary(sCtx, [](float f) { return std::sqrt(f); }); }
ZSKSIM_OP(QNOP_ATAN) { FloatUnary(sCtx, [](float f) { return zsk_exact_atan(f); }); }

// Sine into the first destination, cosine into the second.
ZSKSIM_OP(QNOP_SINCOS) {
    // Both results are kept back until the source is fully read, since either destination may be
    // the source register.
    float afSin[4], afCos[4];
    for (unsigned c = 0; c < 4; ++c) {
        const float f = Src(sCtx, 0, c);
        afSin[c] = zsk_exact_sin(f);
        afCos[c] = zsk_exact_cos(f);
    }
    for (unsigned c = 0; c < 4; ++c) {
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, Float(afSin[c]));
        if (ChannelWritten(sCtx.sRec.sDest2, c))
            WriteNumber(sCtx, sCtx.sRec.sDest2, c, Float(afCos[c]));
    }
}

// In the destination's domain; a NaN loses to the other operand.
ZSKSIM_OP(QNOP_MIN) {
    MinMax(sCtx, [](double a, double b) { return std::fmin(a, b); },
           [](int64_t a, int64_t b) { return a < b ? a : b; });
}
ZSKSIM_OP(QNOP_MAX) {
    MinMax(sCtx, [](double a, double b) { return std::fmax(a, b); },
           [](int64_t a, int64_t b) { return a > b ? a : b; });
}

// Products and sums in single precision, left to right.
ZSKSIM_OP(QNOP_DOT2ADD) {
    // Takes x and y of the first two sources and x of the third: (1, 2), (3, 4) and 5 give 3 + 8 +
    // 5 = 16.
    float f = Src(sCtx, 0, 0) * Src(sCtx, 1, 0);
    f = f + Src(sCtx, 0, 1) * Src(sCtx, 1, 1);
    Broadcast(sCtx, f + Src(sCtx, 2, 0));
}
ZSKSIM_OP(QNOP_DOT3) {
    // Starting from the first product instead of 0 keeps a negative zero when the products are all
    // -0.
    float f = Src(sCtx, 0, 0) * Src(sCtx, 1, 0);
    for (unsigned c = 1; c < 3; ++c)
        f = f + Src(sCtx, 0, c) * Src(sCtx, 1, c);
    Broadcast(sCtx, f);
}
ZSKSIM_OP(QNOP_DOT4) {
    float f = Src(sCtx, 0, 0) * Src(sCtx, 1, 0);
    for (unsigned c = 1; c < 4; ++c)
        f = f + Src(sCtx, 0, c) * Src(sCtx, 1, c);
    Broadcast(sCtx, f);
}

// a × b in channels x, y, z; w gets 0.
ZSKSIM_OP(QNOP_CROSS) {
    // Both vectors are copied first; the index pairs then rotate. For channel 2 they are 0 and 1,
    // so (1, 0, 0) × (0, 1, 0) gives 1 in z.
    float a[3], b[3], r[4];
    for (unsigned c = 0; c < 3; ++c) {
        a[c] = Src(sCtx, 0, c);
        b[c] = Src(sCtx, 1, c);
    }
    for (unsigned c = 0; c < 3; ++c)
        r[c] = a[(c + 1) % 3] * b[(c + 2) % 3] - a[(c + 2) % 3] * b[(c + 1) % 3];
    r[3] = 0.0f;
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, Float(r[c]));
}
