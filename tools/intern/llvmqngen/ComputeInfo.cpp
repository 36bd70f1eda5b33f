//===- ComputeInfo.cpp - Kernel analysis asked by every later stage -------===//
//
// Every answer is memoised per key for the life of the pass object. The
// call-graph walks keep the functions they are inside of: OpenCL forbids
// recursion, and meeting such a function again ends the compilation with the
// recursion report instead of looping. The walks over users keep the values
// they have seen, so a PHI fed by a GEP of itself ends.
//
//===----------------------------------------------------------------------===//

#include "ComputeInfo.h"

#include "APIInterface.h"
#include "kernc/IntrinsicTable.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/ErrorHandling.h"

#include <algorithm>
#include <numeric>

using namespace llvm;

// Gathers the module's kernels and their work-group attributes in runOnModule and answers the
// other questions on demand, when a later stage first asks. The kernel and work-group tables have
// to be filled before the barrier and stack queries, which read them. Reachability is layered:
// IsUserReachableFromFunction finds the functions that hold a user, IsCalledFromFunction climbs
// their callers, and the global, printf and buffer queries build on both. Barrier, printf and
// stack queries go the other way, from a function down into its callees. Answers are cached by
// pointer and describe the IR as it stood at the first question.
char ComputeInfo::ID = 0;

namespace {

const char *const kRecursion = "Function recursion is not allowed in OpenCL";

// Null for an indirect call and for a callee hidden behind a pointer cast, as the operand is not
// stripped. Most walks skip such a call; GetStackSizeRequirements asserts instead, because it
// cannot bound the stack of an unknown callee.
const Function *CalledFunction(const CallInst *psCall) {
  return dyn_cast<Function>(psCall->getCalledOperand());
}

// The coordinate is taken to be the last argument, with or without a sampler. Going through the
// scalar type makes a float2 or float4 coordinate count just like a plain float.
bool HasFloatCoordinate(const CallInst *psCall) {
  ZSK_ASSERT(psCall->arg_size() > 0);
  return psCall->getArgOperand(psCall->arg_size() - 1)
      ->getType()
      ->getScalarType()
      ->isFloatingPointTy();
}

// Image reads without a sampler operand take the image and the coordinate.
const Value *SamplerOf(const CallInst *psCall) {
  return psCall->arg_size() > 2 ? psCall->getArgOperand(1) : nullptr;
}

// True stands for integer coordinates, signalled by a clear bit 0x20: a value of 0x10 gives true,
// 0x30 gives false. Where GetSamplerValue reports kNoSamplerValue, the caller's default decides.
bool SamplerVerdict(const Value *psSampler, bool bDefault) {
  uint32_t uValue = Utility::GetSamplerValue(psSampler);
  if (uValue == Utility::kNoSamplerValue)
    return bDefault;
  return (uValue & 0x20) == 0;
}

// Returns a number known to divide psValue: 0 for the constant 0, which everything divides, and 1
// when nothing is known. For 8 * i + 4 the product gives max(8, 1) = 8 and the sum gcd(8, 4) = 4.
// A product takes the larger factor instead of multiplying both, so (i * 4) * 8 yields 8, not 32;
// that is weaker but still true.
uint64_t GetKnownMultiple(const Value *psValue) {
  if (const ConstantInt *psInt = dyn_cast<ConstantInt>(psValue)) {
    const APInt &sValue = psInt->getValue();
    ZSK_ASSERT(sValue.getSignificantBits() <= 64);
    // The negation below is done in unsigned arithmetic because the smallest int64_t has no
    // positive signed counterpart; it comes out as 2^63.
    int64_t iValue = sValue.getSExtValue();
    // Only divisibility matters, so the sign does not.
    return iValue < 0 ? 0 - static_cast<uint64_t>(iValue)
                      : static_cast<uint64_t>(iValue);
  }
  if (const BinaryOperator *psBin = dyn_cast<BinaryOperator>(psValue)) {
    if (psBin->getOpcode() == Instruction::Mul)
      return std::max(GetKnownMultiple(psBin->getOperand(0)),
                      GetKnownMultiple(psBin->getOperand(1)));
    // A sum is a multiple of what divides both terms.
    if (psBin->getOpcode() == Instruction::Add)
      return std::gcd(GetKnownMultiple(psBin->getOperand(0)),
                      GetKnownMultiple(psBin->getOperand(1)));
  }
  return 1;
}

// The largest power of two that divides uValue (uValue must not be 0).
uint64_t PowerOfTwoPart(uint64_t uValue) { return uValue & (~uValue + 1); }

} // namespace

