//===- SPIRImport.cpp - Accept native and SPIR modules --------------------===//
//
// First pass of every pipeline. A native module passes untouched. A SPIR 1.2
// module gets printf's float-to-double promotion undone (the writer has no
// doubles), 64-bit lengths of memory intrinsics narrowed where they fit,
// its types checked against what the GPU supports, and the
// target's layout and triple; private strings move into the constant space.
// A module that cannot be taken loses its kernel list, so nothing is compiled
// from it, and the reason goes to the context's diagnostic handler so the
// host can tell the user why no kernel came out.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "APIInterface.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"

using namespace llvm;

namespace {

class SPIRImport : public ModulePass {
public:
  static char ID;
  explicit SPIRImport(TargetMachine *psTM = nullptr)
      : ModulePass(ID), m_psTM(psTM) {}

  StringRef getPassName() const override { return "SPIR import pass"; }
  bool runOnModule(Module &M) override;

private:
  TargetMachine *m_psTM;
};

// Type check with memory of the structures under way: a structure that
// points to itself is checked once.
class TypeChecker {
public:
  bool IsSPIRTypeSupported(Type *psType);

private:
  SmallPtrSet<StructType *, 8> sSeen;
};

} // namespace

char SPIRImport::ID = 0;

bool TypeChecker::IsSPIRTypeSupported(Type *psType) {
  for (;;) {
    if (APIInterface::IsImageType(psType)) {
      unsigned uDim = APIInterface::GetImageDimension(psType);
      return uDim == 1 || uDim == 2;
    }
    if (psType->isArrayTy() || psType->isVectorTy())
      psType = psType->getContainedType(0);
    else if (psType->isPointerTy())
      psType = psType->getPointerElementType();
    else
      break;
  }

  if (auto *psStruct = dyn_cast<StructType>(psType)) {
    if (psStruct->isOpaque())
      return psStruct->hasName() && psStruct->getName().size() >= 7 &&
             psStruct->getName().startswith("opencl.");
    if (!sSeen.insert(psStruct).second)
      return true;
    for (Type *psMember : psStruct->elements())
      if (!IsSPIRTypeSupported(psMember))
        return false;
    return true;
  }
  if (psType->isIntegerTy() || psType->isFloatingPointTy())
    return psType->getPrimitiveSizeInBits() <= 32;
  return true;
}

bool llvm::IsSPIRTypeSupported(Type *psType) {
  return TypeChecker().IsSPIRTypeSupported(psType);
}

void llvm::RemoveKernelsMetadata(Module &M) {
  if (NamedMDNode *psKernels = M.getNamedMetadata("opencl.kernels"))
    M.eraseNamedMetadata(psKernels);
}

// The float a promoted printf argument was made from, or null.
static Value *GetPromotedFloat(Value *psArg) {
  if (psArg->getType()->isStructTy() ||
      !Utility::GetPrimitiveType(psArg->getType())->isDoubleTy())
    return nullptr;
  // A conversion from anything but float is left for the type check.
  if (auto *psConvert = dyn_cast<CallInst>(psArg)) {
    if (psConvert->arg_size() == 0 ||
        psConvert->getArgOperand(0)->getType()->isStructTy() ||
        !Utility::GetPrimitiveType(psConvert->getArgOperand(0)->getType())
             ->isFloatTy())
      return nullptr;
    return psConvert->getArgOperand(0);
  }
  // clang 14 promotes with an fpext, folded for constants.
  if (auto *psExt = dyn_cast<FPExtInst>(psArg))
    if (Utility::GetPrimitiveType(psExt->getSrcTy())->isFloatTy())
      return psExt->getOperand(0);
  if (auto *psConst = dyn_cast<ConstantFP>(psArg)) {
    bool bLost = false;
    APFloat sValue = psConst->getValueAPF();
    sValue.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven,
                   &bLost);
    if (!bLost)
      return ConstantFP::get(psArg->getContext(), sValue);
  }
  return nullptr;
}

