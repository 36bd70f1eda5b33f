// The "zsk" target: its target machine, registration entries and pipeline.
#ifndef ZSK_ZSKBACKEND_H
#define ZSK_ZSKBACKEND_H

#include "kernc/ZSKFlags.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/Target/TargetMachine.h"

#include <cstdint>

namespace llvm {

class raw_pwrite_stream;
namespace legacy {
class PassManagerBase;
}

extern Target TheZSKTarget;

// Little-endian, 32-bit pointers, 64-bit types aligned to 32 with a
// preferred 64.
extern const char ZSKDataLayoutString[];

class ZSKTargetMachine : public TargetMachine {
public:
  ZSKTargetMachine(const Target &sTarget, const Triple &sTriple, StringRef sCPU,
                   StringRef sFeatures, const TargetOptions &sOptions);
  ~ZSKTargetMachine() override;

  const DataLayout &getDataLayout() const { return sDataLayout; }

  // The host's option word (ZSK_FLAG_* bits), read from the feature string.
  uint32_t getZSKFlags() const { return ui32ZSKFlags; }

  bool
  addPassesToEmitFile(legacy::PassManagerBase &sPM, raw_pwrite_stream &sOut,
                      raw_pwrite_stream *psDwoOut, CodeGenFileType eFileType,
                      bool bDisableVerify = true,
                      MachineModuleInfoWrapperPass *psMMIWP = nullptr) override;

private:
  DataLayout sDataLayout;
  uint32_t ui32ZSKFlags;
};

// 20 when the triple's architecture is "zsk" (the host's architecture 17), else
// 0.
unsigned getZSKTripleMatchQuality(StringRef sTriple);

// One row of the pipeline: the step number of the full path and what it adds.
struct ZSKPipelineContext {
  legacy::PassManagerBase &sPM;
  ZSKTargetMachine &sTM;
  raw_pwrite_stream &sOut;
};

// The step of the Quarnex writer, the last one.
constexpr unsigned kZSKWriterStep = 35;

struct ZSKPipelineStep {
  unsigned uStep;
  const char *pszName;
  void (*pfnAdd)(ZSKPipelineContext &sCtx);
};

// Told the step number before each step adds its passes (0: the library info
// that precedes step 1; the IR-only path reports 0 for the dumper).
class ZSKPipelineObserver {
public:
  virtual ~ZSKPipelineObserver();
  virtual void beginStep(unsigned uStep, StringRef sName) = 0;
};

// The steps of the full path that exist, in pipeline order.
ArrayRef<ZSKPipelineStep> getZSKPipelineSteps();

// Builds the pipeline as addPassesToEmitFile does, reporting each step.
void addZSKPipeline(legacy::PassManagerBase &sPM, ZSKTargetMachine &sTM,
                    raw_pwrite_stream &sOut,
                    ZSKPipelineObserver *psObserver = nullptr);

} // namespace llvm

extern "C" {
void LLVMInitializeZSKTarget();
void LLVMInitializeZSKTargetInfo();
}

#endif