ComputeInfo::ComputeInfo() : ModulePass(ID) {}

ComputeInfo::~ComputeInfo() {
  asWGSizeHint.clear();
  asAlignment.clear();
  asReqdWGSize.clear();
  asStack.clear();
  asDynamicUse.clear();
  asPrintf.clear();
  asBarrier.clear();
  asBufferSpill.clear();
  asBasePointer.clear();
  asSamplerIntCoords.clear();
  asImageIntCoords.clear();
  asSpill.clear();
  asCalledFrom.clear();
  asGlobalUse.clear();
  apsKernels.clear();
}

StringRef ComputeInfo::getPassName() const { return "Compute program analysis"; }

// Returning false tells the pass manager that the IR is unchanged. Only these tables are built
// eagerly; until they are filled, IsKernelFunc finds no kernel and the size queries report 0.
bool ComputeInfo::runOnModule(Module &sModule) {
  APIInterface::FillKernelList(sModule, apsKernels, asReqdWGSize, &asWGSizeHint);
  return false;
}

bool ComputeInfo::IsKernelFunc(const Function *psFunc) const {
  return std::find(apsKernels.begin(), apsKernels.end(), psFunc) != apsKernels.end();
}

// Three zeros mean that psFunc has no required size, which is also the answer for a helper
// function that is not in the table.
void ComputeInfo::GetRequiredWGSize(const Function *psFunc, uint32_t &uX,
                                    uint32_t &uY, uint32_t &uZ) const {
  auto it = asReqdWGSize.find(psFunc);
  if (it == asReqdWGSize.end()) {
    uX = uY = uZ = 0;
    return;
  }
  uX = it->second.X;
  uY = it->second.Y;
  uZ = it->second.Z;
}

uint32_t ComputeInfo::GetFlatRequiredWGSize(const Function *psFunc) const {
  auto it = asReqdWGSize.find(psFunc);
  if (it == asReqdWGSize.end())
    return 0;
  // The product of three 32-bit sizes can exceed 64 bits, so the first product is capped before Z
  // is multiplied in. For 65536 x 65536 x 2 the first product, 2^32, becomes 4294967295, the
  // second 8589934590, and the result is capped at 4294967295 instead of wrapping to a small size.
  uint64_t uFlat = uint64_t(it->second.X) * it->second.Y;
  uFlat = std::min<uint64_t>(uFlat, UINT32_MAX) * it->second.Z;
  return static_cast<uint32_t>(std::min<uint64_t>(uFlat, UINT32_MAX));
}

// The return value separates a missing hint from a stored one, which GetRequiredWGSize leaves to
// the zeros.
bool ComputeInfo::GetWGSizeHint(const Function *psFunc, uint32_t &uX,
                                uint32_t &uY, uint32_t &uZ) const {
  auto it = asWGSizeHint.find(psFunc);
  if (it == asWGSizeHint.end()) {
    uX = uY = uZ = 0;
    return false;
  }
  uX = it->second.X;
  uY = it->second.Y;
  uZ = it->second.Z;
  return true;
}

// sActive holds the chain of functions whose answer is still being worked out, so a failed insert
// means the chain has come back to itself. Each walk must erase its function on the way out;
// otherwise a helper left in the set would be reported as recursive the next time a walk entered
// it.
void ComputeInfo::EnterCall(std::set<const Function *> &sActive,
                            const Function *psFunc) {
  if (!sActive.insert(psFunc).second)
    ZSK_FATAL(kRecursion);
}

