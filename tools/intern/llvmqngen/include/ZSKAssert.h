// Always-on checks of the code generator. Debian's LLVM is built without
// assertions, so every invariant goes through these, in release builds too.
#ifndef ZSK_ZSKASSERT_H
#define ZSK_ZSKASSERT_H

namespace zsk {

// Prints "file:line: function: Assertion `condition' failed." and aborts.
[[noreturn]] void assertFailed(const char *pszCondition, const char *pszFile, unsigned uLine,
                               const char *pszFunction);

// An unsupported construct: prints the fixed text with the place and aborts
// (in place of llvm_unreachable, which is undefined behaviour in release builds).
[[noreturn]] void unreachable(const char *pszMessage, const char *pszFile, unsigned uLine);

// A fatal report through LLVM's fatal-error handler ("Out of memory!", ...).
[[noreturn]] void fatal(const char *pszMessage);

// A process that hosts the library may end a failed assertion or an
// unreachable report its own way (a command-line tool exits with a status
// instead of dumping core). The handler must not return; null restores the
// print-and-abort ending that every other caller gets.
enum FailureKind { FAILURE_ASSERTION = 0, FAILURE_UNREACHABLE = 1 };
typedef void (*FailureHandler)(int eKind, const char *pszText, const char *pszFile, unsigned uLine);
void setFailureHandler(FailureHandler pfnHandler);

} // namespace zsk

#define ZSK_ASSERT(cond)                                                                           \
    ((cond) ? static_cast<void>(0) : ::zsk::assertFailed(#cond, __FILE__, __LINE__, __func__))

#define ZSK_UNREACHABLE(msg) ::zsk::unreachable(msg, __FILE__, __LINE__)

#define ZSK_FATAL(msg) ::zsk::fatal(msg)

#endif
