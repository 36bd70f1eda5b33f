// The simulator side of a run case: compile(), the kernel record's argument
// table, device buffers in the simulator's memory and one dispatch.
#include "SimRun.h"
#include "RunCase.h"
#include "SimRunImage.h"

#include "zsk/Sim.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <sstream>

using namespace runcase;

bool parseZskFlags(const std::string &sList, uint32_t &ui32Flags, std::string &sBad) {
    std::istringstream sIn(sList);
    std::string sFlag;
    while (std::getline(sIn, sFlag, ',')) {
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

int fail(const std::string &sMsg) {
    std::cout.flush();
    std::cerr << "kernc: " << sMsg << "\n";
    return 1;
}

std::string at(const Case &sCase, unsigned uLine) { return sCase.sPath + ":" + std::to_string(uLine) + ": "; }

// Without a "local" line: the required size, else per dimension the largest
// divisor of the global size that keeps the group within 64 work-items.
bool chooseLocal(const Case &sCase, const tagComputeKernel &sK, uint32_t auLocal[3], std::string &sError) {
    const bool bReqd = sK.aui32ReqdWGSize[0] != 0;
    for (unsigned d = 0; d < 3; ++d)
        auLocal[d] = 1;
    if (sCase.bLocal) {
        for (unsigned d = 0; d < sCase.uWorkDim; ++d)
            auLocal[d] = sCase.auLocal[d];
    } else if (bReqd) {
        for (unsigned d = 0; d < 3; ++d)
            auLocal[d] = sK.aui32ReqdWGSize[d];
    } else {
        uint32_t uRoom = 64;
        for (unsigned d = 0; d < sCase.uWorkDim; ++d) {
            uint32_t l = uRoom < sCase.auGlobal[d] ? uRoom : sCase.auGlobal[d];
            while (sCase.auGlobal[d] % l)
                --l;
            auLocal[d] = l;
            uRoom /= l;
        }
    }
    if (bReqd)
        for (unsigned d = 0; d < 3; ++d)
            if (auLocal[d] != sK.aui32ReqdWGSize[d]) {
                sError = (sCase.bLocal ? at(sCase, sCase.uLocalLine) : sCase.sPath + ": ") + "kernel " +
                         sCase.sKernel + " requires the work-group size " + std::to_string(sK.aui32ReqdWGSize[0]) +
                         " " + std::to_string(sK.aui32ReqdWGSize[1]) + " " + std::to_string(sK.aui32ReqdWGSize[2]);
                return false;
            }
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
    zsksim::Simulator sSim;
    std::vector<uint64_t> auAddress;
    uint64_t uPrintf = 0;
};

// Bytes of one work-item's printf area.
const uint32_t kPrintfStride = 4096;

// One conversion of a format: "%", flags, width, precision, then the vector
// size, the length modifier and the conversion.
struct Conversion {
    std::string sSpec; // "%" flags width precision
    unsigned uVector = 0;
    std::string sLength;
    char cConv = 0;
};

std::string formatValue(const Conversion &c, uint32_t uBits) {
    char ac[512];
    const std::string sSpec = c.sSpec + c.cConv;
    if (std::strchr("fFeEgGaA", c.cConv)) {
        float f;
        std::memcpy(&f, &uBits, 4);
        std::snprintf(ac, sizeof(ac), sSpec.c_str(), static_cast<double>(f));
    } else if (c.cConv == 'd' || c.cConv == 'i') {
        int32_t i = static_cast<int32_t>(uBits);
        if (c.sLength == "hh")
            i = static_cast<int8_t>(i);
        else if (c.sLength == "h")
            i = static_cast<int16_t>(i);
        std::snprintf(ac, sizeof(ac), sSpec.c_str(), i);
    } else if (c.cConv == 'p') {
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
        if (uNumber == 0 || uNumber > sK.ui32NumStrings || !sK.ppszStrings || !sK.ppszStrings[uNumber - 1]) {
            sError = "printf record names string " + std::to_string(uNumber) + " of " +
                     std::to_string(sK.ui32NumStrings);
            return false;
        }
        psz = sK.ppszStrings[uNumber - 1];
        return true;
    };
    uint32_t uFormat;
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
            if (pc[1] == '%') {
                sText += '%';
                ++pc;
                continue;
            }
            Conversion c;
            c.sSpec = "%";
            ++pc;
            while (*pc && std::strchr("-+ #0", *pc))
                c.sSpec += *pc++;
            while (std::isdigit(static_cast<unsigned char>(*pc)))
                c.sSpec += *pc++;
            if (*pc == '.') {
                c.sSpec += *pc++;
                while (std::isdigit(static_cast<unsigned char>(*pc)))
                    c.sSpec += *pc++;
            }
            if (*pc == 'v') {
                ++pc;
                while (std::isdigit(static_cast<unsigned char>(*pc)))
                    c.uVector = c.uVector * 10 + (*pc++ - '0');
            }
            while (*pc && std::strchr("hl", *pc))
                c.sLength += *pc++;
            c.cConv = *pc;
            if (!c.cConv || !std::strchr("diouxXcsfFeEgGaAp", c.cConv)) {
                sError = std::string("printf format \"") + pszFormat + "\" has a conversion kernc cannot read";
                return false;
            }
            uint32_t uDesc, uValue;
            if (!Word(uDesc))
                return false;
            if (c.cConv == 's') {
                const char *pszArg;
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
    for (uint32_t z = 0; z < sD.auGlobalSize[2]; ++z)
        for (uint32_t y = 0; y < sD.auGlobalSize[1]; ++y)
            for (uint32_t x = 0; x < sD.auGlobalSize[0]; ++x) {
                const uint64_t gx = x + sD.auGlobalOffset[0], gy = y + sD.auGlobalOffset[1],
                               gz = z + sD.auGlobalOffset[2];
                const uint64_t uArea = (gx * sD.auGlobalSize[1] + gy) * sD.auGlobalSize[2] + gz;
                const auto itBegin = acAll.begin() + static_cast<std::ptrdiff_t>(uArea * kPrintfStride);
                const std::vector<uint8_t> acArea(itBegin, itBegin + kPrintfStride);
                std::string sText;
                if (!decodePrintf(sK, acArea, sText, sError)) {
                    sError = "work-item (" + std::to_string(gx) + "," + std::to_string(gy) + "," +
                             std::to_string(gz) + "): " + sError;
                    return false;
                }
                for (std::string &s : splitLines(sText))
                    asLines.push_back(std::move(s));
            }
    return true;
}

std::string itemText(const uint32_t au[3]) {
    return "(" + std::to_string(au[0]) + "," + std::to_string(au[1]) + "," + std::to_string(au[2]) + ")";
}

std::string raceText(const zsksim::Race &r) {
    return std::string("data race on ") + (r.bLocal ? "local" : "global") + " word " + std::to_string(r.uWord) +
           " between work-items " + itemText(r.auItemA) + " and " + itemText(r.auItemB) + ", records " +
           std::to_string(r.uRecordA) + " and " + std::to_string(r.uRecordB);
}

// The first buffer word whose bytes differ between two schedules, told as a
// race between the work-items that wrote it last in each.
std::string scheduleDifference(const Case &sCase, ScheduleRun &sA, ScheduleRun &sB) {
    for (size_t i = 0; i < sCase.asArgs.size(); ++i) {
        if (!sCase.asArgs[i].bBuffer)
            continue;
        const std::vector<uint8_t> &acA = sA.sSim.sMemory.Buffer(sA.auAddress[i]);
        const std::vector<uint8_t> &acB = sB.sSim.sMemory.Buffer(sB.auAddress[i]);
        for (size_t b = 0; b < acA.size() && b < acB.size(); ++b) {
            if (acA[b] == acB[b])
                continue;
            zsksim::Race r;
            r.uWord = b / 4;
            const auto itA = sA.sSim.sRaces.asGlobal.find(sA.auAddress[i] + b);
            const auto itB = sB.sSim.sRaces.asGlobal.find(sB.auAddress[i] + b);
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

} // namespace

int runCaseInSimulator(const std::string &sCasePath, kernc::CompileOptions sOptions, std::ostream &sOut) {
    Case sCase;
    try {
        sCase = loadCase(sCasePath);
    } catch (const CaseError &e) {
        return fail(e.what());
    }
    std::string sBad;
    if (!parseZskFlags(sCase.sFlags, sOptions.ui32ZSKFlags, sBad))
        return fail(sCase.sPath + ": unknown flag \"" + sBad + "\" (known: all-ids, int-coords, extra-instances)");

    llvm::LLVMContext sCtx;
    std::string sError;
    std::unique_ptr<llvm::Module> psModule = kernc::loadProgramModule(sCase.sSource, sCtx, sError);
    if (!psModule)
        return fail(sError);
    if (!kernc::compile(*psModule, sOptions, sError))
        return fail(sError);

    const tagComputeKernel *psK = nullptr;
    std::string sNames;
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
    if (sK.ui32NumArgs != sCase.asArgs.size())
        return fail(sCase.sPath + ": kernel " + sCase.sKernel + " takes " + std::to_string(sK.ui32NumArgs) +
                    " arguments, the case gives " + std::to_string(sCase.asArgs.size()));

    zsksim::Dispatch sD;
    sD.uWorkDim = sCase.uWorkDim;
    for (unsigned d = 0; d < 3; ++d) {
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
    asRuns.reserve(3);
    for (zsksim::Schedule e : aeSchedules) {
        asRuns.emplace_back();
        ScheduleRun &sRun = asRuns.back();
        zsksim::Simulator &sSim = sRun.sSim;
        sSim.eSchedule = e;
        zsksim::Dispatch sDRun = sD;
        std::vector<uint64_t> &auAddress = sRun.auAddress;
        auAddress.assign(sCase.asArgs.size(), 0);
        for (size_t i = 0; i < sCase.asArgs.size(); ++i) {
            const Arg &sArg = sCase.asArgs[i];
            const tagComputeArg &sRec = sK.psArgs[i];
            const std::string sWhere =
                at(sCase, sArg.uLine) + "argument " + std::to_string(i) + " of " + sCase.sKernel;
            if (sArg.bImage || sArg.bSampler) {
                const std::string sWrong =
                    bindImageArg(sArg, sRec, sSim, sDRun, static_cast<unsigned>(i), auAddress[i]);
                if (!sWrong.empty())
                    return fail(sWhere + " " + sWrong);
            } else if (sArg.bBuffer) {
                if (!sRec.bIsPointer || sRec.eArgKind != 8)
                    return fail(sWhere + " is not a pointer; the case gives a buffer");
                if (sRec.ui32AddressSpace != 1 && sRec.ui32AddressSpace != 2)
                    return fail(sWhere + " is not a __global or __constant pointer (address space " +
                                std::to_string(sRec.ui32AddressSpace) + ")");
                const std::vector<uint8_t> sBytes = fillBuffer(sArg);
                auAddress[i] = sSim.sMemory.AddBuffer(sBytes.data(), sBytes.size());
                sDRun.asArgWords[static_cast<unsigned>(i)] = {static_cast<uint32_t>(auAddress[i] >> 32),
                                                              static_cast<uint32_t>(auAddress[i])};
            } else {
                if (sRec.bIsPointer)
                    return fail(sWhere + " is a pointer; the case gives a scalar");
                if (sRec.eArgKind != 8)
                    return fail(sWhere + " is an image or a sampler; the case gives a scalar");
                if (sRec.ui32ElementSize * sRec.ui32NumElements != 4)
                    return fail(sWhere + " is not a 4-byte scalar");
                sDRun.asArgWords[static_cast<unsigned>(i)] = {sArg.uBits};
            }
        }
        const std::string sTextures = bindTextures(sCase, sK, auAddress, sDRun);
        if (!sTextures.empty())
            return fail(sCase.sPath + ": " + sTextures);
        if (sK.ui32NumStrings) {
            // One area for every global ID the set-up can compute.
            uint64_t uAreas = 1;
            for (unsigned d = 0; d < 3; ++d)
                uAreas = d == 0 ? sD.auGlobalOffset[0] + sD.auGlobalSize[0]
                                : uAreas * sD.auGlobalSize[d] + sD.auGlobalOffset[d];
            if (uAreas * kPrintfStride > (uint64_t(1) << 30))
                return fail(sCase.sPath + ": the grid is too large for a printf area per work-item");
            const std::vector<uint8_t> acZero(uAreas * kPrintfStride, 0);
            sRun.uPrintf = sSim.sMemory.AddBuffer(acZero.data(), acZero.size());
            sDRun.uPrintfBuffer = sRun.uPrintf;
            sDRun.uPrintfStride = kPrintfStride;
        }
        sSim.Run(sK, sDRun);
        if (!sSim.sRaces.asRaces.empty())
            return fail(sCase.sPath + ": " + raceText(sSim.sRaces.asRaces.front()));
    }
    for (size_t r = 1; r < asRuns.size(); ++r) {
        const std::string sDiff = scheduleDifference(sCase, asRuns[0], asRuns[r]);
        if (!sDiff.empty())
            return fail(sCase.sPath + ": " + sDiff);
    }

    if (sK.ui32NumStrings) {
        std::vector<std::string> asLines;
        if (!printfLines(sK, sD, asRuns[0], asLines, sError))
            return fail(sCase.sPath + ": " + sError);
        printPrintf(sOut, asLines);
    }
    for (size_t i = 0; i < sCase.asArgs.size(); ++i)
        if (sCase.asArgs[i].bBuffer)
            printBuffer(sOut, static_cast<unsigned>(i), sCase.asArgs[i],
                        asRuns[0].sSim.sMemory.Buffer(asRuns[0].auAddress[i]));
        else if (sCase.asArgs[i].bImage)
            printImageArg(sOut, static_cast<unsigned>(i), sCase.asArgs[i], asRuns[0].sSim, asRuns[0].auAddress[i]);
    sOut.flush();
    return 0;
}