// Climbs from the callee to its callers until psCaller turns up. If kernel K calls f and f calls
// g, asking about g and K finds f first, then asks about f and K and succeeds. Each user of the
// callee has to be a call, so a function whose address is stored somewhere trips the assertion.
bool ComputeInfo::IsCalledFromFunction(const Function *psCallee,
                                       const Function *psCaller) {
  ZSK_ASSERT(psCallee && psCaller);
  FuncFuncKey sKey(psCallee, psCaller);
  auto it = asCalledFrom.find(sKey);
  if (it != asCalledFrom.end())
    return it->second;

  EnterCall(sCalledFromActive, psCallee);
  bool bResult = false;
  for (const User *psUser : psCallee->users()) {
    const CallInst *psCall = dyn_cast<CallInst>(psUser);
    ZSK_ASSERT(psCall != nullptr);
    const Function *psParent = psCall->getFunction();
    if (psParent == psCaller || IsCalledFromFunction(psParent, psCaller)) {
      bResult = true;
      break;
    }
  }
  // The loop leaves by break, not by return, so that a positive answer also gets here and takes
  // psCallee off the active set.
  sCalledFromActive.erase(psCallee);
  asCalledFrom[sKey] = bResult;
  return bResult;
}

bool ComputeInfo::IsReachable(const User *psUser, const Function *psFunc,
                              std::set<const User *> &sSeen) {
  if (const Instruction *psInst = dyn_cast<Instruction>(psUser)) {
    const Function *psParent = psInst->getFunction();
    return psParent == psFunc || IsCalledFromFunction(psParent, psFunc);
  }
  // A constant expression or initialiser belongs to no function, so its own users are followed
  // until an instruction supplies one. A constant met twice can answer false, since its first
  // visit already covers its users.
  if (isa<Constant>(psUser)) {
    // Initialisers of globals may refer to each other.
    if (!sSeen.insert(psUser).second)
      return false;
    for (const User *psNext : psUser->users())
      if (IsReachable(psNext, psFunc, sSeen))
        return true;
    return false;
  }
  ZSK_FATAL("Unhandled User in reachability checker");
}

bool ComputeInfo::IsUserReachableFromFunction(const User *psUser,
                                              const Function *psFunc) {
  ZSK_ASSERT(psUser && psFunc);
  std::set<const User *> sSeen;
  return IsReachable(psUser, psFunc, sSeen);
}

// A use counts when it lies in psFunc or in a function psFunc reaches, including uses through
// constant expressions and the initialisers of other globals. A global without users gives false.
bool ComputeInfo::IsGlobalUsedBy(const GlobalVariable *psGV,
                                 const Function *psFunc) {
  ZSK_ASSERT(psGV && psFunc);
  ValueFuncKey sKey(psGV, psFunc);
  auto it = asGlobalUse.find(sKey);
  if (it != asGlobalUse.end())
    return it->second;
  bool bResult = false;
  for (const User *psUser : psGV->users())
    if (IsUserReachableFromFunction(psUser, psFunc)) {
      bResult = true;
      break;
    }
  asGlobalUse[sKey] = bResult;
  return bResult;
}

// Follows the value forward through its users, for example from a string global through a GEP to
// the printf call. A printf that psKernel does not reach ends only its own branch, and the search
// goes on. For a call to another function the walk continues with the call's result and does not
// enter the callee.
bool ComputeInfo::PrintfWalk(const Value *psValue, const Function *psKernel,
                             std::set<const Value *> &sSeen) {
  if (!sSeen.insert(psValue).second)
    return false;
  for (const User *psUser : psValue->users()) {
    if (const CallInst *psCall = dyn_cast<CallInst>(psUser)) {
      const Function *psCallee = CalledFunction(psCall);
      if (psCallee &&
          Utility::DemangleFunctionName(psCallee->getName(), false).startswith("printf")) {
        if (IsUserReachableFromFunction(psCall, psKernel))
          return true;
        continue;
      }
    }
    if (PrintfWalk(psUser, psKernel, sSeen))
      return true;
  }
  return false;
}

bool ComputeInfo::IsUsedByReachablePrintf(const Value *psValue,
                                          const Function *psKernel) {
  ZSK_ASSERT(psValue && psKernel);
  std::set<const Value *> sSeen;
  return PrintfWalk(psValue, psKernel, sSeen);
}

