// kernc: compiles an OpenCL C kernel file (or its LLVM IR) through the host
// compiler stand-in and the "zsk" code generator, and prints the program record.
#include "kernc/Compile.h"
#include "kernc/PrintRecord.h"
#include "Failure.h"
#include "Listing.h"
#include "SimRun.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Turns kernel files into printed program records, or runs one case in the simulator. main reads
// all options into sBuild and sOpts, then either hands them with the case to runCaseInSimulator or
// calls compileFile for one input after another, all writing to the same stream. compileFile loads
// a module, compiles it and prints the program that g_psOCLProgram points to. Messages of the code
// generator are collected until the outcome is known, since that decides whether they are errors
// or warnings.
const char kUsage[] =
    "usage: kernc FILE.cl|FILE.ll|FILE.bc... [options]\n"
    "       kernc --run CASE [options]\n"
    "\n"
    "Compiles the OpenCL C kernels of FILE for the GPU and prints the program\n"
    "record: kernels, arguments, IDs, constants, strings and instructions.\n"
    "Several files are compiled in turn, each record after a line naming its\n"
    "file; one that fails gives its error and the others still compile (the\n"
    "exit status is then 1).\n"
    "\n"
    "With --run, compiles the kernel that the run case CASE names, runs it in the\n"
    "Quarnex simulator over the case's grid and arguments, and prints every\n"
    "buffer argument after the run (\"# arg I TYPE[N]\", then one value a line),\n"
    "after the printf text (\"# printf N\", then N lines). It runs the case in\n"
    "three orders of the chunks of 32 work-items and fails with \"data race on\n"
    "...\" when a race is found or the results differ.\n"
    "The case file has one directive a line: file F.cl, kernel NAME,\n"
    "global X [Y [Z]], local X [Y [Z]], offset X [Y [Z]], arg int|uint|float V,\n"
    "arg int|uint|float{2,3,4,8,16} V1 ... Vn, arg local BYTES,\n"
    "arg buffer int|uint|float|uchar|ushort N zero|ramp|const V|rand SEED,\n"
    "tolerance ulp N|abs X, flags LIST, options BUILD-OPTIONS.\n"
    "\n"
    "options:\n"
    "  -o OUT              write the record (or the buffers) to OUT instead of\n"
    "                      standard output\n"
    "  --flags LIST        host option bits, comma-separated: all-ids,\n"
    "                      int-coords, extra-instances\n"
    "  --unsafe-math       set the target's UnsafeFPMath option\n"
    "  --no-infs           set the target's NoInfsFPMath option\n"
    "  --blib              mark the program as a built-in library build (\"BLIB\");\n"
    "                      only the bitcode is kept\n"
    "  --no-compile        clear the compile flag: only the bitcode is kept\n"
    "  --writer-only       run the instruction writer alone on the module as\n"
    "                      read, without the preparation passes and LLVM's\n"
    "                      optimiser (for listing tests on IR as the writer\n"
    "                      takes it)\n"
    "  --help              show this text\n"
    "\n"
    "build options, as clBuildProgram takes them:\n"
    "  -D NAME[=VALUE]     define a macro\n"
    "  -I DIR              look for included files in DIR\n"
    "  -cl-std=CL1.1|CL1.2 the OpenCL C version (CL1.2)\n"
    "  -cl-fast-relaxed-math  -cl-mad-enable  -cl-finite-math-only\n"
    "  -cl-no-signed-zeros  -cl-unsafe-math-optimizations  -cl-denorms-are-zero\n"
    "                      the math options; -cl-fast-relaxed-math and\n"
    "                      -cl-unsafe-math-optimizations set --unsafe-math,\n"
    "                      -cl-fast-relaxed-math and -cl-finite-math-only --no-infs\n"
    "  -w                  no warnings\n"
    "  -Werror             warnings are errors\n"
    "\n"
    "Exit status: 0 when done; 1 for bad input, a fatal report of the code\n"
    "generator or a fault of the run, with one line \"kernc: FILE: ...\" on\n"
    "standard error; 70 for an internal error (a broken invariant).\n";

