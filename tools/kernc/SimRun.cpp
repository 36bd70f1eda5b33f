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

// A simulator fault, carried out of the run to the case's error line.
struct RunFault {
    std::string sText;
};

void onRunFault(const std::string &sWhat, const zsksim::FaultPlace &sPlace) {
    const std::string sWhere = sPlace.Describe();
    throw RunFault{sWhat + (sWhere.empty() ? "" : " " + sWhere)};
}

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

// The first coefficient component that the kernel leaves free: after the
// barrier counters, the group IDs and its own local arrays. Arrays are aligned
// to their stride, and the padding before one is less than its size, so twice
// the local memory size bounds them.
uint32_t firstFreeCoeff(const tagComputeKernel &sK) {
    uint32_t uEnd = 0;
    if (sK.ui32BarrierCoeff != 0xFFFFFFFFu)
        uEnd = sK.ui32BarrierCoeff + 2;
    for (unsigned d = 0; d < 3; ++d)
        if (sK.aui16IDLocation[CL_GROUP_ID0 + d] != 0xFFFF && sK.aui16IDLocation[CL_GROUP_ID0 + d] + 1u > uEnd)
            uEnd = sK.aui16IDLocation[CL_GROUP_ID0 + d] + 1u;
    uEnd = (uEnd + 3) / 4 * 4;
    return uEnd + 2 * sK.ui32LocalMemSize;
}

} // namespace

int runCaseInSimulator(const std::string &sCasePath, kernc::CompileOptions sOptions, std::ostream &sOut) {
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

    kerncfail::setCurrentFile(sCase.sSource);
    llvm::LLVMContext sCtx;
    // Why the code generator did not take a module, if it did not.
    std::vector<std::string> asDiagnostics;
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
    kerncfail::setReadingInput(llvm::StringRef(sCase.sSource).endswith(".bc"));
    std::unique_ptr<llvm::Module> psModule = kernc::loadProgramModule(sCase.sSource, sCtx, sError);
    kerncfail::setReadingInput(false);
    if (!psModule) {
        kerncfail::releaseStderr(false);
        return fail(sError);
    }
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
        for (size_t i = 0; i + 1 < asDiagnostics.size(); ++i)
            std::cerr << "kernc: " << sCase.sSource << ": " << asDiagnostics[i] << "\n";
        return fail(sCase.sSource + ": " + asDiagnostics.back());
    }
    for (const std::string &sText : asDiagnostics)
        std::cerr << "kernc: " << sCase.sSource << ": warning: " << sText << "\n";

    kerncfail::setCurrentFile(sCase.sPath);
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

    zsksim::Simulator sSim;
    zsksim::Dispatch sD;
    sD.uWorkDim = sCase.uWorkDim;
    for (unsigned d = 0; d < 3; ++d) {
        sD.auGlobalSize[d] = d < sCase.uWorkDim ? sCase.auGlobal[d] : 1;
        sD.auGlobalOffset[d] = d < sCase.uWorkDim ? sCase.auOffset[d] : 0;
    }
    if (!chooseLocal(sCase, sK, sD.auLocalSize, sError))
        return fail(sError);

    std::vector<uint64_t> auAddress(sCase.asArgs.size(), 0);
    uint32_t uNextCoeff = firstFreeCoeff(sK);
    for (size_t i = 0; i < sCase.asArgs.size(); ++i) {
        const Arg &sArg = sCase.asArgs[i];
        const tagComputeArg &sRec = sK.psArgs[i];
        const std::string sWhere = at(sCase, sArg.uLine) + "argument " + std::to_string(i) + " of " + sCase.sKernel;
        if (sArg.bLocal) {
            if (!sRec.bIsPointer || sRec.eArgKind != 8 || sRec.ui32AddressSpace != 3)
                return fail(sWhere + " is not a __local pointer; the case gives local memory");
            const uint32_t uElemBytes = sRec.ui32ElementSize ? sRec.ui32ElementSize : 1;
            const uint32_t uElements = (sArg.uLocalBytes + uElemBytes - 1) / uElemBytes;
            if (sRec.bSpilled) {
                // Moved into global memory: the kernel adds the flat group
                // number times one element's size to the pointer.
                uint32_t uGroups = 1;
                for (unsigned d = 0; d < 3; ++d)
                    uGroups *= sD.auGlobalSize[d] / sD.auLocalSize[d];
                const std::vector<uint8_t> sBytes(static_cast<size_t>(uGroups) * uElemBytes + sArg.uLocalBytes, 0);
                const uint64_t uAddr = sSim.sMemory.AddBuffer(sBytes.data(), sBytes.size());
                sD.asArgWords[static_cast<unsigned>(i)] = {static_cast<uint32_t>(uAddr >> 32),
                                                           static_cast<uint32_t>(uAddr)};
                continue;
            }
            // Local memory is coefficient components; the pointer counts
            // elements of its pointee's register size.
            const uint32_t uStride = sRec.ui32NumElements ? sRec.ui32NumElements : 1;
            const uint32_t uBase = (uNextCoeff + uStride - 1) / uStride;
            sD.asArgWords[static_cast<unsigned>(i)] = {uBase};
            uNextCoeff = (uBase + uElements) * uStride;
            continue;
        }
        if (sArg.bImage || sArg.bSampler) {
            const std::string sWrong = bindImageArg(sArg, sRec, sSim, sD, static_cast<unsigned>(i), auAddress[i]);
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
            sD.asArgWords[static_cast<unsigned>(i)] = {static_cast<uint32_t>(auAddress[i] >> 32),
                                                       static_cast<uint32_t>(auAddress[i])};
        } else {
            if (sRec.bIsPointer)
                return fail(sWhere + " is a pointer; the case gives a scalar");
            if (sRec.eArgKind != 8)
                return fail(sWhere + " is an image or a sampler; the case gives a scalar");
            // A 3-element vector takes four components.
            const uint32_t uComponents = sArg.uLanes == 3 ? 4 : sArg.uLanes;
            if (sRec.ui32ElementSize != 4 || sRec.ui32NumElements != uComponents)
                return fail(sWhere + " is not a " +
                            (sArg.uLanes == 1 ? std::string("4-byte scalar")
                                              : "vector of " + std::to_string(sArg.uLanes) + " 4-byte elements"));
            std::vector<uint32_t> auWords = sArg.auBits.empty() ? std::vector<uint32_t>{sArg.uBits} : sArg.auBits;
            // As clrun passes it: the fourth word of a 3-element vector is 0.
            auWords.resize(uComponents, 0);
            sD.asArgWords[static_cast<unsigned>(i)] = auWords;
        }
    }

    const std::string sTextures = bindTextures(sCase, sK, auAddress, sD);
    if (!sTextures.empty())
        return fail(sCase.sPath + ": " + sTextures);

    zsksim::SetFaultHandler(onRunFault);
    try {
        sSim.Run(sK, sD);
    } catch (const RunFault &e) {
        zsksim::SetFaultHandler(nullptr);
        return fail(sCase.sPath + ": run error: " + e.sText);
    }
    zsksim::SetFaultHandler(nullptr);

    for (size_t i = 0; i < sCase.asArgs.size(); ++i)
        if (sCase.asArgs[i].bBuffer)
            printBuffer(sOut, static_cast<unsigned>(i), sCase.asArgs[i], sSim.sMemory.Buffer(auAddress[i]));
        else if (sCase.asArgs[i].bImage)
            printImageArg(sOut, static_cast<unsigned>(i), sCase.asArgs[i], sSim, auAddress[i]);
    sOut.flush();
    return 0;
}
