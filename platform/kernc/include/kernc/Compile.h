// Stand-in for libkernc: its front end and the compile entry that runs the "zsk" target.
#ifndef KERNC_COMPILE_H
#define KERNC_COMPILE_H

#include "kernc/OCLProgram.h"
#include "kernc/ZSKFlags.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

namespace kernc {

struct CompileOptions {
    bool bUnsafeMath = false;        // TargetOptions::UnsafeFPMath
    bool bNoInfs = false;            // TargetOptions::NoInfsFPMath
    uint32_t ui32ZSKFlags = 0;       // ZSK_FLAG_* bits
    bool bBuiltinLibrary = false;    // program tag "BLIB"
    bool bCompileKernels = true;     // 0 asks for the bitcode alone
    bool bWriterOnly = false;        // the writer alone, on the module as read
    std::string sWriterPath;         // empty: libqnwriter.so beside this library
    // When set, handed to the code generator once it is loaded: how its failed
    // assertions (kind 0) and unreachable reports (kind 1) end. Must not return.
    void (*pfnCodeGenFailure)(int iKind, const char *pszText, const char *pszFile, unsigned uLine) = nullptr;
};

// What the last compile did, for tests and the command line.
struct CompileTrace {
    std::string sWriterPath;
    std::string sTargetName;
    std::string sFeatures;
    uint64_t uBytesWrittenToStream = 0;
    bool bEmitReportedFailure = false;
};

// The options clBuildProgram takes, as far as the front end and the target use them.
struct BuildOptions {
    std::vector<std::string> asDefines;     // -D NAME[=VALUE], in order
    std::vector<std::string> asIncludeDirs; // -I DIR, in order
    std::string sStd = "CL1.2";            // -cl-std=
    bool bFastRelaxedMath = false;
    bool bMadEnable = false;
    bool bFiniteMathOnly = false;
    bool bNoSignedZeros = false;
    bool bUnsafeMathOptimizations = false;
    bool bDenormsAreZero = false;
    bool bNoWarnings = false;               // -w
    bool bWarningsAsErrors = false;         // -Werror
    // Parse opencl-c.h instead of loading the precompiled header (tests).
    bool bParseDefaultHeader = false;
};

// Takes the build option at argv[i] (and its value, advancing i). Returns 1 when
// it took one, 0 when argv[i] is not a build option, -1 on a bad one (sError).
int takeBuildOption(int argc, const char *const *argv, int &i, BuildOptions &sBuild, std::string &sError);

// Splits a clBuildProgram option string at blanks and takes every word.
bool parseBuildOptions(const std::string &sList, BuildOptions &sBuild, std::string &sError);

// The target options the math options mean: UnsafeFPMath, NoInfsFPMath.
void applyBuildOptions(const BuildOptions &sBuild, CompileOptions &sOptions);

std::string featureString(uint32_t ui32Flags);

// Runs clang on OpenCL C and presents the result as the host's SPIR 1.2 module.
// On failure returns null and puts clang's diagnostics (or the reason) in sError.
std::unique_ptr<llvm::Module> compileOpenCLSource(const std::string &sPath, llvm::LLVMContext &sCtx,
                                                  std::string &sError,
                                                  const BuildOptions &sBuild = BuildOptions());

// Reads a .cl, .ll or .bc file; IR that is neither native nor SPIR OpenCL is refused.
std::unique_ptr<llvm::Module> loadProgramModule(const std::string &sPath, llvm::LLVMContext &sCtx,
                                                std::string &sError,
                                                const BuildOptions &sBuild = BuildOptions());

// Writes the precompiled default header for the language version sStd to sOut
// (done by the build; the front end looks for it beside this library).
bool writeDefaultHeaderPCH(const std::string &sStd, const std::string &sOut, std::string &sError);

// Brings a module as clang 14 writes it into the SPIR 1.2 form: the "opencl.kernels"
// node, the version nodes, i32 samplers, no noinline/optnone, no lifetime markers.
// Returns false (with sError) when it cannot.
bool presentAsSPIR12(llvm::Module &sModule, std::string &sError);

// Resets g_psOCLProgram to a fresh record, loads libqnwriter, creates the "zsk"
// target machine and runs the pass manager it fills over the module. The
// results stay in *g_psOCLProgram until the next compile.
bool compile(llvm::Module &sModule, const CompileOptions &sOptions, std::string &sError);

const CompileTrace &lastCompileTrace();

} // namespace kernc

#endif
