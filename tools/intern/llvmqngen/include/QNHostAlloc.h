//===- QNHostAlloc.h - Blocks the writer hands to the host ----------------===//
//
// Everything stored in the kernel record belongs to the host, which frees it
// with free(). Every allocation goes through the record allocator (tests can
// make it fail) and every failure is the fatal "Out of memory!".
//
//===----------------------------------------------------------------------===//
#ifndef QNHOSTALLOC_H
#define QNHOSTALLOC_H

#include "ZSKAssert.h"
#include "ZSKRecords.h"

#include "llvm/ADT/StringRef.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zsk {

// Zero-filled block of uCount elements; the count is checked for overflow.
inline void *HostCalloc(std::size_t uCount, std::size_t uSize,
                        const char *pszFailure = "Out of memory!") {
  if (uSize != 0 && uCount > SIZE_MAX / uSize)
    ZSK_FATAL(pszFailure);
  const std::size_t uBytes = uCount * uSize;
  void *pv = RecordMalloc(uBytes ? uBytes : 1);
  if (!pv)
    ZSK_FATAL(pszFailure);
  std::memset(pv, 0, uBytes ? uBytes : 1);
  return pv;
}

template <typename T> T *HostCallocOf(std::size_t uCount) {
  ZSK_ASSERT(uCount != 0 && "No 0 allocations!");
  return static_cast<T *>(HostCalloc(uCount, sizeof(T)));
}

// Zero-terminated copy of the text.
inline char *HostStrndup(llvm::StringRef sText) {
  char *psz = static_cast<char *>(HostCalloc(sText.size() + 1, 1));
  std::memcpy(psz, sText.data(), sText.size());
  return psz;
}

} // namespace zsk

#endif
