// Shared by the lowering tests: OpenCL C or .ll in, the kernel record out,
// a compact listing of its instructions, and runs in the simulator.
#ifndef ZSK_TESTS_LOWERINGSUPPORT_H
#define ZSK_TESTS_LOWERINGSUPPORT_H

#include "IRTestSupport.h"
#include "QNWriter.h"
#include "ZSKBackend.h"
#include "kernc/Compile.h"
#include "kernc/OCLProgram.h"
#include "zsk/Sim.h"

#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/CallingConv.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/Transforms/IPO.h"
#include "llvm/Transforms/IPO/AlwaysInliner.h"
#include "llvm/Transforms/IPO/PassManagerBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace lowertest {

struct Options {
  bool bUnsafeMath = false;
  bool bNoInfs = false;
  std::string sFeatures;
};

inline std::unique_ptr<llvm::ZSKTargetMachine> MakeTM(const Options &sOpt) {
  llvm::TargetOptions sTO;
  sTO.UnsafeFPMath = sOpt.bUnsafeMath;
  sTO.NoInfsFPMath = sOpt.bNoInfs;
  // The target is found by its registered name, so it must be in the registry before the first
  // compile. The cast relies on that target creating a ZSKTargetMachine.
  for (const llvm::Target &sT : llvm::TargetRegistry::targets())
    if (std::strcmp(sT.getName(), "zsk") == 0)
      return std::unique_ptr<llvm::ZSKTargetMachine>(
          static_cast<llvm::ZSKTargetMachine *>(sT.createTargetMachine(
              "zsk", "", sOpt.sFeatures, sTO, llvm::None)));
  // ADD_FAILURE records the failure without returning, which a function with a return value needs;
  // the caller has to check for null.
  ADD_FAILURE() << "no zsk target";
  return nullptr;
}

// Every spir_kernel function is a kernel unless the text lists them.
inline void AddKernelList(llvm::Module &sModule) {
  // A list in the text may carry attributes such as reqd_work_group_size, so it is kept as it is
  // and no kernel is listed twice.
  if (sModule.getNamedMetadata("opencl.kernels"))
    return;
  llvm::NamedMDNode *psList = sModule.getOrInsertNamedMetadata("opencl.kernels");
  for (llvm::Function &sF : sModule)
    if (sF.getCallingConv() == llvm::CallingConv::SPIR_KERNEL)
      psList->addOperand(llvm::MDNode::get(
          sModule.getContext(), {llvm::ValueAsMetadata::get(&sF)}));
}

// The kernel record of the last compile.
inline const tagComputeKernel &Kernel(unsigned i = 0) {
  // i must be below the number of kernels in the last compiled module. The record stays owned by
  // the global program.
  EXPECT_LT(i, g_psOCLProgram->ui32NumKernels);
  return g_psOCLProgram->psComputeKernel[i];
}

// Runs the writer (and its analysis) over the module.
inline void Write(llvm::Module &sModule, const Options &sOpt) {
  // The program record outlives each compile, so the previous contents are released before the
  // writer fills it again.
  OCLReleaseProgramContents(g_psOCLProgram);
  g_psOCLProgram->bCompileKernels = 1;
  std::unique_ptr<llvm::ZSKTargetMachine> psTM = MakeTM(sOpt);
  // ASSERT_ macros return from the enclosing function without a value, so this function has to
  // stay void.
  ASSERT_TRUE(psTM);
  // The target's layout replaces whatever the text or the front end set, and must be in place
  // before the writer runs because type sizes and alignments are derived from it.
  sModule.setDataLayout(psTM->createDataLayout());
  llvm::legacy::PassManager sPM;
  // The pass is given a raw pointer to the target machine, which is declared before the pass
  // manager and therefore destroyed after it. The text output is discarded; tests read the result
  // from the global program.
  sPM.add(llvm::createQNWriterPass(psTM.get(), llvm::nulls()));
  sPM.run(sModule);
  ASSERT_GE(g_psOCLProgram->ui32NumKernels, 1u);
}

