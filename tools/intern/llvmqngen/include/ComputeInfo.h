//===- ComputeInfo.h - Kernel analysis asked by every later stage ---------===//
//
// Which functions are kernels, their work-group sizes, who reaches whom,
// barrier and printf use, private stack needs, which ranges live in memory,
// integer image coordinates and pointer alignment. runOnModule only builds
// the kernel list; every other answer is computed on first demand and kept
// for the life of the pass object (one module, until a pass that does not
// preserve the analysis runs).
//
//===----------------------------------------------------------------------===//
#ifndef ZSK_COMPUTEINFO_H
#define ZSK_COMPUTEINFO_H

#include "llvm/Pass.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace llvm {

class Constant;
class Function;
class GlobalVariable;
class User;
class Value;

class ComputeInfo : public ModulePass {
public:
  static char ID;

  struct ReqWGSize {
    uint32_t X, Y, Z;
  };
  // (32-bit components of private memory, largest dynamically indexed vector)
  typedef std::pair<uint32_t, uint32_t> StackSize;

  ComputeInfo();
  ~ComputeInfo() override;

  StringRef getPassName() const override;
  bool runOnModule(Module &sModule) override;

  const std::vector<Function *> &GetKernelList() const { return apsKernels; }
  bool IsKernelFunc(const Function *psFunc) const;
  void GetRequiredWGSize(const Function *psFunc, uint32_t &uX, uint32_t &uY,
                         uint32_t &uZ) const;
  uint32_t GetFlatRequiredWGSize(const Function *psFunc) const;
  // The "work_group_size_hint" of a kernel; false (and 0, 0, 0) without one.
  bool GetWGSizeHint(const Function *psFunc, uint32_t &uX, uint32_t &uY,
                     uint32_t &uZ) const;

  bool IsCalledFromFunction(const Function *psCallee, const Function *psCaller);
  bool IsUserReachableFromFunction(const User *psUser, const Function *psFunc);
  bool IsGlobalUsedBy(const GlobalVariable *psGV, const Function *psFunc);
  // Whether a printf reachable from the kernel uses psValue, directly or
  // through other users.
  bool IsUsedByReachablePrintf(const Value *psValue, const Function *psKernel);

  bool SamplerUsesIntCoords(const Value *psSampler, bool bDefault);
  bool ImageUsesIntCoords(const Value *psImage, bool bDefault);
  bool ConstantHasDynamicUses(const Constant *psConst);
  Value *GetOriginalPointer(Value *psValue);
  bool RangeNeedsSpilling(const Value *psValue);
  bool IsBufferSpilledForFunction(const Value *psBuffer, const Function *psFunc);
  bool FunctionUsesBarrier(const Function *psFunc);
  bool FunctionUsesPrintf(const Function *psFunc);
  const StackSize &GetStackSizeRequirements(const Function *psFunc);
  uint32_t GetStackBase(const Function *psKernel);
  uint32_t GetAlignment(const Value *psPtr);

private:
  typedef std::pair<const Value *, const Function *> ValueFuncKey;
  typedef std::pair<const Function *, const Function *> FuncFuncKey;

  bool IsReachable(const User *psUser, const Function *psFunc,
                   std::set<const User *> &sSeen);
  bool SpillWalk(const Value *psValue, std::set<const Value *> &sSeen);
  bool PrintfWalk(const Value *psValue, const Function *psKernel,
                  std::set<const Value *> &sSeen);
  void EnterCall(std::set<const Function *> &sActive, const Function *psFunc);

  std::vector<Function *> apsKernels;
  std::map<ValueFuncKey, bool> asGlobalUse;
  std::map<FuncFuncKey, bool> asCalledFrom;
  std::map<const Value *, bool> asSpill;
  std::map<const Value *, bool> asImageIntCoords;
  std::map<const Value *, bool> asSamplerIntCoords;
  std::map<const Value *, Value *> asBasePointer;
  std::map<ValueFuncKey, bool> asBufferSpill;
  std::map<const Function *, bool> asBarrier;
  std::map<const Function *, bool> asPrintf;
  std::map<const Constant *, bool> asDynamicUse;
  std::map<const Function *, StackSize> asStack;
  int iPrivatePointerTests = -1; // unknown until asked
  std::map<const Function *, ReqWGSize> asReqdWGSize;
  std::map<const Value *, uint32_t> asAlignment;
  std::map<const Function *, ReqWGSize> asWGSizeHint;

  // Functions whose walk is under way: meeting one again is a call cycle.
  std::set<const Function *> sCalledFromActive;
  std::set<const Function *> sStackActive;
  std::set<const Function *> sBarrierActive;
  std::set<const Function *> sPrintfActive;
};

ModulePass *createComputeInfoPass();

} // namespace llvm

#endif
