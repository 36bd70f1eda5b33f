// kernc --run: image and sampler arguments on the simulator side.
#ifndef KERNC_SIMRUNIMAGE_H
#define KERNC_SIMRUNIMAGE_H

#include "RunCase.h"

#include "kernc/OCLProgram.h"
#include "zsk/Sim.h"

#include <iosfwd>
#include <string>
#include <vector>

// An image or sampler argument: its texels placed in memory (uAddress) and its
// register words; an empty answer, else what is wrong with the argument.
std::string bindImageArg(const runcase::Arg &sArg, const tagComputeArg &sRec, zsksim::Simulator &sSim,
                         zsksim::Dispatch &sD, unsigned uIndex, uint64_t &uAddress);
// The image and sampler parameter blocks of the kernel completed from the
// case's arguments (auAddress: each image argument's texels).
std::string bindTextures(const runcase::Case &sCase, const tagComputeKernel &sK, const std::vector<uint64_t> &auAddress,
                         zsksim::Dispatch &sD);
void printImageArg(std::ostream &sOut, unsigned uIndex, const runcase::Arg &sArg, zsksim::Simulator &sSim,
                   uint64_t uAddress);

#endif
