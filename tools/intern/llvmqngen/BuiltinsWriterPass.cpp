//===- BuiltinsWriterPass.cpp - Writes the bodies of OpenCL built-ins -----===//
//
// Gives bodies to the OpenCL built-ins that a module declares and calls: the
// demangled name (with its parameter mangling) is matched against the row
// patterns of the eight built-in tables, in their fixed order, and the first
// matching row's writer emits the body in the IR-writing language. Unmatched
// declarations stay for the code generator's built-in call lowering.
//
// The pass also serves the language while it writes: the per-thread stack of
// functions being written, writers calling writers (GetBuiltin and the
// per-lane cache of GetScalarisedFunction), and intrinsic declarations.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"
#include "APIInterface.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "kernc/IntrinsicTable.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

using namespace llvm;
using LLVMIRWriter::var;
using LLVMIRWriter::Writer;
namespace IRW = LLVMIRWriter::Internal;

char BuiltinsWriterPass::ID = 0;
Module *BuiltinsWriterPass::currentModule = nullptr;
TargetMachine *BuiltinsWriterPass::m_TM = nullptr;
uint32_t BuiltinsWriterPass::uGeneratedNameCounter = 0;
TLStack<BuiltinsWriterPass::FunctionStack> BuiltinsWriterPass::sFunctionStack;
TLStack<BuiltinsWriterPass::ScalarisedCache> BuiltinsWriterPass::aScalarisedFunc;

namespace {

// A compact spelling of a type, so functions written for different types
// get different names.
void AppendTypeTag(raw_ostream &sOut, Type *psType) {
  if (auto *psIT = dyn_cast<IntegerType>(psType)) {
    sOut << 'i' << psIT->getBitWidth();
  } else if (psType->isFloatTy()) {
    sOut << "f32";
  } else if (psType->isHalfTy()) {
    sOut << "f16";
  } else if (psType->isDoubleTy()) {
    sOut << "f64";
  } else if (psType->isVoidTy()) {
    sOut << "void";
  } else if (auto *psVT = dyn_cast<FixedVectorType>(psType)) {
    sOut << 'v' << psVT->getNumElements();
    AppendTypeTag(sOut, psVT->getElementType());
  } else if (auto *psPT = dyn_cast<PointerType>(psType)) {
    sOut << 'p' << psPT->getAddressSpace();
    if (!psPT->isOpaque())
      AppendTypeTag(sOut, psPT->getPointerElementType());
  } else if (auto *psAT = dyn_cast<ArrayType>(psType)) {
    sOut << 'a' << psAT->getNumElements();
    AppendTypeTag(sOut, psAT->getElementType());
  } else if (auto *psST = dyn_cast<StructType>(psType)) {
    if (psST->hasName())
      sOut << 's' << psST->getName().size() << psST->getName();
    else {
      sOut << "sl" << psST->getNumElements();
      for (Type *psElem : psST->elements())
        AppendTypeTag(sOut, psElem);
    }
  } else {
    std::string sText;
    raw_string_ostream sTmp(sText);
    psType->print(sTmp);
    sOut << 'x' << sTmp.str().size() << sTmp.str();
  }
}

const char *PatternOfWriter(Writer pfnWriter) {
  for (const BuiltinMap *psMap : APIInterface::GetBuiltinMaps())
    for (const BuiltinRow &sRow : *psMap)
      if (sRow.second.pfnWriter == pfnWriter)
        return sRow.first;
  return nullptr;
}

} // namespace

BuiltinsWriterPass::BuiltinsWriterPass(TargetMachine *psTM)
    : ModulePass(ID), psTM(psTM) {}

BuiltinsWriterPass::~BuiltinsWriterPass() {
  sFunctionStack.Destroy();
  aScalarisedFunc.Destroy();
}