// Starts from the sampler's own constant and can only turn from true to false: one float
// coordinate, or one disagreeing sampler on a shared image, settles it.
bool ComputeInfo::SamplerUsesIntCoords(const Value *psSampler, bool bDefault) {
  ZSK_ASSERT(psSampler);
  auto it = asSamplerIntCoords.find(psSampler);
  if (it != asSamplerIntCoords.end())
    return it->second;

  bool bResult = SamplerVerdict(psSampler, bDefault);
  for (const User *psUser : psSampler->users()) {
    if (!bResult)
      break;
    if (!APIInterface::IsReadImageCall(psUser))
      continue;
    const CallInst *psRead = cast<CallInst>(psUser);
    // The value may be used by a read without being its sampler, and a read with two arguments has
    // none, so SamplerOf returns null and the read is skipped.
    if (SamplerOf(psRead) != psSampler)
      continue;
    if (HasFloatCoordinate(psRead)) {
      bResult = false;
      break;
    }
    // Every read of the same image has to agree on the coordinates.
    for (const User *psOther : psRead->getArgOperand(0)->users()) {
      if (!bResult)
        break;
      if (!APIInterface::IsReadImageCall(psOther))
        continue;
      const CallInst *psOtherRead = cast<CallInst>(psOther);
      // The other sampler is judged by its constant alone. Asking SamplerUsesIntCoords here would
      // never end for two samplers that read the same image, as each would ask about the other
      // before its answer was cached.
      if (HasFloatCoordinate(psOtherRead))
        bResult = false;
      else if (const Value *psOtherSampler = SamplerOf(psOtherRead))
        if (psOtherSampler != psSampler)
          bResult = SamplerVerdict(psOtherSampler, bDefault);
    }
  }
  // The key does not include bDefault, so callers have to pass the same default for a sampler each
  // time they ask.
  asSamplerIntCoords[psSampler] = bResult;
  return bResult;
}

bool ComputeInfo::ImageUsesIntCoords(const Value *psImage, bool bDefault) {
  ZSK_ASSERT(psImage);
  auto it = asImageIntCoords.find(psImage);
  if (it != asImageIntCoords.end())
    return it->second;

  // An image that is never read keeps this true. An integer read without a sampler leaves it as it
  // is, while a sampled one hands the decision to its sampler.
  bool bResult = true;
  for (const User *psUser : psImage->users()) {
    if (!bResult)
      break;
    if (!APIInterface::IsReadImageCall(psUser))
      continue;
    const CallInst *psRead = cast<CallInst>(psUser);
    if (HasFloatCoordinate(psRead))
      bResult = false;
    else if (const Value *psSampler = SamplerOf(psRead))
      bResult = SamplerUsesIntCoords(psSampler, bDefault);
  }
  asImageIntCoords[psImage] = bResult;
  return bResult;
}

// Only direct users are examined. An extractelement with a variable index makes the use dynamic,
// and so does appearing directly in the initialiser of a global; an extract with a constant index
// does not.
bool ComputeInfo::ConstantHasDynamicUses(const Constant *psConst) {
  ZSK_ASSERT(psConst);
  auto it = asDynamicUse.find(psConst);
  if (it != asDynamicUse.end())
    return it->second;

  bool bResult = false;
  for (const User *psUser : psConst->users()) {
    if (const ExtractElementInst *psExtract = dyn_cast<ExtractElementInst>(psUser)) {
      if (!isa<Constant>(psExtract->getIndexOperand())) {
        bResult = true;
        break;
      }
      continue;
    }
    if (isa<GlobalValue>(psUser)) {
      bResult = true;
      break;
    }
  }
  asDynamicUse[psConst] = bResult;
  return bResult;
}

// A null result is cached like any other. SpillWalk reads null as a pointer that cannot be traced
// to one object.
Value *ComputeInfo::GetOriginalPointer(Value *psValue) {
  ZSK_ASSERT(psValue);
  auto it = asBasePointer.find(psValue);
  if (it != asBasePointer.end())
    return it->second;
  Value *psBase = Utility::GetOriginalPointer(psValue);
  asBasePointer[psValue] = psBase;
  return psBase;
}

