// The whole compiler of this library, as one table: SPIR import, then either
// the IR-only path (bitcode into the program record) or the preparation passes
// interleaved with LLVM's own, ending with the Quarnex writer.
#include "BuiltinsWriterPass.h"
#include "QNWriter.h"
#include "ZSKAssert.h"
#include "ZSKBackend.h"
#include "ZSKPasses.h"

#include "kernc/OCLProgram.h"

#include "llvm/ADT/Triple.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Transforms/IPO.h"
#include "llvm/Transforms/IPO/AlwaysInliner.h"
#include "llvm/Transforms/IPO/PassManagerBuilder.h"
#include "llvm/Transforms/Scalar.h"
#include "llvm/Transforms/Scalar/GVN.h"
#include "llvm/Transforms/Utils.h"

using namespace llvm;

namespace {

// Every call makes a new pass object: the legacy pass manager owns and deletes what is added to
// it, so a step listed twice, such as mem2reg at 10 and 17, cannot share one instance.
void addMem2Reg(ZSKPipelineContext &c) {
  c.sPM.add(createPromoteMemoryToRegisterPass());
}
void addADCE(ZSKPipelineContext &c) { c.sPM.add(createAggressiveDCEPass()); }
void addRemoveDeadFunctions(ZSKPipelineContext &c) {
  c.sPM.add(createRemoveDeadFunctionsPass());
}
// Listed at 21 and again at 33, because passes in between, LLVM's own among them, can fold
// instructions with constant operands back into constant expressions.
void addBreakConstExpr(ZSKPipelineContext &c) {
  c.sPM.add(createBreakConstExprPass());
}
void addEliminateSpuriousIntOpts(ZSKPipelineContext &c) {
  c.sPM.add(createEliminateSpuriousIntOptsPass());
}

// The pass's static members are constructed while the pipeline is being assembled, before the pass
// exists and well before it runs. The target machine goes along because the bodies read their
// floating-point options from it.
void addBuiltinsWriter(ZSKPipelineContext &c) {
  BuiltinsWriterPass::sFunctionStack.Construct();
  BuiltinsWriterPass::aScalarisedFunc.Construct();
  c.sPM.add(createBuiltinsWriterPass(&c.sTM));
}

void addStandardModulePipeline(ZSKPipelineContext &c) {
  PassManagerBuilder sBuilder;
  sBuilder.OptLevel = 3;
  // 50 is the inlining cost threshold, given explicitly so that the inliner does not derive one
  // from the optimisation level set above.
  sBuilder.Inliner = createFunctionInliningPass(50);
  // No library-call simplification: printf must not become puts, nor a
  // zeroing loop memset.
  auto *psLibraryInfo =
      new TargetLibraryInfoImpl(Triple(c.sTM.getTargetTriple()));
  psLibraryInfo->disableAllFunctions();
  sBuilder.LibraryInfo = psLibraryInfo;
  sBuilder.DisableUnrollLoops = false;
  sBuilder.LoopVectorize = false;
  sBuilder.SLPVectorize = false;
  // The builder fills the manager passed to the callback, not c.sPM, so the helper stands between
  // the builder and the real pipeline. The lambda holds sBuilder by reference and is valid only
  // during this call.
  addWithoutRepeatedCombines(c.sPM, [&](legacy::PassManagerBase &sPM) {
    sBuilder.populateModulePassManager(sPM);
  });
  // The builder owns and frees LibraryInfo and Inliner.
}

// Array order is run order. The number is only what the observer is told, so moving a row changes
// the pipeline even if its number stays, and a new row needs a number that keeps the two in step.
const ZSKPipelineStep kSteps[] = {
    {1, "RemoveDeadFunctions", addRemoveDeadFunctions},
    {2, "MarkupUsedIds",
     [](ZSKPipelineContext &c) { c.sPM.add(createMarkupUsedIdsPass()); }},
    {3, "RemovePointerCasts",
     [](ZSKPipelineContext &c) { c.sPM.add(createRemovePointerCasts()); }},
    {4, "ModuloShiftPass",
     [](ZSKPipelineContext &c) { c.sPM.add(createModuloShiftPass()); }},
    {5, "BuiltinsWriterPass", addBuiltinsWriter},
    {6, "DuplicateKernels",
     [](ZSKPipelineContext &c) { c.sPM.add(createDuplicateKernelsPass()); }},
    {7, "InlineFunctions",
     [](ZSKPipelineContext &c) { c.sPM.add(createInlineFunctionsPass()); }},
    {8, "always-inliner",
     [](ZSKPipelineContext &c) { c.sPM.add(createAlwaysInlinerLegacyPass()); }},
    {9, "RemoveDeadFunctions", addRemoveDeadFunctions},
    {10, "mem2reg", addMem2Reg},
    {11, "EliminateSpuriousIntOpts", addEliminateSpuriousIntOpts},
    {12, "loop-simplify",
     [](ZSKPipelineContext &c) { c.sPM.add(createLoopSimplifyPass()); }},
    {13, "LoopExtractInvariantOperations",
     [](ZSKPipelineContext &c) {
       c.sPM.add(createLoopExtractInvariantOperationsPass());
     }},
    {14, "level-3 module pipeline", addStandardModulePipeline},
    {15, "RemoveDeadFunctions", addRemoveDeadFunctions},
    {16, "ZSKLLVMIntrinsicLowerPass",
     [](ZSKPipelineContext &c) {
       // Must follow the module pipeline, whose output may still contain block copies and fills. A
       // memcpy introduced after this step would reach the writer, which has no form for it.
       c.sPM.add(createZSKLLVMIntrinsicLowerPass());
     }},
    {17, "mem2reg", addMem2Reg},
    {18, "EliminateSpuriousIntOpts", addEliminateSpuriousIntOpts},
    {19, "OptimiseSwitches",
     [](ZSKPipelineContext &c) { c.sPM.add(createOptimiseSwitches()); }},
    {20, "OptimisePhis",
     [](ZSKPipelineContext &c) { c.sPM.add(createOptimisePhis()); }},
    {21, "BreakConstExpr", addBreakConstExpr},
    // The byte-wise and 64-bit accesses that LLVM 14 makes.
    {22, "LegaliseMemoryAccesses",
     [](ZSKPipelineContext &c) {
       c.sPM.add(createLegaliseMemoryAccessesPass());
     }},
    {23, "LowerPointerCasts",
     [](ZSKPipelineContext &c) { c.sPM.add(createLowerPointerCasts()); }},
    {24, "VectorPckUnpckPass",
     [](ZSKPipelineContext &c) { c.sPM.add(createVectorPackUnpackPass()); }},
    {25, "adce", addADCE},
    {26, "MemOptPass",
     [](ZSKPipelineContext &c) { c.sPM.add(createMemOptPass()); }},
    {27, "dse",
     [](ZSKPipelineContext &c) {
       c.sPM.add(createDeadStoreEliminationPass());
     }},
    {28, "gvn without loads",
     [](ZSKPipelineContext &c) { c.sPM.add(createGVNPass(true)); }},
    {29, "adce", addADCE},
    {30, "globalopt",
     [](ZSKPipelineContext &c) { c.sPM.add(createGlobalOptimizerPass()); }},
    // LLVM 14's own constructs, once nothing creates them any more.
    {31, "LegaliseLLVM14Constructs",
     [](ZSKPipelineContext &c) {
       c.sPM.add(createLegaliseLLVM14ConstructsPass());
     }},
    {32, "DuplicateSamplers",
     [](ZSKPipelineContext &c) { c.sPM.add(createDuplicateSamplersPass()); }},
    {33, "BreakConstExpr", addBreakConstExpr},
    // A call nothing can lower is refused by name.
    {34, "CheckUndefinedCalls",
     [](ZSKPipelineContext &c) { c.sPM.add(createCheckUndefinedCallsPass()); }},
    {kZSKWriterStep, "QNWriter",
     [](ZSKPipelineContext &c) {
       // The one step that receives the output stream, hence last: it writes the module as all
       // earlier rows left it.
       c.sPM.add(createQNWriterPass(&c.sTM, c.sOut));
     }},
};

// Either condition is enough: a BLIB-tagged program takes this path even when bCompileKernels is
// 1, and any other program takes it when bCompileKernels is 0.
bool takesIROnlyPath() {
  // The global program record has to be set before the pipeline is built, not merely before it
  // runs.
  ZSK_ASSERT(g_psOCLProgram != nullptr);
  // Read now, not when the passes run.
  return g_psOCLProgram->ui32ProgramTag == OCL_PROGRAM_TAG_BLIB ||
         g_psOCLProgram->bCompileKernels == 0;
}

} // namespace

