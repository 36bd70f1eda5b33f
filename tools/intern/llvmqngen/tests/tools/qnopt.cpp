// qnopt: runs passes of libqnwriter by name over a .ll file, with the
// verifier after each, and prints the result. opt-14 refuses the "zsk"
// triple, so the lit cases go through this driver.
//
//   qnopt -p Name[,Name...] [-blib] [-no-compile] [-o out.ll] in.ll
//
// Names are the pass registry's ("RemoveDeadFunctions", "ComputeInfo",
// LLVM's own such as "mem2reg"); "SPIRImport" is built with the "zsk" target
// machine. -blib and -no-compile set the program record's kind tag and
// compile flag as a built-in library build or an IR-only request would.

#include "ZSKPasses.h"
#include "kernc/OCLProgram.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/Triple.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/ToolOutputFile.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <memory>
#include <string>

using namespace llvm;

static cl::opt<std::string> InputFile(cl::Positional, cl::desc("<input .ll>"),
                                      cl::init("-"));
static cl::opt<std::string> OutputFile("o", cl::desc("output file"),
                                       cl::init("-"));
static cl::list<std::string> PassNames("p", cl::desc("passes to run, in order"),
                                       cl::CommaSeparated, cl::OneOrMore);
static cl::opt<bool> BuiltinLibrary("blib",
                                    cl::desc("program kind tag \"BLIB\""));
static cl::opt<bool> NoCompile("no-compile", cl::desc("compile flag 0"));

int main(int argc, char **argv) {
  cl::ParseCommandLineOptions(argc, argv, "libqnwriter pass driver\n");

  tagOCLProgram sProgram = {};
  sProgram.ui32ProgramTag = BuiltinLibrary ? OCL_PROGRAM_TAG_BLIB : 0;
  sProgram.bCompileKernels = NoCompile ? 0 : 1;
  g_psOCLProgram = &sProgram;

  LLVMContext sContext;
  SMDiagnostic sErr;
  std::unique_ptr<Module> psModule = parseIRFile(InputFile, sErr, sContext);
  if (!psModule) {
    sErr.print(argv[0], errs());
    return 1;
  }

  std::string sError;
  Triple sTriple("zsk");
  // By name: LLVM 14 parses "zsk" as an unknown architecture.
  const Target *psTarget = TargetRegistry::lookupTarget("zsk", sTriple, sError);
  if (!psTarget) {
    errs() << argv[0] << ": no \"zsk\" target: " << sError << "\n";
    return 1;
  }
  std::unique_ptr<TargetMachine> psTM(psTarget->createTargetMachine(
      sTriple.str(), "", "", TargetOptions(), None));

  PassRegistry &sRegistry = *PassRegistry::getPassRegistry();
  initializeCore(sRegistry);
  initializeAnalysis(sRegistry);
  initializeTransformUtils(sRegistry);
  initializeScalarOpts(sRegistry);
  initializeInstCombine(sRegistry);
  initializeIPO(sRegistry);

  legacy::PassManager sPM;
  for (const std::string &sName : PassNames) {
    Pass *psPass = nullptr;
    if (sName == "SPIRImport") {
      psPass = createSPIRImportPass(psTM.get());
    } else if (const PassInfo *psInfo = sRegistry.getPassInfo(sName)) {
      if (!psInfo->getNormalCtor()) {
        errs() << argv[0] << ": pass \"" << sName << "\" cannot be built\n";
        return 1;
      }
      psPass = psInfo->createPass();
    } else {
      errs() << argv[0] << ": unknown pass \"" << sName << "\"\n";
      return 1;
    }
    sPM.add(psPass);
    sPM.add(createVerifierPass());
  }
  sPM.run(*psModule);

  std::error_code sEC;
  ToolOutputFile sOut(OutputFile, sEC, sys::fs::OF_Text);
  if (sEC) {
    errs() << argv[0] << ": " << OutputFile << ": " << sEC.message() << "\n";
    return 1;
  }
  psModule->print(sOut.os(), nullptr);
  sOut.keep();
  return 0;
}
