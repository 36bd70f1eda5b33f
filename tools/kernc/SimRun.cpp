// The simulator side of a run case: compile(), the kernel record's argument
// table, device buffers in the simulator's memory and one dispatch.
#include "SimRun.h"
#include "RunCase.h"
#include "Failure.h"
#include "SimRunImage.h"

#include "zsk/Sim.h"

#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <sstream>

using namespace runcase;

// Compiles the kernel a case file names, runs it in the simulator and prints its buffers only when
// three runs agree. runCaseInSimulator drives it: load the case, compile, find the kernel record,
// choose the group size, then per schedule bind the arguments into fresh memory and dispatch. Each
// ScheduleRun keeps its simulator and argument addresses, which the later comparison, printf
// decoding and printing read. Faults leave the simulator as a RunFault exception, and the other
// helpers hand back a message that ends in fail().
bool parseZskFlags(const std::string &sList, uint32_t &ui32Flags, std::string &sBad) {
    std::istringstream sIn(sList);
    std::string sFlag;
    while (std::getline(sIn, sFlag, ',')) {
        // Names are trimmed and empty ones skipped, so "all-ids, ,int-coords" sets two flags. Bits
        // are or-ed into what the caller already set, and those read before an unknown name stay
        // set.
        const size_t b = sFlag.find_first_not_of(" \t"), e = sFlag.find_last_not_of(" \t");
        sFlag = b == std::string::npos ? std::string() : sFlag.substr(b, e - b + 1);
        if (sFlag.empty())
            continue;
        if (sFlag == ZSK_FEATURE_ALL_IDS)
            ui32Flags |= ZSK_FLAG_ALL_IDS;
        else if (sFlag == ZSK_FEATURE_INT_COORDS)
            ui32Flags |= ZSK_FLAG_INT_COORDS;
        else if (sFlag == ZSK_FEATURE_EXTRA_INSTANCES)
            ui32Flags |= ZSK_FLAG_EXTRA_INSTANCES;
        else {
            sBad = sFlag;
            return false;
        }
    }
    return true;
}