// A view of the static table, so it stays valid for the life of the library. It lacks the steps
// numbered 0, and it is the same whichever path a program takes.
ArrayRef<ZSKPipelineStep> llvm::getZSKPipelineSteps() { return kSteps; }

// Only schedules passes; nothing is compiled until the caller runs the manager, so sTM and sOut
// must outlive that run. A full build reports 0 SPIRImport, 0 library info, then 1 to 34 and the
// writer; an IR-only build reports two steps numbered 0 and stops.
void llvm::addZSKPipeline(legacy::PassManagerBase &sPM, ZSKTargetMachine &sTM,
                          raw_pwrite_stream &sOut,
                          ZSKPipelineObserver *psObserver) {
  // Called before the matching add, so that an observer can attribute each pass added afterwards
  // to the step announced last.
  auto begin = [&](unsigned uStep, StringRef sName) {
    if (psObserver)
      psObserver->beginStep(uStep, sName);
  };

  begin(0, "SPIRImport");
  sPM.add(createSPIRImportPass(&sTM));

  if (takesIROnlyPath()) {
    begin(0, "IR Dumper");
    sPM.add(createIRDumperPass());
    // No table step is added here and sOut is handed to no pass, so the stream gets nothing from
    // this path.
    return;
  }

  // Without this, the inliners schedule a default library info of their own.
  begin(0, "library info");
  TargetLibraryInfoImpl sLibraryInfo(Triple(sTM.getTargetTriple()));
  sLibraryInfo.disableAllFunctions();
  // The wrapper copies the library info, so the local may go out of scope, but functions have to
  // be disabled before this copy is made.
  sPM.add(new TargetLibraryInfoWrapperPass(sLibraryInfo));

  ZSKPipelineContext sCtx{sPM, sTM, sOut};
  for (const ZSKPipelineStep &sStep : kSteps) {
    begin(sStep.uStep, sStep.pszName);
    sStep.pfnAdd(sCtx);
  }
}

// The file type and the verify flag are ignored: assembly and object requests get the same passes.
// By LLVM's convention false means success, and true would tell the host that the file type is
// unsupported.
bool ZSKTargetMachine::addPassesToEmitFile(legacy::PassManagerBase &sPM,
                                           raw_pwrite_stream &sOut,
                                           raw_pwrite_stream *, CodeGenFileType,
                                           bool,
                                           MachineModuleInfoWrapperPass *) {
  addZSKPipeline(sPM, *this, sOut);
  return false;
}
