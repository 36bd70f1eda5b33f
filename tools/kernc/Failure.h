// How kernc ends when something below it gives up: one line on standard error
// naming the file, "kernc: FILE: error: ..." with exit 1 for fatal reports,
// "kernc: FILE: internal error: ..." with exit 70 for broken invariants, never
// a signal or a core dump.
#ifndef KERNC_FAILURE_H
#define KERNC_FAILURE_H

#include <string>

namespace kerncfail {

const int kInternalErrorStatus = 70;

// Installs LLVM's fatal-error and bad-alloc handlers, the new and terminate
// handlers and the crash-signal handlers; call first thing in main.
void installHandlers(const char *pszArgv0);

// The file the process works on now, named in every failure line.
void setCurrentFile(const std::string &sPath);

// Between these two, standard error goes to a buffer: replayed as it was
// when the work goes well (bReplay), dropped when the work ends in an error
// line of its own, folded into the line when the process gives up.
void captureStderr();
void releaseStderr(bool bReplay);

// While set, a crash is LLVM's bitcode reader failing on malformed input: an
// error (exit 1) rather than an internal error.
void setReadingInput(bool bReading);

[[noreturn]] void fatalError(const std::string &sMessage);
[[noreturn]] void internalError(const std::string &sWhat);

// The code generator's assertion and unreachable reports (see
// kernc::CompileOptions::pfnCodeGenFailure).
[[noreturn]] void codeGenFailure(int iKind, const char *pszText, const char *pszFile, unsigned uLine);

} // namespace kerncfail

#endif
