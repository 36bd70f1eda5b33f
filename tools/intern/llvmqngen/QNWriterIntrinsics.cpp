//===- QNWriterIntrinsics.cpp - Dispatch of intrinsic calls ---------------===//
//
// Calls of intrinsics, recognised by the host's intrinsic numbers: the
// work-item reads first, then every other intrinsic. A number neither
// takes is a broken invariant.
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
