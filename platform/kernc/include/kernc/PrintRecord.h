// Stand-in for libkernc: the program record as readable text.
#ifndef KERNC_PRINTRECORD_H
#define KERNC_PRINTRECORD_H

#include "kernc/OCLProgram.h"

namespace llvm {
class raw_ostream;
}

namespace kernc {

// Kernels, arguments, IDs, constants, image and sampler tables, strings and
// the instruction listing.
void printProgramRecord(llvm::raw_ostream &sOS, const tagOCLProgram &sProgram);

// Replaces the built-in instruction listing (null restores it).
typedef void (*InstructionPrinter)(llvm::raw_ostream &sOS, const QUARNEX_INST *psFirst);
void setInstructionPrinter(InstructionPrinter pfnPrinter);

} // namespace kernc

#endif
