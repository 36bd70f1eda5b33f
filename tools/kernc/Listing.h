// The instruction listing printed by kernc.
#ifndef KERNC_LISTING_H
#define KERNC_LISTING_H

#include "zsk/Quarnex.h"

namespace llvm {
class raw_ostream;
}

void printInstructionListing(llvm::raw_ostream &sOS, const QUARNEX_INST *psFirst);

#endif
