//===- QNWriterRegisters.cpp - The writer's register allocator -----------===//
//
// Hands out virtual register numbers per class and maps LLVM values to
// registers. Numbers are dense and restart for every kernel; libzsk does the
// real assignment. Component-counted classes number registers as counter / 4
// with the first component at counter mod 4.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "APIInterface.h"
#include "ComputeInfo.h"
#include "Utility.h"
#include "ZSKAssert.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

namespace {

// Range tags are 8 bits and 18 marks a constant that is no range; tags are
// the range's index, so an 18th range would read as "not a range".
const unsigned kNotARangeTag = 18;

// uRanges is the count before the new range is added. With 17 ranges present the next one gets tag
// 17, the last that fits; with 18 it is refused.
uint8_t NextRangeTag(size_t uRanges) {
  if (uRanges >= kNotARangeTag)
    ZSK_FATAL("Too many constant ranges in one kernel");
  return static_cast<uint8_t>(uRanges);
}

Type *T(const Type *psType) { return const_cast<Type *>(psType); }

} // namespace

// The register belongs to apsAllRegisters from here on and is deleted by ResetRegAlloc. The class
// counter is not touched, so each caller has to advance it.
QNRegister &QNWriter::NewRegister(QNREG_TYPE eType, agQN_REGFORMAT eFormat,
                                  unsigned uLength, uint32_t uBaseNum,
                                  uint16_t uSwizzle) {
  QNRegister *psReg = new QNRegister();
  psReg->eType = eType;
  psReg->eFormat = eFormat;
  psReg->uLength = uLength;
  psReg->uBaseNum = uBaseNum;
  psReg->uSwizzle = uSwizzle;
  apsAllRegisters.push_back(psReg);
  return *psReg;
}

const QNRegister &QNWriter::GetTemp(agQN_REGFORMAT eFormat, unsigned uLength) {
  const uint32_t n = uNextReg[RegType::Temp];
  QNRegister &sReg = NewRegister(QNREG_TYPE_TEMP, eFormat, uLength, n / 4,
                                 SwizzleForLength(uLength));
  // The counter moves beyond the next multiple of four, so no two temporaries share a register:
  // from 0, a length of 3 leads to 4 and a length of 4 to 8.
  uNextReg[RegType::Temp] = ((n + uLength) & ~3u) + 4;
  return sReg;
}

const QNRegister &QNWriter::GetTemp(const Type *psType, bool bSigned) {
  return GetTemp(Utility::GetZSKFormat(T(psType), bSigned),
                 Utility::GetNumElements(T(psType)));
}

// IDs are single components packed four to a register: the fifth, with n = 4, is register 1,
// component x.
const QNRegister &QNWriter::GetNextID() {
  const uint32_t n = uNextReg[RegType::ID];
  QNRegister &sReg = NewRegister(QNREG_TYPE_ID, QN_REGFORMAT_U32, 1, n / 4,
                                 SwizzleForComponent(n % 4));
  uNextReg[RegType::ID] = n + 1;
  return sReg;
}

const QNRegister &QNWriter::GetNextCoeff(agQN_REGFORMAT eFormat,
                                         unsigned uLength) {
  uint32_t n = uNextReg[RegType::Coeff];
  // A coefficient of several components starts on a new register, even if the counter is already
  // at a boundary: 5 goes to 8, and 8 goes to 12. Single components are packed one after another.
  if (uLength != 1)
    n = (n & ~3u) + 4;
  QNRegister &sReg = NewRegister(QNREG_TYPE_COEFFICIENT, eFormat, uLength,
                                 n / 4, SwizzleForComponent(n % 4));
  uNextReg[RegType::Coeff] = n + uLength;
  return sReg;
}

const QNRegister &QNWriter::GetNextConst(agQN_REGFORMAT eFormat,
                                         unsigned uLength) {
  const uint32_t n = uNextReg[RegType::Const];
  QNRegister &sReg = NewRegister(QNREG_TYPE_CONST, eFormat, uLength, n / 4,
                                 SwizzleForLength(uLength));
  // The counter is rounded up only as far as needed: a length of 6 from 0 ends at 8, and a length
  // of 4 ends at 4 with no gap.
  uNextReg[RegType::Const] = n + uLength;
  AlignNextRegister(RegType::Const, 4);
  return sReg;
}

