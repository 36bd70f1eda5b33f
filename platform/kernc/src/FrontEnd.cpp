// The host's front end: OpenCL C through clang 14 in this process (the default
// header from a precompiled copy the build makes), then the module reshaped into
// the SPIR 1.2 form that the host's own producer wrote (kernel list in named
// metadata, samplers as i32, no O0 attributes, no lifetime markers).
#include "kernc/Compile.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfo.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueSymbolTable.h"
#include "llvm/IR/Verifier.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/AutoUpgrade.h"
#include "llvm/IR/ModuleSummaryIndex.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

#include "clang/Basic/Diagnostic.h"
#include "clang/Basic/DiagnosticOptions.h"
#include "clang/CodeGen/CodeGenAction.h"
#include "clang/Frontend/CompilerInstance.h"
#include "clang/Frontend/CompilerInvocation.h"
#include "clang/Frontend/FrontendActions.h"
#include "clang/Frontend/TextDiagnosticPrinter.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The clang options of every compile, in one place: the precompiled header is
// built with the same ones, and it is refused when they differ.
std::vector<std::string> languageArguments(const std::string &sStd) {
    return {"-triple",
            "spir-unknown-unknown",
            "-cl-std=" + sStd,
            "-cl-ext=-cl_khr_fp64",
            "-cl-kernel-arg-info",
            // Above -O0 clang emits the bodies of C99 inline definitions; the
            // pipeline runs the optimiser itself. No type-based aliasing:
            // kernels pun through pointers.
            "-O1",
            "-disable-llvm-passes",
            "-relaxed-aliasing",
            "-resource-dir",
            KERNC_CLANG_RESOURCE_DIR};
}

// The options a precompiled header has to have been built with as well.
bool changesHeaderLanguage(const BuildOptions &sBuild) {
    return sBuild.bFastRelaxedMath || sBuild.bFiniteMathOnly || sBuild.bUnsafeMathOptimizations;
}

// A macro the default header might test must be seen while it is parsed.
bool headerMayTest(const std::string &sDefine) {
    StringRef sName = StringRef(sDefine).split('=').first;
    return sName.startswith("_") || sName.startswith("cl_") || sName.startswith("CL_") ||
           sName == "ATOMIC_VAR_INIT";
}

std::string libraryDirectory() {
    Dl_info sInfo;
    if (dladdr(reinterpret_cast<void *>(&libraryDirectory), &sInfo) && sInfo.dli_fname) {
        std::string sSelf(sInfo.dli_fname);
        size_t uSlash = sSelf.rfind('/');
        if (uSlash != std::string::npos)
            return sSelf.substr(0, uSlash + 1);
    }
    return "./";
}

std::string pchPath(const std::string &sStd) { return libraryDirectory() + "opencl-c-" + sStd + ".pch"; }

// clang is done with the module once it is made: the heap it freed and the
// pages of its code it read go back to the system, so that the code
// generator's peak does not stand on them. Only read-only segments of clang's
// library are dropped; they are read in again if another file needs them.
void releaseFrontEndMemory() {
    ::malloc_trim(0);
    dl_iterate_phdr(
        [](struct dl_phdr_info *psInfo, size_t, void *) -> int {
            if (!psInfo->dlpi_name || !std::strstr(psInfo->dlpi_name, "libclang-cpp"))
                return 0;
            const long lPage = ::sysconf(_SC_PAGESIZE);
            for (int i = 0; i < psInfo->dlpi_phnum; i++) {
                const ElfW(Phdr) &sSeg = psInfo->dlpi_phdr[i];
                if (sSeg.p_type != PT_LOAD || (sSeg.p_flags & PF_W))
                    continue;
                uintptr_t uStart = (psInfo->dlpi_addr + sSeg.p_vaddr) & ~(uintptr_t)(lPage - 1);
                uintptr_t uEnd = psInfo->dlpi_addr + sSeg.p_vaddr + sSeg.p_memsz;
                ::madvise(reinterpret_cast<void *>(uStart), uEnd - uStart, MADV_DONTNEED);
            }
            return 1;
        },
        nullptr);
}

// Diagnostics as clang's own driver prints them, into a string.
class Diagnostics {
public:
    Diagnostics() : sOS(sText) {}
    raw_string_ostream &stream() { return sOS; }
    std::string text() {
        sOS.flush();
        std::string s = sText;
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }

private:
    std::string sText;
    raw_string_ostream sOS;
};