static void FixPrintfConversions(Module &M) {
  Function *psPrintf = M.getFunction("printf");
  if (!psPrintf)
    return;

  SmallVector<CallInst *, 8> apsRemove;
  SmallVector<FPExtInst *, 8> apsExts;
  SmallVector<User *, 8> apsUsers(psPrintf->users());
  for (User *psUser : apsUsers) {
    auto *psCall = dyn_cast<CallInst>(psUser);
    if (!psCall || psCall->getCalledOperand() != psPrintf)
      continue;

    SmallVector<Value *, 8> apsArgs;
    bool bReplaced = false;
    for (unsigned i = 0, n = psCall->arg_size(); i < n; ++i) {
      Value *psArg = psCall->getArgOperand(i);
      Value *psFloat = i == 0 ? nullptr : GetPromotedFloat(psArg);
      if (psFloat) {
        if (auto *psExt = dyn_cast<FPExtInst>(psArg))
          apsExts.push_back(psExt);
        psArg = psFloat;
        bReplaced = true;
      }
      apsArgs.push_back(psArg);
    }
    if (!bReplaced)
      continue;

    CallInst *psNew = CallInst::Create(psCall->getFunctionType(), psPrintf,
                                       apsArgs, "", psCall);
    psNew->takeName(psCall);
    psNew->setCallingConv(psCall->getCallingConv());
    psNew->setTailCallKind(psCall->getTailCallKind());
    // The parameter attributes were made for the promoted types.
    AttributeList sAttrs = psCall->getAttributes();
    psNew->setAttributes(AttributeList::get(
        M.getContext(), sAttrs.getFnAttrs(), sAttrs.getRetAttrs(), {}));
    psCall->replaceAllUsesWith(psNew);
    Utility::CopyMetaData(psCall, psNew, 0);
    apsRemove.push_back(psCall);
  }
  for (auto It = apsRemove.rbegin(); It != apsRemove.rend(); ++It)
    (*It)->eraseFromParent();
  // An fpext left without users would be the module's only double.
  for (FPExtInst *psExt : apsExts)
    if (psExt->use_empty() && psExt->getParent())
      psExt->eraseFromParent();
}

// The 32-bit form of a 64-bit memory-intrinsic length, or null: a constant
// below 2^32, or a value widened from 32 bits or fewer.
static Value *NarrowLength(Value *psLength, Instruction *psBefore) {
  Type *psI32 = Type::getInt32Ty(psLength->getContext());
  if (auto *psConst = dyn_cast<ConstantInt>(psLength))
    return psConst->getValue().isIntN(32)
               ? ConstantInt::get(psI32, psConst->getZExtValue())
               : nullptr;
  auto *psExt = dyn_cast<ZExtInst>(psLength);
  if (!psExt || psExt->getSrcTy()->getIntegerBitWidth() > 32)
    return nullptr;
  if (psExt->getSrcTy() == psI32)
    return psExt->getOperand(0);
  return new ZExtInst(psExt->getOperand(0), psI32, psExt->getName(), psBefore);
}

// clang writes the copies and fills of aggregate initialisers with 64-bit
// lengths even for 32-bit SPIR; the lengths that fit take the 32-bit form of
// the same intrinsic, so the type check does not refuse the module for them.
static void NarrowMemoryIntrinsics(Module &M) {
  SmallVector<Function *, 4> apsDecls;
  for (Function &F : M) {
    unsigned uNumber = kernc::getIntrinsicNumber(&F);
    if ((uNumber == kernc::ZI_memcpy || uNumber == kernc::ZI_memmove ||
         uNumber == kernc::ZI_memset) &&
        F.getFunctionType()->getParamType(2)->isIntegerTy(64))
      apsDecls.push_back(&F);
  }
  for (Function *psDecl : apsDecls) {
    unsigned uNumber = kernc::getIntrinsicNumber(psDecl);
    SmallVector<CallInst *, 8> apsCalls;
    for (User *psUser : psDecl->users())
      if (auto *psCall = dyn_cast<CallInst>(psUser))
        if (psCall->getCalledOperand() == psDecl)
          apsCalls.push_back(psCall);
    for (CallInst *psCall : apsCalls) {
      Value *psOldLength = psCall->getArgOperand(2);
      Value *psLength = NarrowLength(psOldLength, psCall);
      if (!psLength)
        continue;
      SmallVector<Type *, 3> apsTypes{psCall->getArgOperand(0)->getType()};
      if (uNumber != kernc::ZI_memset)
        apsTypes.push_back(psCall->getArgOperand(1)->getType());
      apsTypes.push_back(psLength->getType());
      Function *psNarrow = kernc::getIntrinsicDeclaration(M, uNumber, apsTypes);
      SmallVector<Value *, 4> apsArgs(psCall->args());
      apsArgs[2] = psLength;
      CallInst *psNew = CallInst::Create(psNarrow->getFunctionType(), psNarrow,
                                         apsArgs, "", psCall);
      psNew->setAttributes(psCall->getAttributes());
      psNew->setCallingConv(psCall->getCallingConv());
      psNew->setTailCallKind(psCall->getTailCallKind());
      Utility::CopyMetaData(psCall, psNew, 0);
      psCall->eraseFromParent();
      if (auto *psExt = dyn_cast<Instruction>(psOldLength))
        if (psExt->use_empty())
          psExt->eraseFromParent();
    }
    if (psDecl->use_empty())
      psDecl->eraseFromParent();
  }
}

