//===- BuiltinMaps.h - Rows of the built-in tables and their search list --===//
//
// A row pairs a name pattern with the writer of the body. Each table fills
// itself at load time and takes its slot with RegisterBuiltinMap; the list
// is plain zero-initialised data, so the order in which the loader runs the
// table initialisers does not matter.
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

struct BI {
  void (*pfnWriter)(std::vector<LLVMIRWriter::var> &);
  uint8_t bAlwaysInline;
  uint8_t bUnsignedArgs;
};

typedef std::pair<const char *, BI> BuiltinRow;
typedef std::vector<BuiltinRow> BuiltinMap;

// Search order of the tables.
enum BuiltinMapSlot {
  BUILTIN_MAP_GEOMETRIC = 0,
  BUILTIN_MAP_INTEGER,
  BUILTIN_MAP_MATH,
  BUILTIN_MAP_ATOMIC,
  BUILTIN_MAP_VECTOR_LOAD_STORE,
  BUILTIN_MAP_RELATIONAL,
  BUILTIN_MAP_COMMON,
  BUILTIN_MAP_REINTERPRET,
  BUILTIN_MAP_COUNT
};

// One slot per table; empty until the table registers.
extern const BuiltinMap *apsBuiltinMaps[BUILTIN_MAP_COUNT];

void RegisterBuiltinMap(BuiltinMapSlot eSlot, const BuiltinMap *psMap);

#endif
