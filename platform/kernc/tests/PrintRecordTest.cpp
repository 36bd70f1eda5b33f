/*
 * Builds a program record by hand, with one kernel, one argument and four linked instructions,
 * prints it to a string and looks for the expected fragments. The records point at one another and
 * at local arrays, so all of them must outlive the print call.
 */
#include "kernc/PrintRecord.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PrintRecord, ShowsKernelArgumentsAndListing) {
    QUARNEX_INST asInst[4];
    // Fields left unset below print as zeros, which is where t0:0, f0 and s0x0000 in the expected
    // text come from.
    std::memset(asInst, 0, sizeof(asInst));
    asInst[0].eOpCode = QNOP_LABEL;
    asInst[1].eOpCode = QNOP_ADD;
    asInst[1].sDest.uNum = 7;
    asInst[1].asSrc[0].uNum = 1;
    asInst[1].asSrc[1].uNum = 2;
    asInst[1].asSrc[1].eType = 3;
    asInst[2].eOpCode = 250; // not an opcode of the table: printed, not fatal
    asInst[3].eOpCode = QNOP_RETURN;
    // Links the array in both directions. The first back link and the last forward link stay null
    // from the memset, which ends the list.
    for (int i = 0; i < 3; i++) {
        asInst[i].psILink = &asInst[i + 1];
        asInst[i + 1].psBLink = &asInst[i];
    }

    char acName[] = "vecadd", acType[] = "float*", acArg[] = "a";
    tagComputeArg sArg;
    std::memset(&sArg, 0, sizeof(sArg));
    sArg.pszArgName = acArg;
    sArg.pszTypeName = acType;
    sArg.bIsPointer = 1;
    sArg.bUsed = 1;
    sArg.ui32RegNum = 4;
    sArg.eArgKind = 8;
    sArg.ui32AddressSpace = 1;
    sArg.ui32ElementSize = 4;
    sArg.ui32NumElements = 1;

    tagComputeKernel sKernel;
    std::memset(&sKernel, 0, sizeof(sKernel));
    sKernel.pszKernelName = acName;
    sKernel.ui32NumArgs = 1;
    sKernel.psArgs = &sArg;
    for (unsigned i = 0; i < CL_IDS_MAX; i++)
        sKernel.aui16IDLocation[i] = 0xFFFF;
    // Four components per register: 4 * 3 + 1 = 13 is register 3, component 1, printed as r3.y.
    // The 0xFFFF entries around it print as "-".
    sKernel.aui16IDLocation[CL_LOCAL_ID0] = 4 * 3 + 1;
    sKernel.ui32BarrierCoeff = 0xFFFFFFFFu;
    std::strcpy(sKernel.acVecTypeHint, "float4");
    sKernel.sInterface.psZSKInst = asInst;

    tagOCLProgram sProgram;
    std::memset(&sProgram, 0, sizeof(sProgram));
    sProgram.ui32NumKernels = 1;
    sProgram.psComputeKernel = &sKernel;
    sProgram.ui32ProgramTag = OCL_PROGRAM_TAG_BLIB;

    std::string sText;
    llvm::raw_string_ostream sOS(sText);
    kernc::printProgramRecord(sOS, sProgram);
    sOS.flush();
    // The newline after RETURN is part of the match, so operands printed after it would fail the
    // test.
    for (const char *pszPart : {"kind tag: \"BLIB\"", "kernel 0: vecadd", "0: a \"float*\" kind 8 space 1 size 4x1 pointer",
                                "register 4", "IDs: r3.y - -", "vec type hint: float4", "barrier coefficient: none",
                                "   0  LABEL t0:0", "   1  ADD t0:7 f0 s0x0000 <- t0:1 f0 s0x0000, t3:2",
                                "   2  op250", "   3  RETURN\n"})
        EXPECT_NE(sText.find(pszPart), std::string::npos) << pszPart << "\n" << sText;
}

} // namespace
