//===- QNWriter.h - The Quarnex generator pass ----------------------------===//
//
// QNWriter is the last pass of the pipeline. For every kernel it sets up the
// register state (IDs, work-group constants, globals, local arrays), writes
// the prologue and the argument records, writes the kernel and each function
// it calls as QNInstruction lists by visiting every LLVM instruction, builds
// the QUARNEX_INST records and fills the kernel record.
//
// The visitors of the lowering live in one file per family
// (QNWriterArith.cpp, QNWriterMemory.cpp, ...); this header declares every
// operation they share so a family can be written without touching the rest.
//
//===----------------------------------------------------------------------===//
#ifndef QNWRITER_H
#define QNWRITER_H

#include "QNClasses.h"
#include "kernc/OCLProgram.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/InstVisitor.h"
#include "llvm/Pass.h"

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace llvm {

class ComputeInfo;
class ZSKTargetMachine;
class raw_ostream;

// Work-group constant slots; slot i is constant register i, component x.
enum OCLWgConst {
  CL_WGCONST_WORK_DIM = 0,
  CL_WGCONST_GLOBAL_SIZE0 = 1,
  CL_WGCONST_LOCAL_SIZE0 = 4,
  CL_WGCONST_NUM_GROUPS0 = 7,
  CL_WGCONST_GLOBAL_OFFSET0 = 10,
  CL_WGCONST_BARRIER_COUNT = 13,
  CL_WGCONST_BARRIER_CHOICE = 14,
  CL_WGCONST_PRINTF_HI = 15,
  CL_WGCONST_PRINTF_LO = 16,
  CL_WGCONST_PRINTF_STRIDE = 17,
  CL_WGCONST_MAX = 18
};

namespace RoundMode {
enum RoundMode { RTZ = 0, RTE = 1, RTN = 2, RTP = 3 };
}

// Input of the extra-instance decision.
struct WorkGroupShape {
  uint32_t uFlatSize = 0;
  uint32_t uSizeX = 0, uSizeY = 0, uSizeZ = 0;
  uint32_t uLocalBlocks = 0;
  uint32_t uLocalWords = 0;
  bool bBarrier = false;
};

bool WorkGroupNeedsPadding(const WorkGroupShape &sShape);
bool CheckGroupPadding(const WorkGroupShape &sShape);

class QNWriter : public ModulePass, public InstVisitor<QNWriter> {
public:
  static char ID;

  QNWriter(const ZSKTargetMachine *psTM, raw_ostream &sOut);
  ~QNWriter() override;

  StringRef getPassName() const override { return "Quarnex generator"; }
  void getAnalysisUsage(AnalysisUsage &sUsage) const override;
  bool runOnModule(Module &sModule) override;

  //===--------------------------------------------------------------------===//
  // Visitors (one family per lowering file)
  //===--------------------------------------------------------------------===//
  virtual void visitDbgInfoIntrinsic(DbgInfoIntrinsic &I) {}
  virtual void visitIntrinsicInst(IntrinsicInst &I);
  virtual void visitCallInst(CallInst &I);
  virtual void visitSwitchInst(SwitchInst &I);
  virtual void visitReturnInst(ReturnInst &I);
  virtual void visitBranchInst(BranchInst &I);
  virtual void visitSelectInst(SelectInst &I);
  virtual void visitPHINode(PHINode &I) {}
  virtual void visitUnreachableInst(UnreachableInst &I);
  virtual void visitFDiv(BinaryOperator &I);
  virtual void visitUDiv(BinaryOperator &I);
  virtual void visitSDiv(BinaryOperator &I);
  virtual void visitURem(BinaryOperator &I);
  virtual void visitSRem(BinaryOperator &I);
  virtual void visitBinaryOperator(BinaryOperator &I);
  virtual void visitUnaryOperator(UnaryOperator &I);
  virtual void visitFreezeInst(FreezeInst &I);
  virtual void visitCmpInst(CmpInst &I);
  virtual void visitPtrToIntInst(PtrToIntInst &I);
  virtual void visitBitCastInst(BitCastInst &I);
  virtual void visitFPTruncInst(FPTruncInst &I);
  virtual void visitCastInst(CastInst &I);
  virtual void visitStoreInst(StoreInst &I);
  virtual void visitLoadInst(LoadInst &I);
  virtual void visitAllocaInst(AllocaInst &I);
  virtual void visitAtomicRMWInst(AtomicRMWInst &I);
  virtual void visitAtomicCmpXchgInst(AtomicCmpXchgInst &I);
  virtual void visitInsertElementInst(InsertElementInst &I);
  virtual void visitExtractElementInst(ExtractElementInst &I);
  virtual void visitInsertValueInst(InsertValueInst &I);
  virtual void visitExtractValueInst(ExtractValueInst &I);
  virtual void visitShuffleVectorInst(ShuffleVectorInst &I);
  virtual void visitGetElementPtrInst(GetElementPtrInst &I);
  virtual void visitInstruction(Instruction &I);

  // Calls of body-less functions (built-in lowering, then the API calls).
  bool WriteBuiltin(const CallInst &sCall);
  // Whether a call of this function without body is lowered by the writer
  // itself (a GPU or LLVM intrinsic, or a built-in it writes in place).
  static bool LowersDeclaration(const Function &sCallee);
  void WriteAPISpecificBuiltin(const CallInst &sCall);

  //===--------------------------------------------------------------------===//
  // Registers and allocation
  //===--------------------------------------------------------------------===//
  const QNRegister &GetTemp(agQN_REGFORMAT eFormat, unsigned uLength);
  const QNRegister &GetTemp(const Type *psType, bool bSigned);
  const QNRegister &GetNextID();
  const QNRegister &GetNextCoeff(agQN_REGFORMAT eFormat, unsigned uLength);
  const QNRegister &GetNextConst(agQN_REGFORMAT eFormat, unsigned uLength);
  const QNRegister &GetLabel();
  const QNRegister &GetImage(const Value *psValue);
  const QNRegister &GetImageFormat(const Value *psValue);
  const QNRegister &GetSampler(const Value *psValue);
  const QNRegister &GetDummySampler();
  const QNRegister &Const(uint32_t uValue, agQN_REGFORMAT eFormat);
  const QNRegister &Register(const Value *psValue,
                             agQN_REGFORMAT eFormat = QN_REGFORMAT_UNTYPED,
                             RegType::Signedness eSigned = RegType::Own);
  uint32_t NumRegAllocd(RegType::Type eType) const;
  void AlignNextRegister(RegType::Type eType, uint8_t uAlignment);
  void ResetRegAlloc();
  static bool FoldConstantToImmediate(const Constant *psConst,
                                      uint32_t &uBits);

  // Register views (no instruction is written).
  const QNRegister &Reformat(const QNRegister &sReg, agQN_REGFORMAT eFormat);
  const QNRegister &Resize(const QNRegister &sReg, unsigned char uLength,
                           unsigned short uSwizzle);
  const QNRegister &Signed(const QNRegister &sReg, bool bSigned);
  const QNRegister &SubRegister(const QNRegister &sReg, unsigned char uElement);
  void RegisterAlias(const Value *psValue, const QNRegister &sReg);

  const QNRegister &GetWGConst(OCLWgConst eConst) const;
  const QNRegister &GetID(tagCLIDs eID) const;
  bool IsIDUsed(tagCLIDs eID) const { return apsIDs[eID] != nullptr; }

  //===--------------------------------------------------------------------===//
  // Emitters: one Quarnex instruction each, appended to psCurrFunction.
  //===--------------------------------------------------------------------===//
  QNInstruction &Add(const QNRegister &a, const QNRegister &b);
  QNInstruction &Add6432(const QNRegister &a, const QNRegister &b);
  QNInstruction &Add6432(const QNRegister &a, const QNRegister &b,
                         const QNRegister &c);
  QNInstruction &Sub(const QNRegister &a, const QNRegister &b);
  QNInstruction &Mul(const QNRegister &a, const QNRegister &b);
  QNInstruction &Mad(const QNRegister &a, const QNRegister &b,
                     const QNRegister &c);
  QNInstruction &Mad64(const QNRegister &a, const QNRegister &b,
                       const QNRegister &c, const QNRegister &d);
  QNInstruction &Recip(const QNRegister &a);
  QNInstruction &Log(const QNRegister &a);
  QNInstruction &Floor(const QNRegister &a);
  QNInstruction &Cross(const QNRegister &a, const QNRegister &b);
  QNInstruction &Abs(const QNRegister &a);
  QNInstruction &SinCos(const QNRegister &a);
  QNInstruction &LessThan(const QNRegister &a, const QNRegister &b);
  QNInstruction &NotEquals(const QNRegister &a, const QNRegister &b);
  QNInstruction &Select(const QNRegister &a, const QNRegister &b,
                        const QNRegister &c);
  QNInstruction &Div(const QNRegister &a, const QNRegister &b);
  QNInstruction &Sqrt(const QNRegister &a);
  QNInstruction &And(const QNRegister &a, const QNRegister &b);
  QNInstruction &ShiftLeft(const QNRegister &a, const QNRegister &b);
  QNInstruction &ArithShiftRight(const QNRegister &a, const QNRegister &b);
  QNInstruction &Not(const QNRegister &a);
  QNInstruction &Or(const QNRegister &a, const QNRegister &b);
  QNInstruction &ShiftRight(const QNRegister &a, const QNRegister &b);
  QNInstruction &Rotate(const QNRegister &a, const QNRegister &b);
  QNInstruction &Flbs(const QNRegister &a);
  QNInstruction &Cttz(const QNRegister &a);
  QNInstruction &Ctlz(const QNRegister &a);
  QNInstruction &Ctlz_S(const QNRegister &a);
  QNInstruction &Cbs(const QNRegister &a);
  QNInstruction &Bitrev(const QNRegister &a);
  QNInstruction &Bfi(const QNRegister &a, const QNRegister &b,
                     const QNRegister &c, const QNRegister &d);
  QNInstruction &UBfe(const QNRegister &a, const QNRegister &b,
                      const QNRegister &c);
  QNInstruction &IBfe(const QNRegister &a, const QNRegister &b,
                      const QNRegister &c);
  QNInstruction &Sample(const QNRegister &sImage, const QNRegister &sSampler,
                        const QNRegister &sCoord);
  QNInstruction &Sample(const QNRegister &sImage, const QNRegister &sSampler,
                        const QNRegister &sCoord, const QNRegister &d);
  QNInstruction &Sample(const QNRegister &sImage, const QNRegister &sSampler,
                        const QNRegister &sCoord, const QNRegister &d,
                        const QNRegister &e);
  QNInstruction &WriteImage(const QNRegister &a, const QNRegister &b,
                            const QNRegister &c, const QNRegister &d);
  void Jump(const QNRegister &sLabel);
  void Block(const QNRegister &sLabel);
  void Ifnz(const QNRegister &sCond);
  void Switch(const QNRegister &sValue);
  void Case(const QNRegister &sValue);
  QNInstruction &Copy(const QNRegister &a);
  QNInstruction &Neg(const QNRegister &a);
  QNInstruction &Convert(const QNRegister &a, RoundMode::RoundMode eMode,
                         bool bSaturate);
  QNInstruction &Unpack(const QNRegister &a, const QNRegister &b,
                        const QNRegister &c, const QNRegister &d);
  QNInstruction &ProgPack(const QNRegister &a, const QNRegister &b,
                          bool bFlag);
  QNInstruction &Mul2(const QNRegister &a, const QNRegister &b);
  QNInstruction &DivRem(const QNRegister &a, const QNRegister &b);
  QNInstruction &Load(const QNRegister &sAddr, unsigned uOffset,
                      unsigned uLength, unsigned uAddressSpace);
  void Store(const QNRegister &sAddr, const QNRegister &sValue,
             unsigned uLength);
  QNInstruction &Add2(const QNRegister &a, const QNRegister &b);
  QNInstruction &Mad2(const QNRegister &a, const QNRegister &b,
                      const QNRegister &c);
  void Lock(unsigned uNum);
  void Release(unsigned uNum);
  // An instruction with the sources given; checked like every other.
  QNInstruction &Inst(tagQN_OPCODE eOpcode, RegArray asSources = {});

  //===--------------------------------------------------------------------===//
  // Lowering operations shared between families (defined where they belong).
  //===--------------------------------------------------------------------===//
  // Whether a comparison's register is turned into 0 or 1 after the test
  // (else it keeps the all-ones mask of the comparison instructions).
  static bool CompareNeedsNumericResult(const CmpInst &I);
  void WriteDivision(BinaryOperator &I, bool bSigned);
  void WriteRemainder(BinaryOperator &I, bool bSigned);
  void WritePHINodes(const BasicBlock *psSucc, const BasicBlock *psPred);
  void CreateMemoryOffset(const QNRegister &sDest, const QNRegister &sBase,
                          Type *psType, Value *psIndex);
  void CreateIndexOffset(const QNRegister &sDest, const QNRegister &sBase,
                         Type *psType, Value *psIndex,
                         const GetElementPtrInst *psGEP, bool bWords);
  void EmitIndexedLoad(const QNRegister &sDest, const QNRegister &sAddr);
  void EmitIndexedStore(const QNRegister &sValue, const QNRegister &sAddr,
                        unsigned uCount);
  const QNRegister &PrivateIndex(const QNRegister &sPtr, agQN_REGFORMAT eFormat,
                                 unsigned uElement);
  const QNRegister &PrivateVectorIndex(const QNRegister &sPtr,
                                       agQN_REGFORMAT eFormat,
                                       unsigned uElement);
  const QNRegister &LocalIndex(const QNRegister &sPtr, unsigned uElement,
                               agQN_REGFORMAT eFormat, unsigned uLength);
  const QNRegister &RangeIndex(const QNRegister &sBase, const QNRegister &sPtr,
                               unsigned uElement, agQN_REGFORMAT eFormat,
                               unsigned uLength);
  uint32_t CreateVectorUnpack(const QNRegister &sSrc, const QNRegister &sDest,
                              const VectorType *psType, uint32_t uSrcOffset,
                              uint32_t uDestOffset);
  uint32_t CreateArrayUnpack(const QNRegister &sSrc, const QNRegister &sDest,
                             const ArrayType *psType, uint32_t uSrcOffset,
                             uint32_t uDestOffset);
  uint32_t CreateStructUnpack(const QNRegister &sSrc, const QNRegister &sDest,
                              const StructType *psType, uint32_t uSrcOffset,
                              uint32_t uDestOffset);
  uint32_t CreateVectorPack(const QNRegister &sSrc, const QNRegister &sDest,
                            const VectorType *psType, uint32_t uSrcOffset,
                            uint32_t uDestOffset);
  const QNRegister &GetPackFormat(const ConstantInt *psBits, bool bSigned);
  void WriteAsyncCopy(const CallInst &sCall);
  // The work-item reads (global ID, offset, size, group ID, local ID and
  // size); false when the call is none of them.
  bool WriteWorkItemIntrinsic(const CallInst &sCall, unsigned uNumber);
  // Every other intrinsic with a lowering; false when the number has none.
  bool WriteGPUIntrinsic(const CallInst &sCall, unsigned uNumber);
  // Number of a printf string of the kernel's table; a string that is not
  // there is fatal here, before any record could index with it.
  uint32_t LookupStringID(StringRef sText) const;

  //===--------------------------------------------------------------------===//
  // Driver steps
  //===--------------------------------------------------------------------===//
  void GatherAndSortLocalAllocations(Module &sModule);
  void ShouldUseExtraInstances(Function *psKernel);
  void Initialise(Module &sModule);
  void RenameGlobals(Module &sModule, Function &sKernel);
  void RunOnKernel();
  void RunOnFunction(Function *psFunc);
  void WriteFunction(Function *psFunc);
  QNFunction *GetQNFunction(const Function *psFunc);
  void SetUpPrintf(llvm::Function &sKernel);
  void ApplyExtraInstances();
  void BuildKernel(QUARNEX_INST *&psOut);
  static bool IsUsedByReachablePrintf(const Value *psValue,
                                      const Function *psKernel,
                                      ComputeInfo &sCI);

  void Finalise(const Module &sModule);
  void FinaliseIDsAndCoeffs(tagComputeKernel *psKernel);
  void FinaliseConstantData(tagComputeKernel *psKernel);
  void FinaliseTextureData(tagComputeKernel *psKernel);
  void FinaliseTextureFormat(tagComputeKernel *psKernel);
  static uint32_t *WriteConstantData(uint32_t *puOut, const Constant *psConst);
  static uint32_t *CopyZeros(uint32_t *puOut, uint32_t uCount);

  // The host's option word and the two LLVM options read by the lowering.
  uint32_t ZSKFlags() const;
  bool UnsafeFPMath() const;
  bool NoInfsFPMath() const;

  //===--------------------------------------------------------------------===//
  // State (per kernel unless noted)
  //===--------------------------------------------------------------------===//
  std::list<const GlobalVariable *> apsLocalAllocas;
  // In the order the globals come: two globals of equal data (one uniqued
  // constant) each have a buffer of their own.
  std::vector<std::pair<const Constant *, const QNRegister *>> asBufferedConstants;
  std::map<const Function *, QNFunction *> asFunctions;
  tagComputeArg *psComputeArgs = nullptr;
  QNFunction *psCurrFunction = nullptr;
  SmallVector<Function *, 3> apsDependencies;
  Function *psCurrKernel = nullptr;
  std::map<std::string, uint32_t> asStringIDs;
  uint32_t uLocalMemRegUsed = 0;
  const QNRegister *psPrintfBaseTemp = nullptr;
  const ZSKTargetMachine *psTM;
  raw_ostream *psOutStream;
  bool bUseExtraInstances = false;
  bool bUsesGlobalAtomics = false;
  bool bUsesLocalMem = false;
  ComputeInfo *psCI = nullptr;
  uint32_t auReqdWGSize[3] = {0, 0, 0};

  std::map<const Value *, QNRegister *> apsRegisters;
  std::map<const Value *, QNRegister *> apsImages;
  // Insertion order, so the image-format table comes out the same each run.
  std::vector<std::pair<const Value *, const QNRegister *>> apsImageFormats;
  std::vector<QNRegister *> apsSamplers;
  std::vector<QNRegister *> apsAllRegisters;
  std::vector<const QNRegister *> apsVectorConsts;
  std::map<std::pair<uint32_t, agQN_REGFORMAT>, QNRegister *> apsImmediates;
  std::vector<const QNRegister *> apsConstRanges;
  std::map<std::pair<const QNRegister *, unsigned>, QNRegister *>
      apsSubRegisters;

  const QNRegister *apsWGConsts[CL_WGCONST_MAX] = {};
  const QNRegister *apsIDs[CL_IDS_MAX] = {};
  uint32_t uNextReg[RegType::NumTypes] = {};
  const QNRegister *psBarrierSelect = nullptr;
  uint32_t uBarrierIndex = 0;

private:
  QNRegister &NewRegister(QNREG_TYPE eType, agQN_REGFORMAT eFormat,
                          unsigned uLength, uint32_t uBaseNum,
                          uint16_t uSwizzle);
  QNRegister &NewConstRegister(agQN_REGFORMAT eFormat, unsigned uLength);
  void Dispatch(Instruction &I);
};

ModulePass *createQNWriterPass(const ZSKTargetMachine *psTM, raw_ostream &sOut);

} // namespace llvm

#endif
