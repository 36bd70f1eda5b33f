// kernc's process-level endings; see Failure.h.
#include "Failure.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/Signals.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kerncfail {

namespace {

// Fixed storage, so the signal and out-of-memory paths need no allocation.
char gacFile[4096] = "";
// While the code generator runs, its standard error goes to a memory file
// (giving up, it prints what it gave up on before the report); the real
// standard error is kept here.
int giRealStderr = -1, giCaptured = -1;

int errFd() { return giRealStderr >= 0 ? giRealStderr : 2; }

void writeBytes(int iFd, const char *pc, size_t uLen) {
    while (uLen) {
        const ssize_t iDone = ::write(iFd, pc, uLen);
        if (iDone <= 0)
            return;
        pc += iDone;
        uLen -= static_cast<size_t>(iDone);
    }
}

void writeAll(const char *psz) { writeBytes(errFd(), psz, std::strlen(psz)); }

// The captured text, to the real standard error.
void replayCaptured() {
    if (giCaptured < 0)
        return;
    char ac[4096];
    ssize_t n;
    off_t uAt = 0;
    while ((n = ::pread(giCaptured, ac, sizeof(ac), uAt)) > 0) {
        writeBytes(errFd(), ac, static_cast<size_t>(n));
        uAt += n;
    }
}

// The last non-empty line of the captured text, trimmed, into ac.
void lastCapturedLine(char *ac, size_t uSize) {
    ac[0] = 0;
    if (giCaptured < 0 || uSize < 2)
        return;
    const off_t uEnd = ::lseek(giCaptured, 0, SEEK_END);
    const off_t uStart = uEnd > static_cast<off_t>(uSize - 1) ? uEnd - static_cast<off_t>(uSize - 1) : 0;
    const ssize_t n = uEnd > 0 ? ::pread(giCaptured, ac, static_cast<size_t>(uEnd - uStart), uStart) : 0;
    size_t e = n > 0 ? static_cast<size_t>(n) : 0;
    while (e && (ac[e - 1] == '\n' || ac[e - 1] == ' ' || ac[e - 1] == '\t'))
        --e;
    size_t b = e;
    while (b && ac[b - 1] != '\n')
        --b;
    while (b < e && (ac[b] == ' ' || ac[b] == '\t'))
        ++b;
    std::memmove(ac, ac + b, e - b);
    ac[e - b] = 0;
}

// "kernc: FILE: KIND: TEXT\n" without allocating.
void writeLine(const char *pszKind, const char *pszText, bool bInSignal = false) {
    if (!bInSignal) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    writeAll("kernc: ");
    if (gacFile[0]) {
        writeAll(gacFile);
        writeAll(": ");
    }
    writeAll(pszKind);
    writeAll(": ");
    // One line: a multi-line reason keeps its first line.
    const char *pszEnd = std::strchr(pszText, '\n');
    writeBytes(errFd(), pszText, pszEnd ? static_cast<size_t>(pszEnd - pszText) : std::strlen(pszText));
    if (!bInSignal) {
        // What the code generator printed just before it gave up.
        char acLast[512];
        lastCapturedLine(acLast, sizeof(acLast));
        if (acLast[0]) {
            writeAll(" (");
            writeAll(acLast);
            writeAll(")");
        }
    }
    writeAll("\n");
}

// Temporary files go, as on LLVM's own fatal path; no destructors run
// beneath a pass that gave up.
[[noreturn]] void end(int iStatus) {
    llvm::sys::RunInterruptHandlers();
    std::_Exit(iStatus);
}

void onFatalError(void *, const char *pszReason, bool) {
    writeLine("error", pszReason ? pszReason : "fatal error");
    end(1);
}

void onBadAlloc(void *, const char *pszReason, bool) {
    // Nothing here may allocate.
    (void)pszReason;
    writeLine("error", "out of memory");
    std::_Exit(1);
}

void onNewFailed() {
    writeLine("error", "out of memory");
    std::_Exit(1);
}

void onTerminate() {
    const char *pszWhat = "uncaught exception";
    if (std::exception_ptr p = std::current_exception()) {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception &e) {
            writeLine("internal error", (std::string("uncaught exception: ") + e.what()).c_str());
            end(kInternalErrorStatus);
        } catch (...) {
        }
    }
    writeLine("internal error", pszWhat);
    end(kInternalErrorStatus);
}

bool gbReadingInput = false;

// Runs before LLVM prints the stack trace: says which input crashed. LLVM's
// bitcode reader trusts its input (the checks are assertions, off in this
// LLVM): a crash while reading bitcode is malformed input, not a fault of ours.
void onCrashSignalFirst(void *) {
    if (gbReadingInput) {
        writeLine("error", "malformed bitcode: the bitcode reader crashed on it", true);
        ::_exit(1);
    }
    writeLine("internal error", "crashed; stack trace follows", true);
}

// Runs after the stack trace: the process ends with a status, not the signal.
void onCrashSignalLast(void *) {
    replayCaptured();
    ::_exit(kInternalErrorStatus);
}

} // namespace

void captureStderr() {
    if (giCaptured >= 0)
        return;
    llvm::errs().flush();
    std::fflush(stderr);
    const int iMem = ::memfd_create("kernc-stderr", 0);
    if (iMem < 0)
        return;
    giRealStderr = ::dup(2);
    if (giRealStderr < 0 || ::dup2(iMem, 2) < 0) {
        ::close(iMem);
        giRealStderr = -1;
        return;
    }
    giCaptured = iMem;
}

void releaseStderr(bool bReplay) {
    if (giCaptured < 0)
        return;
    llvm::errs().flush();
    std::fflush(stderr);
    ::dup2(giRealStderr, 2);
    if (bReplay)
        replayCaptured();
    ::close(giRealStderr);
    ::close(giCaptured);
    giRealStderr = giCaptured = -1;
}

void setReadingInput(bool bReading) { gbReadingInput = bReading; }

void setCurrentFile(const std::string &sPath) {
    std::snprintf(gacFile, sizeof(gacFile), "%s", sPath.c_str());
}


void installHandlers(const char *pszArgv0) {
    llvm::install_fatal_error_handler(onFatalError, nullptr);
    llvm::install_bad_alloc_error_handler(onBadAlloc, nullptr);
    std::set_new_handler(onNewFailed);
    std::set_terminate(onTerminate);
    llvm::sys::AddSignalHandler(onCrashSignalFirst, nullptr);
    llvm::sys::PrintStackTraceOnErrorSignal(pszArgv0);
    llvm::sys::AddSignalHandler(onCrashSignalLast, nullptr);
}

void fatalError(const std::string &sMessage) {
    writeLine("error", sMessage.c_str());
    end(1);
}

void internalError(const std::string &sWhat) {
    writeLine("internal error", sWhat.c_str());
    end(kInternalErrorStatus);
}

void codeGenFailure(int iKind, const char *pszText, const char *pszFile, unsigned uLine) {
    // Our own source files by their path below the tree.
    llvm::StringRef sFile(pszFile ? pszFile : "?");
    const size_t uTools = sFile.rfind("tools/");
    if (uTools != llvm::StringRef::npos)
        sFile = sFile.substr(uTools);
    const std::string sText = std::string(pszText ? pszText : "?") + " at " + sFile.str() + ":" + std::to_string(uLine);
    if (iKind == 1)
        fatalError(sText);
    internalError(sText);
}

} // namespace kerncfail
