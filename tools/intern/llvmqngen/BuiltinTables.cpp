//===- BuiltinTables.cpp - The eight built-in tables in search order ------===//
//
// Tables whose rows arrive with their families are defined empty here; the
// filled ones live beside their writers. Only the search order is fixed.
//
//===----------------------------------------------------------------------===//
#include "BuiltinsWriterPass.h"

namespace llvm {

BuiltinMap asGeometricBuiltins;
BuiltinMap asIntegerBuiltins;
BuiltinMap asMathBuiltins;
BuiltinMap asAtomicBuiltins;
BuiltinMap asVectorLoadStoreBuiltins;
BuiltinMap asRelationalBuiltins;

BuiltinMap *const apsBuiltinMaps[8] = {
    &asGeometricBuiltins,  &asIntegerBuiltins,         &asMathBuiltins,
    &asAtomicBuiltins,     &asVectorLoadStoreBuiltins, &asRelationalBuiltins,
    &asCommonBuiltins,     &asReinterpretBuiltins};

} // namespace llvm
