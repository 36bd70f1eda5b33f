//===- BurstMerging.h - Word accesses merged into GPU bursts --------------===//
//
// The burst half of the memory optimisation: when it flushes its pending
// global or constant loads, or its pending global stores, accesses of
// nearby 32-bit words off one base pointer become one burst intrinsic.
//
//===----------------------------------------------------------------------===//
#ifndef ZSK_BURSTMERGING_H
#define ZSK_BURSTMERGING_H

#include "llvm/ADT/SmallVector.h"

namespace llvm {

class AAResults;
class BasicBlock;
class ComputeInfo;
class DominatorTree;
class Instruction;

namespace BurstMerging {

typedef SmallVectorImpl<Instruction *> InstList;

// Flushes pending loads of the global (bConstant false) or the constant
// address space: loads of one address become one, nearby words one burst.
// Loads left without uses go on apsDeadInsts; apsLoads is empty afterwards.
void OperateOnLoads(InstList &apsLoads, bool bConstant,
                    const BasicBlock *psLastFlushBlock, InstList &apsDeadInsts,
                    DominatorTree &sDT, AAResults &sAA, ComputeInfo &sCI);

// Flushes pending global stores of one block: runs of consecutive words
// become one burst store each. apsStores is empty afterwards.
void MergeStores(InstList &apsStores, DominatorTree &sDT);

} // namespace BurstMerging
} // namespace llvm

#endif
