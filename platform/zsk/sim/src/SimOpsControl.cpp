// Structured control flow, calls, barriers and the markers.
#include "zsk/Sim.h"

using namespace zsksim;

ZSKSIM_OP(QNOP_LABEL) {}
ZSKSIM_OP(QNOP_BLOCK) {}
ZSKSIM_OP(QNOP_NOP) {}
ZSKSIM_OP(QNOP_ENDIF) {}
ZSKSIM_OP(QNOP_FENCE) {}

ZSKSIM_OP(QNOP_IFNZ) {
    if (ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0) != 0)
        return;
    const size_t uTarget = sCtx.sProgram.Match(sCtx.uIndex);
    sCtx.sInst.uPC = uTarget + 1;
}

// Reached at the end of the taken branch: skip the alternative.
ZSKSIM_OP(QNOP_ELSE) { sCtx.sInst.uPC = sCtx.sProgram.Match(sCtx.uIndex) + 1; }

ZSKSIM_OP(QNOP_SWITCH) {
    const uint32_t uValue = ReadRaw(sCtx, sCtx.sRec.asSrc[0], 0);
    size_t uDefault = 0;
    for (const auto &sArm : sCtx.sProgram.Cases(sCtx.uIndex)) {
        const QUARNEX_INST &sCase = *sCtx.sProgram.Records()[sArm.first];
        if (sCase.eOpCode == QNOP_DEFAULT) {
            uDefault = sArm.second;
        } else if (ReadRaw(sCtx, sCase.asSrc[0], 0) == uValue) {
            sCtx.sInst.uPC = sArm.second;
            return;
        }
    }
    sCtx.sInst.uPC = uDefault ? uDefault : sCtx.sProgram.Match(sCtx.uIndex) + 1;
}

ZSKSIM_OP(QNOP_CASE) { Fail("fell into a case arm"); }
ZSKSIM_OP(QNOP_DEFAULT) { Fail("fell into a default arm"); }
ZSKSIM_OP(QNOP_ENDCASE) { sCtx.sInst.uPC = sCtx.sProgram.Match(sCtx.uIndex) + 1; }
ZSKSIM_OP(QNOP_ENDSWITCH) {}

ZSKSIM_OP(QNOP_JUMP) {
    sCtx.sInst.uPC = sCtx.sProgram.BlockOfLabel(sCtx.sProgram.FunctionStart(sCtx.uIndex),
                                                sCtx.sRec.asSrc[0].uNum);
}

ZSKSIM_OP(QNOP_CALL) {
    sCtx.sInst.auCallStack.push_back(sCtx.sInst.uPC);
    sCtx.sInst.uPC = sCtx.sProgram.FunctionOfLabel(sCtx.sRec.asSrc[0].uNum);
}

ZSKSIM_OP(QNOP_RETURN) {
    if (sCtx.sInst.auCallStack.empty()) {
        sCtx.sInst.eState = Instance::Returned;
        return;
    }
    sCtx.sInst.uPC = sCtx.sInst.auCallStack.back();
    sCtx.sInst.auCallStack.pop_back();
}

// Both barrier forms hold the instance until every live instance of the
// work-group waits at a barrier or has finished.
ZSKSIM_OP(QNOP_BARRIER) { sCtx.sInst.eState = Instance::AtBarrier; }
ZSKSIM_OP(QNOP_BARRIERCOUNT) { sCtx.sInst.eState = Instance::AtBarrier; }