// Labels are numbered by the counter itself, not by a quarter of it. Register draws the labels of
// blocks and functions from the same counter, so the two kinds cannot collide.
const QNRegister &QNWriter::GetLabel() {
  QNRegister &sReg = NewRegister(QNREG_TYPE_LABEL, QN_REGFORMAT_F32, 1,
                                 uNextReg[RegType::Label], QN_SWIZZLE_XYZW);
  uNextReg[RegType::Label]++;
  return sReg;
}

// Each image value gets one number, given in the order of first use. These registers are owned by
// apsImages and not by apsAllRegisters.
const QNRegister &QNWriter::GetImage(const Value *psValue) {
  auto it = apsImages.find(psValue);
  if (it != apsImages.end())
    return *it->second;
  QNRegister *psReg = new QNRegister();
  psReg->psValue = psValue;
  psReg->eType = QNREG_TYPE_IMAGE;
  psReg->eFormat = QN_REGFORMAT_F32;
  psReg->uLength = 1;
  psReg->uBaseNum = uNextReg[RegType::Image]++;
  psReg->uSwizzle = QN_SWIZZLE_XYZW;
  apsImages[psValue] = psReg;
  return *psReg;
}

// The list keeps the order of first requests. It only refers to the registers: GetNextConst has
// already given them to apsAllRegisters.
const QNRegister &QNWriter::GetImageFormat(const Value *psValue) {
  for (const auto &sEntry : apsImageFormats)
    if (sEntry.first == psValue)
      return *sEntry.second;
  const QNRegister &sReg = GetNextConst(QN_REGFORMAT_U32, 1);
  apsImageFormats.push_back({psValue, &sReg});
  return sReg;
}

const QNRegister &QNWriter::GetSampler(const Value *psVal) {
  ZSK_ASSERT(psVal && "This is not how you generate a dummy sampler");
  ZSK_ASSERT((APIInterface::IsSamplerType(psVal->getType()) ||
              APIInterface::IsUsedAsSampler(psVal)) &&
             "Value is not a sampler");
  // A sampler's number is its position in apsSamplers. The counter and the list must grow
  // together, here and in GetDummySampler.
  ZSK_ASSERT(uNextReg[RegType::Sampler] == apsSamplers.size());
  for (QNRegister *psReg : apsSamplers)
    if (psReg->psValue == psVal)
      return *psReg;
  QNRegister *psReg = new QNRegister();
  psReg->psValue = psVal;
  psReg->eType = QNREG_TYPE_SAMPLER;
  psReg->eFormat = QN_REGFORMAT_F32;
  psReg->uLength = 1;
  psReg->uBaseNum = uNextReg[RegType::Sampler]++;
  psReg->uSwizzle = QN_SWIZZLE_XYZW;
  apsSamplers.push_back(psReg);
  return *psReg;
}

// The dummy is the one entry without an LLVM value, and that is how it is found again. GetSampler
// insists on a value, so it cannot return the dummy by mistake.
const QNRegister &QNWriter::GetDummySampler() {
  for (QNRegister *psReg : apsSamplers)
    if (!psReg->psValue)
      return *psReg;
  ZSK_ASSERT(uNextReg[RegType::Sampler] == apsSamplers.size());
  QNRegister *psReg = new QNRegister();
  psReg->eType = QNREG_TYPE_SAMPLER;
  psReg->eFormat = QN_REGFORMAT_F32;
  psReg->uLength = 1;
  psReg->uBaseNum = uNextReg[RegType::Sampler]++;
  psReg->uSwizzle = QN_SWIZZLE_XYZW;
  apsSamplers.push_back(psReg);
  return *psReg;
}

const QNRegister &QNWriter::Const(uint32_t uValue, agQN_REGFORMAT eFormat) {
  // The reference is to the map's own slot, so assigning psReg fills the cache. Bits and format
  // form the key together: 1 as U32 and 1 as S32 are two registers. The bits themselves are
  // carried in uBaseNum.
  QNRegister *&psReg = apsImmediates[{uValue, eFormat}];
  if (!psReg) {
    psReg = new QNRegister();
    psReg->eType = QNREG_TYPE_IMMEDIATE;
    psReg->eFormat = eFormat;
    psReg->uLength = 1;
    psReg->uBaseNum = uValue;
    psReg->uSwizzle = QN_SWIZZLE_XXXX;
  }
  return *psReg;
}

