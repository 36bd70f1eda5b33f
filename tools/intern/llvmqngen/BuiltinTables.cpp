//===- BuiltinTables.cpp - The eight built-in tables in search order ------===//
//
// Each table lives beside its writers; only the search order is fixed here.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"

namespace llvm {

BuiltinMap *const apsBuiltinMaps[8] = {
    &asGeometricBuiltins,  &asIntegerBuiltins,         &asMathBuiltins,
    &asAtomicBuiltins,     &asVectorLoadStoreBuiltins, &asRelationalBuiltins,
    &asCommonBuiltins,     &asReinterpretBuiltins};

} // namespace llvm
