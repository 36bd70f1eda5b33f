//===- BuiltinOptions.h - Floating-point options the bodies consult -------===//
//
// Read while a body is written, from the target machine the pipeline handed
// to the built-in writer; without one, neither option is set.
//
//===----------------------------------------------------------------------===//
#ifndef LLVMQNGEN_BUILTINOPTIONS_H
#define LLVMQNGEN_BUILTINOPTIONS_H

#include "BuiltinsWriterPass.h"

#include "llvm/Target/TargetMachine.h"

namespace LLVMIRWriter {

// Leaves out the special-value branches for NaN and infinite arguments.
inline bool NoInfsFPMath() {
  const llvm::TargetMachine *psTM = llvm::BuiltinsWriterPass::m_TM;
  return psTM && psTM->Options.NoInfsFPMath;
}

// Leaves out fdim's NaN branches and the rescaling in vector lengths.
inline bool UnsafeFPMath() {
  const llvm::TargetMachine *psTM = llvm::BuiltinsWriterPass::m_TM;
  return psTM && psTM->Options.UnsafeFPMath;
}

} // namespace LLVMIRWriter

#endif