static std::string TypeName(Type *psType) {
  std::string sText;
  raw_string_ostream sOut(sText);
  psType->print(sOut);
  return sOut.str();
}

// The position of the first member of a structure (through pointers,
// arrays and vectors) whose type the target lacks, as "1" or "2.0", and that
// type; empty when the type is no such structure.
static std::string UnsupportedMember(Type *psType, Type *&psMemberOut,
                                     SmallPtrSetImpl<StructType *> &sSeen) {
  while (psType->isPointerTy() || psType->isArrayTy() || psType->isVectorTy())
    psType = psType->isPointerTy() ? psType->getPointerElementType()
                                   : psType->getContainedType(0);
  auto *psStruct = dyn_cast<StructType>(psType);
  if (!psStruct || psStruct->isOpaque() || !sSeen.insert(psStruct).second)
    return std::string();
  for (unsigned i = 0; i < psStruct->getNumElements(); ++i) {
    Type *psMember = psStruct->getElementType(i);
    if (TypeChecker().IsSPIRTypeSupported(psMember))
      continue;
    const std::string sInner = UnsupportedMember(psMember, psMemberOut, sSeen);
    if (!sInner.empty())
      return std::to_string(i) + "." + sInner;
    psMemberOut = psMember;
    return std::to_string(i);
  }
  return std::string();
}

// Operand i + 1 of the kernel's metadata list sTag ("kernel_arg_name", ...),
// or empty.
static std::string KernelArgInfo(Module &M, const Function &F, unsigned i,
                                 StringRef sTag) {
  NamedMDNode *psKernels = M.getNamedMetadata("opencl.kernels");
  if (!psKernels)
    return std::string();
  for (MDNode *psNode : psKernels->operands()) {
    if (psNode->getNumOperands() == 0 ||
        mdconst::dyn_extract_or_null<Function>(psNode->getOperand(0)) != &F)
      continue;
    for (const MDOperand &sOp : psNode->operands()) {
      auto *psList = dyn_cast_or_null<MDNode>(sOp.get());
      if (!psList || psList->getNumOperands() <= i + 1)
        continue;
      auto *psTag = dyn_cast_or_null<MDString>(psList->getOperand(0).get());
      auto *psValue = dyn_cast_or_null<MDString>(psList->getOperand(i + 1).get());
      if (psTag && psValue && psTag->getString() == sTag)
        return psValue->getString().str();
    }
  }
  return std::string();
}

