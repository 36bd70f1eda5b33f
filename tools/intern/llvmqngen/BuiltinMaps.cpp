//===- BuiltinMaps.cpp - The search list before the built-in library ------===//
//
// Weak, so that the built-in library's own list takes its place when it is
// linked in; without it no table exists and every built-in stays a
// declaration for the code generator's built-in call writer.
//
//===----------------------------------------------------------------------===//
#include "BuiltinMaps.h"

namespace llvm {

extern __attribute__((weak)) BuiltinMap *const apsBuiltinMaps[8] = {};

} // namespace llvm