// .ll text straight to the writer, as the pipeline would hand it over.
inline std::unique_ptr<llvm::Module> WriteIR(const std::string &sBody,
                                             const Options &sOpt = {}) {
  std::unique_ptr<llvm::Module> psModule = zsktest::ParseIR(sBody);
  if (!psModule)
    return psModule;
  AddKernelList(*psModule);
  // verifyModule returns true for a broken module. The check comes after the kernel list is added,
  // so it covers that metadata too.
  EXPECT_FALSE(llvm::verifyModule(*psModule, &llvm::errs()));
  Write(*psModule, sOpt);
  return psModule;
}

// The work-item functions as the built-in writer leaves them: GPU
// intrinsics, the global ID as local size x group ID + local ID + offset.
inline const char *WorkItemPrelude() {
  // The asm labels make each C declaration refer to the intrinsic of that name, and the macros
  // then redirect the OpenCL names to them. Macros act only on the text after them, so this has to
  // precede the test's source. With local size 4, group 2, local ID 1 and offset 0, zsk_gid gives
  // 4 * 2 + 1 + 0 = 9.
  return R"(
uint zsk_lid(uint) __asm("llvm.zsk.get_local_id");
uint zsk_grp(uint) __asm("llvm.zsk.get_group_id");
uint zsk_lsz(uint) __asm("llvm.zsk.get_local_size");
uint zsk_gsz(uint) __asm("llvm.zsk.get_global_size");
uint zsk_off(uint) __asm("llvm.zsk.get_global_offset");
static inline __attribute__((always_inline)) uint zsk_gid(uint d) {
  return zsk_lsz(d) * zsk_grp(d) + zsk_lid(d) + zsk_off(d);
}
#define get_global_id zsk_gid
#define get_local_id zsk_lid
#define get_group_id zsk_grp
#define get_local_size zsk_lsz
#define get_global_size zsk_gsz
#define get_global_offset zsk_off
)";
}

// The LLVM part of the pipeline, with loops kept as they are written.
inline void Optimise(llvm::Module &sModule) {
  llvm::legacy::PassManager sPM;
  llvm::TargetLibraryInfoImpl sTLI(llvm::Triple(sModule.getTargetTriple()));
  // With no library functions available, the optimiser does not turn loops into calls such as
  // memset, nor treat a kernel's function as a C library function because of its name. The wrapper
  // is added first so that later passes use this setting instead of a default one.
  sTLI.disableAllFunctions();
  sPM.add(new llvm::TargetLibraryInfoWrapperPass(sTLI));
  // Runs ahead of the threshold-based inliner below, so zsk_gid is already expanded when the other
  // passes see the kernel.
  sPM.add(llvm::createAlwaysInlinerLegacyPass());
  llvm::PassManagerBuilder sBuilder;
  sBuilder.OptLevel = 2;
  sBuilder.Inliner = llvm::createFunctionInliningPass(50);
  // A loop with a constant count, such as 16 table entries, could otherwise be unrolled, and the
  // test would no longer exercise branches.
  sBuilder.DisableUnrollLoops = true;
  sBuilder.LoopVectorize = false;
  sBuilder.SLPVectorize = false;
  sBuilder.populateModulePassManager(sPM);
  sPM.run(sModule);
}

// OpenCL C through the host's front end and LLVM's optimiser to the writer.
inline std::unique_ptr<llvm::Module> WriteCL(const std::string &sSource,
                                             const Options &sOpt = {},
                                             bool bOptimise = true) {
  // mkstemps overwrites the six X characters in place, so this must be a writable array; the 3 is
  // the length of the suffix ".cl" that it leaves alone.
  char acPath[] = "/tmp/lowering-XXXXXX.cl";
  int iFd = mkstemps(acPath, 3);
  EXPECT_GE(iFd, 0);
  std::string sText = std::string(WorkItemPrelude()) + sSource;
  EXPECT_EQ(write(iFd, sText.data(), sText.size()), (ssize_t)sText.size());
  // The compiler opens the file by its path, so the text has to be fully written and the
  // descriptor closed first.
  close(iFd);
  std::string sError;
  std::unique_ptr<llvm::Module> psModule =
      kernc::compileOpenCLSource(acPath, zsktest::Context(), sError);
  // Removed before the result is checked, so the early return for a failed compile leaves no file
  // behind.
  unlink(acPath);
  EXPECT_TRUE(psModule) << sError;
  if (!psModule)
    return psModule;
  if (bOptimise)
    Optimise(*psModule);
  EXPECT_FALSE(llvm::verifyModule(*psModule, &llvm::errs()));
  Write(*psModule, sOpt);
  return psModule;
}