// Empty when every type in use fits the target, else why not.
static std::string CheckTypes(Module &M) {
  TypeChecker sChecker;
  for (Function &F : M) {
    for (Argument &A : F.args())
      if (!sChecker.IsSPIRTypeSupported(A.getType())) {
        std::string sWhy = "function \"" + F.getName().str() +
                           "\" takes the type " + TypeName(A.getType()) +
                           ", which the GPU does not support";
        // A structure: which member, of which argument. The IR keeps no
        // member names, so the member is named by its position.
        Type *psMember = nullptr;
        SmallPtrSet<StructType *, 8> sSeen;
        const std::string sPath = UnsupportedMember(A.getType(), psMember, sSeen);
        if (!sPath.empty()) {
          std::string sName = KernelArgInfo(M, F, A.getArgNo(), "kernel_arg_name");
          if (sName.empty())
            sName = A.getName().str();
          const std::string sArgType =
              KernelArgInfo(M, F, A.getArgNo(), "kernel_arg_type");
          sWhy += ": member " + sPath + " (counted from 0) of argument " +
                  std::to_string(A.getArgNo()) +
                  (sName.empty() ? std::string() : " \"" + sName + "\"") +
                  (sArgType.empty() ? std::string() : " (" + sArgType + ")") +
                  " has the type " + TypeName(psMember);
        }
        return sWhy;
      }
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (!I.getType()->isVoidTy() && !I.use_empty() &&
            !sChecker.IsSPIRTypeSupported(I.getType()))
          return "function \"" + F.getName().str() + "\" computes a value of "
                 "the type " + TypeName(I.getType()) +
                 ", which the GPU does not support";
  }
  return std::string();
}

// The first address space above the four the GPU has (private, global,
// constant, local) that a type reaches, or 0.
static unsigned ForeignAddressSpace(Type *psType, SmallPtrSetImpl<Type *> &sSeen) {
  if (!sSeen.insert(psType).second)
    return 0;
  if (auto *psPtr = dyn_cast<PointerType>(psType)) {
    if (psPtr->getAddressSpace() > CL_ADDRSPACE_LOCAL)
      return psPtr->getAddressSpace();
    return psPtr->isOpaque() ? 0 : ForeignAddressSpace(psPtr->getPointerElementType(), sSeen);
  }
  for (Type *psInner : psType->subtypes())
    if (unsigned uSpace = ForeignAddressSpace(psInner, sSeen))
      return uSpace;
  return 0;
}

static unsigned ForeignAddressSpace(Type *psType) {
  SmallPtrSet<Type *, 8> sSeen;
  return ForeignAddressSpace(psType, sSeen);
}

static std::string FunctionName(const Function &F) {
  return "function \"" + F.getName().str() + "\"";
}

// Empty when every pointer lives in an address space of the GPU, else where
// one does not.
static std::string CheckAddressSpaces(Module &M) {
  auto Foreign = [](Type *psType, const std::string &sWhere) -> std::string {
    if (unsigned uSpace = ForeignAddressSpace(psType))
      return sWhere + " the type " + TypeName(psType) + ", in the address space " +
             std::to_string(uSpace) + ", which the GPU does not have";
    return std::string();
  };
  for (GlobalVariable &GV : M.globals()) {
    std::string s = Foreign(GV.getType(), "global \"" + GV.getName().str() + "\" has");
    if (!s.empty())
      return s;
  }
  for (Function &F : M) {
    std::string s = Foreign(F.getReturnType(), FunctionName(F) + " returns");
    for (Argument &A : F.args())
      if (s.empty())
        s = Foreign(A.getType(), FunctionName(F) + " takes");
    if (!s.empty())
      return s;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        s = Foreign(I.getType(), FunctionName(F) + " computes a value of");
        for (unsigned i = 0; s.empty() && i < I.getNumOperands(); ++i)
          if (!isa<BasicBlock>(I.getOperand(i)) && !isa<MetadataAsValue>(I.getOperand(i)))
            s = Foreign(I.getOperand(i)->getType(), FunctionName(F) + " uses a value of");
        if (!s.empty())
          return s;
      }
  }
  return std::string();
}

// Whether data of the type holds a pointer (through arrays, vectors and
// structures). For a pointer inside a structure: its position from the outer
// type, as "1" or "2.0", and the structure that holds it.
static bool HoldsPointer(Type *psType, std::string &sPath, StructType *&psOwner,
                         SmallPtrSetImpl<Type *> &sSeen) {
  if (psType->isPointerTy())
    return true;
  if (psType->isArrayTy() || psType->isVectorTy())
    return HoldsPointer(psType->getContainedType(0), sPath, psOwner, sSeen);
  auto *psStruct = dyn_cast<StructType>(psType);
  if (!psStruct || psStruct->isOpaque() || !sSeen.insert(psStruct).second)
    return false;
  for (unsigned i = 0; i < psStruct->getNumElements(); ++i) {
    std::string sInner;
    if (!HoldsPointer(psStruct->getElementType(i), sInner, psOwner, sSeen))
      continue;
    if (!psOwner)
      psOwner = psStruct;
    sPath = std::to_string(i) + (sInner.empty() ? std::string() : "." + sInner);
    return true;
  }
  return false;
}

