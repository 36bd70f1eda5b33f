//===- QNWriterMemory.cpp - Memory access lowering ===//
//
// alloca, getelementptr, load and store.
// Until the lowering lands every construct here ends in the writer's fatal
// report for an unsupported instruction.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::visitStoreInst(StoreInst &I) { visitInstruction(I); }
void QNWriter::visitLoadInst(LoadInst &I) { visitInstruction(I); }
void QNWriter::visitAllocaInst(AllocaInst &I) { visitInstruction(I); }
void QNWriter::visitGetElementPtrInst(GetElementPtrInst &I) { visitInstruction(I); }
