//===- QNWriterBuiltins.cpp - Built-in call lowering ----------------------===//
//
// OpenCL built-ins left as declarations, recognised by their demangled name.
// Until the lowering lands no name is recognised, so every call goes on to
// the API-specific calls.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

bool QNWriter::WriteBuiltin(const CallInst &sCall) { return false; }