// Returns the exit status for bad input, so that callers can report and leave in one statement.
int fail(const std::string &sMsg) {
    errs() << "kernc: " << sMsg << "\n";
    return 1;
}

// One input file: its record after a line naming it, or its error. Each file
// has a context of its own, so that no type or name of one reaches another.
int compileFile(const std::string &sInput, const kernc::CompileOptions &sOpts, const kernc::BuildOptions &sBuild,
                raw_ostream &sOut) {
    kerncfail::setCurrentFile(sInput);
    LLVMContext sCtx;
    // What the code generator has to say, above all why it did not take a module.
    std::vector<std::string> asDiagnostics;
    // The handler is a plain function pointer and cannot capture, so the list travels through the
    // context argument and is cast back inside. Messages are stored as text because the diagnostic
    // object need not outlive the call.
    sCtx.setDiagnosticHandlerCallBack(
        [](const DiagnosticInfo &sInfo, void *pvList) {
            std::string sText;
            raw_string_ostream sOS(sText);
            DiagnosticPrinterRawOStream sPrinter(sOS);
            sInfo.print(sPrinter);
            static_cast<std::vector<std::string> *>(pvList)->push_back(sOS.str());
        },
        &asDiagnostics);
    std::string sError;
    // Until the compile is done: what the reader and the code generator print.
    kerncfail::captureStderr();
    // Set for bitcode input only, and cleared right after loading, whether or not a module came
    // back.
    kerncfail::setReadingInput(llvm::StringRef(sInput).endswith(".bc"));
    std::unique_ptr<Module> psModule = kernc::loadProgramModule(sInput, sCtx, sError, sBuild);
    kerncfail::setReadingInput(false);
    if (!psModule) {
        // Each way out after captureStderr has to release standard error first, with whether the
        // compile succeeded. It comes before fail, so that the error line is written after the
        // capture has ended.
        kerncfail::releaseStderr(false);
        return fail(sError);
    }
    // Has to be noted before compiling, because the list may be gone afterwards. A module that had
    // no such list from the start is not treated as refused below.
    bool bHadKernels = psModule->getNamedMetadata("opencl.kernels") != nullptr;
    const bool bCompiled = kernc::compile(*psModule, sOpts, sError);
    kerncfail::releaseStderr(bCompiled);
    if (!bCompiled)
        return fail(sError);
    // A module the code generator cannot take loses its kernel list: never
    // report that as a compile with no kernels.
    if (bHadKernels && !psModule->getNamedMetadata("opencl.kernels")) {
        // The collected messages explain the refusal, so here they are printed as errors. The
        // general line after them is used only when there are none, so that status 1 does not come
        // without a reason.
        for (const std::string &sText : asDiagnostics)
            errs() << "kernc: " << sInput << ": " << sText << "\n";
        if (asDiagnostics.empty())
            errs() << "kernc: " << sInput << ": the code generator did not take the module\n";
        return 1;
    }
    // The module was taken, so the same messages are now just warnings and do not change the
    // status.
    for (const std::string &sText : asDiagnostics)
        errs() << "kernc: " << sInput << ": warning: " << sText << "\n";

    // Written only once the compile has succeeded, so a file that fails leaves nothing in the
    // output, not even its name.
    sOut << "file: " << sInput << "\n";
    // The record comes from a global and not from compile's result, so it is printed here, before
    // the next input is compiled.
    kernc::printProgramRecord(sOut, *g_psOCLProgram);
    sOut.flush();
    return 0;
}

} // namespace

