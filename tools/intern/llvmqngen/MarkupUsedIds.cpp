//===- MarkupUsedIds.cpp - Record which kernels read IDs and local size ---===//
//
// Before any built-in body is written or inlined, the calls of get_local_id,
// get_group_id and get_local_size still show which kernel reads what. The
// answer is kept in the module metadata "uses_local_id", "uses_work_id" and
// "uses_local_size" (one node listing the kernels), which the writer copies
// into the kernel records once the calls themselves are gone.
//
//===----------------------------------------------------------------------===//

#include "ZSKPasses.h"
#include "ComputeInfo.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class MarkupUsedIds : public ModulePass {
public:
  static char ID;
  MarkupUsedIds() : ModulePass(ID) {}

  StringRef getPassName() const override { return "Markup used IDs"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<ComputeInfo>();
  }
  bool runOnModule(Module &M) override;
};

} // namespace

char MarkupUsedIds::ID = 0;
static RegisterPass<MarkupUsedIds> X("MarkupUsedIds", "Markup used IDs");

bool MarkupUsedIds::runOnModule(Module &M) {
  static const struct {
    const char *pszBuiltin;
    const char *pszMetadata;
  } asIds[] = {
      {"_Z12get_local_idj", "uses_local_id"},
      {"_Z12get_group_idj", "uses_work_id"},
      {"_Z14get_local_sizej", "uses_local_size"},
  };

  ComputeInfo &sInfo = getAnalysis<ComputeInfo>();
  bool bChanged = false;
  for (const auto &sId : asIds) {
    Function *psBuiltin = M.getFunction(sId.pszBuiltin);
    if (!psBuiltin)
      continue;
    SmallVector<Metadata *, 8> apsKernels;
    for (Function *psKernel : sInfo.GetKernelList())
      if (sInfo.IsCalledFromFunction(psBuiltin, psKernel))
        apsKernels.push_back(ValueAsMetadata::get(psKernel));
    if (apsKernels.empty())
      continue;
    M.getOrInsertNamedMetadata(sId.pszMetadata)
        ->addOperand(MDNode::get(M.getContext(), apsKernels));
    bChanged = true;
  }
  return bChanged;
}

Pass *llvm::createMarkupUsedIdsPass() { return new MarkupUsedIds(); }
