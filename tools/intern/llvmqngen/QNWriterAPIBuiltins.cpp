//===- QNWriterAPIBuiltins.cpp - Barrier, sampler duplicates, printf ------===//
//
// The last stage for calls of body-less functions, after the built-in
// lowering has declined them: the work-group barrier, the sampler duplicate
// of the sampler-duplication pass and printf. Anything else ends the compile.
//
// A barrier in a group of up to 32 work-items is the plain barrier; larger
// groups wait on one of two counters in local memory, alternating, so that a
// fast work-item cannot overtake the next barrier's count. printf appends a
// record of words at the work-item's printf address.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

// Bit 31 of a printf descriptor marks a float.
const uint32_t kPrintfFloat = 0x80000000u;
// Descriptor of a string argument.
const uint32_t kPrintfString = 5;

// The string data behind a getelementptr of a global string, terminating
// zero included.
std::string StringOf(const GetElementPtrInst &sGEP) {
  const GlobalVariable *psGV =
      dyn_cast<GlobalVariable>(sGEP.getPointerOperand()->stripPointerCasts());
  ZSK_ASSERT(psGV && psGV->hasInitializer() && "printf string is no global");
  std::string sBytes;
  const bool bString = Utility::GetStringBytes(psGV->getInitializer(), sBytes);
  ZSK_ASSERT(bString && "printf string is no string");
  return sBytes;
}

bool IsStringArgument(const Value *psValue) {
  const GetElementPtrInst *psGEP = dyn_cast<GetElementPtrInst>(psValue);
  if (!psGEP)
    return false;
  Type *psType = psGEP->getType();
  Type *psElem = nullptr;
  if (PointerType *psPtr = dyn_cast<PointerType>(psType))
    psElem = psPtr->getPointerElementType();
  else if (ArrayType *psArr = dyn_cast<ArrayType>(psType))
    psElem = psArr->getElementType();
  else if (VectorType *psVec = dyn_cast<VectorType>(psType))
    psElem = psVec->getElementType();
  return psElem && psElem->isIntegerTy(8);
}

} // namespace

void QNWriter::WriteAPISpecificBuiltin(const CallInst &sCall) {
  const Function *psCallee =
      dyn_cast<Function>(sCall.getCalledOperand()->stripPointerCasts());
  ZSK_ASSERT(psCallee && "Call of something that is not a function");
  const StringRef sName =
      Utility::DemangleFunctionName(psCallee->getName(), false);

  if (sName.startswith("barrier")) {
#ifdef ZSK_FAULT_NO_BARRIER
    // Test builds only: shows that the simulator's runs need the barrier.
    return;
#endif
    const uint32_t n = auReqdWGSize[0] * auReqdWGSize[1] * auReqdWGSize[2];
    if (n >= 1 && n <= 32) {
      Inst(QNOP_BARRIER);
      return;
    }
    ZSK_ASSERT(psBarrierSelect &&
               "Barrier is being called but no barrier selector?!");
    auto CounterStep = [this]() {
      const QNRegister &K =
          LocalIndex(*psBarrierSelect, uBarrierIndex, QN_REGFORMAT_U32, 0);
      Inst(QNOP_BARRIERCOUNT, {&K, &GetWGConst(CL_WGCONST_BARRIER_COUNT)});
      *psBarrierSelect = Select(*psBarrierSelect, Const(0, QN_REGFORMAT_U32),
                                Const(1, QN_REGFORMAT_U32));
    };
    if (n > 32) {
      CounterStep();
      return;
    }
    // Without a required size the host says at run time which form fits.
    Ifnz(GetWGConst(CL_WGCONST_BARRIER_CHOICE));
    CounterStep();
    Inst(QNOP_ELSE);
    Inst(QNOP_BARRIER);
    Inst(QNOP_ENDIF);
    return;
  }

  if (sName.startswith("__DuplicateSampler"))
    return;

  if (sName.startswith("printf")) {
    ZSK_ASSERT(psPrintfBaseTemp);
    const QNRegister &B = *psPrintfBaseTemp;
    const QNRegister &T = GetTemp(QN_REGFORMAT_U32, 2);
    const QNRegister &t0 = SubRegister(T, 0);
    const QNRegister &t1 = SubRegister(T, 1);
    auto Advance = [&](uint32_t uBytes) {
      QNInstruction &sAdd = Add6432(B, Const(uBytes, QN_REGFORMAT_U32));
      SubRegister(B, 1) = sAdd;
      sAdd.SetSecondDest(SubRegister(B, 0));
    };

    const GetElementPtrInst *psFormat =
        dyn_cast<GetElementPtrInst>(sCall.getArgOperand(0));
    ZSK_ASSERT(psFormat && "printf format is no getelementptr");
    const std::map<std::string, uint32_t> &asStringMap = asStringIDs;
    auto sString = asStringMap.find(StringOf(*psFormat));
    ZSK_ASSERT(sString != asStringMap.end() && "String has not been initialised");
    Store(B, Const(sString->second, QN_REGFORMAT_U32), 1);
    Advance(4);

    for (unsigned i = 1; i < sCall.arg_size(); ++i) {
      const Value *psArg = sCall.getArgOperand(i);
      if (IsStringArgument(psArg)) {
        // A string the table lacks gets 0, which finalisation refuses.
        auto it = asStringIDs.insert({StringOf(*cast<GetElementPtrInst>(psArg)), 0});
        t0 = Copy(Const(kPrintfString, QN_REGFORMAT_U32));
        t1 = Copy(Const(it.first->second, QN_REGFORMAT_S32));
        Store(B, T, 2);
        Advance(8);
        continue;
      }
      const QNRegister &R = Register(psArg, QN_REGFORMAT_UNTYPED, RegType::Own);
      Type *psType = psArg->getType();
      uint32_t d = psType->isDoubleTy()
                       ? 4
                       : Utility::GetByteSizeOfType(psType) / R.uLength;
      if (R.eFormat == QN_REGFORMAT_F32 || R.eFormat == QN_REGFORMAT_F16)
        d |= kPrintfFloat;
      if (R.uLength == 1) {
        t0 = Copy(Const(d, QN_REGFORMAT_S32));
        t1 = Copy(Reformat(R, QN_REGFORMAT_S32));
        Store(B, T, 2);
        Advance(8);
      } else if (R.ePtrType != RegType::Not) {
        t0 = Copy(Const(d, QN_REGFORMAT_S32));
        t1 = Copy(SubRegister(R, 1));
        Store(B, T, 2);
        Advance(8);
      } else {
        Store(B, Const(d, QN_REGFORMAT_S32), 1);
        Advance(4);
        Store(B, Reformat(R, QN_REGFORMAT_S32), R.uLength);
        Advance(4 * R.uLength);
      }
    }
    return;
  }

  sCall.dump();
  ZSK_FATAL("Unimplemented builtin");
}