namespace {

// A simulator fault, carried out of the run to the case's error line.
struct RunFault {
    // The whole message, with the place of the fault already appended when there is one.
    std::string sText;
};

// Called by the simulator from inside Run. Throwing is what ends the run, and runCaseInSimulator
// catches the exception around that call, so the handler may be installed only while that catch is
// in force.
void onRunFault(const std::string &sWhat, const zsksim::FaultPlace &sPlace) {
    const std::string sWhere = sPlace.Describe();
    throw RunFault{sWhat + (sWhere.empty() ? "" : " " + sWhere)};
}

// Standard output is flushed first, so that earlier output comes before the message when both go
// to one place. The result is the exit status, which lets callers write "return fail(...)".
int fail(const std::string &sMsg) {
    std::cout.flush();
    std::cerr << "kernc: " << sMsg << "\n";
    return 1;
}

// Prefix "path:line: " for messages about one line of the case file.
std::string at(const Case &sCase, unsigned uLine) { return sCase.sPath + ":" + std::to_string(uLine) + ": "; }

// Without a "local" line: the required size, else per dimension the largest
// divisor of the global size that keeps the group within 64 work-items.
bool chooseLocal(const Case &sCase, const tagComputeKernel &sK, uint32_t auLocal[3], std::string &sError) {
    // A first component of 0 means the kernel states no required size.
    const bool bReqd = sK.aui32ReqdWGSize[0] != 0;
    // Dimensions past the case's work dimensions keep this 1.
    for (unsigned d = 0; d < 3; ++d)
        auLocal[d] = 1;
    if (sCase.bLocal) {
        for (unsigned d = 0; d < sCase.uWorkDim; ++d)
            auLocal[d] = sCase.auLocal[d];
    } else if (bReqd) {
        for (unsigned d = 0; d < 3; ++d)
            auLocal[d] = sK.aui32ReqdWGSize[d];
    } else {
        // The room is used up greedily from dimension 0. For a global size of 12 by 10, the first
        // dimension takes 12 and leaves 64 / 12 = 5, and the second takes 5, giving groups of 60
        // work-items.
        uint32_t uRoom = 64;
        for (unsigned d = 0; d < sCase.uWorkDim; ++d) {
            uint32_t l = uRoom < sCase.auGlobal[d] ? uRoom : sCase.auGlobal[d];
            // Ends at 1 at the latest, since 1 divides every size. For 100 with room for 64 it
            // stops at 50, and the next dimension then has room for 64 / 50 = 1.
            while (sCase.auGlobal[d] % l)
                --l;
            auLocal[d] = l;
            uRoom /= l;
        }
    }
    // Only a "local" line can differ here, as the other branch copied the required size. All three
    // dimensions count: one that the case leaves out is 1 and must be 1 in the kernel too.
    if (bReqd)
        for (unsigned d = 0; d < 3; ++d)
            if (auLocal[d] != sK.aui32ReqdWGSize[d]) {
                sError = (sCase.bLocal ? at(sCase, sCase.uLocalLine) : sCase.sPath + ": ") + "kernel " +
                         sCase.sKernel + " requires the work-group size " + std::to_string(sK.aui32ReqdWGSize[0]) +
                         " " + std::to_string(sK.aui32ReqdWGSize[1]) + " " + std::to_string(sK.aui32ReqdWGSize[2]);
                return false;
            }
    // Unused dimensions count as a global size of 1, so a required size above 1 there is refused.
    // Once this passes, global / local is exact in each dimension, which the group count for
    // spilled local arguments relies on.
    for (unsigned d = 0; d < 3; ++d) {
        const uint32_t g = d < sCase.uWorkDim ? sCase.auGlobal[d] : 1;
        if (g % auLocal[d]) {
            sError = sCase.sPath + ": global size " + std::to_string(g) + " is not a multiple of the work-group size " +
                     std::to_string(auLocal[d]) + " in dimension " + std::to_string(d);
            return false;
        }
    }
    return true;
}

// One run of the case in one schedule.
struct ScheduleRun {
    // Holds the memory and the race records of this run. Buffer addresses mean something only
    // within this simulator.
    zsksim::Simulator sSim;
    // By argument index: the simulator address of a buffer or image, 0 for arguments that have
    // none recorded here.
    std::vector<uint64_t> auAddress;
    // Address of the printf areas, set only when the kernel has strings.
    uint64_t uPrintf = 0;
};

// Bytes of one work-item's printf area.
const uint32_t kPrintfStride = 4096;

// One conversion of a format: "%", flags, width, precision, then the vector
// size, the length modifier and the conversion.
struct Conversion {
    // Kept without the vector size and length modifier, since each component is given to snprintf
    // as a plain 32-bit int, unsigned or double.
    std::string sSpec; // "%" flags width precision
    // 0 when the format has no "v" part, which stands for one value.
    unsigned uVector = 0;
    // Used only to narrow integers and never passed on to snprintf.
    std::string sLength;
    char cConv = 0;
};

// Formats one 32-bit word. The bits become the type that the host's snprintf expects for the
// conversion: floats are widened to double, and integers are first cut to the length the format
// gave.
std::string formatValue(const Conversion &c, uint32_t uBits) {
    char ac[512];
    const std::string sSpec = c.sSpec + c.cConv;
    // strchr also finds the terminating zero, so cConv must not be 0 here. decodePrintf has
    // already refused a format that ends before its conversion character.
    if (std::strchr("fFeEgGaA", c.cConv)) {
        float f;
        std::memcpy(&f, &uBits, 4);
        std::snprintf(ac, sizeof(ac), sSpec.c_str(), static_cast<double>(f));
    } else if (c.cConv == 'd' || c.cConv == 'i') {
        // The narrowing extends the sign: the word 0x000000FF prints as -1 under "%hhd" but as 255
        // under "%d".
        int32_t i = static_cast<int32_t>(uBits);
        if (c.sLength == "hh")
            i = static_cast<int8_t>(i);
        else if (c.sLength == "h")
            i = static_cast<int16_t>(i);
        std::snprintf(ac, sizeof(ac), sSpec.c_str(), i);
    } else if (c.cConv == 'p') {
        // Flags, width and precision are not applied to pointers.
        std::snprintf(ac, sizeof(ac), "0x%x", uBits);
    } else {
        uint32_t u = uBits;
        if (c.sLength == "hh")
            u = static_cast<uint8_t>(u);
        else if (c.sLength == "h")
            u = static_cast<uint16_t>(u);
        std::snprintf(ac, sizeof(ac), sSpec.c_str(), u);
    }
    return ac;
}

// The text that one work-item's printf records give: each record is the
// number of its format string, then per conversion a descriptor and the
// value's words (a vector's components; a string's number after the
// descriptor 5). The area ends at a word 0.
bool decodePrintf(const tagComputeKernel &sK, const std::vector<uint8_t> &acArea, std::string &sText,
                  std::string &sError) {
    // Positions count 32-bit words. Every read goes through Word, which checks the bound and moves
    // on by one, so a damaged record gives an error and not a read past the area.
    const size_t uWords = acArea.size() / 4;
    size_t p = 0;
    auto Word = [&](uint32_t &u) {
        if (p >= uWords) {
            sError = "printf records run past the work-item's area of " + std::to_string(acArea.size()) + " bytes";
            return false;
        }
        std::memcpy(&u, &acArea[4 * p++], 4);
        return true;
    };
    auto String = [&](uint32_t uNumber, const char *&psz) {
        // String numbers start at 1, which leaves 0 free to mark the end of the records.
        if (uNumber == 0 || uNumber > sK.ui32NumStrings || !sK.ppszStrings || !sK.ppszStrings[uNumber - 1]) {
            sError = "printf record names string " + std::to_string(uNumber) + " of " +
                     std::to_string(sK.ui32NumStrings);
            return false;
        }
        psz = sK.ppszStrings[uNumber - 1];
        return true;
    };
    uint32_t uFormat;
    // Each turn reads one record. For the format "%d %s" it takes five words: the format's number,
    // a descriptor, the value, the descriptor 5 and the string's number. An area filled exactly to
    // its end needs no closing 0.
    while (p < uWords) {
        if (!Word(uFormat))
            return false;
        if (uFormat == 0)
            return true;
        const char *pszFormat;
        if (!String(uFormat, pszFormat))
            return false;
        for (const char *pc = pszFormat; *pc; ++pc) {
            if (*pc != '%') {
                sText += *pc;
                continue;
            }
            // "%%" is plain text and has no words in the record.
            if (pc[1] == '%') {
                sText += '%';
                ++pc;
                continue;
            }
            Conversion c;
            c.sSpec = "%";
            ++pc;
            // The test for the end of the format comes first because strchr would match the
            // terminating zero and let pc run past it.
            while (*pc && std::strchr("-+ #0", *pc))
                c.sSpec += *pc++;
            while (std::isdigit(static_cast<unsigned char>(*pc)))
                c.sSpec += *pc++;
            if (*pc == '.') {
                c.sSpec += *pc++;
                while (std::isdigit(static_cast<unsigned char>(*pc)))
                    c.sSpec += *pc++;
            }
            // "%v4hd" gives uVector 4, sLength "h" and cConv 'd'.
            if (*pc == 'v') {
                ++pc;
                while (std::isdigit(static_cast<unsigned char>(*pc)))
                    c.uVector = c.uVector * 10 + (*pc++ - '0');
            }
            while (*pc && std::strchr("hl", *pc))
                c.sLength += *pc++;
            // This is 0 when the format stops in the middle of a conversion. Returning at once
            // keeps the loop's ++pc from stepping over the terminator.
            c.cConv = *pc;
            if (!c.cConv || !std::strchr("diouxXcsfFeEgGaAp", c.cConv)) {
                sError = std::string("printf format \"") + pszFormat + "\" has a conversion kernc cannot read";
                return false;
            }
            uint32_t uDesc, uValue;
            if (!Word(uDesc))
                return false;
            // Strings are the one case where the descriptor's value is checked. For other
            // conversions its word is read only to step over it.
            if (c.cConv == 's') {
                const char *pszArg;
                // The order matters: the descriptor is tested before the next word is taken as a
                // string number. Word and String set their own message, so the general one is used
                // only when the descriptor was not 5. That test needs sError to be empty on entry.
                if (uDesc != 5 || !Word(uValue) || !String(uValue, pszArg)) {
                    if (sError.empty())
                        sError = "printf %s without a string argument";
                    return false;
                }
                char ac[4096];
                std::snprintf(ac, sizeof(ac), (c.sSpec + 's').c_str(), pszArg);
                sText += ac;
                continue;
            }
            // A vector has one descriptor and then one word per component. "%v2d" with the words 7
            // and 9 prints "7,9".
            const unsigned n = c.uVector ? c.uVector : 1;
            for (unsigned k = 0; k < n; ++k) {
                if (!Word(uValue))
                    return false;
                sText += (k ? "," : "") + formatValue(c, uValue);
            }
        }
    }
    return true;
}

// The printf lines of every work-item in order of flat global ID; each
// work-item's area is at its global ID (x slowest, offsets included) times
// the stride.
bool printfLines(const tagComputeKernel &sK, const zsksim::Dispatch &sD, ScheduleRun &sRun,
                 std::vector<std::string> &asLines, std::string &sError) {
    const std::vector<uint8_t> &acAll = sRun.sSim.sMemory.Buffer(sRun.uPrintf);
    // x is the innermost loop so that lines come out in flat ID order, although the areas are
    // stored with x slowest.
    for (uint32_t z = 0; z < sD.auGlobalSize[2]; ++z)
        for (uint32_t y = 0; y < sD.auGlobalSize[1]; ++y)
            for (uint32_t x = 0; x < sD.auGlobalSize[0]; ++x) {
                const uint64_t gx = x + sD.auGlobalOffset[0], gy = y + sD.auGlobalOffset[1],
                               gz = z + sD.auGlobalOffset[2];
                // Must agree with the area count in runCaseInSimulator. For a global size of 4 by
                // 2 by 1 without offsets, work-item (1,1,0) has area (1 * 2 + 1) * 1 + 0 = 3.
                const uint64_t uArea = (gx * sD.auGlobalSize[1] + gy) * sD.auGlobalSize[2] + gz;
                const auto itBegin = acAll.begin() + static_cast<std::ptrdiff_t>(uArea * kPrintfStride);
                const std::vector<uint8_t> acArea(itBegin, itBegin + kPrintfStride);
                std::string sText;
                if (!decodePrintf(sK, acArea, sText, sError)) {
                    // decodePrintf knows nothing of work-items, so the ID is put in front here.
                    sError = "work-item (" + std::to_string(gx) + "," + std::to_string(gy) + "," +
                             std::to_string(gz) + "): " + sError;
                    return false;
                }
                // Split per work-item, so text without a final newline does not run into the next
                // work-item's line.
                for (std::string &s : splitLines(sText))
                    asLines.push_back(std::move(s));
            }
    return true;
}

std::string itemText(const uint32_t au[3]) {
    return "(" + std::to_string(au[0]) + "," + std::to_string(au[1]) + "," + std::to_string(au[2]) + ")";
}

// The word number is given as it stands: scheduleDifference counts it from the start of the
// argument's buffer.
std::string raceText(const zsksim::Race &r) {
    return std::string("data race on ") + (r.bLocal ? "local" : "global") + " word " + std::to_string(r.uWord) +
           " between work-items " + itemText(r.auItemA) + " and " + itemText(r.auItemB) + ", records " +
           std::to_string(r.uRecordA) + " and " + std::to_string(r.uRecordB);
}

// The first buffer word whose bytes differ between two schedules, told as a
// race between the work-items that wrote it last in each.
std::string scheduleDifference(const Case &sCase, ScheduleRun &sA, ScheduleRun &sB) {
    // Returns an empty string when all buffer arguments match. Image arguments and printf text are
    // not compared.
    for (size_t i = 0; i < sCase.asArgs.size(); ++i) {
        if (!sCase.asArgs[i].bBuffer)
            continue;
        const std::vector<uint8_t> &acA = sA.sSim.sMemory.Buffer(sA.auAddress[i]);
        const std::vector<uint8_t> &acB = sB.sSim.sMemory.Buffer(sB.auAddress[i]);
        // Compared byte by byte, but told as a 32-bit word: a difference at byte 10 is word 2.
        for (size_t b = 0; b < acA.size() && b < acB.size(); ++b) {
            if (acA[b] == acB[b])
                continue;
            zsksim::Race r;
            r.uWord = b / 4;
            // Records are looked up by the byte's address. Each run is searched with its own base
            // address, as the two simulators hold separate memory.
            const auto itA = sA.sSim.sRaces.asGlobal.find(sA.auAddress[i] + b);
            const auto itB = sB.sSim.sRaces.asGlobal.find(sB.auAddress[i] + b);
            // A byte that no work-item wrote in this run has no write to name, so the item and
            // record stay as Race initializes them.
            if (itA != sA.sSim.sRaces.asGlobal.end() && itA->second.bWritten) {
                std::copy(itA->second.sWrite.auItem, itA->second.sWrite.auItem + 3, r.auItemA);
                r.uRecordA = itA->second.sWrite.uRecord;
            }
            if (itB != sB.sSim.sRaces.asGlobal.end() && itB->second.bWritten) {
                std::copy(itB->second.sWrite.auItem, itB->second.sWrite.auItem + 3, r.auItemB);
                r.uRecordB = itB->second.sWrite.uRecord;
            }
            return raceText(r) + " (argument " + std::to_string(i) + " differs between the " +
                   zsksim::ScheduleName(sA.sSim.eSchedule) + " and " + zsksim::ScheduleName(sB.sSim.eSchedule) +
                   " schedules)";
        }
    }
    return std::string();
}

// The first coefficient component that the kernel leaves free: after the
// barrier counters, the group IDs and its own local arrays. Arrays are aligned
// to their stride, and the padding before one is less than its size, so twice
// the local memory size bounds them.
uint32_t firstFreeCoeff(const tagComputeKernel &sK) {
    uint32_t uEnd = 0;
    // All ones means that the kernel has no barrier counters, and otherwise they take two
    // components.
    if (sK.ui32BarrierCoeff != 0xFFFFFFFFu)
        uEnd = sK.ui32BarrierCoeff + 2;
    // 0xFFFF marks a group ID the kernel does not use. The highest used location decides the end,
    // whatever order the IDs have.
    for (unsigned d = 0; d < 3; ++d)
        if (sK.aui16IDLocation[CL_GROUP_ID0 + d] != 0xFFFF && sK.aui16IDLocation[CL_GROUP_ID0 + d] + 1u > uEnd)
            uEnd = sK.aui16IDLocation[CL_GROUP_ID0 + d] + 1u;
    // Rounds up to a multiple of four. With the last group ID at component 5 the end is 6, which
    // becomes 8, and a local memory size of 16 then gives 8 + 32 = 40.
    uEnd = (uEnd + 3) / 4 * 4;
    return uEnd + 2 * sK.ui32LocalMemSize;
}

} // namespace

