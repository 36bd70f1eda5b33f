//===- BuiltinsWriterCheck.h - Always-on checks of the built-in writer ----===//
//
// LLVM's assertions are compiled out of the shared libLLVM; these checks stay
// on in every build.
//
//===----------------------------------------------------------------------===//
#ifndef LLVMQNGEN_BUILTINSWRITERCHECK_H
#define LLVMQNGEN_BUILTINSWRITERCHECK_H

#include "llvm/Support/ErrorHandling.h"

#include <cstdio>
#include <cstdlib>

#define BW_FATAL(text) ::llvm::report_fatal_error(text, false)

#define BW_ASSERT(cond)                                                        \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__,    \
                   __LINE__, __func__, #cond);                                 \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

#endif
