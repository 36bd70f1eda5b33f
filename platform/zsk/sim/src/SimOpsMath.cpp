// Opcodes of the arithmetic lowering beyond the core set: absolute value.
#include "zsk/Sim.h"

#include <cmath>
#include <cstdlib>

using namespace zsksim;

// |a| in the destination's domain.
ZSKSIM_OP(QNOP_ABS) {
    const bool bFloat = IsFloatFormat(sCtx.sRec.sDest.eFormat);
    Number as[4];
    for (unsigned c = 0; c < 4; ++c) {
        as[c] = AsDomain(ReadNumber(sCtx, sCtx.sRec.asSrc[0], c), bFloat);
        as[c].dValue = std::fabs(as[c].dValue);
        as[c].iValue = std::llabs(as[c].iValue);
    }
    for (unsigned c = 0; c < 4; ++c)
        if (ChannelWritten(sCtx.sRec.sDest, c))
            WriteNumber(sCtx, sCtx.sRec.sDest, c, as[c]);
}
