// Factories of the target's own passes, in the order the pipeline adds them.
#ifndef ZSK_ZSKPASSES_H
#define ZSK_ZSKPASSES_H

#include "llvm/ADT/STLFunctionalExtras.h"

#include <cstddef>
#include <cstdint>

namespace llvm {

namespace legacy {
class PassManagerBase;
}
class ModulePass;
class Function;
class Module;
class Pass;
class PassRegistry;
class TargetMachine;
class Type;

// Stores the module's bitcode in the program record.
ModulePass *createIRDumperPass();
void initializeIRDumperPass(PassRegistry &sRegistry);

// IR preparation.
Pass *createSPIRImportPass(TargetMachine *psTM);
bool IsSPIRTypeSupported(Type *psType);
void RemoveKernelsMetadata(Module &sModule);
Pass *createRemoveDeadFunctionsPass();
Pass *createMarkupUsedIdsPass();
Pass *createRemovePointerCasts();
Pass *createModuloShiftPass();
Pass *createDuplicateKernelsPass();
Pass *createInlineFunctionsPass();
Pass *createEliminateSpuriousIntOptsPass();
Pass *createLoopExtractInvariantOperationsPass();
Pass *createZSKLLVMIntrinsicLowerPass();
Pass *createOptimiseSwitches();
Pass *createOptimisePhis();
Pass *createBreakConstExprPass();
// 64-bit integers as 32-bit pairs; accesses of private and local objects
// through pointer casts in the objects' own elements.
Pass *createLegaliseMemoryAccessesPass();
Pass *createLowerPointerCasts();
Pass *createVectorPackUnpackPass();
Pass *createMemOptPass();
Pass *createDuplicateSamplersPass();
// Refuses a module whose kernel calls a function that has no definition.
Pass *createCheckUndefinedCallsPass();
// What LLVM 14 creates and 3.3 did not, back into forms the writer handles.
Pass *createLegaliseLLVM14ConstructsPass();
// Part of it: integers of widths other than 1, 8, 16 and 32 bits carried in
// the next register width. True when the function changed.
bool WidenOddIntegers(Function &F);
// Adds what pfnAdd adds, leaving out each InstCombine run on a function that
// is exactly as the previous run on it left it.
void addWithoutRepeatedCombines(
    legacy::PassManagerBase &sPM,
    function_ref<void(legacy::PassManagerBase &)> pfnAdd);
// What that compares: a hash and a length of the function's description.
// False when the function is combined whatever it looks like.
bool digestForCombine(const Function &F, uint64_t &uHash, size_t &uWords);
// Writes the bodies of the OpenCL built-ins the module declares.
ModulePass *createBuiltinsWriterPass(TargetMachine *psTM);

} // namespace llvm

#endif
