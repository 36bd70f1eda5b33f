//===- QNWriterVector.cpp - Vector and aggregate lowering ===//
//
// Element, shuffle and aggregate-value instructions.
// Until the lowering lands every construct here ends in the writer's fatal
// report for an unsupported instruction.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::visitInsertElementInst(InsertElementInst &I) { visitInstruction(I); }
void QNWriter::visitExtractElementInst(ExtractElementInst &I) { visitInstruction(I); }
void QNWriter::visitInsertValueInst(InsertValueInst &I) { visitInstruction(I); }
void QNWriter::visitExtractValueInst(ExtractValueInst &I) { visitInstruction(I); }
void QNWriter::visitShuffleVectorInst(ShuffleVectorInst &I) { visitInstruction(I); }
