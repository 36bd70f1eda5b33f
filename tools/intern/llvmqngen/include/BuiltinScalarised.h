//===- BuiltinScalarised.h - Per-lane wrapper of a built-in writer --------===//
//
// Scalarised<W> writes a body that calls W's function once per lane of the
// first argument. W's function comes from the per-thread cache, so every lane
// and every caller of the same W share one function.
//
//===----------------------------------------------------------------------===//
#ifndef LLVMQNGEN_BUILTINSCALARISED_H
#define LLVMQNGEN_BUILTINSCALARISED_H

#include "LLVMIRWriter.h"

#include <vector>

namespace LLVMIRWriter {

template <Writer W> void Scalarised(std::vector<var> &a) {
  unsigned n = a[0].GetVectorSize();
  vector sResult;
  for (unsigned i = 0; i != n; ++i) {
    // Reserved first: a var records its address in the open block.
    std::vector<var> asLanes;
    asLanes.reserve(a.size());
    for (var &sArg : a)
      asLanes.emplace_back(sArg[i]);
    sResult[i] = Internal::Register(Inst::Call<0, DT_NONE>(W, asLanes));
  }
  Inst::Return(sResult);
}

} // namespace LLVMIRWriter

#endif
