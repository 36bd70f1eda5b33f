//===- BuiltinsWriterPass.h - Writes the bodies of OpenCL built-ins -------===//
#ifndef LLVMQNGEN_BUILTINSWRITERPASS_H
#define LLVMQNGEN_BUILTINSWRITERPASS_H

#include "BuiltinMaps.h"
#include "LLVMIRWriter.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Pass.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stack>
#include <utility>
#include <vector>

namespace llvm {

class FunctionType;
class TargetMachine;

// The eight tables; apsBuiltinMaps lists them in search order.
extern BuiltinMap asGeometricBuiltins;
extern BuiltinMap asIntegerBuiltins;
extern BuiltinMap asMathBuiltins;
extern BuiltinMap asAtomicBuiltins;
extern BuiltinMap asVectorLoadStoreBuiltins;
extern BuiltinMap asRelationalBuiltins;
extern BuiltinMap asCommonBuiltins;
extern BuiltinMap asReinterpretBuiltins;

// One heap object of type T per thread (one slot per T). Construct replaces
// the calling thread's object, freeing the old one; Get makes one on first
// use, so a thread never holds two and nothing outlives its thread.
template <typename T> class TLStack {
public:
  T *Get() {
    std::unique_ptr<T> &psSlot = Slot();
    if (!psSlot)
      psSlot.reset(new T());
    return psSlot.get();
  }
  void Construct() { Slot().reset(new T()); }
  void Destroy() { Slot().reset(); }
  bool HasObject() const { return Slot() != nullptr; }

private:
  static std::unique_ptr<T> &Slot() {
    static thread_local std::unique_ptr<T> psObject;
    return psObject;
  }
};

class BuiltinsWriterPass : public ModulePass {
public:
  static char ID;

  typedef std::stack<LLVMIRWriter::Internal::Function *> FunctionStack;
  typedef std::pair<LLVMIRWriter::Writer, FunctionType *> ScalarisedKey;
  typedef std::map<ScalarisedKey, Function *> ScalarisedCache;

  explicit BuiltinsWriterPass(TargetMachine *psTM = nullptr);
  ~BuiltinsWriterPass() override;

  StringRef getPassName() const override { return "Built-in function writing"; }
  bool runOnModule(Module &M) override;
  bool RunOnFunction(Function &F);

  static Function *GetBuiltin(LLVMIRWriter::Writer pfnWriter, Type *psRet,
                              ArrayRef<Type *> apsArgs);
  static Function *GetScalarisedFunction(LLVMIRWriter::Writer pfnWriter,
                                         Type *psRet, ArrayRef<Type *> apsArgs);
  static Function *GetIntrinsic(unsigned uID, ArrayRef<Type *> apsTypes,
                                unsigned uCount);
  static LLVMIRWriter::Internal::Function *GetCurrentFunction();

  // The row whose pattern matches the demangled name, or null.
  static const BuiltinRow *FindRow(StringRef sDemangledName,
                                  size_t uMinLength = 0);
  // A row matches a prefix of the name at least uMinLength characters long
  // (a pattern ending in '*' takes the whole name).
  static bool MatchPattern(const char *pszPattern, StringRef sName,
                           size_t uMinLength = 0);

  class ScopedFunctionWriter {
  public:
    ScopedFunctionWriter(LLVMIRWriter::Writer pfnWriter,
                         LLVMIRWriter::Internal::Function *psFunction);
    ScopedFunctionWriter(const BI *psBI,
                         LLVMIRWriter::Internal::Function *psFunction);
    ~ScopedFunctionWriter();

  private:
    void WriteFunction();

    bool bUnsigned;
    LLVMIRWriter::Internal::Function *psFunction;
    LLVMIRWriter::Writer pfnWriter;
  };

  static Module *currentModule;
  static TargetMachine *m_TM;
  static uint32_t uGeneratedNameCounter;
  static TLStack<FunctionStack> sFunctionStack;
  static TLStack<ScalarisedCache> aScalarisedFunc;

private:
  TargetMachine *psTM;
};

ModulePass *createBuiltinsWriterPass(TargetMachine *psTM);

} // namespace llvm

#endif