bool BuiltinsWriterPass::MatchPattern(const char *p, StringRef sName,
                                      size_t uMinLength) {
  const char *n = sName.begin(), *pEnd = sName.end();
  auto AtEnd = [&]() { return n == pEnd; };
  while (*p && *p != '*') {
    if (*p == '[') {
      if (AtEnd()) {
        if (p[1] == '?') {
          p += 2;
          continue;
        }
        return false;
      }
      const char *q = p + 1;
      bool bFound = false;
      for (;; ++q) {
        if (!*q)
          ZSK_FATAL("Missing ']' in built-in regexp!");
        if (*q == ']')
          break;
        if (*q == *n) {
          bFound = true;
          break;
        }
      }
      if (bFound) {
        while (*q != ']') {
          if (!*q)
            ZSK_FATAL("Missing ']' in built-in regexp!");
          ++q;
        }
        p = q + 1;
        ++n;
        if (*p == '?')
          ++p;
        continue;
      }
      p = q + 1;
      if (*p == '?') {
        ++p;
        continue;
      }
      return false;
    }

    unsigned uAdvance = 0;
    if (!AtEnd()) {
      if (*p == *n || *p == '.') {
        uAdvance = 1;
      } else if (*p == '#') {
        char c = *n;
        if (c == '2' || c == '3' || c == '4' || c == '8')
          uAdvance = 1;
        else if (c == '1') {
          if (n + 1 != pEnd && n[1] == '6')
            uAdvance = 2;
          else
            return false;
        }
      }
    }
    if (uAdvance) {
      ++p;
      n += uAdvance;
      if (*p == '?')
        ++p;
      continue;
    }
    // An absent optional element, or the row fails.
    if (p[1] == '?') {
      p += 2;
      continue;
    }
    return false;
  }
  return (*p == '*' ? sName.size() : static_cast<size_t>(n - sName.begin())) >=
         uMinLength;
}

const BuiltinRow *BuiltinsWriterPass::FindRow(StringRef sDemangledName,
                                              size_t uMinLength) {
  for (const BuiltinMap *psMap : APIInterface::GetBuiltinMaps())
    for (const BuiltinRow &sRow : *psMap)
      if (MatchPattern(sRow.first, sDemangledName, uMinLength))
        return &sRow;
  return nullptr;
}

bool BuiltinsWriterPass::runOnModule(Module &M) {
  // Another pipeline may have been built since this one: the options the
  // bodies read are this pipeline's, and only while it runs, so that no one
  // reads a target machine after its pipeline is gone.
  TargetMachine *psOuterTM = m_TM;
  if (psTM)
    m_TM = psTM;
  currentModule = &M;
  bool bChanged = false;
  // Functions that writing appends are reached by the same walk.
  for (Module::iterator it = M.begin(); it != M.end(); ++it) {
    Function &F = *it;
    if (F.isDeclaration() && !F.use_empty())
      bChanged |= RunOnFunction(F);
  }
  currentModule = nullptr;
  m_TM = psOuterTM;
  return bChanged;
}

bool BuiltinsWriterPass::RunOnFunction(Function &F) {
  // Built-ins are overloaded, so their names are mangled: a declaration
  // under a plain name (step, log_it) is a function of the program's own.
  if (!F.getName().startswith("_Z"))
    return false;
  StringRef sName = Utility::DemangleFunctionName(F.getName(), true);
  // A row covers at least the whole base name: an overloadable mix3 of the
  // program is no built-in its name begins with.
  const BuiltinRow *psRow =
      FindRow(sName, Utility::DemangleFunctionName(F.getName(), false).size());
  if (!psRow)
    return false;
  if (psRow->second.bAlwaysInline)
    F.addFnAttr(Attribute::AlwaysInline);
  {
    IRW::Function sFunction(&F);
    ScopedFunctionWriter sWriter(&psRow->second, &sFunction);
    BasicBlock *psBB = sFunction.GetLLVMBlock();
    // When every branch of a construct returned, the current block ends in
    // the construct's conditional branch: that path is closed too.
    if (psBB->empty() || !psBB->back().isTerminator()) {
      if (!F.getReturnType()->isVoidTy())
        ZSK_FATAL("Missing return instruction!");
      sFunction.GetIRBuilder().CreateRetVoid();
    }
    F.setLinkage(GlobalValue::PrivateLinkage);
  }
  return true;
}