// Empty when no pointer is kept in global or constant memory, else where one
// is. A pointer there is a 64-bit device address, while the host (and the
// layout of every structure around it) gives it 4 bytes.
static std::string CheckPointersInMemory(Module &M) {
  auto Check = [](Type *psData, Type *psShown, const std::string &sWhere) -> std::string {
    std::string sPath;
    StructType *psOwner = nullptr;
    SmallPtrSet<Type *, 8> sSeen;
    if (!HoldsPointer(psData, sPath, psOwner, sSeen))
      return std::string();
    std::string sWhy = sWhere + " the type " + TypeName(psShown);
    if (psOwner) {
      StringRef sName = psOwner->hasName() ? psOwner->getName() : StringRef();
      sName.consume_front("struct.");
      sName.consume_front("union.");
      sWhy += ": member " + sPath + " (counted from 0)" +
              (sName.empty() ? std::string() : " of structure \"" + sName.str() + "\"") +
              " is a pointer";
    }
    return sWhy + ", and the GPU cannot keep a pointer in global or constant memory "
                  "laid out as the host lays it out";
  };
  auto CheckPointer = [&](Type *psType, const std::string &sWhere) -> std::string {
    auto *psPtr = dyn_cast<PointerType>(psType);
    if (!psPtr || psPtr->isOpaque() || (psPtr->getAddressSpace() != CL_ADDRSPACE_GLOBAL &&
                                        psPtr->getAddressSpace() != CL_ADDRSPACE_CONSTANT))
      return std::string();
    Type *psElem = psPtr->getPointerElementType();
    if (psElem->isFunctionTy())
      return std::string();
    return Check(psElem, psType, sWhere);
  };
  for (GlobalVariable &GV : M.globals()) {
    std::string s = CheckPointer(GV.getType(), "global \"" + GV.getName().str() + "\" has");
    if (!s.empty())
      return s;
  }
  for (Function &F : M) {
    std::string s;
    for (Argument &A : F.args())
      if (s.empty())
        s = CheckPointer(A.getType(), FunctionName(F) + " takes");
    if (!s.empty())
      return s;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        s = CheckPointer(I.getType(), FunctionName(F) + " computes a value of");
        for (unsigned i = 0; s.empty() && i < I.getNumOperands(); ++i)
          if (!isa<BasicBlock>(I.getOperand(i)) && !isa<MetadataAsValue>(I.getOperand(i)))
            s = CheckPointer(I.getOperand(i)->getType(), FunctionName(F) + " uses a value of");
        if (!s.empty())
          return s;
      }
  }
  return std::string();
}

// The OpenCL asynchronous copies, between local and global memory.
static bool IsAsyncCopy(StringRef sName) {
  return sName.contains("async_work_group_copy") || sName.contains("async_work_group_strided_copy");
}

// LLVM's memory intrinsics and the OpenCL built-ins (copies, vector loads
// and stores, atomics, prefetch). The GPU intrinsics are left to the
// writer's own checks.
static bool IsCopyOrMemoryIntrinsic(const Function &F) {
  if (!F.isDeclaration())
    return false;
  if (F.isIntrinsic() || F.getName().startswith("llvm."))
    return F.getIntrinsicID() == Intrinsic::memcpy || F.getIntrinsicID() == Intrinsic::memmove ||
           F.getIntrinsicID() == Intrinsic::memset;
  return true;
}

