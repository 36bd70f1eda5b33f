//===- HostHarness.cpp - Run built-in bodies on the host (tests only) -----===//
#include "HostHarness.h"

#include "kernc/Compile.h"
#include "kernc/IntrinsicTable.h"
#include "zsk/ExactMath.h"

#include "llvm/ExecutionEngine/Orc/Core.h"
#include "llvm/ExecutionEngine/Orc/ExecutionUtils.h"
#include "llvm/ExecutionEngine/Orc/ThreadSafeModule.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/TargetSelect.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>
#include <cstring>

using namespace llvm;

namespace harness {

// Turns device IR into machine code that runs inside the test process. A module comes from ParseIR
// or CompileOpenCL, may pass through OptimiseO2, and gets wrappers of one common signature from
// AddCallWrapper; all this must happen before HostJit takes ownership of it. HostJit then replaces
// device intrinsics with plain IR or calls of exact host functions, verifies the module and hands
// it to the JIT. Work-item queries become loads from one global table, which SetWorkItem fills and
// all lowered code shares. A parse error, an unhandled intrinsic or a missing symbol ends the
// process through Fail, while a failed OpenCL compile returns null.
const char *const pszWorkItemGlobal = "zsk.host.workitem";

namespace {

// Being noreturn, it lets callers such as the default case of Lower end without a value.
[[noreturn]] void Fail(const Twine &sWhy) {
  errs() << "host harness: " << sWhy << "\n";
  std::abort();
}

// Roles of the work-item table, in WorkItemState's order.
int WorkItemRow(int iNumber) {
  // The rows must keep the order in which SetWorkItem copies its arrays: 1729 reads row 0, the
  // global id, and 1734 row 5, the local size. -1 tells Lower that the number is no work-item
  // query.
  switch (iNumber) {
  case 1729: return 0;
  case 1730: return 1;
  case 1731: return 2;
  case 1732: return 3;
  case 1733: return 4;
  case 1734: return 5;
  default: return -1;
  }
}

Value *WorkItem(IRBuilder<> &B, Module &M, int iRow, Value *psDim) {
  // Six rows of four words. The HostJit constructor creates the same global, so the type must be
  // changed in both places.
  Type *psTableTy = ArrayType::get(ArrayType::get(B.getInt32Ty(), 4), 6);
  auto *psTable = cast<GlobalVariable>(M.getOrInsertGlobal(pszWorkItemGlobal, psTableTy));
  // Without an initializer the global would be an external declaration, which nothing defines for
  // the JIT.
  if (!psTable->hasInitializer())
    psTable->setInitializer(Constant::getNullValue(psTableTy));
  Value *psDim32 = B.CreateZExtOrTrunc(psDim, B.getInt32Ty());
  // A dimension of 3 or more reads column 3, which keeps the access inside the row. The comparison
  // is unsigned, so a negative dimension lands there too.
  Value *psIdx = B.CreateSelect(B.CreateICmpULT(psDim32, B.getInt32(3)), psDim32,
                                B.getInt32(3));
  Value *psPtr = B.CreateInBoundsGEP(psTableTy, psTable,
                                     {B.getInt32(0), B.getInt32(iRow), psIdx});
  return B.CreateLoad(B.getInt32Ty(), psPtr);
}

// Doubles the lane width and keeps the lane count, so <4 x i16> becomes <4 x i32>. A product of
// two N-bit values always fits in 2N bits.
Type *Widened(Type *psType) {
  unsigned uBits = psType->getScalarSizeInBits();
  Type *psWide = IntegerType::get(psType->getContext(), uBits * 2);
  if (auto *psVT = dyn_cast<FixedVectorType>(psType))
    return FixedVectorType::get(psWide, psVT->getNumElements());
  return psWide;
}

Value *HighHalf(IRBuilder<> &B, Value *psWide, Type *psNarrow) {
  // A logical shift serves signed values as well, because the truncation drops the bits it filled.
  // For 8-bit lanes, 200 * 200 = 0x9C40 gives 0x9C.
  return B.CreateTrunc(B.CreateLShr(psWide, psNarrow->getScalarSizeInBits()), psNarrow);
}

// A call of the correctly rounded host function pszName on every lane of V.
Value *ExactPerLane(IRBuilder<> &B, Module &M, const char *pszName, Value *V) {
  // Only a declaration is added here; the HostJit constructor binds the name to the host
  // function's address.
  FunctionCallee sFn =
      M.getOrInsertFunction(pszName, FunctionType::get(B.getFloatTy(), {B.getFloatTy()}, false));
  auto *psVT = dyn_cast<FixedVectorType>(V->getType());
  if (!psVT)
    return B.CreateCall(sFn, {V});
  // Starting from undef is fine, since the loop writes every lane.
  Value *psR = UndefValue::get(psVT);
  for (unsigned i = 0; i < psVT->getNumElements(); ++i)
    psR = B.CreateInsertElement(psR, B.CreateCall(sFn, {B.CreateExtractElement(V, i)}), i);
  return psR;
}

// The hardware's function instructions that LLVM intrinsics stand for, and
// the exact host function of each.
const char *ExactOf(int iNumber) {
  // A null result means the intrinsic has no exact substitute and LowerGPUIntrinsics goes on to
  // its name check.
  switch (iNumber) {
  case 1674: return "zsk_exact_sin";
  case 139: return "zsk_exact_cos";
  case 159: return "zsk_exact_exp2";
  case 1030: return "zsk_exact_log2";
  default: return nullptr;
  }
}

// Builds the replacement for CI at the builder's position and returns it; the caller swaps the
// uses and erases the call. Where two numbers share an integer case and signedness matters, the
// first is the signed form and the second the unsigned one.
Value *Lower(IRBuilder<> &B, Module &M, CallInst &CI, int iNumber) {
  auto A = [&](unsigned i) { return CI.getArgOperand(i); };
  Type *psTy = CI.getType();
  bool bFP = psTy->isFPOrFPVectorTy();
  auto Ext = [&](Value *V, bool bSigned) {
    Type *W = Widened(V->getType());
    return bSigned ? B.CreateSExt(V, W) : B.CreateZExt(V, W);
  };
  int iRow = WorkItemRow(iNumber);
  if (iRow >= 0)
    return B.CreateZExtOrTrunc(WorkItem(B, M, iRow, A(0)), psTy);

  switch (iNumber) {
  case 1709:
  case 1738:
    // With one NaN operand, maxnum returns the other operand; minnum below does the same.
    if (bFP)
      return B.CreateBinaryIntrinsic(Intrinsic::maxnum, A(0), A(1));
    return B.CreateSelect(iNumber == 1709 ? B.CreateICmpSGT(A(0), A(1))
                                          : B.CreateICmpUGT(A(0), A(1)),
                          A(0), A(1));
  case 1710:
  case 1739:
    if (bFP)
      return B.CreateBinaryIntrinsic(Intrinsic::minnum, A(0), A(1));
    return B.CreateSelect(iNumber == 1710 ? B.CreateICmpSLT(A(0), A(1))
                                          : B.CreateICmpULT(A(0), A(1)),
                          A(0), A(1));
  case 1716:
    return B.CreateFDiv(ConstantFP::get(psTy, 1.0), A(0));
  case 1718:
    return ExactPerLane(B, M, "zsk_exact_rsqrt", A(0));
  case 1713:
    return bFP ? B.CreateFNeg(A(0)) : B.CreateNeg(A(0));
  case 1705: {
    // A value compares unordered with itself only if it is NaN, so the result is 1 for NaN and 0
    // otherwise.
    Value *psNaN = B.CreateFCmpUNO(A(0), A(0));
    return B.CreateZExt(psNaN, psTy);
  }
  case 1685:
    // The negation wraps, so the most negative value is returned unchanged: -128 stays -128 in 8
    // bits.
    return B.CreateSelect(B.CreateICmpSLT(A(0), Constant::getNullValue(psTy)),
                          B.CreateNeg(A(0)), A(0));
  case 1696:
    return B.CreateUnaryIntrinsic(Intrinsic::ceil, A(0));
  case 1702:
    // Subtracting the floor keeps the fraction positive for negative input: -1.25 gives -1.25 + 2
    // = 0.75.
    return B.CreateFSub(A(0), B.CreateUnaryIntrinsic(Intrinsic::floor, A(0)));
  case 1703: {
    // The true flag leaves ctlz undefined for zero, so the select below must supply that case as
    // all ones. For 40 in 32 bits there are 26 leading zeros, and 31 - 26 = 5 is the index of the
    // highest set bit.
    Value *psClz = B.CreateBinaryIntrinsic(Intrinsic::ctlz, A(0), B.getTrue());
    Value *psBit = B.CreateSub(ConstantInt::get(psTy, psTy->getScalarSizeInBits() - 1), psClz);
    return B.CreateSelect(B.CreateICmpEQ(A(0), Constant::getNullValue(psTy)),
                          Constant::getAllOnesValue(psTy), psBit);
  }
  case 1717: {
    // A funnel shift with the same value in both halves is a rotate, and it takes the amount
    // modulo the width: 0x80000001 rotated by 1 is 3.
    Value *psAmount = B.CreateZExtOrTrunc(A(1), psTy);
    return B.CreateIntrinsic(Intrinsic::fshl, {psTy}, {A(0), A(0), psAmount});
  }
  case 1691:
    return ExactPerLane(B, M, "zsk_exact_atan", A(0));
  case 1699: {
    auto *psVT = dyn_cast<FixedVectorType>(A(0)->getType());
    if (!psVT)
      return B.CreateFMul(A(0), A(1));
    // Products are added one by one from lane 0 upwards, each step rounded; another order could
    // change the last bits.
    Value *psSum = nullptr;
    for (unsigned i = 0; i < psVT->getNumElements(); ++i) {
      Value *psP = B.CreateFMul(B.CreateExtractElement(A(0), i),
                                B.CreateExtractElement(A(1), i));
      psSum = psSum ? B.CreateFAdd(psSum, psP) : psP;
    }
    return psSum;
  }
  case 1697: {
    auto E = [&](Value *V, unsigned i) { return B.CreateExtractElement(V, i); };
    Value *psA = A(0), *psB = A(1);
    Value *psX = B.CreateFSub(B.CreateFMul(E(psA, 1), E(psB, 2)), B.CreateFMul(E(psA, 2), E(psB, 1)));
    Value *psY = B.CreateFSub(B.CreateFMul(E(psA, 2), E(psB, 0)), B.CreateFMul(E(psA, 0), E(psB, 2)));
    Value *psZ = B.CreateFSub(B.CreateFMul(E(psA, 0), E(psB, 1)), B.CreateFMul(E(psA, 1), E(psB, 0)));
    // Starting from zero, not undef, makes the fourth lane of a four-lane cross product 0.
    Value *psR = Constant::getNullValue(psTy);
    // The cast picks the overload with an integer index; a bare 0 could also be a null Value
    // pointer.
    psR = B.CreateInsertElement(psR, psX, (uint64_t)0);
    psR = B.CreateInsertElement(psR, psY, 1);
    return B.CreateInsertElement(psR, psZ, 2);
  }
  case 1712:
  case 1741:
    // The low half of a product has the same bits for signed and unsigned operands, so both
    // numbers share one multiply.
    return B.CreateMul(A(0), A(1));
  case 1711:
  case 1740: {
    // The extension decides the high half: for 8-bit 0xFF * 1 the signed product is 0xFFFF with
    // high half 0xFF, the unsigned one 0x00FF with high half 0.
    bool bS = iNumber == 1711;
    return HighHalf(B, B.CreateMul(Ext(A(0), bS), Ext(A(1), bS)), psTy);
  }
  case 1707:
  case 1736:
    return B.CreateAdd(B.CreateMul(A(0), A(1)), A(2));
  case 1706:
  case 1735: {
    bool bS = iNumber == 1706;
    // The addend joins the full product before the high half is taken, so a carry out of the low
    // half counts: 16 * 15 + 16 = 256 gives 1 in 8 bits. The sum cannot overflow the double width,
    // as 255 * 255 + 255 = 65280 shows for unsigned lanes.
    Value *psW = B.CreateAdd(B.CreateMul(Ext(A(0), bS), Ext(A(1), bS)), Ext(A(2), bS));
    return HighHalf(B, psW, psTy);
  }
  case 1708:
  case 1737: {
    bool bS = iNumber == 1708;
    Value *psW = B.CreateAdd(B.CreateMul(Ext(A(0), bS), Ext(A(1), bS)), Ext(A(2), bS));
    Type *psWide = psW->getType();
    unsigned uBits = psTy->getScalarSizeInBits();
    // The limits of the narrow type are extended to the wide one, so clamping happens before any
    // bit is lost. Signed 8-bit 100 * 2 + 0 = 200 becomes 127.
    APInt sMax = bS ? APInt::getSignedMaxValue(uBits) : APInt::getMaxValue(uBits);
    APInt sMin = bS ? APInt::getSignedMinValue(uBits) : APInt::getMinValue(uBits);
    Constant *psMax = ConstantInt::get(psWide, bS ? sMax.sext(uBits * 2) : sMax.zext(uBits * 2));
    Constant *psMin = ConstantInt::get(psWide, bS ? sMin.sext(uBits * 2) : sMin.zext(uBits * 2));
    Value *psC = bS ? B.CreateSelect(B.CreateICmpSGT(psW, psMax), psMax, psW)
                    : B.CreateSelect(B.CreateICmpUGT(psW, psMax), psMax, psW);
    // Only the signed form can fall below its minimum; an unsigned sum is never under zero.
    psC = bS ? B.CreateSelect(B.CreateICmpSLT(psC, psMin), psMin, psC) : psC;
    return B.CreateTrunc(psC, psTy);
  }
  case 1690: {
    // The whole copy at once: the host runs one work-item.
    Type *psElem = A(0)->getType()->getPointerElementType();
    // The third operand counts elements, so it is scaled by the allocation size, which includes
    // padding. The layout used is the one the module has before HostJit installs the host's.
    uint64_t uSize = M.getDataLayout().getTypeAllocSize(psElem);
    Value *psBytes = B.CreateMul(B.CreateZExtOrTrunc(A(2), B.getInt64Ty()), B.getInt64(uSize));
    return B.CreateMemCpy(A(0), MaybeAlign(1), A(1), MaybeAlign(1), psBytes);
  }
  case 1688:
    return B.CreateBinaryIntrinsic(Intrinsic::sadd_sat, A(0), A(1));
  case 1727:
    return B.CreateBinaryIntrinsic(Intrinsic::uadd_sat, A(0), A(1));
  case 1724:
    return B.CreateBinaryIntrinsic(Intrinsic::ssub_sat, A(0), A(1));
  case 1748:
    return B.CreateBinaryIntrinsic(Intrinsic::usub_sat, A(0), A(1));
  case 1687:
  case 1726:
    return B.CreateAdd(A(0), A(1));
  case 1723:
  case 1747:
    return B.CreateSub(A(0), A(1));
  case 1686:
  case 1725: {
    // The high half of the widened sum is the carry for unsigned lanes: 200 + 100 = 0x012C gives 1
    // in 8 bits.
    bool bS = iNumber == 1686;
    return HighHalf(B, B.CreateAdd(Ext(A(0), bS), Ext(A(1), bS)), psTy);
  }
  case 1722:
  case 1746: {
    // An unsigned borrow shows up as all ones: 1 - 2 is 0xFFFF in the double width, so the high
    // half is 0xFF.
    bool bS = iNumber == 1722;
    return HighHalf(B, B.CreateSub(Ext(A(0), bS), Ext(A(1), bS)), psTy);
  }
  default:
    Fail("no host form for intrinsic " + Twine(iNumber));
  }
}

// The conversions that bodies call by name and the code generator lowers.
void DefineRoundingConversions(Module &M) {
  for (const char *pszName : {"convert_float_rte_i", "convert_int_rte_f"}) {
    Function *psF = M.getFunction(pszName);
    // A function that is absent or already has a body is left alone.
    if (!psF || !psF->isDeclaration())
      continue;
    IRBuilder<> B(BasicBlock::Create(M.getContext(), "", psF));
    Value *psArg = psF->getArg(0);
    // The argument type picks the direction. In the default rounding mode both round ties to even,
    // so the float 2.5 becomes 2 and 3.5 becomes 4.
    B.CreateRet(psArg->getType()->isIntegerTy()
                    ? B.CreateSIToFP(psArg, psF->getReturnType())
                    : B.CreateFPToSI(B.CreateUnaryIntrinsic(Intrinsic::rint, psArg),
                                     psF->getReturnType()));
  }
}

} // namespace

int IntrinsicNumber(const Function &F) {
  // The table's 0 for no intrinsic is turned into -1, the value the caller tests for.
  unsigned uNumber = kernc::getIntrinsicNumber(&F);
  return uNumber ? (int)uNumber : -1;
}

void LowerGPUIntrinsics(Module &M) {
  // Calls are collected first and replaced afterwards, because erasing an instruction would break
  // the loops that walk the blocks.
  SmallVector<std::pair<CallInst *, int>, 32> asCalls;
  SmallVector<std::pair<CallInst *, const char *>, 32> asExact;
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *psCall = dyn_cast<CallInst>(&I))
          if (Function *psCallee = psCall->getCalledFunction()) {
            // The hardware functions are exact, as in the simulator; other
            // LLVM intrinsics run on the host as they are.
            if (const char *pszExact = ExactOf(IntrinsicNumber(*psCallee)))
              if (psCall->getType()->getScalarType()->isFloatTy()) {
                // Only single-precision calls come here, since the exact functions take and return
                // float.
                asExact.push_back({psCall, pszExact});
                continue;
              }
            if (!psCallee->getName().startswith("llvm.zsk."))
              continue;
            int iNumber = IntrinsicNumber(*psCallee);
            if (iNumber < 0)
              Fail("unknown GPU intrinsic " + psCallee->getName());
            asCalls.push_back({psCall, iNumber});
          }
  for (auto &sCall : asCalls) {
    IRBuilder<> B(sCall.first);
    Value *psNew = Lower(B, M, *sCall.first, sCall.second);
    // The uses must move to the new value before the call is erased; an instruction that still has
    // uses must not be deleted.
    sCall.first->replaceAllUsesWith(psNew);
    sCall.first->eraseFromParent();
  }
  for (auto &sCall : asExact) {
    IRBuilder<> B(sCall.first);
    sCall.first->replaceAllUsesWith(ExactPerLane(B, M, sCall.second, sCall.first->getArgOperand(0)));
    sCall.first->eraseFromParent();
  }
  DefineRoundingConversions(M);
  // Declarations left without users are removed so that no device intrinsic reaches the host code
  // generator. They too are gathered first, to keep the walk over the module valid.
  SmallVector<Function *, 16> apsDead;
  for (Function &F : M)
    if (F.getName().startswith("llvm.zsk.") && F.use_empty())
      apsDead.push_back(&F);
  for (Function *psF : apsDead)
    psF->eraseFromParent();
}