// Component-counted classes answer in components rounded up to whole registers, so 5 gives 8; the
// other classes give their plain count.
uint32_t QNWriter::NumRegAllocd(RegType::Type eType) const {
  if (static_cast<unsigned>(eType) >= RegType::NumTypes)
    ZSK_FATAL("Invalid RegType::Type");
  const uint32_t n = uNextReg[eType];
  switch (eType) {
  case RegType::Temp:
  case RegType::ID:
  case RegType::Const:
  case RegType::Coeff:
    return (n + 3) & ~3u;
  default:
    return n;
  }
}

void QNWriter::AlignNextRegister(RegType::Type eType, uint8_t uAlignment) {
  ZSK_ASSERT(static_cast<unsigned>(eType) < RegType::NumTypes);
  ZSK_ASSERT(uAlignment != 0);
  uint32_t &n = uNextReg[eType];
  const uint32_t r = n % uAlignment;
  // With an alignment of 4, a counter at 8 stays and one at 5 moves to 8. An alignment of 1 still
  // advances by one, from 5 to 6.
  if (r == 0 && uAlignment != 1)
    return;
  n += uAlignment - r;
  ZSK_ASSERT(n % uAlignment == 0);
}

// Tries to express a constant as one 32-bit pattern that holds for all its elements. uBits has a
// meaning only when the result is true.
bool QNWriter::FoldConstantToImmediate(const Constant *psConst,
                                       uint32_t &uBits) {
  if (const ConstantInt *psInt = dyn_cast<ConstantInt>(psConst)) {
    // A one-bit true must become 1; the sign extension below would turn it into 0xFFFFFFFF.
    if (psInt->getBitWidth() == 1) {
      uBits = psInt->isOne() ? 1 : 0;
      return true;
    }
    // Narrow integers are sign-extended, so an i8 of -1 gives 0xFFFFFFFF. Wider ones keep their
    // low 32 bits.
    uBits = static_cast<uint32_t>(
        psInt->getValue().sextOrTrunc(32).getZExtValue());
    return true;
  }
  if (const ConstantFP *psFP = dyn_cast<ConstantFP>(psConst)) {
    APFloat sValue = psFP->getValueAPF();
    bool bLost = false;
    // Every floating-point width ends as single-precision bits, so a half of 1.0 gives 0x3F800000.
    // A double is rounded towards zero.
    sValue.convert(APFloat::IEEEsingle(), APFloat::rmTowardZero, &bLost);
    uBits = static_cast<uint32_t>(sValue.bitcastToAPInt().getZExtValue());
    return true;
  }
  if (isa<UndefValue>(psConst) || isa<ConstantPointerNull>(psConst) ||
      isa<ConstantAggregateZero>(psConst)) {
    uBits = 0;
    return true;
  }

  unsigned uCount = 0;
  if (const ConstantVector *psVec = dyn_cast<ConstantVector>(psConst)) {
    if (const Constant *psSplat = psVec->getSplatValue())
      if (FoldConstantToImmediate(psSplat, uBits))
        return true;
    uCount = psVec->getNumOperands();
  } else if (const ConstantDataSequential *psData =
                 dyn_cast<ConstantDataSequential>(psConst)) {
    uCount = psData->getNumElements();
  } else {
    return false;
  }

  const Constant *psCommon = nullptr;
  // Undefined elements agree with anything: <1, undef, 1> folds to 1, while <1, 2> does not fold.
  // Comparing addresses is enough because LLVM keeps equal constants of one type as one object.
  for (unsigned i = 0; i < uCount; ++i) {
    const Constant *psElem = psConst->getAggregateElement(i);
    if (!psElem)
      return false;
    if (isa<UndefValue>(psElem))
      continue;
    if (psCommon && psCommon != psElem)
      return false;
    psCommon = psElem;
  }
  return psCommon && FoldConstantToImmediate(psCommon, uBits);
}

// Allocates like GetNextConst but leaves the register out of apsAllRegisters. The caller has to
// enter it in apsRegisters, which then owns it; being in both would delete it twice.
QNRegister &QNWriter::NewConstRegister(agQN_REGFORMAT eFormat,
                                       unsigned uLength) {
  QNRegister *psReg = new QNRegister();
  psReg->eType = QNREG_TYPE_CONST;
  psReg->eFormat = eFormat;
  psReg->uLength = uLength;
  psReg->uBaseNum = uNextReg[RegType::Const] / 4;
  psReg->uSwizzle = SwizzleForLength(uLength);
  uNextReg[RegType::Const] += uLength;
  AlignNextRegister(RegType::Const, 4);
  return *psReg;
}