bool ComputeInfo::SpillWalk(const Value *psValue, std::set<const Value *> &sSeen) {
  // A value already on the walk adds nothing new: its users are being
  // examined by the caller that reached it first.
  if (!sSeen.insert(psValue).second)
    return false;
  // Entries in this cache are final answers to earlier questions, so they can be trusted in the
  // middle of a new walk.
  auto it = asSpill.find(psValue);
  if (it != asSpill.end())
    return it->second;
  // A pointer read from memory or rebuilt from data is an address already,
  // never an index into a range.
  if (isa<Argument>(psValue) || isa<CallInst>(psValue) || isa<LoadInst>(psValue) ||
      isa<IntToPtrInst>(psValue) || isa<ExtractValueInst>(psValue) ||
      isa<ExtractElementInst>(psValue))
    return true;

  // Any user that lets the address escape ends the walk with true; the remaining users are
  // followed in turn. A store through the pointer, as opposed to a store of it, reaches the
  // recursive call and adds nothing, because a store has no users.
  for (const User *psUser : psValue->users()) {
    if (isa<PtrToIntInst>(psUser) && psValue->getType()->isPointerTy())
      return true;
    if (isa<CallInst>(psUser))
      return true;
    // A pointer kept as data (in a private array, say) is read back with no
    // trace of its object, so the object needs a real address.
    if (const StoreInst *psStore = dyn_cast<StoreInst>(psUser))
      if (psStore->getValueOperand() == psValue)
        return true;
    // What is read out of the object is data and no longer leads back to its address, so this
    // branch ends here.
    if (isa<LoadInst>(psUser) || isa<ExtractElementInst>(psUser) ||
        isa<ExtractValueInst>(psUser))
      continue;
    if (const PHINode *psPhi = dyn_cast<PHINode>(psUser))
      if (!GetOriginalPointer(const_cast<PHINode *>(psPhi)))
        return true;
    // A pointer chosen between two objects cannot index either's registers.
    if (isa<SelectInst>(psUser) && psUser->getType()->isPointerTy() &&
        !GetOriginalPointer(const_cast<User *>(psUser)))
      return true;
    if (SpillWalk(psUser, sSeen))
      return true;
  }
  return false;
}

// An alloca whose GEPs are only loaded from and stored through gives false; pass one of those GEPs
// to a call and the answer becomes true.
bool ComputeInfo::RangeNeedsSpilling(const Value *psValue) {
  ZSK_ASSERT(psValue);
  auto it = asSpill.find(psValue);
  if (it != asSpill.end())
    return it->second;
  std::set<const Value *> sSeen;
  bool bResult = SpillWalk(psValue, sSeen);
  // Only the complete answer for the asked value is kept: answers met
  // half-way through a cycle are not final.
  asSpill[psValue] = bResult;
  return bResult;
}

bool ComputeInfo::IsBufferSpilledForFunction(const Value *psBuffer,
                                             const Function *psFunc) {
  ZSK_ASSERT(psBuffer && psFunc);
  ValueFuncKey sKey(psBuffer, psFunc);
  auto it = asBufferSpill.find(sKey);
  if (it != asBufferSpill.end())
    return it->second;

  // Only calls that take the buffer directly are looked at. One pointer-offset intrinsic within
  // reach of psFunc is enough.
  bool bResult = false;
  for (const User *psUser : psBuffer->users()) {
    const CallInst *psCall = dyn_cast<CallInst>(psUser);
    const Function *psCallee = psCall ? CalledFunction(psCall) : nullptr;
    if (psCallee && kernc::getIntrinsicNumber(psCallee) == kernc::ZI_pointer_offset &&
        IsUserReachableFromFunction(psCall, psFunc)) {
      bResult = true;
      break;
    }
  }
  asBufferSpill[sKey] = bResult;
  return bResult;
}

bool ComputeInfo::FunctionUsesBarrier(const Function *psFunc) {
  ZSK_ASSERT(psFunc);
  auto it = asBarrier.find(psFunc);
  if (it != asBarrier.end())
    return it->second;

  // A function without a required size yields 0 and is therefore scanned. A required 8 x 4 x 1
  // gives 32 and answers false without looking at the body, even if it calls barrier; 64 is
  // scanned again.
  uint32_t uFlat = GetFlatRequiredWGSize(psFunc);
  bool bResult = false;
  // Work-groups of 17 to 32 items run in lock step.
  if (uFlat < 17 || uFlat > 32) {
    EnterCall(sBarrierActive, psFunc);
    for (const Instruction &sInst : instructions(psFunc)) {
      const CallInst *psCall = dyn_cast<CallInst>(&sInst);
      const Function *psCallee = psCall ? CalledFunction(psCall) : nullptr;
      if (!psCallee)
        continue;
      // Only a declaration can be the barrier itself; a function with a body is searched in turn.
      // bResult is overwritten for each call, so the loop has to stop at the first true or a later
      // call would erase it.
      if (psCallee->isDeclaration())
        bResult = Utility::DemangleFunctionName(psCallee->getName(), false) == "barrier";
      else
        bResult = FunctionUsesBarrier(psCallee);
      if (bResult)
        break;
    }
    sBarrierActive.erase(psFunc);
  }
  asBarrier[psFunc] = bResult;
  return bResult;
}