void OptimiseO2(Module &M) {
  LoopAnalysisManager LAM;
  FunctionAnalysisManager FAM;
  CGSCCAnalysisManager CGAM;
  ModuleAnalysisManager MAM;
  PassBuilder PB;
  PB.registerModuleAnalyses(MAM);
  PB.registerCGSCCAnalyses(CGAM);
  PB.registerFunctionAnalyses(FAM);
  PB.registerLoopAnalyses(LAM);
  // Passes at one level ask for analyses of another, so the four managers must be linked before
  // the pipeline runs.
  PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
  ModulePassManager MPM = PB.buildPerModuleDefaultPipeline(OptimizationLevel::O2);
  MPM.run(M, MAM);
}

// Gives any callee the form void(out, in), so that tests can call it without knowing its types.
// Argument i is loaded from byte 64 * i, the third from 128, and the result is stored at out.
// Loads and stores assume the natural alignment of their types, so the buffers must be aligned
// accordingly.
Function *AddCallWrapper(Module &M, Function &Callee, const std::string &sName) {
  LLVMContext &C = M.getContext();
  Type *psI8P = Type::getInt8PtrTy(C);
  Function *psW = Function::Create(
      FunctionType::get(Type::getVoidTy(C), {psI8P, psI8P}, false),
      GlobalValue::ExternalLinkage, sName, M);
  IRBuilder<> B(BasicBlock::Create(C, "", psW));
  SmallVector<Value *, 4> apsArgs;
  for (unsigned i = 0; i < Callee.arg_size(); ++i) {
    Type *psTy = Callee.getFunctionType()->getParamType(i);
    Value *psSlot = B.CreateConstGEP1_32(B.getInt8Ty(), psW->getArg(1), 64 * i);
    apsArgs.push_back(B.CreateLoad(psTy, B.CreateBitCast(psSlot, psTy->getPointerTo())));
  }
  CallInst *psCall = B.CreateCall(Callee.getFunctionType(), &Callee, apsArgs);
  // A call whose convention differs from its callee's is undefined behaviour, and an optimiser may
  // delete it.
  psCall->setCallingConv(Callee.getCallingConv());
  if (!Callee.getReturnType()->isVoidTy())
    B.CreateStore(psCall, B.CreateBitCast(psW->getArg(0),
                                          Callee.getReturnType()->getPointerTo()));
  B.CreateRetVoid();
  return psW;
}

