// Allocation of the records handed to the host. They are malloc'd because the
// host frees them; tests may swap the allocator to see allocation failures.
#ifndef ZSK_ZSKRECORDS_H
#define ZSK_ZSKRECORDS_H

#include "kernc/OCLProgram.h"

#include <cstddef>

namespace zsk {

using RecordMallocFn = void *(*)(std::size_t);

// malloc unless a test replaced it.
extern RecordMallocFn RecordMalloc;

} // namespace zsk

#endif
