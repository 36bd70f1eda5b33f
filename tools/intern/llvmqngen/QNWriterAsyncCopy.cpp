//===- QNWriterAsyncCopy.cpp - Asynchronous work-group copies -------------===//
#include "QNWriter.h"

#include "ZSKAssert.h"

using namespace llvm;

void QNWriter::WriteAsyncCopy(const CallInst &sCall) {
  ZSK_UNREACHABLE("Unimplemented intrinsic");
}
