//===- QNWriterArith.cpp - Arithmetic, comparison and select ===//
//
// Binary operators other than division, comparisons and select.
// Until the lowering lands every construct here ends in the writer's fatal
// report for an unsupported instruction.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::visitBinaryOperator(BinaryOperator &I) { visitInstruction(I); }
void QNWriter::visitCmpInst(CmpInst &I) { visitInstruction(I); }
void QNWriter::visitSelectInst(SelectInst &I) { visitInstruction(I); }