// Empty when the calls of copies and memory intrinsics give them pointers
// they can use, else the first call that does not.
static std::string CheckCopies(Module &M) {
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        auto *psCall = dyn_cast<CallInst>(&I);
        Function *psCallee = psCall ? psCall->getCalledFunction() : nullptr;
        if (!psCallee || !IsCopyOrMemoryIntrinsic(*psCallee))
          continue;
        const std::string sCall = FunctionName(F) + " calls \"" + psCallee->getName().str() + "\"";
        for (unsigned i = 0; i < psCall->arg_size(); ++i) {
          Value *psArg = psCall->getArgOperand(i);
          if (psArg->getType()->isPtrOrPtrVectorTy() && isa<UndefValue>(psArg))
            return sCall + " with " + (isa<PoisonValue>(psArg) ? "a poison" : "an undefined") +
                   " pointer (argument " + std::to_string(i) + ")";
        }
        if (IsAsyncCopy(psCallee->getName()) && psCall->arg_size() >= 2) {
          auto *psTo = dyn_cast<PointerType>(psCall->getArgOperand(0)->getType());
          auto *psFrom = dyn_cast<PointerType>(psCall->getArgOperand(1)->getType());
          const unsigned uTo = psTo ? psTo->getAddressSpace() : ~0u;
          const unsigned uFrom = psFrom ? psFrom->getAddressSpace() : ~0u;
          const bool bToLocal = uTo == CL_ADDRSPACE_LOCAL, bFromLocal = uFrom == CL_ADDRSPACE_LOCAL;
          const bool bToGlobal = uTo == CL_ADDRSPACE_GLOBAL;
          const bool bFromGlobal = uFrom == CL_ADDRSPACE_GLOBAL || uFrom == CL_ADDRSPACE_CONSTANT;
          if (!((bToLocal && bFromGlobal) || (bToGlobal && bFromLocal))) {
            auto Space = [](unsigned u) -> std::string {
              switch (u) {
              case CL_ADDRSPACE_PRIVATE: return "private";
              case CL_ADDRSPACE_GLOBAL: return "global";
              case CL_ADDRSPACE_CONSTANT: return "constant";
              case CL_ADDRSPACE_LOCAL: return "local";
              case ~0u: return "non-pointer";
              default: return "address space " + std::to_string(u);
              }
            };
            return sCall + ", an asynchronous copy from " + Space(uFrom) + " to " + Space(uTo) +
                   " memory; the GPU copies only between local and global memory";
          }
        }
      }
  return std::string();
}

// Empty when every printf's format is a string known at compile time (an
// element of a constant string), else the first call whose format is not.
static std::string CheckPrintfFormats(Module &M) {
  Function *psPrintf = M.getFunction("printf");
  if (!psPrintf)
    return std::string();
  for (User *psUser : psPrintf->users()) {
    auto *psCall = dyn_cast<CallInst>(psUser);
    if (!psCall || psCall->getCalledOperand() != psPrintf)
      continue;
    Value *psFormat = psCall->arg_size() ? psCall->getArgOperand(0) : nullptr;
    auto *psGEP = psFormat ? dyn_cast<GEPOperator>(psFormat) : nullptr;
    auto *psGV = psGEP ? dyn_cast<GlobalVariable>(psGEP->getPointerOperand()->stripPointerCasts()) : nullptr;
    std::string sBytes;
    if (!psGV || !psGV->hasInitializer() || !Utility::GetStringBytes(psGV->getInitializer(), sBytes))
      return FunctionName(*psCall->getFunction()) +
             " calls printf with a format that is not a string known at compile time";
  }
  return std::string();
}

