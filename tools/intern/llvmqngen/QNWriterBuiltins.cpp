//===- QNWriterBuiltins.cpp - Built-in call lowering ----------------------===//
//
// OpenCL built-ins that the built-in library left as declarations,
// recognised by a prefix of the demangled name (parameter mangling kept):
// work dimension and group counts, image reads, writes and queries,
// half_recip, the native_ functions, memory fences and the convert_ family.
// A name with none of the prefixes is left for the API-specific calls.
//
// The directed roundings of integers to float that the hardware lacks are
// built from the bit pattern: the truncated magnitude, plus one unit in the
// last place when bits were lost and the direction asks for it.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"
#include "QNWriterHelpers.h"

#include "ComputeInfo.h"
#include "ZSKAssert.h"
#include "Utility.h"
#include "kernc/ZSKFlags.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace llvm::QNWriterHelpers;

namespace {

// Character at a fixed position of the name; the name must reach it.
char At(StringRef sName, size_t uPos) {
  ZSK_ASSERT(uPos < sName.size() && "Built-in name too short");
  return sName[uPos];
}

// The mangling of the argument's element type ends the name: t, j, m and h
// (but not Dh, half) are unsigned.
bool SourceIsSigned(StringRef sName) {
  if (sName.endswith("t") || sName.endswith("j") || sName.endswith("m"))
    return false;
  if (sName.endswith("h") && !sName.endswith("Dh"))
    return false;
  return true;
}

void WriteDirectedIntToFloat(QNWriter &W, const QNRegister &S,
                             const QNRegister &D, RoundMode::RoundMode eMode,
                             bool bSigned) {
  const QNRegister &sign = W.GetTemp(QN_REGFORMAT_U32, 1);
  const QNRegister &hiF = W.GetTemp(QN_REGFORMAT_F32, 1);
  const QNRegister &hi = W.GetTemp(QN_REGFORMAT_U16, 1);
  const QNRegister &mag = W.GetTemp(QN_REGFORMAT_U32, 1);
  const QNRegister &msb = W.GetTemp(QN_REGFORMAT_U16, 1);
  const QNRegister &e = W.GetTemp(QN_REGFORMAT_F32, 1);
  const QNRegister &shift = W.GetTemp(QN_REGFORMAT_F32, 1);
  const QNRegister &lost = W.GetTemp(QN_REGFORMAT_U32, 1);
  const QNRegister &t16 = W.GetTemp(QN_REGFORMAT_U16, 1);
  const QNRegister &bit = W.GetTemp(QN_REGFORMAT_U32, 1);
  const QNRegister &t = W.GetTemp(QN_REGFORMAT_F32, 1);
  auto F32 = [&W](uint32_t uBits) -> const QNRegister & {
    return W.Const(uBits, QN_REGFORMAT_F32);
  };

  // A splat constant is one immediate for every lane.
  for (unsigned k = 0; k < D.uLength; ++k) {
    const QNRegister &s = S.uLength == 1 ? S : W.SubRegister(S, k);
    const QNRegister &d = W.SubRegister(D, k);
    if (bSigned) {
      mag = W.Abs(s);
      sign = W.And(s, F32(0x80000000));
    } else {
      mag = W.Copy(s);
    }
    // Every magnitude up to 2^24 converts exactly.
    const QNRegister &c = W.GetTemp(QN_REGFORMAT_U32, 1);
    c = W.LessThan(mag, W.Const(0x1000001, QN_REGFORMAT_U32));
    W.Ifnz(c);
    d = W.Convert(s, RoundMode::RTE, false);
    W.Inst(QNOP_ELSE);

    // The highest set bit, from the float logarithm of the upper half.
    hi = W.ShiftRight(mag, W.Const(16, QN_REGFORMAT_S32));
    hiF = W.Convert(hi, RoundMode::RTZ, false);
    e = W.Log(hiF);
    e = W.Floor(e);
    // Biased exponent 127 + 16 + e.
    t = W.Add(F32(0x430F0000), e);
    t16 = W.Convert(t, RoundMode::RTZ, false);
    d = W.ShiftLeft(t16, W.Const(23, QN_REGFORMAT_S32));
    // Drop the leading bit, keep the bits below the 23 of the mantissa.
    e = W.Add(e, F32(0x41800000));
    msb = W.Convert(e, RoundMode::RTZ, false);
    bit = W.ShiftLeft(W.Const(1, QN_REGFORMAT_S32), msb);
    bit = W.Not(bit);
    mag = W.And(bit, mag);
    shift = W.Sub(e, F32(0x41B80000));
    t = W.Sub(F32(0x42000000), shift);
    t16 = W.Convert(t, RoundMode::RTZ, false);
    lost = W.ShiftRight(W.Const(0xFFFFFFFF, QN_REGFORMAT_U32), t16);
    lost = W.And(lost, mag);
    t16 = W.Convert(shift, RoundMode::RTZ, false);
    mag = W.ShiftRight(mag, t16);
    d = W.Or(d, mag);

    // Lost bits round the magnitude up when the direction points away from
    // zero: upwards for a positive value, downwards for a negative one.
    W.Ifnz(lost);
    const QNRegister &dBits = W.Reformat(d, QN_REGFORMAT_U32);
    if (!bSigned) {
      dBits = W.Add(dBits, W.Const(1, QN_REGFORMAT_U32));
    } else {
      W.Ifnz(sign);
      if (eMode == RoundMode::RTP)
        W.Inst(QNOP_ELSE);
      dBits = W.Add(dBits, W.Const(1, QN_REGFORMAT_U32));
      W.Inst(QNOP_ENDIF);
    }
    W.Inst(QNOP_ENDIF);
    W.Inst(QNOP_ENDIF);
    if (bSigned)
      d = W.Or(d, sign);
  }
}

void WriteConversion(QNWriter &W, const CallInst &sCall, StringRef sName) {
  const bool bDstSigned = At(sName, 8) != 'u';
  const bool bSrcSigned = SourceIsSigned(sName);
  const QNRegister *psS =
      &W.Register(sCall.getArgOperand(0), QN_REGFORMAT_UNTYPED, Sign(bSrcSigned));
  const QNRegister &D = W.Register(&sCall, QN_REGFORMAT_UNTYPED, Sign(bDstSigned));

  if (psS->eFormat == D.eFormat) {
    D = W.Copy(*psS);
    return;
  }

  const bool bSaturate = sName.find("_sat", 8) != StringRef::npos;
  RoundMode::RoundMode eMode = RoundMode::RTZ;
  bool bExplicit = true;
  if (sName.find("_rte", 8) != StringRef::npos)
    eMode = RoundMode::RTE;
  else if (sName.find("_rtp", 8) != StringRef::npos)
    eMode = RoundMode::RTP;
  else if (sName.find("_rtn", 8) != StringRef::npos)
    eMode = RoundMode::RTN;
  else if (sName.find("_rtz", 8) == StringRef::npos)
    bExplicit = false;

  const bool bIntSource =
      psS->eFormat == QN_REGFORMAT_S32 || psS->eFormat == QN_REGFORMAT_U32;
  if (bIntSource && D.eFormat == QN_REGFORMAT_F32 &&
      (eMode == RoundMode::RTP || (eMode == RoundMode::RTN && bSrcSigned))) {
    WriteDirectedIntToFloat(W, *psS, D, eMode, bSrcSigned);
    return;
  }

  if (psS->eFormat == QN_REGFORMAT_F32) {
    if (eMode == RoundMode::RTP || eMode == RoundMode::RTN) {
      const QNRegister &T = W.GetTemp(QN_REGFORMAT_F32, psS->uLength);
      T = eMode == RoundMode::RTP ? W.Inst(QNOP_CEIL, {psS}) : W.Floor(*psS);
      psS = &T;
      eMode = RoundMode::RTZ;
    }
    D = W.Copy(W.Const(0, D.eFormat));
    D = W.Convert(*psS, eMode, bSaturate);
    return;
  }

  if (eMode == RoundMode::RTP || eMode == RoundMode::RTN)
    eMode = RoundMode::RTZ;
  // Conversions to float round to nearest unless the name says otherwise;
  // a plain move would truncate.
  if (!bExplicit && D.eFormat == QN_REGFORMAT_F32)
    eMode = RoundMode::RTE;
  D = W.Convert(*psS, eMode, bSaturate);
}

} // namespace

