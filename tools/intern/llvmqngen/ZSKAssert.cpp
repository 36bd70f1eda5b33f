// Fatal reports shared by every component of the code generator.
#include "ZSKAssert.h"
#include "ZSKRecords.h"

#include "llvm/Support/ErrorHandling.h"

#include <cstdio>
#include <cstdlib>

namespace zsk {

RecordMallocFn RecordMalloc = std::malloc;

namespace {
FailureHandler gpfnFailureHandler = nullptr;
}

void setFailureHandler(FailureHandler pfnHandler) { gpfnFailureHandler = pfnHandler; }

void assertFailed(const char *pszCondition, const char *pszFile, unsigned uLine, const char *pszFunction) {
    if (gpfnFailureHandler)
        gpfnFailureHandler(FAILURE_ASSERTION, pszCondition, pszFile, uLine);
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", pszFile, uLine, pszFunction, pszCondition);
    std::fflush(stderr);
    std::abort();
}

void unreachable(const char *pszMessage, const char *pszFile, unsigned uLine) {
    if (gpfnFailureHandler)
        gpfnFailureHandler(FAILURE_UNREACHABLE, pszMessage, pszFile, uLine);
    std::fprintf(stderr, "%s\nUNREACHABLE executed at %s:%u!\n", pszMessage, pszFile, uLine);
    std::fflush(stderr);
    std::abort();
}

void fatal(const char *pszMessage) { llvm::report_fatal_error(pszMessage, false); }

} // namespace zsk

// For hosts that load the library with dlopen: the handler by a plain name.
extern "C" __attribute__((visibility("default"))) void ZSKSetFailureHandler(zsk::FailureHandler pfnHandler) {
    zsk::setFailureHandler(pfnHandler);
}
