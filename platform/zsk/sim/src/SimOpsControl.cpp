// Structured control flow, calls, barriers and the markers.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"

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

// 191 orders the memory accesses of the chunk; the chunk's instances run in
// lock-step, so they meet there and go on together.
ZSKSIM_OP(QNOP_BARRIER) { sCtx.sInst.eState = Instance::AtFence; }

// Sources: the counter (a local word) and the wait count. The chunk adds its
// instances to the counter and waits until it reaches the count.
ZSKSIM_OP(QNOP_BARRIERCOUNT) {
    const QN_REGISTER &sCounter = sCtx.sRec.asSrc[0];
    if (sCounter.eType != QNREG_TYPE_COEFFICIENT)
        Fail("barrier counter is not a local word");
    const uint32_t uWord = OperandWord(sCtx, sCounter, 0);
    const uint32_t uBase = sCtx.sGroup.uBarrierCoeff;
    if (uBase == 0xFFFFFFFFu || (uWord != uBase && uWord != uBase + 1))
        Fail("barrier counter k" + std::to_string(uWord) + " is not one of the kernel's two barrier counters");
    sCtx.sInst.uWaitOn = uWord;
    sCtx.sInst.uWaitCount = ReadRaw(sCtx, sCtx.sRec.asSrc[1], 0);
    sCtx.sInst.eState = Instance::AtCounter;
}