// One clang invocation in this process. The module, when asked for, is made
// in sCtx; otherwise the action writes its own output.
bool runClang(const std::vector<std::string> &asArgs, clang::FrontendAction &sAction, Diagnostics &sDiag) {
    std::vector<const char *> apArgs;
    for (const std::string &s : asArgs)
        apArgs.push_back(s.c_str());
    auto psInvocation = std::make_shared<clang::CompilerInvocation>();
    {
        IntrusiveRefCntPtr<clang::DiagnosticOptions> psOpts = new clang::DiagnosticOptions();
        clang::DiagnosticsEngine sArgDiags(new clang::DiagnosticIDs(), &*psOpts,
                                           new clang::TextDiagnosticPrinter(sDiag.stream(), &*psOpts), true);
        if (!clang::CompilerInvocation::CreateFromArgs(*psInvocation, apArgs, sArgDiags))
            return false;
    }
    clang::CompilerInstance sClang;
    sClang.setInvocation(psInvocation);
    sClang.createDiagnostics(new clang::TextDiagnosticPrinter(sDiag.stream(), &sClang.getDiagnosticOpts()), true);
    if (!sClang.hasDiagnostics())
        return false;
    // The "N errors generated." line belongs with the errors.
    sClang.setVerboseOutputStream(sDiag.stream());
    return sClang.ExecuteAction(sAction) && !sClang.getDiagnostics().hasErrorOccurred();
}