std::unique_ptr<Module> ParseIR(const std::string &sText, LLVMContext &C) {
  // Callers need no null check, because text that does not parse ends the process.
  SMDiagnostic sErr;
  std::unique_ptr<Module> M = parseIR(MemoryBufferRef(sText, "test"), sErr, C);
  if (!M) {
    sErr.print("test", errs());
    Fail("IR does not parse");
  }
  return M;
}

std::unique_ptr<Module> CompileOpenCL(const std::string &sSource, LLVMContext &C,
                                      std::string *psDiagnostics) {
  SmallString<128> sPath;
  if (sys::fs::createTemporaryFile("harness", "cl", sPath))
    Fail("no temporary file");
  {
    // The inner scope closes the stream, which writes out its buffer before the compiler opens the
    // file.
    std::error_code EC;
    raw_fd_ostream sFile(sPath, EC);
    sFile << sSource;
  }
  std::string sError;
  std::unique_ptr<Module> M = kernc::compileOpenCLSource(sPath.str().str(), C, sError);
  sys::fs::remove(sPath);
  // Diagnostics are passed on only when no module came back and the caller gave a string.
  if (!M && psDiagnostics)
    *psDiagnostics = sError;
  return M;
}

HostJit::HostJit(std::unique_ptr<Module> M, std::unique_ptr<LLVMContext> C) {
  // The native target and its printer must be registered before the JIT is created, as it looks up
  // the host target then.
  InitializeNativeTarget();
  InitializeNativeTargetAsmPrinter();
  // Runs before verification and before the data layout is replaced, so element sizes follow the
  // device layout.
  LowerGPUIntrinsics(*M);
  // The table is always there, so SetWorkItem can find it.
  IRBuilder<> B(*C);
  Type *psTableTy = ArrayType::get(ArrayType::get(B.getInt32Ty(), 4), 6);
  auto *psTable = cast<GlobalVariable>(M->getOrInsertGlobal(pszWorkItemGlobal, psTableTy));
  if (!psTable->hasInitializer())
    psTable->setInitializer(Constant::getNullValue(psTableTy));
  // Host calling conventions: the device ones mean nothing to the host.
  for (Function &F : *M) {
    // Functions and call sites change together, since a mismatch between them would be undefined
    // behaviour.
    F.setCallingConv(CallingConv::C);
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *psCall = dyn_cast<CallInst>(&I))
          psCall->setCallingConv(CallingConv::C);
  }
  if (verifyModule(*M, &errs()))
    Fail("module does not verify");
  psJit = cantFail(orc::LLJITBuilder().create());
  // The JIT refuses a module whose data layout differs from its own.
  M->setDataLayout(psJit->getDataLayout());
  M->setTargetTriple(psJit->getTargetTriple().str());
  // Lets compiled code find symbols of the running process, such as memcpy when a copy becomes a
  // library call.
  psJit->getMainJITDylib().addGenerator(
      cantFail(orc::DynamicLibrarySearchGenerator::GetForCurrentProcess(
          psJit->getDataLayout().getGlobalPrefix())));
  // The exact functions are registered by address, so they are found even if the executable does
  // not export them.
  orc::SymbolMap sExact;
  const std::pair<const char *, float (*)(float)> asExactFns[] = {
      {"zsk_exact_sin", zsk_exact_sin},   {"zsk_exact_cos", zsk_exact_cos},
      {"zsk_exact_exp2", zsk_exact_exp2}, {"zsk_exact_log2", zsk_exact_log2},
      {"zsk_exact_atan", zsk_exact_atan}, {"zsk_exact_rsqrt", zsk_exact_rsqrt}};
  for (auto &sFn : asExactFns)
    sExact[psJit->mangleAndIntern(sFn.first)] =
        JITEvaluatedSymbol(pointerToJITTargetAddress(sFn.second), JITSymbolFlags::Exported);
  cantFail(psJit->getMainJITDylib().define(orc::absoluteSymbols(std::move(sExact))));
  // Module and context move into the JIT together; pointers the caller kept into the module must
  // not be used afterwards.
  cantFail(psJit->addIRModule(orc::ThreadSafeModule(std::move(M), std::move(C))));
}

void *HostJit::Lookup(const std::string &sName) {
  // The name is given as it stands in the IR; the JIT adds any platform prefix itself.
  auto sSym = psJit->lookup(sName);
  if (!sSym)
    Fail("no symbol " + sName + ": " + toString(sSym.takeError()));
  return reinterpret_cast<void *>(sSym->getAddress());
}

void HostJit::SetWorkItem(const WorkItemState &sState) {
  // Writes straight into the compiled global, so the state holds for every later call until it is
  // set again. Before the first call all entries are zero.
  auto *psTable = static_cast<uint32_t *>(Lookup(pszWorkItemGlobal));
  const uint32_t *apuRows[] = {sState.auGlobalId, sState.auGlobalOffset, sState.auGlobalSize,
                               sState.auGroupId,  sState.auLocalId,      sState.auLocalSize};
  // Each row takes four words, so row 4, the local id, starts at word 16. The fourth word of a row
  // is what a query for a dimension of 3 or more returns.
  for (unsigned r = 0; r < 6; ++r)
    std::memcpy(psTable + 4 * r, apuRows[r], 4 * sizeof(uint32_t));
}

} // namespace harness