// Gives each value a register on first use and finds it again later. The kind of value decides the
// class: labels, images, constants, sampler arguments, then kernel arguments in constant registers
// and everything else in temporaries.
const QNRegister &QNWriter::Register(const Value *psValue,
                                     agQN_REGFORMAT eFormat,
                                     RegType::Signedness eSigned) {
  ZSK_ASSERT(psValue && "Register of a null value");

  auto it = apsRegisters.find(psValue);
  if (it != apsRegisters.end()) {
    // A request for another format or sign gets a view and leaves the stored register unchanged.
    // An explicit format takes precedence over eSigned.
    if (eFormat != QN_REGFORMAT_UNTYPED)
      return Reformat(*it->second, eFormat);
    if (eSigned != RegType::Own)
      return Signed(*it->second, eSigned == RegType::Signed);
    return *it->second;
  }

  Type *psType = T(psValue->getType());

  if (isa<BasicBlock>(psValue) || isa<Function>(psValue)) {
    QNRegister *psReg = new QNRegister();
    psReg->psValue = psValue;
    psReg->eType = QNREG_TYPE_LABEL;
    psReg->eFormat = eFormat;
    psReg->uSwizzle = QN_SWIZZLE_XYZW;
    const Function *psFunc = dyn_cast<Function>(psValue);
    // A kernel uses up no label number and is marked by 0xFFFFFFFF and a length of 0. Blocks and
    // other functions take the next label.
    if (psFunc && psCI->IsKernelFunc(psFunc)) {
      psReg->uBaseNum = 0xFFFFFFFF;
      psReg->uLength = 0;
    } else {
      psReg->uBaseNum = uNextReg[RegType::Label]++;
      psReg->uLength = 1;
    }
    apsRegisters[psValue] = psReg;
    return *psReg;
  }

  if (APIInterface::IsImageType(psType)) {
    // Seven components are rounded up to two registers: with the counter at 8, the image takes
    // registers 2 and 3 and the counter goes on to 16.
    QNRegister &sReg = NewConstRegister(QN_REGFORMAT_S32, 7);
    sReg.psValue = psValue;
    sReg.uSwizzle = QN_SWIZZLE_XYZW;
    apsRegisters[psValue] = &sReg;
    return sReg;
  }

  if (const Constant *psConst = dyn_cast<Constant>(psValue)) {
    if (eFormat == QN_REGFORMAT_UNTYPED)
      eFormat = Utility::GetZSKFormat(psType, eSigned != RegType::Unsigned);
    // A dynamically indexed aggregate must stay addressable in constant
    // registers even when all its elements are equal.
    const bool bIndexed = (psType->isVectorTy() || psType->isAggregateType()) &&
                          psCI->ConstantHasDynamicUses(psConst);
    uint32_t uBits = 0;
    // An immediate is not entered in apsRegisters. Const has a cache of its own that owns it, and
    // a later request may fold the same constant to another format.
    if (!bIndexed && FoldConstantToImmediate(psConst, uBits))
      return Const(uBits, eFormat);

    QNRegister &sReg =
        NewConstRegister(eFormat, Utility::GetNumElements(psType));
    sReg.psValue = psValue;
    // The tag is the range's position in apsConstRanges, so it has to be taken before the push.
    // Constants without dynamic uses are marked as no range and collected in apsVectorConsts.
    if (psCI->ConstantHasDynamicUses(psConst)) {
      sReg.uRangeTag = NextRangeTag(apsConstRanges.size());
      apsConstRanges.push_back(&sReg);
    } else {
      sReg.uRangeTag = kNotARangeTag;
      apsVectorConsts.push_back(&sReg);
    }
    apsRegisters[psValue] = &sReg;
    return sReg;
  }

  const Argument *psArg = dyn_cast<Argument>(psValue);
  const bool bKernelArg = psArg && psCI->IsKernelFunc(psArg->getParent());
  // GetSampler keeps its own list, so a sampler argument never reaches apsRegisters and takes no
  // constant register.
  if (bKernelArg && APIInterface::IsUsedAsSampler(psValue))
    return GetSampler(psValue);

  const RegType::Type eClass = bKernelArg ? RegType::Const : RegType::Temp;
  QNRegister *psReg = new QNRegister();
  psReg->psValue = psValue;
  psReg->eType = bKernelArg ? QNREG_TYPE_CONST : QNREG_TYPE_TEMP;

  if (PointerType *psPtrTy = dyn_cast<PointerType>(psType)) {
    // The format asked for is not used when a pointer is first given its register: its components
    // are S32.
    psReg->eFormat = QN_REGFORMAT_S32;
    auto AsMemory = [psReg]() {
      psReg->ePtrType = RegType::Memory;
      psReg->uLength = 2;
      psReg->uSwizzle = QN_SWIZZLE_XYYY;
    };
    auto AsIndex = [psReg](unsigned uLength) {
      psReg->ePtrType = RegType::Index;
      psReg->uLength = uLength;
      psReg->uSwizzle = SwizzleForLength(uLength);
    };
    switch (psPtrTy->getAddressSpace()) {
    case CL_ADDRSPACE_GLOBAL:
      AsMemory();
      break;
    case CL_ADDRSPACE_PRIVATE:
      if (bKernelArg)
        AsMemory();
      else
        AsIndex(1);
      break;
    // An index is of use only with a known range that stays in constant registers. If the origin
    // cannot be found or the range has to be spilled, the pointer is a full device address.
    case CL_ADDRSPACE_CONSTANT: {
      Value *psOrig = psCI->GetOriginalPointer(const_cast<Value *>(psValue));
      if (!psOrig || psCI->RangeNeedsSpilling(psOrig))
        AsMemory();
      else
        AsIndex(1);
      break;
    }
    case CL_ADDRSPACE_LOCAL:
      // A spilled local buffer keeps the index kind but takes two components, so the pointer kind
      // alone does not tell the length.
      if (psCI->IsBufferSpilledForFunction(psValue, psCurrKernel)) {
        AsIndex(2);
        psReg->uSwizzle = QN_SWIZZLE_XYYY;
      } else {
        AsIndex(1);
      }
      break;
    default:
      psReg->ePtrType = RegType::Not;
      psReg->uLength = 1;
      psReg->uSwizzle = QN_SWIZZLE_XXXX;
      break;
    }
  } else {
    // RegType::Own counts as signed here; only an explicit request gives an unsigned format.
    if (eFormat == QN_REGFORMAT_UNTYPED)
      eFormat = Utility::GetZSKFormat(psType, eSigned != RegType::Unsigned);
    psReg->eFormat = eFormat;
    psReg->uLength = Utility::GetNumElements(psType);
    psReg->uSwizzle = SwizzleForLength(psReg->uLength);
  }

  // The division is exact only while the class counter is a multiple of four, which the alignment
  // below restores after each allocation. A length of 5 therefore takes two registers.
  psReg->uBaseNum = uNextReg[eClass] / 4;
  apsRegisters[psValue] = psReg;
  uNextReg[eClass] += psReg->uLength;
  AlignNextRegister(eClass, 4);
  return *psReg;
}

