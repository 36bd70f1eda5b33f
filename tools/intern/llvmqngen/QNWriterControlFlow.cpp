//===- QNWriterControlFlow.cpp - Control flow and calls -------------------===//
//
// Terminators and calls. Returns and unreachable are written; branches,
// switches and calls of defined functions end in the writer's fatal report
// for an unsupported instruction until their lowering lands. Calls of
// declarations go to the built-in lowering, then to the API calls.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ComputeInfo.h"
#include "ZSKAssert.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::visitReturnInst(ReturnInst &I) {
  Value *psValue = I.getReturnValue();
  if (psValue && !psValue->getType()->isVoidTy() &&
      !I.getFunction()->getReturnType()->isVoidTy()) {
    ZSK_ASSERT(psCurrFunction->psReturn);
    const QNRegister &R = *psCurrFunction->psReturn;
    R = Copy(Reformat(Register(psValue), R.eFormat));
  }
  Inst(QNOP_RETURN);
}

void QNWriter::visitUnreachableInst(UnreachableInst &I) { Inst(QNOP_NOP); }

void QNWriter::visitBranchInst(BranchInst &I) { visitInstruction(I); }

void QNWriter::visitSwitchInst(SwitchInst &I) { visitInstruction(I); }

void QNWriter::visitCallInst(CallInst &I) {
  const Function *psCallee = I.getCalledFunction();
  if (psCallee && psCallee->isDeclaration()) {
    if (!WriteBuiltin(I))
      WriteAPISpecificBuiltin(I);
    return;
  }
  visitInstruction(I);
}