// Returns 0 on success, or 1 after a message from fail(). Both option sets are copies, so what the
// case adds does not reach the caller. Nothing is written to sOut before all schedules have run
// and agreed.
int runCaseInSimulator(const std::string &sCasePath, kernc::CompileOptions sOptions, kernc::BuildOptions sBuild,
                       std::ostream &sOut) {
    Case sCase;
    kerncfail::setCurrentFile(sCasePath);
    try {
        sCase = loadCase(sCasePath);
    } catch (const CaseError &e) {
        return fail(e.what());
    }
    std::string sBad;
    if (!parseZskFlags(sCase.sFlags, sOptions.ui32ZSKFlags, sBad))
        return fail(sCase.sPath + ": unknown flag \"" + sBad + "\" (known: all-ids, int-coords, extra-instances)");

    {
        std::string sBadOption;
        // Parsed on top of the caller's build options and applied to sOptions afterwards, so that
        // both the loader, which takes sBuild, and compile(), which takes sOptions, see the case's
        // "options" line.
        if (!kernc::parseBuildOptions(sCase.sOptions, sBuild, sBadOption))
            return fail(sCase.sPath + ": " + sBadOption);
    }
    kernc::applyBuildOptions(sBuild, sOptions);

    kerncfail::setCurrentFile(sCase.sSource);
    // Declared before the module because an LLVM module must be destroyed before its context.
    llvm::LLVMContext sCtx;
    // Why the code generator did not take a module, if it did not.
    std::vector<std::string> asDiagnostics;
    // Collects messages for later. Without a handler, LLVM prints an error diagnostic and ends the
    // process, and the case would get no error line. The list's address is handed over, so it has
    // to outlive the compile.
    sCtx.setDiagnosticHandlerCallBack(
        [](const llvm::DiagnosticInfo &sInfo, void *pvList) {
            std::string sText;
            llvm::raw_string_ostream sOS(sText);
            llvm::DiagnosticPrinterRawOStream sPrinter(sOS);
            sInfo.print(sPrinter);
            static_cast<std::vector<std::string> *>(pvList)->push_back(sOS.str());
        },
        &asDiagnostics);
    std::string sError;
    // Until the compile is done: what the reader and the code generator print.
    kerncfail::captureStderr();
    // Set around the load alone and cleared before its result is looked at, so the failure path
    // leaves it off too.
    kerncfail::setReadingInput(llvm::StringRef(sCase.sSource).endswith(".bc"));
    std::unique_ptr<llvm::Module> psModule = kernc::loadProgramModule(sCase.sSource, sCtx, sError, sBuild);
    kerncfail::setReadingInput(false);
    if (!psModule) {
        // The capture must end on both paths: here when loading failed, and after compile()
        // otherwise. It also comes before fail(), which writes to standard error.
        kerncfail::releaseStderr(false);
        return fail(sError);
    }
    // Noted before compile(), since afterwards a refused module cannot be told from one that had
    // no kernels to begin with. The latter goes on to the "no kernels" message below.
    const bool bHadKernels = psModule->getNamedMetadata("opencl.kernels") != nullptr;
    const bool bCompiled = kernc::compile(*psModule, sOptions, sError);
    kerncfail::releaseStderr(bCompiled);
    if (!bCompiled)
        return fail(sError);
    // A module the code generator refused lost its kernel list: its reason,
    // as kernc gives it for a plain compile, not "no kernel".
    if (bHadKernels && !psModule->getNamedMetadata("opencl.kernels")) {
        if (asDiagnostics.empty())
            return fail(sCase.sSource + ": the code generator did not take the module");
        // All reasons but the last are printed here, and the last becomes the error that ends the
        // run.
        for (size_t i = 0; i + 1 < asDiagnostics.size(); ++i)
            std::cerr << "kernc: " << sCase.sSource << ": " << asDiagnostics[i] << "\n";
        return fail(sCase.sSource + ": " + asDiagnostics.back());
    }
    // The kernel list survived, so whatever was collected did not stop the compile and is shown as
    // a warning.
    for (const std::string &sText : asDiagnostics)
        std::cerr << "kernc: " << sCase.sSource << ": warning: " << sText << "\n";

    kerncfail::setCurrentFile(sCase.sPath);
    const tagComputeKernel *psK = nullptr;
    std::string sNames;
    // Goes through all kernels even after a match, because the names gathered here are listed if
    // none fits.
    for (uint32_t k = 0; k < g_psOCLProgram->ui32NumKernels; ++k) {
        const tagComputeKernel &s = g_psOCLProgram->psComputeKernel[k];
        const char *pszName = s.pszKernelName ? s.pszKernelName : "";
        sNames += std::string(sNames.empty() ? "" : ", ") + pszName;
        if (sCase.sKernel == pszName)
            psK = &s;
    }
    if (!psK)
        return fail(sCase.sPath + ": no kernel \"" + sCase.sKernel + "\" in " + sCase.sSource +
                    (sNames.empty() ? std::string(" (no kernels)") : " (kernels: " + sNames + ")"));
    const tagComputeKernel &sK = *psK;
    // With the counts equal, one index serves both the case's arguments and the record's psArgs in
    // the loop below.
    if (sK.ui32NumArgs != sCase.asArgs.size())
        return fail(sCase.sPath + ": kernel " + sCase.sKernel + " takes " + std::to_string(sK.ui32NumArgs) +
                    " arguments, the case gives " + std::to_string(sCase.asArgs.size()));

    zsksim::Dispatch sD;
    sD.uWorkDim = sCase.uWorkDim;
    for (unsigned d = 0; d < 3; ++d) {
        // The simulator always gets three dimensions, and unused ones are a single work-item at
        // offset 0.
        sD.auGlobalSize[d] = d < sCase.uWorkDim ? sCase.auGlobal[d] : 1;
        sD.auGlobalOffset[d] = d < sCase.uWorkDim ? sCase.auOffset[d] : 0;
    }
    if (!chooseLocal(sCase, sK, sD.auLocalSize, sError))
        return fail(sError);

    // Every schedule from fresh buffers: a race found, or results that
    // depend on the schedule, end the run.
    const zsksim::Schedule aeSchedules[] = {zsksim::Schedule::Forward, zsksim::Schedule::Reverse,
                                            zsksim::Schedule::Interleaved};
    std::vector<ScheduleRun> asRuns;
    // Space for all three at once, so that adding a run never moves a simulator already in use.
    // All of them stay alive for the comparison after the loop.
    asRuns.reserve(3);
    // The dispatch before any argument is bound: sizes, offsets and the group size, equal for all
    // schedules.
    const zsksim::Dispatch sBase = sD;
    for (zsksim::Schedule eSchedule : aeSchedules) {
        asRuns.emplace_back();
        ScheduleRun &sRun = asRuns.back();
        zsksim::Simulator &sSim = sRun.sSim;
        sSim.eSchedule = eSchedule;
        // Drops the argument words, images and samplers of the previous schedule, whose addresses
        // belong to another simulator.
        sD = sBase;
        std::vector<uint64_t> &auAddress = sRun.auAddress;
        auAddress.assign(sCase.asArgs.size(), 0);
        // Moves upward as __local arguments take their components, so their ranges do not overlap.
        uint32_t uNextCoeff = firstFreeCoeff(sK);
        for (size_t i = 0; i < sCase.asArgs.size(); ++i) {
            const Arg &sArg = sCase.asArgs[i];
            const tagComputeArg &sRec = sK.psArgs[i];
            const std::string sWhere = at(sCase, sArg.uLine) + "argument " + std::to_string(i) + " of " + sCase.sKernel;
            if (sArg.bLocal) {
                // The record's kind 8 covers pointers and scalars alike, so the pointer flag and
                // the address space are needed to tell a __local pointer.
                if (!sRec.bIsPointer || sRec.eArgKind != 8 || sRec.ui32AddressSpace != 3)
                    return fail(sWhere + " is not a __local pointer; the case gives local memory");
                // A record without an element size counts in bytes, which also avoids a division
                // by zero. The element count rounds up: 10 bytes of 4-byte elements are 3
                // elements.
                const uint32_t uElemBytes = sRec.ui32ElementSize ? sRec.ui32ElementSize : 1;
                const uint32_t uElements = (sArg.uLocalBytes + uElemBytes - 1) / uElemBytes;
                if (sRec.bSpilled) {
                    // Moved into global memory: the kernel adds the flat group
                    // number times one element's size to the pointer.
                    uint32_t uGroups = 1;
                    for (unsigned d = 0; d < 3; ++d)
                        uGroups *= sD.auGlobalSize[d] / sD.auLocalSize[d];
                    // Zeroed as in the other runs, and its address goes only into the argument
                    // words, not into auAddress.
                    const std::vector<uint8_t> sBytes(static_cast<size_t>(uGroups) * uElemBytes + sArg.uLocalBytes, 0);
                    const uint64_t uAddr = sSim.sMemory.AddBuffer(sBytes.data(), sBytes.size());
                    // A 64-bit address is passed as two words, the high one first.
                    sD.asArgWords[static_cast<unsigned>(i)] = {static_cast<uint32_t>(uAddr >> 32),
                                                               static_cast<uint32_t>(uAddr)};
                    continue;
                }
                // Local memory is coefficient components; the pointer counts
                // elements of its pointee's register size.
                const uint32_t uStride = sRec.ui32NumElements ? sRec.ui32NumElements : 1;
                // The base is a count of strides, rounded up past the used components. From
                // component 40 with a stride of 16 it is 3, that is component 48, and 10 elements
                // move the next free component to (3 + 10) * 16 = 208.
                const uint32_t uBase = (uNextCoeff + uStride - 1) / uStride;
                sD.asArgWords[static_cast<unsigned>(i)] = {uBase};
                uNextCoeff = (uBase + uElements) * uStride;
                continue;
            }
            if (sArg.bImage || sArg.bSampler) {
                // For an image this also sets auAddress[i], which bindTextures and the final
                // printing need.
                const std::string sWrong = bindImageArg(sArg, sRec, sSim, sD, static_cast<unsigned>(i), auAddress[i]);
                if (!sWrong.empty())
                    return fail(sWhere + " " + sWrong);
            } else if (sArg.bBuffer) {
                if (!sRec.bIsPointer || sRec.eArgKind != 8)
                    return fail(sWhere + " is not a pointer; the case gives a buffer");
                if (sRec.ui32AddressSpace != 1 && sRec.ui32AddressSpace != 2)
                    return fail(sWhere + " is not a __global or __constant pointer (address space " +
                                std::to_string(sRec.ui32AddressSpace) + ")");
                // Filled anew for each schedule, so no run sees what another one wrote.
                const std::vector<uint8_t> sBytes = fillBuffer(sArg);
                auAddress[i] = sSim.sMemory.AddBuffer(sBytes.data(), sBytes.size());
                sD.asArgWords[static_cast<unsigned>(i)] = {static_cast<uint32_t>(auAddress[i] >> 32),
                                                           static_cast<uint32_t>(auAddress[i])};
            } else {
                if (sRec.bIsPointer)
                    return fail(sWhere + " is a pointer; the case gives a scalar");
                if (sRec.eArgKind != 8)
                    return fail(sWhere + " is an image or a sampler; the case gives a scalar");
                // A 3-element vector takes four components.
                const uint32_t uComponents = sArg.uLanes == 3 ? 4 : sArg.uLanes;
                // A float3 argument, for example, must be recorded as four elements of 4 bytes.
                // Other element sizes are refused, since argument words are 32 bits each.
                if (sRec.ui32ElementSize != 4 || sRec.ui32NumElements != uComponents)
                    return fail(sWhere + " is not a " +
                                (sArg.uLanes == 1 ? std::string("4-byte scalar")
                                                  : "vector of " + std::to_string(sArg.uLanes) + " 4-byte elements"));
                // A scalar leaves auBits empty and has its one word in uBits.
                std::vector<uint32_t> auWords = sArg.auBits.empty() ? std::vector<uint32_t>{sArg.uBits} : sArg.auBits;
                // As clrun passes it: the fourth word of a 3-element vector is 0.
                auWords.resize(uComponents, 0);
                sD.asArgWords[static_cast<unsigned>(i)] = auWords;
            }
        }

        // Has to follow the argument loop, because an image's binding takes its address from
        // auAddress.
        const std::string sTextures = bindTextures(sCase, sK, auAddress, sD);
        if (!sTextures.empty())
            return fail(sCase.sPath + ": " + sTextures);

        if (sK.ui32NumStrings) {
            // One area for every global ID the set-up can compute.
            uint64_t uAreas = 1;
            // One more than the highest area number printfLines computes. For sizes 4, 2, 1 and an
            // x offset of 1 this goes 5, 10, 10, and the last work-item (4,1,0) has area 4 * 2 + 1
            // = 9.
            for (unsigned d = 0; d < 3; ++d)
                uAreas = d == 0 ? sD.auGlobalOffset[0] + sD.auGlobalSize[0]
                                : uAreas * sD.auGlobalSize[d] + sD.auGlobalOffset[d];
            // At 4096 bytes each, 1 GiB holds 262144 areas. Offsets count as well, so a small grid
            // with a large offset can reach the limit.
            if (uAreas * kPrintfStride > (uint64_t(1) << 30))
                return fail(sCase.sPath + ": the grid is too large for a printf area per work-item");
            // Must be zero: a word 0 ends the records, so a work-item that prints nothing decodes
            // to empty text.
            const std::vector<uint8_t> acZero(uAreas * kPrintfStride, 0);
            sRun.uPrintf = sSim.sMemory.AddBuffer(acZero.data(), acZero.size());
            sD.uPrintfBuffer = sRun.uPrintf;
            sD.uPrintfStride = kPrintfStride;
        }
        zsksim::SetFaultHandler(onRunFault);
        try {
            sSim.Run(sK, sD);
        } catch (const RunFault &e) {
            // The handler is taken out on both ways from Run, as a RunFault thrown after this
            // point would find no catch.
            zsksim::SetFaultHandler(nullptr);
            return fail(sCase.sPath + ": run error: " + e.sText);
        }
        zsksim::SetFaultHandler(nullptr);
        // Races seen within one schedule end the case here, and only the first is reported.
        if (!sSim.sRaces.asRaces.empty())
            return fail(sCase.sPath + ": " + raceText(sSim.sRaces.asRaces.front()));
    }
    // Comparing with the first run is enough, for runs that equal it also equal each other. This
    // finds results that depend on the order of work-items even when no single run reported a
    // race.
    for (size_t r = 1; r < asRuns.size(); ++r) {
        const std::string sDiff = scheduleDifference(sCase, asRuns[0], asRuns[r]);
        if (!sDiff.empty())
            return fail(sCase.sPath + ": " + sDiff);
    }

    // The output comes from the forward run, whose buffers the others have matched by now.
    zsksim::Simulator &sSim = asRuns[0].sSim;
    const std::vector<uint64_t> &auAddress = asRuns[0].auAddress;
    if (sK.ui32NumStrings) {
        std::vector<std::string> asLines;
        // Uses sBase, as only the grid's sizes and offsets are needed to find the areas.
        if (!printfLines(sK, sBase, asRuns[0], asLines, sError))
            return fail(sCase.sPath + ": " + sError);
        printPrintf(sOut, asLines);
    }
    // After the printf lines, buffers and images follow in argument order. Scalars, samplers and
    // local memory print nothing.
    for (size_t i = 0; i < sCase.asArgs.size(); ++i)
        if (sCase.asArgs[i].bBuffer)
            printBuffer(sOut, static_cast<unsigned>(i), sCase.asArgs[i], sSim.sMemory.Buffer(auAddress[i]));
        else if (sCase.asArgs[i].bImage)
            printImageArg(sOut, static_cast<unsigned>(i), sCase.asArgs[i], sSim, auAddress[i]);
    sOut.flush();
    return 0;
}