//===----------------------------------------------------------------------===//
// Listings
//===----------------------------------------------------------------------===//

inline const char *OpName(uint32_t eOp) {
  // The definition file expands to one case per opcode, with the name turned into a string. The
  // macro has to be defined before the include, and a number without an entry prints as "?".
  switch (eOp) {
#define QN_OPCODE(num, name, dests, srcs, fmt)                                 \
  case num:                                                                    \
    return #name;
#include "zsk/Opcodes.def"
  }
  return "?";
}

inline const char *FormatName(uint32_t eFormat) {
  switch (eFormat) {
  case QN_REGFORMAT_F32: return "f32";
  case QN_REGFORMAT_F16: return "f16";
  case QN_REGFORMAT_S32: return "s32";
  case QN_REGFORMAT_U32: return "u32";
  case QN_REGFORMAT_S16: return "s16";
  case QN_REGFORMAT_U16: return "u16";
  case QN_REGFORMAT_S8: return "s8";
  case QN_REGFORMAT_U8: return "u8";
  default: return "f?";
  }
}

// r temporary, c constant, id ID, k coefficient, x indexed, #n immediate,
// L label, s sampler; components as written (destinations) or read
// (sources, a repeated last channel left out).
inline std::string Operand(const QN_REGISTER &sReg, bool bDest, bool bFormat) {
  std::string s;
  // Immediates and labels return from inside the switch because they have no channels, index or
  // modifiers to print. The other types only choose a prefix here and share the code below.
  switch (sReg.eType) {
  case QNREG_TYPE_IMMEDIATE: {
    char ac[16];
    // Values up to 65535 print in decimal and larger ones in hexadecimal, so 65536 becomes
    // #0x10000. The longest text, #0xFFFFFFFF, fits the 16 characters.
    if (sReg.uNum > 0xFFFF)
      std::snprintf(ac, sizeof(ac), "#0x%X", sReg.uNum);
    else
      std::snprintf(ac, sizeof(ac), "#%u", sReg.uNum);
    s = ac;
    if (bFormat)
      s += std::string(":") + FormatName(sReg.eFormat);
    return s;
  }
  case QNREG_TYPE_LABEL:
    return sReg.uNum == 0xFFFFFFFFu ? "Lkernel" : "L" + std::to_string(sReg.uNum);
  case QNREG_TYPE_TEMP: s = "r"; break;
  case QNREG_TYPE_CONST: s = "c"; break;
  case QNREG_TYPE_ID: s = "id"; break;
  case QNREG_TYPE_COEFFICIENT: s = "k"; break;
  // Indexed registers print as v when uRangeTag is nonzero and as p otherwise.
  case QNREG_TYPE_INDEXED: s = sReg.uRangeTag ? "v" : "p"; break;
  case QNREG_TYPE_SAMPLER: s = "s"; break;
  default: s = "t" + std::to_string(sReg.eType) + "_"; break;
  }
  s += std::to_string(sReg.uNum);
  // The index register follows in brackets, with the stride only when it is above 1: number 2
  // indexed by r5 with stride 4 reads p2[r5*4].
  if (sReg.eIndexType == QN_INDEX_TYPE_REGISTER) {
    s += "[r" + std::to_string(sReg.uIndexNum);
    if (sReg.uStride > 1)
      s += "*" + std::to_string(sReg.uStride);
    s += "]";
  }
  s += ".";
  // u16Swizzle has two encodings. In a destination it is a write mask with one bit per channel, so
  // 5 prints as xz.
  if (bDest) {
    for (unsigned c = 0; c < 4; ++c)
      if (sReg.u16Swizzle & (1u << c))
        s += "xyzw"[c];
  } else {
    // In a source it holds four 3-bit selectors, lowest bits first, each of which must be 0 to 3.
    // The value 0x688 holds 0, 1, 2, 3 and reads xyzw.
    std::string sSw;
    for (unsigned c = 0; c < 4; ++c)
      sSw += "xyzw"[(sReg.u16Swizzle >> (3 * c)) & 7];
    // Only repeats at the end are dropped, and one letter is always kept: xxxx becomes x and xyyy
    // becomes xy, but xxyz stays whole.
    while (sSw.size() > 1 && sSw[sSw.size() - 1] == sSw[sSw.size() - 2])
      sSw.pop_back();
    s += sSw;
  }
  if (sReg.u8Modifiers & QN_MOD_NEGATE)
    s = "-" + s;
  if (bDest && (sReg.u8Modifiers & QN_MOD_SATURATE))
    s += "_sat";
  if (bFormat)
    s += std::string(":") + FormatName(sReg.eFormat);
  return s;
}

