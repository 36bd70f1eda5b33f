//===- QNWriterControlFlow.cpp - Control flow and calls -------------------===//
//
// Terminators, PHI moves and calls. Quarnex control flow is structured: a
// conditional branch becomes IFNZ / jump / ELSE / jump / ENDIF, a switch
// SWITCH with CASE arms. The PHIs of a successor are written on each edge
// as a parallel copy. Calls of defined functions copy the arguments into the
// callee's own registers and CALL its label; calls of declarations go to the
// built-in lowering, then to the API calls.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ComputeInfo.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

void QNWriter::WritePHINodes(const BasicBlock *psSucc,
                             const BasicBlock *psPred) {
  // Every incoming value is read before any PHI is written, so PHIs that
  // read each other on the same edge see the values from before the edge.
  SmallVector<std::pair<const QNRegister *, const QNRegister *>, 8> asMoves;
  for (const PHINode &sPHI : psSucc->phis()) {
    const int iIndex = sPHI.getBasicBlockIndex(psPred);
    ZSK_ASSERT(iIndex >= 0 && "Invalid basic block argument!");
    const Value *psIn = sPHI.getIncomingValue(static_cast<unsigned>(iIndex));
    if (isa<UndefValue>(psIn))
      continue;
    const QNRegister &S = Register(psIn);
    const QNRegister &P = Reformat(Register(&sPHI), S.eFormat);
    if (P.SameAs(S))
      continue;
    const QNRegister &Tmp = GetTemp(S.eFormat, S.uLength);
    Tmp = Copy(S);
    asMoves.push_back({&P, &Tmp});
  }
  for (auto it = asMoves.rbegin(); it != asMoves.rend(); ++it)
    *it->first = Copy(*it->second);
}

namespace {

bool IsZeroImmediate(const QNRegister &sReg) {
  return sReg.eType == QNREG_TYPE_IMMEDIATE && sReg.uBaseNum == 0;
}

} // namespace

void QNWriter::visitBranchInst(BranchInst &I) {
  const BasicBlock *psBlock = I.getParent();
  if (I.isUnconditional()) {
    WritePHINodes(I.getSuccessor(0), psBlock);
    Jump(Register(I.getSuccessor(0)));
    return;
  }
  if (!I.isConditional() || I.getNumSuccessors() != 2)
    ZSK_UNREACHABLE("Unhandled Branch!");

  const BasicBlock *psTrue = I.getSuccessor(0);
  const BasicBlock *psFalse = I.getSuccessor(1);
  Value *psCond = I.getCondition();
  const QNRegister *psX = nullptr;

  if (CmpInst *psCmp = dyn_cast<CmpInst>(psCond)) {
    Value *psA = psCmp->getOperand(0);
    const QNRegister &A = Register(psA);
    const QNRegister &B = Register(psCmp->getOperand(1));
    const CmpInst::Predicate ePred = psCmp->getPredicate();
    // Testing the operand itself is only sound for a whole 32-bit integer:
    // not for -0.0, not for the two words of an address, not for a narrow
    // value with bits above its width.
    const bool bShortcut = IsZeroImmediate(B) && psA->getType()->isIntegerTy(32);
    if (bShortcut && ePred == CmpInst::ICMP_NE) {
      psX = &A;
    } else if (bShortcut && ePred == CmpInst::ICMP_EQ) {
      psX = &A;
      std::swap(psTrue, psFalse);
    } else {
      const QNRegister &C = Reformat(Register(psCmp), A.eFormat);
      Type *psOpTy = psA->getType();
      if (psOpTy->isFloatingPointTy() || psOpTy->isIntegerTy(32)) {
        psX = &C;
      } else {
        const QNRegister &X = GetTemp(QN_REGFORMAT_U32, C.uLength);
        X = Convert(Signed(C, false), RoundMode::RTZ, false);
        psX = &X;
      }
    }
  } else {
    psX = &Register(psCond);
  }

  Ifnz(*psX);
  WritePHINodes(psTrue, psBlock);
  Jump(Register(psTrue));
  Inst(QNOP_ELSE);
  WritePHINodes(psFalse, psBlock);
  Jump(Register(psFalse));
  Inst(QNOP_ENDIF);
}

void QNWriter::visitSwitchInst(SwitchInst &I) {
  const BasicBlock *psBlock = I.getParent();
  Switch(Register(I.getCondition()));
  for (auto &sCase : I.cases()) {
    Case(Const(static_cast<uint32_t>(sCase.getCaseValue()->getZExtValue()),
               QN_REGFORMAT_U32));
    WritePHINodes(sCase.getCaseSuccessor(), psBlock);
    Jump(Register(sCase.getCaseSuccessor()));
    Inst(QNOP_ENDCASE);
  }
  if (const BasicBlock *psDefault = I.getDefaultDest()) {
    Inst(QNOP_DEFAULT);
    WritePHINodes(psDefault, psBlock);
    Jump(Register(psDefault));
    Inst(QNOP_ENDCASE);
  }
  Inst(QNOP_ENDSWITCH);
}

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

void QNWriter::visitCallInst(CallInst &I) {
  const Function *psCallee =
      dyn_cast<Function>(I.getCalledOperand()->stripPointerCasts());
  if (!psCallee)
    ZSK_UNREACHABLE("Bad instruction");
  ZSK_ASSERT(!psCI->IsKernelFunc(psCallee) &&
             "Invalid dependency - should be sorted by KernelDupPass");

  if (psCallee->isDeclaration()) {
    if (!WriteBuiltin(I))
      WriteAPISpecificBuiltin(I);
    return;
  }

  Function *psFunc = const_cast<Function *>(psCallee);
  if (std::find(apsDependencies.begin(), apsDependencies.end(), psFunc) ==
      apsDependencies.end())
    apsDependencies.push_back(psFunc);

  QNFunction *psCalleeQN = GetQNFunction(psFunc);
  for (const Argument &sFormal : psFunc->args())
    Register(&sFormal) = Copy(Register(I.getArgOperand(sFormal.getArgNo())));

  if (psCalleeQN->psStackPtr) {
    ZSK_ASSERT(psCurrFunction->UsesStack() && "psFunction->UsesStack()");
    ZSK_ASSERT(psCurrFunction->psStackPtr && "psStackPtr");
    *psCalleeQN->psStackPtr = Copy(*psCurrFunction->psStackPtr);
  }

  Inst(QNOP_CALL, {psCalleeQN->psLabel});

  if (!I.getType()->isVoidTy() && !I.use_empty())
    Register(&I) = Copy(psCalleeQN->GetReturn());
}