bool QNWriter::LowersDeclaration(const Function &sCallee) {
  if (sCallee.getName().startswith("llvm."))
    return true;
  // The names WriteBuiltin and WriteAPISpecificBuiltin take.
  static const char *const apszPrefixes[] = {
      "get_work_dim", "get_num_groups", "read_image",     "write_image",
      "get_image_",   "half_recip",     "native_",        "mem_fence",
      "read_mem_fence", "write_mem_fence", "convert_",    "barrier",
      "__DuplicateSampler", "printf"};
  const StringRef sName =
      Utility::DemangleFunctionName(sCallee.getName(), false);
  for (const char *psz : apszPrefixes)
    if (sName.startswith(psz))
      return true;
  return false;
}

bool QNWriter::WriteBuiltin(const CallInst &sCall) {
  const Function *psCallee =
      dyn_cast<Function>(sCall.getCalledOperand()->stripPointerCasts());
  ZSK_ASSERT(psCallee && "Call of something that is not a function");
  const StringRef sName =
      Utility::DemangleFunctionName(psCallee->getName(), true);
  const bool bIntCoords = (ZSKFlags() & ZSK_FLAG_INT_COORDS) != 0;
  auto Arg = [&](unsigned i, RegType::Signedness s = RegType::Own)
      -> const QNRegister & {
    return Register(sCall.getArgOperand(i), QN_REGFORMAT_UNTYPED, s);
  };
  auto WG = [this](unsigned i) -> const QNRegister & {
    return GetWGConst(static_cast<OCLWgConst>(i));
  };

  if (sName.startswith("get_work_dim")) {
    Register(&sCall, QN_REGFORMAT_UNTYPED, RegType::Unsigned) =
        Copy(WG(CL_WGCONST_WORK_DIM));
    return true;
  }

  if (sName.startswith("get_num_groups")) {
    const QNRegister &D = Register(&sCall, QN_REGFORMAT_UNTYPED, RegType::Unsigned);
    // One group in every dimension from 3 on.
    if (const ConstantInt *psDim = dyn_cast<ConstantInt>(sCall.getArgOperand(0))) {
      if (psDim->getValue().ult(3))
        D = Copy(WG(static_cast<unsigned>(psDim->getZExtValue()) + CL_WGCONST_NUM_GROUPS0));
      else
        D = Copy(Const(1, QN_REGFORMAT_U32));
      return true;
    }
    Switch(Arg(0));
    for (unsigned k = 0; k < 3; ++k) {
      Case(Const(k, QN_REGFORMAT_U32));
      D = Copy(WG(CL_WGCONST_NUM_GROUPS0 + k));
      Inst(QNOP_ENDCASE);
    }
    Inst(QNOP_DEFAULT);
    D = Copy(Const(1, QN_REGFORMAT_U32));
    Inst(QNOP_ENDCASE);
    Inst(QNOP_ENDSWITCH);
    return true;
  }

  if (sName.startswith("read_image")) {
    const unsigned n = sCall.arg_size();
    const bool bUnsigned = At(sName, 10) == 'u';
    const QNRegister &D = Register(&sCall, QN_REGFORMAT_UNTYPED, Sign(!bUnsigned));
    const Value *psImage = sCall.getArgOperand(0);
    const Value *psSampler = sCall.getArgOperand(1);
    const QNRegister &I = GetImage(psImage);
    const QNRegister &S = GetSampler(psSampler);
    const QNRegister *psC = &Arg(2);
    if (psC->eFormat == QN_REGFORMAT_S32 &&
        !psCI->ImageUsesIntCoords(psImage, bIntCoords)) {
      const QNRegister &T = GetTemp(QN_REGFORMAT_F32, psC->uLength);
      T = Convert(*psC, RoundMode::RTE, false);
      psC = &T;
    }
    ZSK_ASSERT(psCI->SamplerUsesIntCoords(psSampler, bIntCoords) ==
               psCI->ImageUsesIntCoords(psImage, bIntCoords));
    if (n == 5)
      D = Sample(I, S, *psC, Arg(3), Arg(4));
    else if (n == 4)
      D = Sample(I, S, *psC, Arg(3));
    else
      D = Sample(I, S, *psC);
    return true;
  }

  if (sName.startswith("write_image")) {
    const bool bUnsigned = At(sName, 11) == 'u';
    const Value *psImage = sCall.getArgOperand(0);
    const QNRegister &I = GetImage(psImage);
    const QNRegister &F = GetImageFormat(psImage);
    const QNRegister &C = Arg(1);
    const bool bArray = sCall.getNumOperands() == 5;
    const QNRegister &L = bArray ? Register(sCall.getArgOperand(2), QN_REGFORMAT_S32, RegType::Own)
                                 : Const(0, QN_REGFORMAT_F32);
    const QNRegister &V = Arg(bArray ? 3 : 2, Sign(!bUnsigned));
    const QNRegister &T = GetTemp(V.eFormat, V.uLength);
    ZSK_ASSERT(psCI->ImageUsesIntCoords(sCall.getArgOperand(0), bIntCoords) &&
               "psCI->ImageUsesIntCoords(sCall.getArgOperand(0), UseIntCoords())");
    if (V.eFormat == QN_REGFORMAT_F32) {
      T = ProgPack(V, F, true);
      WriteImage(I, C, T, L);
      return true;
    }
    // Integer colours go in unconverted only into an image of the matching
    // 32-bit integer format; any other image gets them as packed floats.
    const QNRegister &X = GetTemp(QN_REGFORMAT_U32, 1);
    X = NotEquals(F, Const(bUnsigned ? 6 : 7, QN_REGFORMAT_U32));
    Ifnz(X);
    const QNRegister &Y = GetTemp(QN_REGFORMAT_F32, V.uLength);
    Y = Convert(V, RoundMode::RTZ, false);
    T = ProgPack(Y, F, false);
    WriteImage(I, C, T, L);
    Inst(QNOP_ELSE);
    WriteImage(I, C, V, L);
    Inst(QNOP_ENDIF);
    return true;
  }

  if (sName.startswith("get_image_")) {
    const QNRegister &R = Arg(0);
    const QNRegister &D = Register(&sCall);
    switch (At(sName, 10)) {
    case 'w':
      D = Copy(SubRegister(R, 1));
      break;
    case 'h':
      D = Copy(SubRegister(R, 2));
      break;
    case 'd':
      SubRegister(D, 0) = Copy(SubRegister(R, 1));
      SubRegister(D, 1) = Copy(SubRegister(R, 2));
      break;
    case 'a':
      D = Copy(SubRegister(R, 5));
      break;
    case 'n':
      D = Copy(SubRegister(R, 6));
      break;
    case 'c':
      switch (At(sName, 18)) {
      case 'd':
        D = Copy(SubRegister(R, 3));
        break;
      case 'o':
        D = Copy(SubRegister(R, 4));
        break;
      default:
        ZSK_UNREACHABLE("Unimplemented get_image_channel_ builtin");
      }
      break;
    default:
      ZSK_UNREACHABLE("Unimplemented get_image_ builtin");
    }
    return true;
  }

  if (sName.startswith("half_recip")) {
    Register(&sCall) = Recip(Arg(0));
    return true;
  }

  if (sName.startswith("native_")) {
    const QNRegister &D = Register(&sCall);
    const QNRegister &A0 = Arg(0);
    switch (At(sName, 7)) {
    case 'd':
      D = Div(A0, Arg(1));
      break;
    case 'c': {
      const QNRegister &T = GetTemp(QN_REGFORMAT_F32, A0.uLength);
      QNInstruction &sSinCos = SinCos(A0);
      T = sSinCos;
      sSinCos.SetSecondDest(D);
      break;
    }
    case 's':
      switch (At(sName, 8)) {
      case 'i': {
        QNInstruction &sSinCos = SinCos(A0);
        D = sSinCos;
        sSinCos.SetSecondDest(GetTemp(QN_REGFORMAT_F32, A0.uLength));
        break;
      }
      case 'q':
        D = Sqrt(A0);
        break;
      default:
        ZSK_UNREACHABLE("Unhandled native_s builtin");
      }
      break;
    case 't': {
      const QNRegister &T1 = GetTemp(D.eFormat, D.uLength);
      const QNRegister &T2 = GetTemp(D.eFormat, D.uLength);
      QNInstruction &sSinCos = SinCos(A0);
      T1 = sSinCos;
      sSinCos.SetSecondDest(T2);
      D = Div(T1, T2);
      break;
    }
    case 'r':
      ZSK_ASSERT(sName.startswith("native_recip"));
      D = Recip(A0);
      break;
    case 'l':
      D = Log(A0);
      if (At(sName, 10) == '2')
        break;
      // log2(10) and log2(e): the base-2 logarithm divided by them.
      D = Div(D, Const(At(sName, 10) == '1' ? 0x40549A78 : 0x3FB8AA3B,
                       QN_REGFORMAT_F32));
      break;
    case 'p':
      ZSK_UNREACHABLE("Native_powr should've been lowered by BuiltinsWriterPass");
    default:
      ZSK_UNREACHABLE("Unimplemented native function");
    }
    return true;
  }

  if (sName.startswith("mem_fence") || sName.startswith("read_mem_fence") ||
      sName.startswith("write_mem_fence")) {
    if (const ConstantInt *psFlags = dyn_cast<ConstantInt>(sCall.getArgOperand(0))) {
      if (psFlags->getZExtValue() & 1)
        Inst(QNOP_FENCE);
      return true;
    }
    Inst(QNOP_BARRIER);
    Inst(QNOP_FENCE);
    return true;
  }

  if (sName.startswith("convert_")) {
    WriteConversion(*this, sCall, sName);
    return true;
  }

  return false;
}