// clang leaves the counters of its symbol tables where its own name clashes
// put them, so that names the passes add later would get other suffixes than
// in a module that was read back from a file, and the program's bitcode would
// differ. Moves everything into a fresh module and fresh functions, naming
// each value in the order in which a reader of the module would.
std::unique_ptr<Module> withFreshNames(std::unique_ptr<Module> psOld) {
    auto psNew = std::make_unique<Module>(psOld->getModuleIdentifier(), psOld->getContext());
    psNew->setSourceFileName(psOld->getSourceFileName());
    psNew->setTargetTriple(psOld->getTargetTriple());
    psNew->setDataLayout(psOld->getDataLayout());
    psNew->setModuleInlineAsm(psOld->getModuleInlineAsm());
    psNew->getGlobalList().splice(psNew->global_end(), psOld->getGlobalList());

    // What a reader does to a module without debug information: it names a
    // metadata kind of its own, which moves the numbers of those added later.
    StripDebugInfo(*psOld);

    std::vector<Function *> apOld;
    for (Function &sFunc : *psOld)
        apOld.push_back(&sFunc);
    for (Function *psOldFn : apOld) {
        Function *psFn = Function::Create(psOldFn->getFunctionType(), psOldFn->getLinkage(),
                                          psOldFn->getAddressSpace(), "", psNew.get());
        psFn->copyAttributesFrom(psOldFn);
        SmallVector<std::pair<unsigned, MDNode *>, 8> aMDs;
        psOldFn->getAllMetadata(aMDs);
        for (auto &sMD : aMDs)
            psFn->addMetadata(sMD.first, *sMD.second);
        psFn->takeName(psOldFn);
        psFn->recalculateIntrinsicID();
        // The order a writer lists the local names in is the order a reader gives them.
        std::vector<std::pair<Value *, std::string>> aNames;
        if (!psOldFn->isDeclaration())
            for (const auto &sEntry : *psOldFn->getValueSymbolTable())
                aNames.emplace_back(sEntry.getValue(), sEntry.getKey().str());
        for (auto &sName : aNames)
            sName.first->setName("");
        psFn->getBasicBlockList().splice(psFn->end(), psOldFn->getBasicBlockList());
        auto sNewArg = psFn->arg_begin();
        for (Argument &sArg : psOldFn->args()) {
            sArg.setName("");
            sArg.replaceAllUsesWith(&*sNewArg);
            for (auto &sName : aNames)
                if (sName.first == &sArg)
                    sName.first = &*sNewArg;
            ++sNewArg;
        }
        for (auto &sName : aNames)
            sName.first->setName(sName.second);
        psOldFn->replaceAllUsesWith(psFn);
    }
    for (Function *psOldFn : apOld)
        psOldFn->eraseFromParent();
    for (NamedMDNode &sOldMD : psOld->named_metadata()) {
        NamedMDNode *psMD = psNew->getOrInsertNamedMetadata(sOldMD.getName());
        for (MDNode *psOp : sOldMD.operands())
            psMD->addOperand(psOp);
    }
    return psNew;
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
    // A cast serves the start and the end marker alike: each is kept once, so
    // none is looked at after it was erased.
    SmallSetVector<Instruction *, 16> apCasts;
    for (Instruction *psInst : apDead) {
        if (auto *psCast = dyn_cast<BitCastInst>(psInst->getOperand(1)))
            apCasts.insert(psCast);
        psInst->eraseFromParent();
    }
    // The pointer casts clang made for the markers alone.
    for (Instruction *psCast : apCasts)
        if (psCast->use_empty())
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

int takeBuildOption(int argc, const char *const *argv, int &i, BuildOptions &sBuild, std::string &sError) {
    StringRef sArg(argv[i]);
    // -D and -I take their value joined or as the next word.
    for (const char *pszFlag : {"-D", "-I"}) {
        if (!sArg.startswith(pszFlag))
            continue;
        std::string sValue;
        if (sArg.size() > 2) {
            sValue = sArg.substr(2).str();
        } else if (i + 1 < argc) {
            sValue = argv[++i];
        } else {
            sError = std::string(pszFlag) + " needs a " + (pszFlag[1] == 'D' ? "macro name" : "directory");
            return -1;
        }
        if (sValue.empty() || (pszFlag[1] == 'D' && (sValue[0] == '=' || sValue[0] == '-'))) {
            sError = std::string(pszFlag) + " needs a " + (pszFlag[1] == 'D' ? "macro name" : "directory");
            return -1;
        }
        (pszFlag[1] == 'D' ? sBuild.asDefines : sBuild.asIncludeDirs).push_back(sValue);
        return 1;
    }
    if (sArg.startswith("-cl-std=")) {
        StringRef sStd = sArg.substr(8);
        if (sStd != "CL1.1" && sStd != "CL1.2") {
            sError = "unsupported " + sArg.str() + " (known: CL1.1, CL1.2)";
            return -1;
        }
        sBuild.sStd = sStd.str();
        return 1;
    }
    struct Switch {
        const char *pszName;
        bool BuildOptions::*pbField;
    };
    static const Switch kSwitches[] = {
        {"-cl-fast-relaxed-math", &BuildOptions::bFastRelaxedMath},
        {"-cl-mad-enable", &BuildOptions::bMadEnable},
        {"-cl-finite-math-only", &BuildOptions::bFiniteMathOnly},
        {"-cl-no-signed-zeros", &BuildOptions::bNoSignedZeros},
        {"-cl-unsafe-math-optimizations", &BuildOptions::bUnsafeMathOptimizations},
        {"-cl-denorms-are-zero", &BuildOptions::bDenormsAreZero},
        {"-w", &BuildOptions::bNoWarnings},
        {"-Werror", &BuildOptions::bWarningsAsErrors},
    };
    for (const Switch &sSwitch : kSwitches)
        if (sArg == sSwitch.pszName) {
            sBuild.*sSwitch.pbField = true;
            return 1;
        }
    return 0;
}

bool parseBuildOptions(const std::string &sList, BuildOptions &sBuild, std::string &sError) {
    std::vector<std::string> asWords;
    std::string sWord;
    for (char c : sList + " ") {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!sWord.empty())
                asWords.push_back(sWord);
            sWord.clear();
        } else {
            sWord += c;
        }
    }
    std::vector<const char *> apArgv;
    for (const std::string &s : asWords)
        apArgv.push_back(s.c_str());
    for (int i = 0; i < static_cast<int>(apArgv.size()); i++) {
        int iTook = takeBuildOption(static_cast<int>(apArgv.size()), apArgv.data(), i, sBuild, sError);
        if (iTook < 0)
            return false;
        if (iTook == 0) {
            sError = "unknown build option " + asWords[i];
            return false;
        }
    }
    return true;
}

void applyBuildOptions(const BuildOptions &sBuild, CompileOptions &sOptions) {
    // The fast relaxed mode implies both of the others.
    if (sBuild.bFastRelaxedMath || sBuild.bUnsafeMathOptimizations)
        sOptions.bUnsafeMath = true;
    if (sBuild.bFastRelaxedMath || sBuild.bFiniteMathOnly)
        sOptions.bNoInfs = true;
}

