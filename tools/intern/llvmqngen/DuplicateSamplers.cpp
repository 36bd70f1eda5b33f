//===- DuplicateSamplers.cpp - One sampler per image read -----------------===//
//
// The writer gives every sampler value a register of its own, set up for
// the image it serves. So every image read of a kernel must name a sampler,
// and a sampler read with a second image needs a copy for it: reads
// without a sampler get the constant sampler 16 (or a copy of it for later
// images), and a sampler already serving another image is replaced, for
// this image, by a call of "__DuplicateSampler", which the writer takes as
// a sampler value of its own and emits no code for.
//
//===----------------------------------------------------------------------===//

#include "APIInterface.h"
#include "ComputeInfo.h"
#include "Utility.h"
#include "ZSKAssert.h"
#include "ZSKPasses.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

#include <map>
#include <string>
#include <utility>

using namespace llvm;

namespace {

class DuplicateSamplers : public FunctionPass {
public:
  static char ID;
  DuplicateSamplers() : FunctionPass(ID) {}

  StringRef getPassName() const override { return "Duplicate sampler objects"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<ComputeInfo>();
    AU.addPreserved<ComputeInfo>();
  }
  bool runOnFunction(Function &F) override;
};

typedef std::map<Value *, Argument *> OwnerMap;
typedef std::map<std::pair<Argument *, Value *>, Value *> CopyMap;

} // namespace

char DuplicateSamplers::ID = 0;
static RegisterPass<DuplicateSamplers> X("DuplicateSamplers",
                                         "Duplicate sampler objects");

static Function *GetCallee(const User *psUser) {
  auto *psCall = dyn_cast<CallInst>(psUser);
  return psCall ? psCall->getCalledFunction() : nullptr;
}

static bool IsReadCall(const User *psUser) {
  Function *psCallee = GetCallee(psUser);
  if (!psCallee)
    return false;
  StringRef sName = Utility::DemangleFunctionName(psCallee->getName(), false);
  return sName.size() > 9 && sName.startswith("read_image");
}

static CallInst *CreateDuplicateSamplerCall(Function &F, Value *psSampler) {
  Module &M = *F.getParent();
  Type *psTy = psSampler->getType();
  FunctionCallee sCallee = M.getOrInsertFunction(
      "__DuplicateSampler", FunctionType::get(psTy, {psTy}, false));
  Instruction *psAt = &F.getEntryBlock().front();
  // A sampler computed in the kernel can only be copied once it exists.
  if (auto *psInst = dyn_cast<Instruction>(psSampler))
    psAt = isa<PHINode>(psInst) ? psInst->getParent()->getFirstNonPHI()
                                : psInst->getNextNode();
  return CallInst::Create(sCallee, {psSampler}, "DuplicateSampler", psAt);
}

// The read with the sampler psSampler in place of the one it lacks.
static void GetReplacementCall(CallInst *psRead, Argument *psImage,
                               Value *psSampler, unsigned uDim, bool bArray,
                               bool bBuffer) {
  Function *psOld = psRead->getCalledFunction();
  StringRef sOld = psOld->getName();
  std::string sName;
  switch (sOld.size() > 14 ? sOld[14] : '\0') {
  case 'i':
    sName = "_Z11read_imagei";
    break;
  case 'u':
    sName = "_Z12read_imageui";
    break;
  case 'f':
    sName = "_Z11read_imagef";
    break;
  default:
    ZSK_FATAL("Invalid image read");
  }
  sName += bArray ? "19" : bBuffer ? "17" : "11";
  switch (uDim) {
  case 1:
    sName += "ocl_image1d";
    break;
  case 2:
    sName += "ocl_image2d";
    break;
  case 3:
    sName += "ocl_image3d";
    break;
  default:
    ZSK_FATAL("Invalid image dimension");
  }
  if (bArray)
    sName += "_array_t";
  else if (bBuffer)
    sName += "buffer";
  sName += "11ocl_sampler";
  sName += sOld.back();

  Value *psCoord = psRead->getArgOperand(1);
  Module &M = *psRead->getModule();
  FunctionType *psTy = FunctionType::get(
      psRead->getType(),
      {psImage->getType(), psSampler->getType(), psCoord->getType()}, false);
  bool bExists = M.getFunction(sName) != nullptr;
  FunctionCallee sCallee =
      M.getOrInsertFunction(sName, psTy, psOld->getAttributes());
  if (auto *psNew = dyn_cast<Function>(sCallee.getCallee()))
    if (!bExists)
      psNew->setCallingConv(psOld->getCallingConv());

  CallInst *psNewRead =
      CallInst::Create(sCallee, {psImage, psSampler, psCoord}, "", psRead);
  if (auto *psNew = dyn_cast<Function>(sCallee.getCallee()))
    psNewRead->setCallingConv(psNew->getCallingConv());
  psNewRead->takeName(psRead);
  Utility::CopyMetaData(psRead, psNewRead);
  psRead->replaceAllUsesWith(psNewRead);
  psRead->eraseFromParent();
}

