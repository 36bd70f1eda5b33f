//===- QNWriterIntrinsics.cpp - GPU and LLVM intrinsic lowering -----------===//
//
// Calls of intrinsics, recognised by the host's intrinsic numbers.
// So far only the work-item reads have a case.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ZSKAssert.h"
#include "kernc/IntrinsicTable.h"

#include "llvm/IR/IntrinsicInst.h"

using namespace llvm;

void QNWriter::visitIntrinsicInst(IntrinsicInst &I) {
  const unsigned uNumber = kernc::getIntrinsicNumber(I.getCalledFunction());
  if (WriteWorkItemIntrinsic(I, uNumber))
    return;
  if (WriteGPUIntrinsic(I, uNumber))
    return;
  ZSK_ASSERT(false && "Unimplemented intrinsic");
}
