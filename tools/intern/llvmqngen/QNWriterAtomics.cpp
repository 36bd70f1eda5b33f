//===- QNWriterAtomics.cpp - Atomics and locks ===//
//
// atomicrmw and cmpxchg.
// Until the lowering lands every construct here ends in the writer's fatal
// report for an unsupported instruction.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::visitAtomicRMWInst(AtomicRMWInst &I) { visitInstruction(I); }
void QNWriter::visitAtomicCmpXchgInst(AtomicCmpXchgInst &I) { visitInstruction(I); }