static void ReplacePrivateStrings(Module &M) {
  SmallVector<GlobalVariable *, 8> apsStrings;
  for (GlobalVariable &GV : M.globals()) {
    if (GV.use_empty() || GV.getAddressSpace() != CL_ADDRSPACE_PRIVATE ||
        !GV.hasInitializer())
      continue;
    auto *psData = dyn_cast<ConstantDataSequential>(GV.getInitializer());
    if (psData && psData->getElementType()->isIntegerTy(8))
      apsStrings.push_back(&GV);
  }

  for (GlobalVariable *psOld : apsStrings) {
    // LLVM 14 splits 3.3's one bitcast into the constant space into a
    // bitcast in the private space and an addrspacecast: follow both.
    SmallVector<ConstantExpr *, 4> apsCasts;
    SmallVector<ConstantExpr *, 4> apsWork;
    for (User *psUser : psOld->users())
      if (auto *psExpr = dyn_cast<ConstantExpr>(psUser))
        apsWork.push_back(psExpr);
    while (!apsWork.empty()) {
      ConstantExpr *psExpr = apsWork.pop_back_val();
      auto *psPtrTy = dyn_cast<PointerType>(psExpr->getType());
      if (!psPtrTy || (psExpr->getOpcode() != Instruction::BitCast &&
                       psExpr->getOpcode() != Instruction::AddrSpaceCast))
        continue;
      if (psPtrTy->getAddressSpace() == CL_ADDRSPACE_CONSTANT) {
        apsCasts.push_back(psExpr);
      } else if (psPtrTy->getAddressSpace() == CL_ADDRSPACE_PRIVATE) {
        for (User *psUser : psExpr->users())
          if (auto *psNext = dyn_cast<ConstantExpr>(psUser))
            apsWork.push_back(psNext);
      }
      // Casts into other spaces stay as they are.
    }

    GlobalVariable *psNew = nullptr;
    for (ConstantExpr *psExpr : apsCasts) {
      if (!psNew)
        psNew = new GlobalVariable(
            M, psOld->getValueType(), true, GlobalValue::PrivateLinkage,
            psOld->getInitializer(), psOld->getName(), psOld,
            psOld->getThreadLocalMode(), CL_ADDRSPACE_CONSTANT, false);
      Constant *psRepl = psNew->getType() == psExpr->getType()
                             ? static_cast<Constant *>(psNew)
                             : ConstantExpr::getBitCast(psNew,
                                                        psExpr->getType());
      psExpr->replaceAllUsesWith(psRepl);
    }
    psOld->removeDeadConstantUsers();
  }
}

// Stores of an initialiser's scalars, vectors and pointers at their places
// in an object of its type.
static void StoreLeaves(Type *psRoot, Constant *psInit, Value *psDst,
                        SmallVectorImpl<Value *> &apsIdx, bool bVolatile,
                        const DataLayout &DL, Instruction *psBefore) {
  Type *psTy = psInit->getType();
  if (psTy->isStructTy() || psTy->isArrayTy()) {
    unsigned uN = psTy->isStructTy() ? psTy->getStructNumElements()
                                     : unsigned(psTy->getArrayNumElements());
    for (unsigned i = 0; i < uN; ++i) {
      apsIdx.push_back(ConstantInt::get(Type::getInt32Ty(psTy->getContext()), i));
      StoreLeaves(psRoot, psInit->getAggregateElement(i), psDst, apsIdx, bVolatile, DL,
                  psBefore);
      apsIdx.pop_back();
    }
    return;
  }
  auto *psAt = GetElementPtrInst::CreateInBounds(psRoot, psDst, apsIdx, "init.at", psBefore);
  auto *psStore = new StoreInst(psInit, psAt, bVolatile, DL.getABITypeAlign(psTy), psBefore);
  Utility::CopyMetaData(psBefore, psStore);
}

