// Stand-in for libkernc: the intrinsic numbers of the host's LLVM build, with lookups both ways.
#ifndef KERNC_INTRINSICTABLE_H
#define KERNC_INTRINSICTABLE_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/IR/Intrinsics.h"

#include <string>

namespace llvm {
class Function;
class Module;
class Type;
} // namespace llvm

namespace kernc {

enum IntrinsicAttrs : unsigned {
    ZA_NONE = 0,
    ZA_PURE = 1,
    ZA_LOAD = 2,
    ZA_STORE = 4,
    ZA_CONVERGENT = 8,
};

// ZI_<role> = number, e.g. ZI_get_global_id = 1729, ZI_memcpy = 1032.
enum IntrinsicNumber : unsigned {
    ZI_none = 0,
#define ZSK_INTRINSIC(num, role, id, sig, attrs) ZI_##role = num,
#include "kernc/Intrinsics.def"
};

struct IntrinsicInfo {
    unsigned uNumber;
    const char *pszRole;
    llvm::Intrinsic::ID eLLVMID; // not_intrinsic for a GPU intrinsic
    const char *pszSignature;
    unsigned uAttrs;
};

llvm::ArrayRef<IntrinsicInfo> intrinsicTable();

// Null when the number is not one of the host's.
const IntrinsicInfo *lookupIntrinsic(unsigned uNumber);

// The host number of a declared function: 0 when it is no intrinsic of the table.
unsigned getIntrinsicNumber(const llvm::Function *psFunc);

// The name the declaration for these overload types gets.
std::string getIntrinsicName(unsigned uNumber, llvm::ArrayRef<llvm::Type *> aTypes);

// Declares (or finds) intrinsic uNumber for the overload types. Overload types
// beyond those the signature uses are ignored. An unknown number, too few
// types or a clash with an existing function of another type is fatal.
llvm::Function *getIntrinsicDeclaration(llvm::Module &sModule, unsigned uNumber,
                                        llvm::ArrayRef<llvm::Type *> aTypes = {});

} // namespace kernc

#endif
