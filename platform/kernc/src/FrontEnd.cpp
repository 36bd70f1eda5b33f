// The host's front end: OpenCL C through clang 14, then the module reshaped into
// the SPIR 1.2 form that the host's own producer wrote (kernel list in named
// metadata, samplers as i32, no O0 attributes, no lifetime markers).
#include "kernc/Compile.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/DebugInfo.h"
#include "llvm/IR/Verifier.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/AutoUpgrade.h"
#include "llvm/IR/ModuleSummaryIndex.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace llvm;

namespace kernc {

namespace {

const char *const kArgLists[] = {"kernel_arg_addr_space", "kernel_arg_access_qual", "kernel_arg_type",
                                 "kernel_arg_type_qual", "kernel_arg_name"};
const char *const kSizeNodes[] = {"reqd_work_group_size", "work_group_size_hint"};
const char *const kDroppedFunctionMD[] = {"kernel_arg_addr_space", "kernel_arg_access_qual",
                                          "kernel_arg_type",       "kernel_arg_base_type",
                                          "kernel_arg_type_qual",  "kernel_arg_name",
                                          "reqd_work_group_size",  "work_group_size_hint",
                                          "vec_type_hint"};

// Empty when sPath names a regular file, else why it cannot be read.
std::string whyNotAFile(const std::string &sPath) {
    struct stat sSt;
    if (::stat(sPath.c_str(), &sSt) != 0)
        return "no such file";
    if (S_ISDIR(sSt.st_mode))
        return "is a directory";
    if (!S_ISREG(sSt.st_mode))
        return "not a regular file";
    return std::string();
}

// Runs argv without a shell; collects standard error.
int runCapture(const std::vector<std::string> &asArgv, std::string &sStderr) {
    int aiPipe[2];
    if (::pipe(aiPipe) != 0) {
        sStderr = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t sActions;
    posix_spawn_file_actions_init(&sActions);
    posix_spawn_file_actions_addclose(&sActions, aiPipe[0]);
    posix_spawn_file_actions_adddup2(&sActions, aiPipe[1], 2);
    posix_spawn_file_actions_addclose(&sActions, aiPipe[1]);
    posix_spawn_file_actions_addopen(&sActions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> apArgv;
    for (const std::string &s : asArgv)
        apArgv.push_back(const_cast<char *>(s.c_str()));
    apArgv.push_back(nullptr);
    pid_t iPid = -1;
    int iErr = posix_spawn(&iPid, apArgv[0], &sActions, nullptr, apArgv.data(), environ);
    posix_spawn_file_actions_destroy(&sActions);
    ::close(aiPipe[1]);
    if (iErr != 0) {
        ::close(aiPipe[0]);
        sStderr = asArgv[0] + ": " + std::strerror(iErr);
        return -1;
    }
    char acBuf[4096];
    ssize_t iGot;
    while ((iGot = ::read(aiPipe[0], acBuf, sizeof(acBuf))) != 0) {
        if (iGot < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        sStderr.append(acBuf, static_cast<size_t>(iGot));
    }
    ::close(aiPipe[0]);
    int iStatus = 0;
    while (::waitpid(iPid, &iStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// Remaps every type that holds the sampler pointer so that it holds i32.
class SamplerTypeRemapper : public ValueMapTypeRemapper {
public:
    SamplerTypeRemapper(Type *psSampler, Type *psI32) : psSampler(psSampler), psI32(psI32) {}

    Type *remapType(Type *psType) override {
        auto sIt = sCache.find(psType);
        if (sIt != sCache.end())
            return sIt->second;
        Type *psNew = compute(psType);
        sCache[psType] = psNew;
        return psNew;
    }

private:
    Type *compute(Type *psType) {
        if (psType == psSampler)
            return psI32;
        if (auto *psPtr = dyn_cast<PointerType>(psType)) {
            if (psPtr->isOpaque())
                return psType;
            Type *psElem = psPtr->getNonOpaquePointerElementType();
            Type *psNewElem = remapType(psElem);
            return psNewElem == psElem ? psType : PointerType::get(psNewElem, psPtr->getAddressSpace());
        }
        if (auto *psFn = dyn_cast<FunctionType>(psType)) {
            bool bChanged = false;
            Type *psRet = remapType(psFn->getReturnType());
            bChanged |= psRet != psFn->getReturnType();
            SmallVector<Type *, 8> aParams;
            for (Type *psParam : psFn->params()) {
                aParams.push_back(remapType(psParam));
                bChanged |= aParams.back() != psParam;
            }
            return bChanged ? FunctionType::get(psRet, aParams, psFn->isVarArg()) : psType;
        }
        if (auto *psArr = dyn_cast<ArrayType>(psType)) {
            Type *psElem = remapType(psArr->getElementType());
            return psElem == psArr->getElementType() ? psType : ArrayType::get(psElem, psArr->getNumElements());
        }
        return psType;
    }

    Type *psSampler;
    Type *psI32;
    DenseMap<Type *, Type *> sCache;
};

bool typeMentions(Type *psType, Type *psSampler, SamplerTypeRemapper &sRemap) {
    return sRemap.remapType(psType) != psType;
}

// Rebuilds every function so that samplers are i32 values, then folds the
// constant sampler initialisers into their values.
bool samplersToI32(Module &sModule, std::string &sError) {
    LLVMContext &sCtx = sModule.getContext();
    StructType *psSamplerStruct = StructType::getTypeByName(sCtx, "opencl.sampler_t");
    if (!psSamplerStruct)
        return true;
    // clang puts samplers in the constant address space.
    Type *psSampler = PointerType::get(psSamplerStruct, 2);
    Type *psI32 = Type::getInt32Ty(sCtx);
    SamplerTypeRemapper sRemap(psSampler, psI32);

    bool bAny = false;
    for (Function &sFunc : sModule) {
        if (typeMentions(sFunc.getFunctionType(), psSampler, sRemap))
            bAny = true;
        for (Instruction &sInst : instructions(sFunc))
            if (typeMentions(sInst.getType(), psSampler, sRemap))
                bAny = true;
    }
    if (!bAny)
        return true;

    for (GlobalVariable &sGlobal : sModule.globals())
        if (typeMentions(sGlobal.getValueType(), psSampler, sRemap)) {
            sError = "sampler global \"" + sGlobal.getName().str() + "\" is not supported";
            return false;
        }

    std::vector<Function *> apOld;
    for (Function &sFunc : sModule)
        apOld.push_back(&sFunc);

    ValueToValueMapTy sVMap;
    std::vector<Function *> apNew;
    for (Function *psOld : apOld) {
        auto *psType = cast<FunctionType>(sRemap.remapType(psOld->getFunctionType()));
        Function *psNew = Function::Create(psType, psOld->getLinkage(), psOld->getAddressSpace(), "");
        sModule.getFunctionList().insert(psOld->getIterator(), psNew);
        psNew->copyAttributesFrom(psOld);
        sVMap[psOld] = psNew;
        apNew.push_back(psNew);
    }
    for (size_t i = 0; i < apOld.size(); i++) {
        Function *psOld = apOld[i];
        Function *psNew = apNew[i];
        auto sNewArg = psNew->arg_begin();
        for (Argument &sArg : psOld->args()) {
            sNewArg->setName(sArg.getName());
            sVMap[&sArg] = &*sNewArg++;
        }
        if (!psOld->isDeclaration()) {
            SmallVector<ReturnInst *, 4> apReturns;
            CloneFunctionInto(psNew, psOld, sVMap, CloneFunctionChangeType::LocalChangesOnly, apReturns, "",
                              nullptr, &sRemap);
        } else {
            SmallVector<std::pair<unsigned, MDNode *>, 4> aMDs;
            psOld->getAllMetadata(aMDs);
            for (auto &sMD : aMDs)
                psNew->addMetadata(sMD.first, *sMD.second);
        }
    }
    for (Function *psOld : apOld)
        psOld->dropAllReferences();
    for (size_t i = 0; i < apOld.size(); i++) {
        Function *psOld = apOld[i];
        apNew[i]->takeName(psOld);
        // takeName, unlike setName, leaves an intrinsic without its ID.
        apNew[i]->recalculateIntrinsicID();
        if (!psOld->use_empty()) {
            if (psOld->getType() != apNew[i]->getType()) {
                sError = "function \"" + apNew[i]->getName().str() + "\" with samplers is used outside calls";
                return false;
            }
            psOld->replaceAllUsesWith(apNew[i]);
        }
        psOld->eraseFromParent();
    }

    if (Function *psInit = sModule.getFunction("__translate_sampler_initializer")) {
        std::vector<CallInst *> apCalls;
        for (User *psUser : psInit->users())
            if (auto *psCall = dyn_cast<CallInst>(psUser))
                apCalls.push_back(psCall);
        for (CallInst *psCall : apCalls) {
            psCall->replaceAllUsesWith(psCall->getArgOperand(0));
            psCall->eraseFromParent();
        }
        if (psInit->use_empty())
            psInit->eraseFromParent();
    }
    return true;
}

MDNode *argList(LLVMContext &sCtx, const char *pszTag, MDNode *psFrom) {
    SmallVector<Metadata *, 8> aOps;
    aOps.push_back(MDString::get(sCtx, pszTag));
    if (psFrom)
        for (const MDOperand &sOp : psFrom->operands())
            aOps.push_back(sOp.get());
    return MDNode::get(sCtx, aOps);
}

void buildKernelList(Module &sModule) {
    LLVMContext &sCtx = sModule.getContext();
    if (NamedMDNode *psOld = sModule.getNamedMetadata("opencl.kernels"))
        sModule.eraseNamedMetadata(psOld);
    NamedMDNode *psKernels = sModule.getOrInsertNamedMetadata("opencl.kernels");
    for (Function &sFunc : sModule) {
        if (sFunc.getCallingConv() != CallingConv::SPIR_KERNEL || sFunc.isDeclaration())
            continue;
        SmallVector<Metadata *, 10> aOps;
        aOps.push_back(ValueAsMetadata::get(&sFunc));
        for (const char *pszTag : kArgLists)
            aOps.push_back(argList(sCtx, pszTag, sFunc.getMetadata(pszTag)));
        for (const char *pszTag : kSizeNodes)
            if (MDNode *psSize = sFunc.getMetadata(pszTag))
                aOps.push_back(argList(sCtx, pszTag, psSize));
        if (MDNode *psHint = sFunc.getMetadata("vec_type_hint"))
            aOps.push_back(argList(sCtx, "vec_type_hint", psHint));
        psKernels->addOperand(MDNode::get(sCtx, aOps));
        for (const char *pszTag : kDroppedFunctionMD)
            sFunc.setMetadata(pszTag, nullptr);
    }
}

void setVersion(Module &sModule, const char *pszName) {
    LLVMContext &sCtx = sModule.getContext();
    if (NamedMDNode *psOld = sModule.getNamedMetadata(pszName))
        sModule.eraseNamedMetadata(psOld);
    Type *psI32 = Type::getInt32Ty(sCtx);
    Metadata *aOps[] = {ConstantAsMetadata::get(ConstantInt::get(psI32, 1)),
                        ConstantAsMetadata::get(ConstantInt::get(psI32, 2))};
    sModule.getOrInsertNamedMetadata(pszName)->addOperand(MDNode::get(sCtx, aOps));
}

void stripO0Attributes(Module &sModule) {
    for (Function &sFunc : sModule) {
        sFunc.removeFnAttr(Attribute::NoInline);
        sFunc.removeFnAttr(Attribute::OptimizeNone);
        for (Instruction &sInst : instructions(sFunc))
            if (auto *psCall = dyn_cast<CallBase>(&sInst)) {
                psCall->removeFnAttr(Attribute::NoInline);
                psCall->removeFnAttr(Attribute::OptimizeNone);
            }
    }
}

void removeLifetimeMarkers(Module &sModule) {
    std::vector<Instruction *> apDead;
    for (Function &sFunc : sModule)
        for (Instruction &sInst : instructions(sFunc))
            if (auto *psII = dyn_cast<IntrinsicInst>(&sInst))
                if (psII->getIntrinsicID() == Intrinsic::lifetime_start ||
                    psII->getIntrinsicID() == Intrinsic::lifetime_end)
                    apDead.push_back(psII);
    std::vector<Instruction *> apCasts;
    for (Instruction *psInst : apDead) {
        if (auto *psCast = dyn_cast<BitCastInst>(psInst->getOperand(1)))
            apCasts.push_back(psCast);
        psInst->eraseFromParent();
    }
    // The pointer casts clang made for the markers alone.
    for (Instruction *psCast : apCasts)
        if (psCast->getParent() && psCast->use_empty())
            psCast->eraseFromParent();
    for (Intrinsic::ID eID : {Intrinsic::lifetime_start, Intrinsic::lifetime_end}) {
        std::vector<Function *> apDecls;
        for (Function &sFunc : sModule)
            if (sFunc.getIntrinsicID() == eID && sFunc.use_empty())
                apDecls.push_back(&sFunc);
        for (Function *psFunc : apDecls)
            psFunc->eraseFromParent();
    }
}

// A C99 inline definition without an external one in the program comes as an
// available_externally body; the program is one unit, so that body is the
// only one there will ever be, and LLVM would drop it once it is no longer
// inlined.
void keepInlineDefinitions(Module &sModule) {
    for (Function &sFunc : sModule)
        if (!sFunc.isDeclaration() && sFunc.hasAvailableExternallyLinkage())
            sFunc.setLinkage(GlobalValue::InternalLinkage);
}

bool hasKernels(const Module &sModule) {
    if (const NamedMDNode *psKernels = sModule.getNamedMetadata("opencl.kernels"))
        return psKernels->getNumOperands() != 0;
    for (const Function &sFunc : sModule)
        if (sFunc.getCallingConv() == CallingConv::SPIR_KERNEL && !sFunc.isDeclaration())
            return true;
    return false;
}

} // namespace

bool presentAsSPIR12(Module &sModule, std::string &sError) {
    if (!samplersToI32(sModule, sError))
        return false;
    stripO0Attributes(sModule);
    removeLifetimeMarkers(sModule);
    keepInlineDefinitions(sModule);
    buildKernelList(sModule);
    setVersion(sModule, "opencl.spir.version");
    setVersion(sModule, "opencl.ocl.version");
    return true;
}

std::unique_ptr<Module> compileOpenCLSource(const std::string &sPath, LLVMContext &sCtx, std::string &sError) {
    if (!whyNotAFile(sPath).empty()) {
        sError = sPath + ": " + whyNotAFile(sPath);
        return nullptr;
    }
    const char *pszTmp = std::getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/kernc-XXXXXX";
    std::vector<char> acTemplate(sTemplate.begin(), sTemplate.end());
    acTemplate.push_back('\0');
    int iFd = ::mkstemp(acTemplate.data());
    if (iFd < 0) {
        sError = "cannot create a temporary file: " + std::string(std::strerror(errno));
        return nullptr;
    }
    ::close(iFd);
    std::string sOut(acTemplate.data());

    // A path that looks like an option must not be read as one.
    std::string sInput = sPath[0] == '-' ? "./" + sPath : sPath;
    std::vector<std::string> asArgv = {KERNC_CLANG,
                                       "-cc1",
                                       "-triple",
                                       "spir-unknown-unknown",
                                       "-cl-std=CL1.2",
                                       "-finclude-default-header",
                                       "-cl-ext=-cl_khr_fp64",
                                       "-cl-kernel-arg-info",
                                       // Above -O0 clang emits the bodies of C99
                                       // inline definitions; the pipeline runs
                                       // the optimiser itself. No type-based
                                       // aliasing: kernels pun through pointers.
                                       "-O1",
                                       "-disable-llvm-passes",
                                       "-relaxed-aliasing",
                                       "-emit-llvm-bc",
                                       "-x",
                                       "cl",
                                       "-o",
                                       sOut,
                                       sInput};
    std::string sDiag;
    int iRc = runCapture(asArgv, sDiag);
    if (iRc != 0) {
        ::unlink(sOut.c_str());
        while (!sDiag.empty() && sDiag.back() == '\n')
            sDiag.pop_back();
        sError = sPath + ": rejected by the OpenCL C front end" + (sDiag.empty() ? "" : ":\n" + sDiag);
        return nullptr;
    }
    SMDiagnostic sErr;
    std::unique_ptr<Module> psModule = parseIRFile(sOut, sErr, sCtx);
    ::unlink(sOut.c_str());
    if (!psModule) {
        sError = sPath + ": front end output unreadable: " + sErr.getMessage().str();
        return nullptr;
    }
    psModule->setModuleIdentifier(sPath);
    if (!presentAsSPIR12(*psModule, sError)) {
        sError = sPath + ": " + sError;
        return nullptr;
    }
    return psModule;
}

std::unique_ptr<Module> loadProgramModule(const std::string &sPath, LLVMContext &sCtx, std::string &sError) {
    StringRef sRef(sPath);
    if (!sRef.endswith(".ll") && !sRef.endswith(".bc"))
        return compileOpenCLSource(sPath, sCtx, sError);
    if (!whyNotAFile(sPath).empty()) {
        sError = sPath + ": " + whyNotAFile(sPath);
        return nullptr;
    }
    SMDiagnostic sErr;
    // Text is verified here before its debug information is upgraded: the
    // upgrade ends the process on a module that does not verify.
    std::unique_ptr<Module> psModule =
        sRef.endswith(".ll")
            ? std::move(parseAssemblyFileWithIndexNoUpgradeDebugInfo(sPath, sErr, sCtx, nullptr,
                                                                     [](StringRef) { return None; })
                            .Mod)
            : parseIRFile(sPath, sErr, sCtx);
    if (!psModule) {
        sError = sPath + ":" + std::to_string(sErr.getLineNo()) + ": " + sErr.getMessage().str();
        return nullptr;
    }
    // IR that parses but does not verify crashes the optimisers.
    std::string sVerifier;
    raw_string_ostream sVerifierOut(sVerifier);
    bool bBrokenDebugInfo = false;
    if (verifyModule(*psModule, &sVerifierOut, &bBrokenDebugInfo)) {
        StringRef sFirst = StringRef(sVerifierOut.str()).trim();
        sError = sPath + ": invalid module: " + sFirst.substr(0, sFirst.find('\n')).rtrim().str();
        return nullptr;
    }
    if (bBrokenDebugInfo)
        StripDebugInfo(*psModule);
    else if (sRef.endswith(".ll"))
        UpgradeDebugInfo(*psModule);
    const std::string &sTriple = psModule->getTargetTriple();
    bool bOpenCLTriple = sTriple == "zsk" || StringRef(sTriple).startswith("spir");
    if (!bOpenCLTriple || !hasKernels(*psModule)) {
        sError = sPath + ": not an OpenCL module (" +
                 (bOpenCLTriple ? std::string("no kernels") : "target triple \"" + sTriple + "\"") + ")";
        return nullptr;
    }
    if (sTriple != "zsk" && !psModule->getNamedMetadata("opencl.kernels") && !presentAsSPIR12(*psModule, sError)) {
        sError = sPath + ": " + sError;
        return nullptr;
    }
    return psModule;
}

} // namespace kernc
