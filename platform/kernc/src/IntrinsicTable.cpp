// The intrinsic table and its two lookups. Every pass and the writer go through
// here instead of Function::getIntrinsicID, because the GPU intrinsics are plain
// declarations named "llvm.zsk.<role>" that LLVM 14 gives the ID 0.
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Attributes.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace kernc {

namespace {

// Each row of the included list expands to one initializer here. The role identifier becomes a
// string, and a row whose id is not_intrinsic marks a GPU intrinsic, which the lookups below match
// by name instead of by LLVM ID.
const IntrinsicInfo kTable[] = {
#define ZSK_INTRINSIC(num, role, id, sig, attrs) {num, #role, Intrinsic::id, sig, attrs},
#include "kernc/Intrinsics.def"
};

const char kPrefix[] = "llvm.zsk.";

// Passing false suppresses the crash diagnostics, so bad input ends with a plain error message.
// The function never returns, so callers need no fallback value after it.
[[noreturn]] void fatal(const Twine &sMsg) { report_fatal_error(sMsg, false); }

// LLVM's overload suffix spelling, enough for the types OpenCL kernels use.
std::string mangleType(Type *psType) {
    std::string s;
    // Pointers, arrays and vectors recurse into their element type, so a <4 x float> pointer in
    // address space 1 gives "p1v4f32". An opaque pointer has no element type to visit and stops at
    // "p1".
    if (auto *psPtr = dyn_cast<PointerType>(psType)) {
        s = "p" + std::to_string(psPtr->getAddressSpace());
        s += psPtr->isOpaque() ? std::string() : mangleType(psPtr->getNonOpaquePointerElementType());
    } else if (auto *psArr = dyn_cast<ArrayType>(psType)) {
        s = "a" + std::to_string(psArr->getNumElements()) + mangleType(psArr->getElementType());
    } else if (auto *psVec = dyn_cast<FixedVectorType>(psType)) {
        s = "v" + std::to_string(psVec->getNumElements()) + mangleType(psVec->getElementType());
    } else if (auto *psStruct = dyn_cast<StructType>(psType)) {
        if (psStruct->hasName())
            s = "s_" + psStruct->getName().str();
        else {
            // A literal struct has no name, so its members are spelled out between "sl_" and a
            // closing "s": { i32, float } gives "sl_i32f32s".
            s = "sl_";
            for (Type *psElem : psStruct->elements())
                s += mangleType(psElem);
            s += "s";
        }
    } else if (psType->isIntegerTy()) {
        s = "i" + std::to_string(psType->getIntegerBitWidth());
    } else if (psType->isHalfTy()) {
        s = "f16";
    } else if (psType->isFloatTy()) {
        s = "f32";
    } else if (psType->isDoubleTy()) {
        s = "f64";
    } else if (psType->isVoidTy()) {
        s = "isVoid";
    } else {
        std::string sText;
        raw_string_ostream sOS(sText);
        psType->print(sOS);
        fatal("no intrinsic suffix for type " + sOS.str());
    }
    return s;
}

struct Signature {
    SmallVector<std::string, 5> asTokens; // result first
    // Number of leading entries of the caller's type list that the signature refers to.
    unsigned uNumOverloads = 0;
};

// Splits a "result:param,param" string. "E0:T0,I0" yields the tokens E0, T0, I0 and one overload
// type.
Signature parseSignature(const IntrinsicInfo &sInfo) {
    Signature sSig;
    StringRef sText(sInfo.pszSignature);
    auto aParts = sText.split(':');
    sSig.asTokens.push_back(aParts.first.str());
    SmallVector<StringRef, 4> aParams;
    // Splitting an empty string would still yield one empty token, which resolveToken would then
    // try to index, so a signature without parameters skips the split.
    if (!aParts.second.empty())
        aParts.second.split(aParams, ',');
    for (StringRef sParam : aParams)
        sSig.asTokens.push_back(sParam.str());
    // The count is the highest index plus one, not the number of distinct tokens: a lone T1 still
    // requires two types. The index is a single digit. Fixed tokens such as "i1" begin with a
    // lowercase letter and don't count.
    for (const std::string &sTok : sSig.asTokens) {
        if (sTok.size() == 2 && (sTok[0] == 'T' || sTok[0] == 'E' || sTok[0] == 'I'))
            sSig.uNumOverloads = std::max(sSig.uNumOverloads, unsigned(sTok[1] - '0') + 1);
    }
    return sSig;
}

// Turns one token into a type. The caller must already have checked that aTypes is long enough,
// because the index is used unchecked. With <4 x float> as type 0, T0 is that vector, E0 is float
// and I0 is <4 x i32>.
Type *resolveToken(const std::string &sTok, ArrayRef<Type *> aTypes, LLVMContext &sCtx) {
    // Fixed tokens must be handled before the index is read, since their second character is not
    // an overload index.
    if (sTok == "v")
        return Type::getVoidTy(sCtx);
    if (sTok == "i32")
        return Type::getInt32Ty(sCtx);
    if (sTok == "i1")
        return Type::getInt1Ty(sCtx);
    unsigned uIdx = sTok[1] - '0';
    Type *psBase = aTypes[uIdx];
    switch (sTok[0]) {
    case 'T':
        return psBase;
    case 'E':
        return psBase->getScalarType();
    case 'I':
        if (auto *psVec = dyn_cast<FixedVectorType>(psBase))
            return FixedVectorType::get(Type::getInt32Ty(sCtx), psVec->getNumElements());
        return Type::getInt32Ty(sCtx);
    }
    fatal("bad intrinsic signature token " + sTok);
}

void addAttributes(Function &sFunc, unsigned uAttrs) {
    sFunc.addFnAttr(Attribute::NoUnwind);
    // WillReturn together with no memory access and no unwinding lets LLVM delete a call whose
    // result is unused.
    if (uAttrs & ZA_PURE) {
        sFunc.setDoesNotAccessMemory();
        sFunc.addFnAttr(Attribute::WillReturn);
    }
    if (uAttrs & ZA_LOAD) {
        sFunc.setOnlyReadsMemory();
        sFunc.setOnlyAccessesArgMemory();
        sFunc.addFnAttr(Attribute::WillReturn);
    }
    if (uAttrs & ZA_STORE) {
        sFunc.setOnlyWritesMemory();
        sFunc.setOnlyAccessesArgMemory();
        sFunc.addFnAttr(Attribute::WillReturn);
    }
    // Convergent stops passes from making the call depend on additional control flow, which
    // matters for operations that work items execute together.
    if (uAttrs & ZA_CONVERGENT)
        sFunc.setConvergent();
}

} // namespace

ArrayRef<IntrinsicInfo> intrinsicTable() { return kTable; }

// Returns null for an unknown number; the name and declaration functions below turn that into a
// fatal error.
const IntrinsicInfo *lookupIntrinsic(unsigned uNumber) {
    for (const IntrinsicInfo &sInfo : kTable)
        if (sInfo.uNumber == uNumber)
            return &sInfo;
    return nullptr;
}

// Reverse lookup from a declaration to its table number. Zero means a null function, an ordinary
// function or an LLVM intrinsic that has no row.
unsigned getIntrinsicNumber(const Function *psFunc) {
    if (!psFunc)
        return 0;
    if (Intrinsic::ID eID = psFunc->getIntrinsicID()) {
        for (const IntrinsicInfo &sInfo : kTable)
            if (sInfo.eLLVMID == eID)
                return sInfo.uNumber;
        return 0;
    }
    StringRef sName = psFunc->getName();
    if (!sName.consume_front(kPrefix))
        return 0;
    // The role ends at the first dot, so overload suffixes are ignored: "llvm.zsk.foo.v4f32" is
    // looked up as "foo".
    StringRef sRole = sName.take_until([](char c) { return c == '.'; });
    // The ID test keeps rows backed by a real LLVM intrinsic from matching on their role name.
    for (const IntrinsicInfo &sInfo : kTable)
        if (sInfo.eLLVMID == Intrinsic::not_intrinsic && sRole == sInfo.pszRole)
            return sInfo.uNumber;
    return 0;
}

std::string getIntrinsicName(unsigned uNumber, ArrayRef<Type *> aTypes) {
    const IntrinsicInfo *psInfo = lookupIntrinsic(uNumber);
    if (!psInfo)
        fatal("Unknown intrinsic number " + Twine(uNumber));
    if (psInfo->eLLVMID != Intrinsic::not_intrinsic) {
        // LLVM's plain getName accepts only intrinsics without overloads; the others need their
        // types to build the suffix.
        if (Intrinsic::isOverloaded(psInfo->eLLVMID))
            return Intrinsic::getNameNoUnnamedTypes(psInfo->eLLVMID, aTypes);
        return Intrinsic::getName(psInfo->eLLVMID).str();
    }
    Signature sSig = parseSignature(*psInfo);
    if (aTypes.size() < sSig.uNumOverloads)
        fatal("intrinsic " + Twine(uNumber) + " needs " + Twine(sSig.uNumOverloads) + " overload types");
    std::string sName = std::string(kPrefix) + psInfo->pszRole;
    // Only the types the signature uses enter the name, and surplus entries in aTypes are ignored.
    for (unsigned i = 0; i < sSig.uNumOverloads; i++)
        sName += "." + mangleType(aTypes[i]);
    return sName;
}

Function *getIntrinsicDeclaration(Module &sModule, unsigned uNumber, ArrayRef<Type *> aTypes) {
    const IntrinsicInfo *psInfo = lookupIntrinsic(uNumber);
    if (!psInfo)
        fatal("Unknown intrinsic number " + Twine(uNumber));
    // LLVM asserts if types are given for an intrinsic that isn't overloaded, so the list is
    // dropped there and callers may pass it regardless.
    if (psInfo->eLLVMID != Intrinsic::not_intrinsic)
        return Intrinsic::getDeclaration(&sModule, psInfo->eLLVMID,
                                         Intrinsic::isOverloaded(psInfo->eLLVMID) ? aTypes : ArrayRef<Type *>());

    Signature sSig = parseSignature(*psInfo);
    // This must come before the tokens are resolved: getIntrinsicName rejects a type list that is
    // too short, which resolveToken would index past its end.
    std::string sName = getIntrinsicName(uNumber, aTypes);
    LLVMContext &sCtx = sModule.getContext();
    Type *psResult = resolveToken(sSig.asTokens[0], aTypes, sCtx);
    SmallVector<Type *, 4> aParams;
    for (unsigned i = 1; i < sSig.asTokens.size(); i++)
        aParams.push_back(resolveToken(sSig.asTokens[i], aTypes, sCtx));
    FunctionType *psType = FunctionType::get(psResult, aParams, false);

    // Reusing the declaration keeps one function per name; Function::Create would otherwise rename
    // the newcomer. Comparing pointers is enough because LLVM uniques function types within a
    // context.
    if (Function *psOld = sModule.getFunction(sName)) {
        if (psOld->getFunctionType() != psType)
            fatal("intrinsic " + sName + " declared with another type");
        return psOld;
    }
    Function *psFunc = Function::Create(psType, GlobalValue::ExternalLinkage, sName, &sModule);
    // Attributes are set only on a newly created declaration; a reused one is returned as it
    // stands.
    addAttributes(*psFunc, psInfo->uAttrs);
    return psFunc;
}

} // namespace kernc
