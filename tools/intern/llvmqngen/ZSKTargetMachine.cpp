// Registration of the "zsk" target and its target machine. Loading the library
// is enough: the initialiser at the end of this file registers everything.
#include "ComputeInfo.h"
#include "ZSKBackend.h"
#include "ZSKPasses.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/ADT/Triple.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Pass.h"
#include "llvm/PassRegistry.h"

using namespace llvm;

namespace llvm {

// LLVM 14 builds the assembly streamer itself when no constructor is set, so
// the target record needs nothing more than what the registrations put in.
Target TheZSKTarget;

const char ZSKDataLayoutString[] =
    "e-p:32:32:32-a0:8:32-i1:8:8-i8:8:8-i16:16:16-i32:32:32-i64:32:64-f16:16:"
    "16-f32:32:32-f64:32:64";

ZSKPipelineObserver::~ZSKPipelineObserver() = default;

} // namespace llvm

namespace {

uint32_t parseZSKFlags(StringRef sFeatures) {
  uint32_t ui32Flags = 0;
  SmallVector<StringRef, 4> asFeatures;
  sFeatures.split(asFeatures, ',', -1, false);
  for (StringRef sFeature : asFeatures) {
    bool bOn = !sFeature.consume_front("-");
    if (bOn)
      sFeature.consume_front("+");
    uint32_t uBit =
        StringSwitch<uint32_t>(sFeature)
            .Case(ZSK_FEATURE_ALL_IDS, ZSK_FLAG_ALL_IDS)
            .Case(ZSK_FEATURE_INT_COORDS, ZSK_FLAG_INT_COORDS)
            .Case(ZSK_FEATURE_EXTRA_INSTANCES, ZSK_FLAG_EXTRA_INSTANCES)
            .Default(0);
    ui32Flags = bOn ? (ui32Flags | uBit) : (ui32Flags & ~uBit);
  }
  return ui32Flags;
}

TargetMachine *
allocateZSKTargetMachine(const Target &sTarget, const Triple &sTriple,
                         StringRef sCPU, StringRef sFeatures,
                         const TargetOptions &sOptions, Optional<Reloc::Model>,
                         Optional<CodeModel::Model>, CodeGenOpt::Level, bool) {
  // Relocation model, code model and optimisation level mean nothing here.
  return new ZSKTargetMachine(sTarget, sTriple, sCPU, sFeatures, sOptions);
}

// LLVM 14 hands the match function only the architecture, and "zsk" is no
// architecture of its own there; the host looks the target up by name.
bool matchZSKArch(Triple::ArchType) { return false; }

} // namespace

ZSKTargetMachine::ZSKTargetMachine(const Target &sTarget, const Triple &sTriple,
                                   StringRef sCPU, StringRef sFeatures,
                                   const TargetOptions &sOptions)
    : TargetMachine(sTarget, ZSKDataLayoutString, sTriple, sCPU, sFeatures,
                    sOptions),
      sDataLayout(ZSKDataLayoutString), ui32ZSKFlags(parseZSKFlags(sFeatures)) {
}

ZSKTargetMachine::~ZSKTargetMachine() = default;

unsigned llvm::getZSKTripleMatchQuality(StringRef sTriple) {
  return Triple(sTriple).getArchName() == "zsk" ? 20 : 0;
}

extern "C" __attribute__((visibility("default"))) void
LLVMInitializeZSKTarget() {
  // A constructor installed by someone else stays.
  if (!TheZSKTarget.hasTargetMachine())
    TargetRegistry::RegisterTargetMachine(TheZSKTarget,
                                          allocateZSKTargetMachine);
}

extern "C" __attribute__((visibility("default"))) void
LLVMInitializeZSKTargetInfo() {
  // LLVM skips a target that already has a name.
  TargetRegistry::RegisterTarget(TheZSKTarget, "zsk", "ZSK Backend", "ZSK",
                                 matchZSKArch, false);
}

namespace {

struct ZSKLoadTimeRegistration {
  ZSKLoadTimeRegistration() {
    PassRegistry &sRegistry = *PassRegistry::getPassRegistry();
    static RegisterPass<ComputeInfo> sComputeInfo(
        "ComputeInfo", "Compute Info Pass", false, true);
    initializeIRDumperPass(sRegistry);
    LLVMInitializeZSKTarget();
    LLVMInitializeZSKTargetInfo();
  }
};

ZSKLoadTimeRegistration gsRegistration;

} // namespace
