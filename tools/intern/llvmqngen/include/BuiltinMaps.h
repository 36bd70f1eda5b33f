//===- BuiltinMaps.h - Rows of the built-in tables and their search list --===//
//
// A row pairs a name pattern with the writer of the body. The built-in
// library defines the eight tables and apsBuiltinMaps; until it is linked in,
// the list is empty.
//
//===----------------------------------------------------------------------===//
#ifndef ZSK_BUILTINMAPS_H
#define ZSK_BUILTINMAPS_H

#include <cstdint>
#include <utility>
#include <vector>

namespace LLVMIRWriter {
class var;
}

namespace llvm {

// A table row's payload: the body writer and its two flags.
struct BI {
  void (*pfnWriter)(std::vector<LLVMIRWriter::var> &);
  uint8_t bAlwaysInline;
  uint8_t bUnsignedArgs;
};

typedef std::pair<const char *, BI> BuiltinRow;
typedef std::vector<BuiltinRow> BuiltinMap;

// The tables in search order; a null slot is a table that does not exist.
extern BuiltinMap *const apsBuiltinMaps[8];

} // namespace llvm

#endif
