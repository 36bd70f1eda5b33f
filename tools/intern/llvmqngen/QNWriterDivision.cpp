//===- QNWriterDivision.cpp - Division and remainder ===//
//
// udiv, sdiv, urem, srem and fdiv.
// Until the lowering lands every construct here ends in the writer's fatal
// report for an unsupported instruction.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::visitFDiv(BinaryOperator &I) { visitInstruction(I); }
void QNWriter::visitUDiv(BinaryOperator &I) { visitInstruction(I); }
void QNWriter::visitSDiv(BinaryOperator &I) { visitInstruction(I); }
void QNWriter::visitURem(BinaryOperator &I) { visitInstruction(I); }
void QNWriter::visitSRem(BinaryOperator &I) { visitInstruction(I); }
