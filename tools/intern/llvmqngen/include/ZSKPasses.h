// Factories of the target's own passes, in the order the pipeline adds them.
#ifndef ZSK_ZSKPASSES_H
#define ZSK_ZSKPASSES_H

namespace llvm {

class ModulePass;
class PassRegistry;

// Stores the module's bitcode in the program record.
ModulePass *createIRDumperPass();
void initializeIRDumperPass(PassRegistry &sRegistry);

} // namespace llvm

#endif