// Starts a new kernel. Each container that owns registers deletes them once, while apsImageFormats
// and apsConstRanges only refer to them and are just cleared. References handed out earlier are
// invalid afterwards.
void QNWriter::ResetRegAlloc() {
  for (auto &sEntry : apsRegisters)
    delete sEntry.second;
  apsRegisters.clear();
  for (auto &sEntry : apsImages)
    delete sEntry.second;
  apsImages.clear();
  apsImageFormats.clear();

  for (auto &sEntry : apsSubRegisters)
    delete sEntry.second;
  apsSubRegisters.clear();
  apsConstRanges.clear();
  for (auto &sEntry : apsImmediates)
    delete sEntry.second;
  apsImmediates.clear();

  for (QNRegister *psReg : apsAllRegisters)
    delete psReg;
  apsAllRegisters.clear();
  apsAllRegisters.reserve(50);
  for (QNRegister *psReg : apsSamplers)
    delete psReg;
  apsSamplers.clear();

  asBufferedConstants.clear();

  // The counters restart together with the lists, which keeps the sampler counter equal to the
  // size of apsSamplers.
  for (uint32_t &u : uNextReg)
    u = 0;
  // These tables hold plain pointers to registers of the finished kernel. They must be null before
  // the next one, or a lookup would return a deleted register.
  for (const QNRegister *&ps : apsIDs)
    ps = nullptr;
  for (const QNRegister *&ps : apsWGConsts)
    ps = nullptr;

  // The vector constants were owned by apsRegisters and are deleted by now, so an entry left in
  // this list would point to freed memory.
  ZSK_ASSERT(apsVectorConsts.empty() &&
             "Vector constants should've been flushed in FinaliseConstantData");
}