// Options may stand before or after the files, as nothing is compiled until the whole command line
// has been read. A bad option therefore ends the program before any record is written.
int main(int argc, char **argv) {
    kerncfail::installHandlers(argv[0]);
    kernc::setInstructionPrinter(printInstructionListing);
    std::string sOutput, sCase;
    std::vector<std::string> asInputs;
    kernc::BuildOptions sBuild;
    kernc::CompileOptions sOpts;
    sOpts.pfnCodeGenFailure = kerncfail::codeGenFailure;
    for (int i = 1; i < argc; i++) {
        StringRef sArg(argv[i]);
        std::string sBadOption;
        // Build options are tried first, or the test for unknown options below would refuse them.
        // A negative result means a bad one, described in sBadOption; a positive one means it was
        // taken; 0 leaves the word to the tests below.
        int iBuild = kernc::takeBuildOption(argc, argv, i, sBuild, sBadOption);
        if (iBuild < 0)
            return fail(sBadOption);
        if (iBuild > 0)
            continue;
        // Fetches the word after an option and moves i onto it, so that the loop does not read it
        // again as an input. At the end of the line, as in "kernc a.cl -o", it gives null and the
        // caller reports the missing value.
        auto value = [&](const char *pszOpt) -> const char * {
            if (i + 1 >= argc)
                return nullptr;
            (void)pszOpt;
            return argv[++i];
        };
        if (sArg == "--help" || sArg == "-h") {
            outs() << kUsage;
            return 0;
        } else if (sArg == "-o") {
            const char *pszOut = value("-o");
            if (!pszOut)
                return fail("-o needs a file name");
            sOutput = pszOut;
        } else if (sArg == "--flags" || sArg.startswith("--flags=")) {
            // Both spellings are accepted. The prefix "--flags=" has 8 characters, so for
            // "--flags=all-ids" the list starts at "all-ids"; for the separate form it is the next
            // word.
            const char *pszList = sArg == "--flags" ? value("--flags") : argv[i] + 8;
            if (!pszList)
                return fail("--flags needs a list");
            std::string sBad;
            if (!parseZskFlags(pszList, sOpts.ui32ZSKFlags, sBad))
                return fail("unknown flag \"" + sBad + "\" (known: all-ids, int-coords, extra-instances)");
        } else if (sArg == "--run") {
            const char *pszCase = value("--run");
            if (!pszCase)
                return fail("--run needs a case file");
            sCase = pszCase;
        } else if (sArg == "--unsafe-math") {
            sOpts.bUnsafeMath = true;
        } else if (sArg == "--no-infs") {
            sOpts.bNoInfs = true;
        } else if (sArg == "--blib") {
            sOpts.bBuiltinLibrary = true;
        } else if (sArg == "--no-compile") {
            sOpts.bCompileKernels = false;
        } else if (sArg == "--writer-only") {
            sOpts.bWriterOnly = true;
        } else if (sArg.startswith("-") && sArg != "-") {
            // A lone "-" is not an option and goes on to the list of inputs.
            return fail("unknown option " + sArg.str() + " (see kernc --help)");
        } else {
            asInputs.push_back(sArg.str());
        }
    }
    // A case names its own kernel file, so inputs on the command line are refused instead of being
    // silently ignored. The build options are passed on as they are; applyBuildOptions is called
    // here only for plain compiles.
    if (!sCase.empty()) {
        if (!asInputs.empty())
            return fail("--run takes its kernel file from the case, not the command line");
        if (sOutput.empty())
            return runCaseInSimulator(sCase, sOpts, sBuild, std::cout);
        // Opened before the run, so a name that cannot be written is reported without compiling or
        // simulating anything.
        std::ofstream sOut(sOutput);
        if (!sOut)
            return fail(sOutput + ": cannot write");
        return runCaseInSimulator(sCase, sOpts, sBuild, sOut);
    }
    if (asInputs.empty())
        return fail("no input file (see kernc --help)");
    // Called after the loop, when all build options are known, and before the first compile. It
    // carries those that concern the code generator into sOpts, which all inputs then share.
    kernc::applyBuildOptions(sBuild, sOpts);

    std::unique_ptr<raw_fd_ostream> psFile;
    if (!sOutput.empty()) {
        std::error_code sEC;
        psFile = std::make_unique<raw_fd_ostream>(sOutput, sEC, sys::fs::OF_Text);
        if (sEC)
            return fail(sOutput + ": " + sEC.message());
    }
    // All records go to one stream, one after another. psFile stays alive until main returns, and
    // closes the file then.
    raw_ostream &sOut = psFile ? *psFile : outs();
    int iStatus = 0;
    // A failure is remembered but does not stop the loop: with three inputs of which the second
    // fails, two records are written and the status is 1.
    for (const std::string &sInput : asInputs)
        if (compileFile(sInput, sOpts, sBuild, sOut) != 0)
            iStatus = 1;
    return iStatus;
}

