//===- QNWriterIntrinsics.cpp - GPU and LLVM intrinsic lowering -----------===//
//
// Calls of intrinsics, recognised by the host's intrinsic numbers.
// Until the lowering lands no number has a case.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ZSKAssert.h"

#include "llvm/IR/IntrinsicInst.h"

using namespace llvm;

void QNWriter::visitIntrinsicInst(IntrinsicInst &I) {
  ZSK_ASSERT(false && "Unimplemented intrinsic");
}
