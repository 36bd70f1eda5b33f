//===- QNWriterWorkItems.cpp - Work-item reads ----------------------------===//
//
// The GPU intrinsics for the global ID, global offset and size, work-group
// ID, local ID and local size of a dimension. Most are aliases of the ID,
// group-coefficient and work-group constant registers that the driver
// allocated; the global ID is local size x group ID + local ID + global
// offset. A dimension that is not a constant selects through a switch.
// OpenCL defines every dimension from 3 on: sizes 1, IDs and offsets 0.
//
//===----------------------------------------------------------------------===//
#include "QNWriter.h"

#include "ZSKAssert.h"
#include "kernc/IntrinsicTable.h"
#include "kernc/ZSKFlags.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

tagCLIDs IDSlot(unsigned uSlot) { return static_cast<tagCLIDs>(uSlot); }
OCLWgConst WGSlot(unsigned uSlot) { return static_cast<OCLWgConst>(uSlot); }

} // namespace

bool QNWriter::WriteWorkItemIntrinsic(const CallInst &sCall, unsigned uNumber) {
  switch (uNumber) {
  case kernc::ZI_get_global_id:
  case kernc::ZI_get_global_offset:
  case kernc::ZI_get_global_size:
  case kernc::ZI_get_group_id:
  case kernc::ZI_get_local_id:
  case kernc::ZI_get_local_size:
    break;
  default:
    return false;
  }

  const Value *psDim = sCall.getArgOperand(0);
  const ConstantInt *psConstDim = dyn_cast<ConstantInt>(psDim);
  // Dimensions from 3 on: sizes are 1, IDs and offsets 0.
  const uint32_t uBeyond = uNumber == kernc::ZI_get_global_size ||
                                   uNumber == kernc::ZI_get_local_size
                               ? 1
                               : 0;

  // The local ID of dimension d into D; without extra instances Y and Z
  // share the register of slot 1 (Y in the low half).
  auto LocalID = [this](const QNRegister &D, unsigned d) {
    if (d == 0) {
      D = Copy(GetID(CL_LOCAL_ID0));
    } else if (bUseExtraInstances) {
      D = Copy(GetID(IDSlot(CL_LOCAL_ID0 + d)));
    } else if (d == 1) {
      D = And(GetID(CL_LOCAL_ID1), Const(0xFFFF, QN_REGFORMAT_U32));
    } else {
      D = ShiftRight(GetID(CL_LOCAL_ID1), Const(16, QN_REGFORMAT_U32));
    }
  };

  if (uNumber == kernc::ZI_get_global_id) {
    ZSK_ASSERT(!((ZSKFlags() & ZSK_FLAG_EXTRA_INSTANCES) && !bUseExtraInstances) &&
               "UseOldKMU");
    const QNRegister &D = Register(&sCall, QN_REGFORMAT_U32, RegType::Own);
    auto GlobalID = [&](unsigned d) {
      const QNRegister &t = GetTemp(QN_REGFORMAT_U32, 1);
      LocalID(t, d);
      D = Mad(GetWGConst(WGSlot(CL_WGCONST_LOCAL_SIZE0 + d)),
              GetID(IDSlot(CL_GROUP_ID0 + d)), t);
      D = Add(D, GetWGConst(WGSlot(CL_WGCONST_GLOBAL_OFFSET0 + d)));
    };
    if (psConstDim) {
      if (psConstDim->getValue().ult(3))
        GlobalID(static_cast<unsigned>(psConstDim->getZExtValue()));
      else
        D = Copy(Const(0, QN_REGFORMAT_U32));
      return true;
    }
    Switch(Register(psDim));
    for (unsigned k = 0; k < 3; ++k) {
      Case(Const(k, QN_REGFORMAT_U32));
      GlobalID(k);
      Inst(QNOP_ENDCASE);
    }
    Inst(QNOP_DEFAULT);
    D = Copy(Const(0, QN_REGFORMAT_U32));
    Inst(QNOP_ENDCASE);
    Inst(QNOP_ENDSWITCH);
    return true;
  }

  // The register that dimension d reads; null for the local ID parts that
  // need an instruction.
  auto Source = [&](unsigned d) -> const QNRegister * {
    switch (uNumber) {
    case kernc::ZI_get_local_id:
      if (d == 0 || bUseExtraInstances)
        return &GetID(IDSlot(CL_LOCAL_ID0 + d));
      return nullptr;
    case kernc::ZI_get_group_id:
      return &GetID(IDSlot(CL_GROUP_ID0 + d));
    case kernc::ZI_get_local_size:
      return &GetWGConst(WGSlot(CL_WGCONST_LOCAL_SIZE0 + d));
    case kernc::ZI_get_global_size:
      return &GetWGConst(WGSlot(CL_WGCONST_GLOBAL_SIZE0 + d));
    default:
      return &GetWGConst(WGSlot(CL_WGCONST_GLOBAL_OFFSET0 + d));
    }
  };

  if (psConstDim) {
    if (!psConstDim->getValue().ult(3)) {
      // Slot d + n would be another constant altogether.
      Register(&sCall, QN_REGFORMAT_U32, RegType::Own) =
          Copy(Const(uBeyond, QN_REGFORMAT_U32));
      return true;
    }
    const uint64_t d = psConstDim->getZExtValue();
    if (const QNRegister *psSrc = Source(static_cast<unsigned>(d)))
      RegisterAlias(&sCall, *psSrc);
    else
      LocalID(Register(&sCall, QN_REGFORMAT_U32, RegType::Own),
              static_cast<unsigned>(d));
    return true;
  }

  const QNRegister &D = Register(&sCall, QN_REGFORMAT_U32, RegType::Own);
  Switch(Register(psDim));
  for (unsigned k = 0; k < 3; ++k) {
    Case(Const(k, QN_REGFORMAT_U32));
    if (const QNRegister *psSrc = Source(k))
      D = Copy(*psSrc);
    else
      LocalID(D, k);
    Inst(QNOP_ENDCASE);
  }
  Inst(QNOP_DEFAULT);
  D = Copy(Const(uBeyond, QN_REGFORMAT_U32));
  Inst(QNOP_ENDCASE);
  Inst(QNOP_ENDSWITCH);
  return true;
}