// One line per record: "NAME dest[, dest2] <- src, src"; the LABEL and the
// BLOCK markers can be left out.
inline std::string Listing(const tagComputeKernel &sK, bool bFormats = false,
                           bool bMarkers = false) {
  std::string sOut;
  for (const QUARNEX_INST *ps = sK.sInterface.psZSKInst; ps; ps = ps->psILink) {
    if (!bMarkers && (ps->eOpCode == QNOP_LABEL || ps->eOpCode == QNOP_BLOCK))
      continue;
    const QuarnexInputInstDesc *psDesc =
        VLRQuarnexGetInputInstDesc(static_cast<tagQN_OPCODE>(ps->eOpCode));
    std::string sLine = OpName(ps->eOpCode);
    // Formats appear only for opcodes whose description says they carry one, even when the caller
    // asks for them.
    const bool bFmt = bFormats && psDesc->bCarriesFormat;
    if (psDesc->uNumDests > 0)
      sLine += " " + Operand(ps->sDest, true, bFmt);
    if (psDesc->uNumDests > 1)
      sLine += ", " + Operand(ps->sDest2, true, bFmt);
    // The arrow is printed before the first source only when there is a destination; otherwise a
    // space separates it from the name.
    for (unsigned s = 0; s < psDesc->uNumSrcArgs; ++s)
      sLine += (s == 0 ? (psDesc->uNumDests ? " <- " : " ") : ", ") +
               Operand(ps->asSrc[s], false, bFmt);
    sOut += sLine + "\n";
  }
  return sOut;
}

// Opcode names only, one per record, space separated.
inline std::string Opcodes(const tagComputeKernel &sK) {
  std::string sOut;
  for (const QUARNEX_INST *ps = sK.sInterface.psZSKInst; ps; ps = ps->psILink) {
    if (ps->eOpCode == QNOP_LABEL || ps->eOpCode == QNOP_BLOCK)
      continue;
    sOut += std::string(sOut.empty() ? "" : " ") + OpName(ps->eOpCode);
  }
  return sOut;
}

// Counts any opcode, including the LABEL and BLOCK records that Opcodes leaves out.
inline unsigned Count(const tagComputeKernel &sK, uint32_t eOp) {
  unsigned n = 0;
  for (const QUARNEX_INST *ps = sK.sInterface.psZSKInst; ps; ps = ps->psILink)
    n += ps->eOpCode == eOp;
  return n;
}

//===----------------------------------------------------------------------===//
// Simulator runs
//===----------------------------------------------------------------------===//

// A kernel launch: buffers with guard bytes around them, scalar arguments,
// and the grid.
class Launch {
public:
  // 16 guard bytes keep the data at the same alignment, up to 16 bytes, as the start of the
  // buffer.
  static constexpr size_t kGuard = 16;
  static constexpr uint8_t kGuardByte = 0xA5;

  zsksim::Simulator sSim;
  zsksim::Dispatch sDispatch;