static bool DuplicateSamplerObjects(Function &F) {
  OwnerMap asOwner;
  CopyMap asCopies;
  Value *psPrev = nullptr;
  bool bReplaced = false;
  Type *psI32 = Type::getInt32Ty(F.getContext());

  for (Argument &A : F.args()) {
    if (!APIInterface::IsImageType(A.getType()))
      continue;

    // Reads without a sampler.
    SmallVector<CallInst *, 8> apsReads;
    for (User *psUser : A.users())
      if (IsReadCall(psUser) && cast<CallInst>(psUser)->arg_size() == 2 &&
          cast<CallInst>(psUser)->getArgOperand(0) == &A)
        apsReads.push_back(cast<CallInst>(psUser));
    if (!apsReads.empty()) {
      unsigned uDim = APIInterface::GetImageDimension(A.getType());
      bool bArray = APIInterface::IsImageArray(A.getType());
      bool bBuffer = APIInterface::IsImageBuffer(A.getType());
      ZSK_ASSERT(!(bArray && bBuffer) &&
                 "Image object cannot be array and buffer at the same time");
      Value *psSampler;
      if (!psPrev) {
        psSampler = ConstantInt::get(psI32, 16);
      } else {
        psSampler = CreateDuplicateSamplerCall(F, ConstantInt::get(psI32, 16));
        asCopies[{&A, psPrev}] = psSampler;
      }
      asOwner[psSampler] = &A;
      psPrev = psSampler;
      for (auto it = apsReads.rbegin(); it != apsReads.rend(); ++it)
        GetReplacementCall(*it, &A, psSampler, uDim, bArray, bBuffer);
      bReplaced = true;
    }

    // Reads with a sampler (read_imagef and read_imagei).
    SmallVector<CallInst *, 8> apsSampled;
    for (User *psUser : A.users()) {
      Function *psCallee = GetCallee(psUser);
      if (!psCallee)
        continue;
      StringRef sName = psCallee->getName();
      auto *psCall = cast<CallInst>(psUser);
      if (sName.size() > 13 && sName.startswith("_Z11read_image") &&
          psCall->arg_size() > 2 && psCall->getArgOperand(0) == &A)
        apsSampled.push_back(psCall);
    }
    for (CallInst *psRead : apsSampled) {
      Value *psSampler = psRead->getArgOperand(1);
      auto it = asOwner.find(psSampler);
      if (it == asOwner.end()) {
        asOwner[psSampler] = &A;
        continue;
      }
      if (it->second == &A)
        continue;
      Value *&psCopy = asCopies[{&A, psSampler}];
      if (!psCopy) {
        psCopy = CreateDuplicateSamplerCall(F, psSampler);
        asOwner[psCopy] = &A;
      }
      psRead->setArgOperand(1, psCopy);
    }
  }
  return bReplaced || !asCopies.empty();
}

bool DuplicateSamplers::runOnFunction(Function &F) {
  ComputeInfo &sCI = getAnalysis<ComputeInfo>();
  if (!sCI.IsKernelFunc(&F))
    return false;
  return DuplicateSamplerObjects(F);
}

Pass *llvm::createDuplicateSamplersPass() { return new DuplicateSamplers(); }