bool writeDefaultHeaderPCH(const std::string &sStd, const std::string &sOut, std::string &sError) {
    std::vector<std::string> asArgs = languageArguments(sStd);
    for (const char *psz : {"-emit-pch", "-x", "cl-header", "-o"})
        asArgs.push_back(psz);
    asArgs.push_back(sOut);
    asArgs.push_back(std::string(KERNC_CLANG_RESOURCE_DIR) + "/include/opencl-c.h");
    Diagnostics sDiag;
    clang::GeneratePCHAction sAction;
    if (!runClang(asArgs, sAction, sDiag)) {
        sError = "cannot build the precompiled header: " + sDiag.text();
        return false;
    }
    return true;
}

std::unique_ptr<Module> compileOpenCLSource(const std::string &sPath, LLVMContext &sCtx, std::string &sError,
                                            const BuildOptions &sBuild) {
    if (!whyNotAFile(sPath).empty()) {
        sError = sPath + ": " + whyNotAFile(sPath);
        return nullptr;
    }
    std::string sPch;
    bool bHeaderAsIs = sBuild.bParseDefaultHeader || changesHeaderLanguage(sBuild);
    for (const std::string &sDefine : sBuild.asDefines)
        bHeaderAsIs |= headerMayTest(sDefine);
    if (!bHeaderAsIs && ::access(pchPath(sBuild.sStd).c_str(), R_OK) == 0)
        sPch = pchPath(sBuild.sStd);

    std::vector<std::string> asArgs = languageArguments(sBuild.sStd);
    if (sBuild.bFastRelaxedMath)
        asArgs.push_back("-cl-fast-relaxed-math");
    if (sBuild.bMadEnable)
        asArgs.push_back("-cl-mad-enable");
    if (sBuild.bFiniteMathOnly)
        asArgs.push_back("-cl-finite-math-only");
    if (sBuild.bNoSignedZeros)
        asArgs.push_back("-cl-no-signed-zeros");
    if (sBuild.bUnsafeMathOptimizations)
        asArgs.push_back("-cl-unsafe-math-optimizations");
    if (sBuild.bNoWarnings)
        asArgs.push_back("-w");
    if (sBuild.bWarningsAsErrors)
        asArgs.push_back("-Werror");
    for (const std::string &sDefine : sBuild.asDefines)
        asArgs.push_back("-D" + sDefine);
    for (const std::string &sDir : sBuild.asIncludeDirs) {
        asArgs.push_back("-I");
        asArgs.push_back(sDir);
    }
    asArgs.push_back("-emit-llvm-only");
    asArgs.push_back("-x");
    asArgs.push_back("cl");
    // A path that looks like an option must not be read as one.
    asArgs.push_back(sPath[0] == '-' ? "./" + sPath : sPath);

    auto attempt = [&](const std::string &sHeaderPch, Diagnostics &sDiag) -> std::unique_ptr<Module> {
        std::vector<std::string> asAll = asArgs;
        auto sAt = asAll.end() - 3;
        if (sHeaderPch.empty())
            asAll.insert(sAt, "-finclude-default-header");
        else
            asAll.insert(sAt, {"-include-pch", sHeaderPch});
        clang::EmitLLVMOnlyAction sAction(&sCtx);
        if (!runClang(asAll, sAction, sDiag))
            return nullptr;
        return sAction.takeModule();
    };
    Diagnostics sDiag;
    std::unique_ptr<Module> psModule = attempt(sPch, sDiag);
    std::string sText = sDiag.text();
    // A header that changed since the build, or another clang: parse it as it is.
    if (!psModule && !sPch.empty() &&
        (sText.find(sPch) != std::string::npos || sText.find("PCH file") != std::string::npos)) {
        Diagnostics sAgain;
        psModule = attempt("", sAgain);
        sText = sAgain.text();
    }
    if (!psModule) {
        sError = sPath + ": rejected by the OpenCL C front end" + (sText.empty() ? "" : ":\n" + sText);
        return nullptr;
    }
    psModule = withFreshNames(std::move(psModule));
    releaseFrontEndMemory();
    psModule->setModuleIdentifier(sPath);
    if (!presentAsSPIR12(*psModule, sError)) {
        sError = sPath + ": " + sError;
        return nullptr;
    }
    return psModule;
}

std::unique_ptr<Module> loadProgramModule(const std::string &sPath, LLVMContext &sCtx, std::string &sError,
                                          const BuildOptions &sBuild) {
    StringRef sRef(sPath);
    if (!sRef.endswith(".ll") && !sRef.endswith(".bc"))
        return compileOpenCLSource(sPath, sCtx, sError, sBuild);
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