  // The argument points kGuard bytes into a buffer of guard bytes + data +
  // guard bytes.
  template <typename T> void Buffer(unsigned uArg, const std::vector<T> &aData) {
    std::vector<uint8_t> acBytes(kGuard, kGuardByte);
    const uint8_t *pc = reinterpret_cast<const uint8_t *>(aData.data());
    acBytes.insert(acBytes.end(), pc, pc + aData.size() * sizeof(T));
    acBytes.insert(acBytes.end(), kGuard, kGuardByte);
    // The returned base address is also the key for finding the bytes again, so it is stored
    // without the guard offset, next to the size of the data alone.
    const uint64_t uBase = sSim.sMemory.AddBuffer(acBytes.data(), acBytes.size());
    asBuffers[uArg] = {uBase, aData.size() * sizeof(T)};
    const uint64_t uAddr = uBase + kGuard;
    // A pointer takes two argument words, high half first: address 0x100001010 is passed as 1,
    // 0x1010.
    sDispatch.asArgWords[uArg] = {static_cast<uint32_t>(uAddr >> 32),
                                  static_cast<uint32_t>(uAddr)};
  }
  // Passes exactly one argument word, so T must not be wider than four bytes. Narrow values leave
  // the other bytes zero and are not sign-extended: on a little-endian host int16_t -1 becomes
  // 0x0000FFFF. A float is passed as its bit pattern.
  template <typename T> void Scalar(unsigned uArg, T value) {
    uint32_t uWord = 0;
    std::memcpy(&uWord, &value, sizeof(T) < 4 ? sizeof(T) : 4);
    sDispatch.asArgWords[uArg] = {uWord};
  }
  // Dimensions left out get size 1 and offset 0, so Grid(1, {16}, {4}) sets 16 x 1 x 1 with groups
  // of 4 x 1 x 1. All three are written each time, so nothing remains from an earlier call.
  void Grid(unsigned uDims, std::vector<uint32_t> auGlobal,
            std::vector<uint32_t> auLocal, std::vector<uint32_t> auOffset = {}) {
    sDispatch.uWorkDim = uDims;
    for (unsigned d = 0; d < 3; ++d) {
      sDispatch.auGlobalSize[d] = d < auGlobal.size() ? auGlobal[d] : 1;
      sDispatch.auLocalSize[d] = d < auLocal.size() ? auLocal[d] : 1;
      sDispatch.auGlobalOffset[d] = d < auOffset.size() ? auOffset[d] : 0;
    }
  }
  // The run must be free of data races.
  void Run(const tagComputeKernel &sK) {
    sSim.Run(sK, sDispatch);
    // Each race becomes its own non-fatal failure, so one run reports them all and the test still
    // compares the results.
    for (const zsksim::Race &r : sSim.sRaces.asRaces)
      ADD_FAILURE() << "data race on " << (r.bLocal ? "local" : "global")
                    << " word " << r.uWord << ", records " << r.uRecordA
                    << " and " << r.uRecordB;
  }

  // Copies the data out from between the guards. T may differ from the type given to Buffer, but
  // its size should divide the byte count. at() throws for an argument that was not bound with
  // Buffer, scalars included.
  template <typename T> std::vector<T> Read(unsigned uArg) {
    const auto &sB = asBuffers.at(uArg);
    std::vector<uint8_t> &acBytes = sSim.sMemory.Buffer(sB.first);
    std::vector<T> aOut(sB.second / sizeof(T));
    std::memcpy(aOut.data(), acBytes.data() + kGuard, sB.second);
    return aOut;
  }
  // Whether every guard byte around the buffer is as it was.
  bool GuardsIntact(unsigned uArg) {
    const auto &sB = asBuffers.at(uArg);
    std::vector<uint8_t> &acBytes = sSim.sMemory.Buffer(sB.first);
    // One loop checks both sides: for 32 bytes of data it compares bytes 0 to 15 and 48 to 63.
    for (size_t i = 0; i < kGuard; ++i)
      if (acBytes[i] != kGuardByte || acBytes[kGuard + sB.second + i] != kGuardByte)
        return false;
    return true;
  }

private:
  // Maps the argument index to the buffer's base address, guard included, and the data size in
  // bytes, guards excluded.
  std::map<unsigned, std::pair<uint64_t, size_t>> asBuffers;
};

// memcpy reads the representation without breaking the aliasing rules: 1.0f gives 0x3F800000.
// Float is the inverse.
inline uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float Float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

} // namespace lowertest

#endif
