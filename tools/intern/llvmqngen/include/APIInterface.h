//===- APIInterface.h - How OpenCL shows up in an LLVM module -------------===//
//
// Image and sampler types, kernel metadata, pointer sizes per address space,
// the built-in tables, and the kernel and argument records handed to the
// host. Everything OpenCL-specific goes through here so that the writer, the
// analyses and the preparation passes share one reading of the API.
//
//===----------------------------------------------------------------------===//
#ifndef ZSK_APIINTERFACE_H
#define ZSK_APIINTERFACE_H

#include "llvm/ADT/ArrayRef.h"

#include <cstdint>
#include <map>
#include <vector>

#include "BuiltinMaps.h"
#include "ComputeInfo.h"

struct tagComputeArg;
struct tagComputeKernel;

enum tagComputeAPI { COMPUTE_API_OPENCL = 1 };

enum {
  CL_ADDRSPACE_PRIVATE = 0,
  CL_ADDRSPACE_GLOBAL = 1,
  CL_ADDRSPACE_CONSTANT = 2,
  CL_ADDRSPACE_LOCAL = 3,
};

// Width of a global or constant address register, in 32-bit components.
#define ZSK_PTR_SIZE_REGS 2

namespace llvm {

class Argument;
class Function;
class Module;
class Type;
class User;
class Value;

class APIInterface {
public:
  typedef std::map<const Function *, ComputeInfo::ReqWGSize> WGSizeMap;

  // The built-in tables that exist, in search order.
  static ArrayRef<const BuiltinMap *> GetBuiltinMaps();

  static bool IsAPIType(tagComputeAPI eAPI, const Type *psType);
  static bool IsImageType(const Type *psType);
  static bool IsImageArray(const Type *psImgTy);
  static bool IsImageBuffer(const Type *psImgTy);
  static unsigned GetImageDimension(const Type *psImgTy);
  static bool IsSamplerType(const Type *psType);
  // A call of a read_image* built-in that has no body.
  static bool IsReadImageCall(const User *psUser);
  static bool IsUsedAsSampler(const Value *psValue);
  static unsigned GetPointerSizeInRegisters(const Type *psPtrTy);

  // Appends the kernels of "opencl.kernels" in order; "reqd_work_group_size"
  // fills asReqd, "work_group_size_hint" fills the optional asHints.
  static void FillKernelList(const Module &sModule,
                             std::vector<Function *> &apsKernels,
                             WGSizeMap &asReqd, WGSizeMap *pasHints = nullptr);

  // Allocates the program record's zero-filled kernel array for uCount
  // kernels; Finalise hands its elements out and checks against uCount.
  static tagComputeKernel *AllocateKernelRecords(uint32_t uCount);
  // The next kernel record, at the record's kernel count, which grows by one.
  static tagComputeKernel *Finalise(const Function *psKernel);
  static void CreateArg(const Argument *psArg, tagComputeArg &sArg,
                        ComputeInfo &sCI);
};

} // namespace llvm

#endif