bool ComputeInfo::FunctionUsesPrintf(const Function *psFunc) {
  ZSK_ASSERT(psFunc);
  auto it = asPrintf.find(psFunc);
  if (it != asPrintf.end())
    return it->second;

  EnterCall(sPrintfActive, psFunc);
  bool bResult = false;
  for (const Instruction &sInst : instructions(psFunc)) {
    const CallInst *psCall = dyn_cast<CallInst>(&sInst);
    const Function *psCallee = psCall ? CalledFunction(psCall) : nullptr;
    if (!psCallee)
      continue;
    // The name is tested before the body, so a printf that has a definition counts as well and is
    // not walked.
    StringRef sName = Utility::DemangleFunctionName(psCallee->getName(), false);
    if (sName.size() > 5 && sName.startswith("printf"))
      bResult = true;
    else if (!psCallee->isDeclaration())
      bResult = FunctionUsesPrintf(psCallee);
    if (bResult)
      break;
  }
  sPrintfActive.erase(psFunc);
  asPrintf[psFunc] = bResult;
  return bResult;
}

// The pair holds the peak stack size in elements and the widest vector indexed with a variable.
// Callees of one function reuse the same space, so their needs are compared, not added: with
// allocas of 4 and 16 elements followed by calls needing 10 and 6, uRunning is 20 and the peak is
// max(20, 30, 26) = 30. A function without a body gives 0 and 0.
const ComputeInfo::StackSize &
ComputeInfo::GetStackSizeRequirements(const Function *psFunc) {
  ZSK_ASSERT(psFunc);
  auto it = asStack.find(psFunc);
  if (it != asStack.end())
    return it->second;

  EnterCall(sStackActive, psFunc);
  uint32_t uRunning = 0, uStack = 0, uVector = 0;
  for (const Instruction &sInst : instructions(psFunc)) {
    if (const AllocaInst *psAlloca = dyn_cast<AllocaInst>(&sInst)) {
      // uRunning only grows, and a call is charged with the allocas that precede it in instruction
      // order.
      uRunning += Utility::GetNumElements(psAlloca->getAllocatedType());
      uStack = std::max(uStack, uRunning);
    } else if (const CallInst *psCall = dyn_cast<CallInst>(&sInst)) {
      const Function *psCallee = CalledFunction(psCall);
      ZSK_ASSERT(psCallee != nullptr);
      if (psCallee == psFunc)
        ZSK_FATAL(kRecursion);
      const StackSize &sCallee = GetStackSizeRequirements(psCallee);
      uVector = std::max(uVector, sCallee.second);
      uStack = std::max(uStack, sCallee.first + uRunning);
    } else if (const ExtractElementInst *psExtract =
                   dyn_cast<ExtractElementInst>(&sInst)) {
      // A constant vector is left out although its index varies; ConstantHasDynamicUses answers
      // for that case.
      if (!isa<ConstantInt>(psExtract->getIndexOperand()) &&
          !isa<Constant>(psExtract->getVectorOperand()))
        uVector = std::max<uint32_t>(
            uVector, cast<FixedVectorType>(psExtract->getVectorOperandType())
                         ->getNumElements());
    } else if (const InsertElementInst *psInsert =
                   dyn_cast<InsertElementInst>(&sInst)) {
      if (!isa<ConstantInt>(psInsert->getOperand(2)))
        uVector = std::max<uint32_t>(
            uVector, cast<FixedVectorType>(psInsert->getType())->getNumElements());
    }
  }
  sStackActive.erase(psFunc);
  // Only the kernel adds the base, since a helper's size is added into its callers' and would
  // count the base again at each level. A kernel whose stack is empty stays at 0.
  if (uStack != 0 && IsKernelFunc(psFunc))
    uStack += GetStackBase(psFunc);
  return asStack[psFunc] = StackSize(uStack, uVector);
}