// clang initialises a private aggregate by copying a constant of its own
// ("__const.*"); where that constant holds pointers it could not be kept in
// constant memory, so each copy of the whole of it becomes stores of its
// values into the object, the same type as it.
static void UnfoldPointerInitialisers(Module &M) {
  const DataLayout &DL = M.getDataLayout();
  SmallVector<GlobalVariable *, 4> apsDead;
  for (GlobalVariable &GV : M.globals()) {
    std::string sPath;
    StructType *psOwner = nullptr;
    SmallPtrSet<Type *, 8> sSeen;
    if (!GV.isConstant() || !GV.hasDefinitiveInitializer() ||
        !HoldsPointer(GV.getValueType(), sPath, psOwner, sSeen))
      continue;
    SmallVector<MemTransferInst *, 4> apsCopies;
    bool bAll = true;
    for (User *psUser : GV.users()) {
      SmallVector<User *, 4> apsAt{psUser};
      if (isa<ConstantExpr>(psUser) && cast<ConstantExpr>(psUser)->isCast())
        apsAt.assign(psUser->user_begin(), psUser->user_end());
      for (User *psAt : apsAt) {
        auto *psCopy = dyn_cast<MemTransferInst>(psAt);
        auto *psLength = psCopy ? dyn_cast<ConstantInt>(psCopy->getLength()) : nullptr;
        Value *psDst = psCopy ? psCopy->getRawDest()->stripPointerCasts() : nullptr;
        if (!psLength || psCopy->getRawSource()->stripPointerCasts() != &GV ||
            psLength->getZExtValue() != DL.getTypeAllocSize(GV.getValueType()) ||
            psDst->getType()->getPointerAddressSpace() != CL_ADDRSPACE_PRIVATE ||
            psDst->getType()->getPointerElementType() != GV.getValueType()) {
          bAll = false;
          break;
        }
        apsCopies.push_back(psCopy);
      }
      if (!bAll)
        break;
    }
    if (!bAll || apsCopies.empty())
      continue;
    for (MemTransferInst *psCopy : apsCopies) {
      Value *psDst = psCopy->getRawDest()->stripPointerCasts();
      SmallVector<Value *, 6> apsIdx{ConstantInt::get(Type::getInt32Ty(M.getContext()), 0)};
      StoreLeaves(GV.getValueType(), GV.getInitializer(), psDst, apsIdx, psCopy->isVolatile(),
                  DL, psCopy);
      psCopy->eraseFromParent();
    }
    GV.removeDeadConstantUsers();
    if (GV.use_empty())
      apsDead.push_back(&GV);
  }
  for (GlobalVariable *psGV : apsDead)
    psGV->eraseFromParent();
}

namespace {

// A warning: the host decides what to make of it, and LLVM's default
// handler only prints it.
class DiagnosticInfoSPIRImport : public DiagnosticInfo {
public:
  explicit DiagnosticInfoSPIRImport(const Twine &sReason)
      : DiagnosticInfo(Kind(), DS_Warning), sReason(sReason) {}
  void print(DiagnosticPrinter &sPrinter) const override {
    sPrinter << "SPIR import: module not compiled: " << sReason;
  }

private:
  static int Kind() {
    static const int iKind = getNextAvailablePluginDiagnosticKind();
    return iKind;
  }
  const Twine &sReason;
};

} // namespace

static void Reject(Module &M, const Twine &sReason) {
  M.getContext().diagnose(DiagnosticInfoSPIRImport(sReason));
  RemoveKernelsMetadata(M);
}

bool SPIRImport::runOnModule(Module &M) {
  const std::string &sTriple = M.getTargetTriple();
  if (sTriple == "zsk")
    return false;

  if (!M.getNamedMetadata("opencl.spir.version")) {
    Reject(M, "the target triple is \"" + sTriple +
                  "\" and the module has no \"opencl.spir.version\"");
    return true;
  }
  if (sTriple != "spir-unknown-unknown") {
    Reject(M, "the SPIR target triple \"" + sTriple +
                  "\" is not \"spir-unknown-unknown\"");
    return true;
  }
  if (!M.getNamedMetadata("opencl.ocl.version")) {
    Reject(M, "the module has no \"opencl.ocl.version\"");
    return true;
  }

  FixPrintfConversions(M);
  NarrowMemoryIntrinsics(M);
  UnfoldPointerInitialisers(M);

  std::string sBadType = CheckTypes(M);
  if (sBadType.empty())
    sBadType = CheckAddressSpaces(M);
  if (sBadType.empty())
    sBadType = CheckPointersInMemory(M);
  if (sBadType.empty())
    sBadType = CheckCopies(M);
  if (sBadType.empty())
    sBadType = CheckPrintfFormats(M);
  if (!sBadType.empty()) {
    Reject(M, sBadType);
    return true;
  }

  ZSK_ASSERT(m_psTM && "SPIR import needs the target machine");
  M.setDataLayout(m_psTM->createDataLayout());
  M.setTargetTriple(m_psTM->getTargetTriple().str());

  ReplacePrivateStrings(M);
  return true;
}

Pass *llvm::createSPIRImportPass(TargetMachine *psTM) {
  return new SPIRImport(psTM);
}
