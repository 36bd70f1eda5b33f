//===- QNWriterAPIBuiltins.cpp - Barrier, sampler duplicates, printf ------===//
//
// The last stage for calls of body-less functions. Until the lowering lands
// nothing is recognised: every call is dumped and ends the compile.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ZSKAssert.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::WriteAPISpecificBuiltin(const CallInst &sCall) {
  sCall.dump();
  ZSK_FATAL("Unimplemented builtin");
}