// A private pointer is its object's position on the stack, so the object at
// position 0 would be the null pointer. Where the module compares private
// pointers, the stack starts one component in; elsewhere the layout stays as
// it was.
uint32_t ComputeInfo::GetStackBase(const Function *psKernel) {
  ZSK_ASSERT(psKernel && IsKernelFunc(psKernel));
  // A negative value means the module has not been scanned yet. The scan runs once and covers the
  // whole module, so one comparison of private pointers in any function gives each kernel a base
  // of 1.
  if (iPrivatePointerTests < 0) {
    auto IsPrivatePtr = [](const Value *psV) {
      return psV->getType()->isPointerTy() &&
             psV->getType()->getPointerAddressSpace() == CL_ADDRSPACE_PRIVATE;
    };
    iPrivatePointerTests = 0;
    for (const Function &F : *psKernel->getParent())
      for (const Instruction &I : instructions(F))
        if (isa<ICmpInst>(I) && (IsPrivatePtr(I.getOperand(0)) || IsPrivatePtr(I.getOperand(1))))
          iPrivatePointerTests = 1;
  }
  return static_cast<uint32_t>(iPrivatePointerTests);
}

uint32_t ComputeInfo::GetAlignment(const Value *psPtr) {
  ZSK_ASSERT(psPtr);
  ZSK_ASSERT(psPtr->getType()->isPointerTy());
  auto it = asAlignment.find(psPtr);
  if (it != asAlignment.end())
    return it->second;

  if (isa<Argument>(psPtr))
    return asAlignment[psPtr] = 64;

  // Only powers of two are alignments: an i24 pointee (3 bytes) is 1-aligned.
  uint32_t uTypeAlign = Utility::GetAlignmentOfType(
      psPtr->getType()->getPointerElementType());
  // A type alignment of 0 is replaced by 1, because PowerOfTwoPart does not accept 0. An alignment
  // of 24 would become 8.
  uint32_t uAlign = uTypeAlign ? static_cast<uint32_t>(PowerOfTwoPart(uTypeAlign)) : 1;

  if (const PHINode *psPhi = dyn_cast<PHINode>(psPtr)) {
    // The provisional answer ends a cycle through the PHI.
    asAlignment[psPtr] = uAlign;
    // The result is the weakest of the incoming alignments, with 64 as the ceiling. For a float
    // pointer that starts at an argument and advances by one element per turn, the provisional 4
    // gives the GEP 4, and min(64, 4) = 4 replaces it.
    uint32_t uResult = 64;
    for (const Value *psIncoming : psPhi->incoming_values())
      uResult = std::min(uResult, GetAlignment(psIncoming));
    return asAlignment[psPtr] = uResult;
  }

  // Pointers that are neither a GEP nor a bitcast, such as an alloca or a loaded pointer, keep the
  // alignment of their pointee type.
  uint32_t uResult = uAlign;
  if (const GetElementPtrInst *psGEP = dyn_cast<GetElementPtrInst>(psPtr)) {
    uint32_t uBase = GetAlignment(psGEP->getPointerOperand());
    // With a single index the step is one pointee, so the offset is a multiple of uAlign times
    // whatever divides the index. From a 64-aligned base with uAlign 4 and index 4 * i + 2, the
    // known multiple is gcd(4, 2) = 2, the offset 8 and the result min(8, 64) = 8. GEPs with more
    // indices fall back to the type's alignment.
    if (uAlign < uBase && psGEP->getNumIndices() == 1) {
      uint64_t uOffset = uAlign * GetKnownMultiple(*psGEP->idx_begin());
      // An offset of 0 keeps the base's alignment.
      uResult = uOffset == 0 ? uBase
                             : static_cast<uint32_t>(
                                   std::min<uint64_t>(PowerOfTwoPart(uOffset), uBase));
    }
  } else if (const BitCastInst *psCast = dyn_cast<BitCastInst>(psPtr)) {
    // The cast leaves the address as it is, so the better of the two alignments holds: a
    // 64-aligned pointer cast to a byte pointer stays 64-aligned.
    if (psCast->getSrcTy()->isPointerTy())
      uResult = std::max(uAlign, GetAlignment(psCast->getOperand(0)));
  }
  return asAlignment[psPtr] = uResult;
}

ModulePass *llvm::createComputeInfoPass() { return new ComputeInfo(); }
