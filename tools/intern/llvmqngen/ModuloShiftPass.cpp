//===- ModuloShiftPass.cpp - Mask shift amounts to the operand width ------===//
//
// OpenCL C takes a shift amount modulo the width of the shifted value; LLVM
// leaves a shift by the full width or more undefined. Every left shift, and
// every right shift that is not of 32-bit elements, gets its amount masked
// first, so the user's code keeps its OpenCL meaning through the optimiser.
// Runs before the built-in writer, so the bodies it writes stay unmasked.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "Utility.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class ModuloShiftPass : public ModulePass {
public:
  static char ID;
  ModuloShiftPass() : ModulePass(ID) {}

  StringRef getPassName() const override { return "Modulo Shift Pass"; }
  bool runOnModule(Module &M) override;
};

} // namespace

char ModuloShiftPass::ID = 0;
static RegisterPass<ModuloShiftPass> X("ModuloShiftPass", "Modulo Shift Pass");

// Below 8 bits the mask is 3; from 8 bits up it is the largest power of two
// not above the width, minus one.
static uint64_t ShiftMask(unsigned uWidth) {
  if (uWidth < 8)
    return 3;
  uint64_t uPow = 1;
  while (uPow * 2 <= uWidth && uPow < (UINT64_C(1) << 63))
    uPow *= 2;
  return uPow - 1;
}

bool ModuloShiftPass::runOnModule(Module &M) {
  SmallVector<BinaryOperator *, 16> apsShifts;
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        auto *psOp = dyn_cast<BinaryOperator>(&I);
        if (!psOp)
          continue;
        unsigned uOpc = psOp->getOpcode();
        if (uOpc == Instruction::Shl ||
            ((uOpc == Instruction::LShr || uOpc == Instruction::AShr) &&
             psOp->getType()->getScalarSizeInBits() != 32))
          apsShifts.push_back(psOp);
      }

  for (BinaryOperator *psShift : apsShifts) {
    Type *psTy = psShift->getType();
    Constant *psMask = ConstantInt::get(
        psTy, ShiftMask(psTy->getScalarSizeInBits()));
    Instruction *psAmount = BinaryOperator::Create(
        Instruction::And, psShift->getOperand(1), psMask, "modand", psShift);
    Instruction *psNew = BinaryOperator::Create(
        psShift->getOpcode(), psShift->getOperand(0), psAmount, "modshift",
        psShift);
    Utility::CopyMetaData(psShift, psAmount, 1, psNew);
    psShift->replaceAllUsesWith(psNew);
    psShift->eraseFromParent();
  }
  return !apsShifts.empty();
}

Pass *llvm::createModuloShiftPass() { return new ModuloShiftPass(); }
