//===- QNWriterCasts.cpp - Conversions and casts ===//
//
// Cast instructions (the register views and Convert live with the registers and emitters).
// Until the lowering lands every construct here ends in the writer's fatal
// report for an unsupported instruction.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::visitCastInst(CastInst &I) { visitInstruction(I); }
void QNWriter::visitPtrToIntInst(PtrToIntInst &I) { visitInstruction(I); }
void QNWriter::visitBitCastInst(BitCastInst &I) { visitInstruction(I); }
void QNWriter::visitFPTruncInst(FPTruncInst &I) { visitInstruction(I); }