Function *BuiltinsWriterPass::GetBuiltin(Writer pfnWriter, Type *psRet,
                                         ArrayRef<Type *> apsArgs) {
  if (!currentModule)
    ZSK_FATAL("No module is being written!");
  FunctionType *psType = FunctionType::get(psRet, apsArgs, false);
  std::string sName;
  raw_string_ostream sOut(sName);
  if (const char *pszPattern = PatternOfWriter(pfnWriter)) {
    // One function per writer and type: the same built-in may be used with
    // several types or address spaces in one module.
    sOut << pszPattern << '.';
    AppendTypeTag(sOut, psRet);
    for (Type *psArg : apsArgs) {
      sOut << '_';
      AppendTypeTag(sOut, psArg);
    }
  } else {
    sOut << "GeneratedBuiltinFunction" << uGeneratedNameCounter++;
  }
  sOut.flush();
  FunctionCallee sCallee = currentModule->getOrInsertFunction(sName, psType);
  auto *psF = dyn_cast<Function>(sCallee.getCallee());
  if (!psF || psF->getFunctionType() != psType)
    ZSK_FATAL("A built-in function name is already used with another type!");
  if (psF->isDeclaration()) {
    IRW::Function sFunction(psF);
    ScopedFunctionWriter sWriter(pfnWriter, &sFunction);
  }
  return psF;
}

Function *BuiltinsWriterPass::GetScalarisedFunction(Writer pfnWriter, Type *psRet,
                                                    ArrayRef<Type *> apsArgs) {
  ScalarisedCache &sCache = *aScalarisedFunc.Get();
  ScalarisedKey sKey(pfnWriter, FunctionType::get(psRet, apsArgs, false));
  auto it = sCache.find(sKey);
  if (it != sCache.end())
    return it->second;
  Function *psF = GetBuiltin(pfnWriter, psRet, apsArgs);
  sCache[sKey] = psF;
  return psF;
}

Function *BuiltinsWriterPass::GetIntrinsic(unsigned uID, ArrayRef<Type *> apsTypes,
                                           unsigned uCount) {
  if (!currentModule)
    ZSK_FATAL("No module is being written!");
  const kernc::IntrinsicInfo *psInfo = kernc::lookupIntrinsic(uID);
  if (!psInfo)
    ZSK_FATAL("Unknown intrinsic number!");
  ArrayRef<Type *> apsOverloads = apsTypes.take_front(uCount);
  // LLVM's own intrinsics that the language emits are overloaded on their
  // first operand alone; the table's GPU signatures pick what they use.
  if (psInfo->eLLVMID != Intrinsic::not_intrinsic)
    apsOverloads = apsOverloads.take_front(1);
  return kernc::getIntrinsicDeclaration(*currentModule, uID, apsOverloads);
}

IRW::Function *BuiltinsWriterPass::GetCurrentFunction() {
  if (!sFunctionStack.HasObject())
    return nullptr;
  FunctionStack &sStack = *sFunctionStack.Get();
  return sStack.empty() ? nullptr : sStack.top();
}

BuiltinsWriterPass::ScopedFunctionWriter::ScopedFunctionWriter(
    Writer pfnWriter, IRW::Function *psFunction)
    : bUnsigned(false), psFunction(psFunction), pfnWriter(pfnWriter) {
  WriteFunction();
}

BuiltinsWriterPass::ScopedFunctionWriter::ScopedFunctionWriter(
    const BI *psBI, IRW::Function *psFunction)
    : bUnsigned(psBI->bUnsignedArgs != 0), psFunction(psFunction),
      pfnWriter(psBI->pfnWriter) {
  WriteFunction();
}

BuiltinsWriterPass::ScopedFunctionWriter::~ScopedFunctionWriter() {
  sFunctionStack.Get()->pop();
}

void BuiltinsWriterPass::ScopedFunctionWriter::WriteFunction() {
  sFunctionStack.Get()->push(psFunction);
  Function *psF = psFunction->GetLLVMFunc();
  std::vector<var> asArgs;
  // The write maps key vars by address: no reallocation once filled.
  asArgs.reserve(psF->arg_size());
  for (Argument &sArg : psF->args()) {
    asArgs.emplace_back(static_cast<Value *>(&sArg));
    if (bUnsigned)
      asArgs.back() = asArgs.back().AsUnsigned();
  }
  pfnWriter(asArgs);
}

// By name for the test driver; the pipeline constructs the pass itself.
static RegisterPass<BuiltinsWriterPass> sRegistration("zsk-builtins-writer",
                                                      "Built-in function writing");

ModulePass *llvm::createBuiltinsWriterPass(TargetMachine *psTM) {
  return new BuiltinsWriterPass(psTM);
}
