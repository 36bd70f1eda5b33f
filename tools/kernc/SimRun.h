// kernc --run: a run case compiled by the code generator and run in the
// Quarnex simulator, its buffers printed in the run-case format.
#ifndef KERNC_SIMRUN_H
#define KERNC_SIMRUN_H

#include "kernc/Compile.h"

#include <iosfwd>
#include <string>

// Host option bits from "all-ids,int-coords,extra-instances"; false with the
// unknown name in sBad.
bool parseZskFlags(const std::string &sList, uint32_t &ui32Flags, std::string &sBad);

// Runs the case; returns the exit status (errors go to standard error). The
// case's "options" line adds to the build options.
int runCaseInSimulator(const std::string &sCasePath, kernc::CompileOptions sOptions, kernc::BuildOptions sBuild,
                       std::ostream &sOut);

#endif
