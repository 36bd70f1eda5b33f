/*
 * Checks that the intrinsic table, the declarations built from it and the lookup from a function
 * back to its number agree with one another. The fixture owns one LLVM context and module plus the
 * types used as overloads, and gtest builds a new fixture for each test, so declarations made in
 * one test are not seen by the next. The first test walks the table itself, the next two pin
 * chosen numbers, names, signatures and attributes, and the last two cover functions without a
 * number and calls that must end the process.
 */
#include "kernc/IntrinsicTable.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <set>

using namespace llvm;

namespace {

struct Fixture : ::testing::Test {
    // Members are initialised in this order and destroyed in reverse, so the context must stay
    // first: the module and the types below are built from it, and the module must be gone before
    // it.
    LLVMContext sCtx;
    Module sModule{"t", sCtx};
    Type *i32 = Type::getInt32Ty(sCtx);
    Type *f32 = Type::getFloatTy(sCtx);
    Type *v4f32 = FixedVectorType::get(f32, 4);
    Type *p1f32 = PointerType::get(f32, 1);
    Type *p0i8 = PointerType::get(Type::getInt8Ty(sCtx), 0);

    // LLVM's own overload types for the generic rows.
    std::vector<Type *> llvmTypes(Intrinsic::ID eID) {
        // The types follow the order in which LLVM overloads the intrinsic, for memcpy the
        // destination pointer, the source pointer and then the length. A table row for an LLVM
        // intrinsic that is not overloaded on a single float type needs its own case here.
        switch (eID) {
        case Intrinsic::memcpy:
        case Intrinsic::memmove:
            return {p0i8, p0i8, i32};
        case Intrinsic::memset:
            return {p0i8, i32};
        case Intrinsic::lifetime_start:
        case Intrinsic::lifetime_end:
            return {p0i8};
        case Intrinsic::ctlz:
        case Intrinsic::cttz:
        case Intrinsic::ctpop:
        case Intrinsic::uadd_with_overflow:
            return {i32};
        default:
            return {f32};
        }
    }
};

TEST_F(Fixture, EveryRowDeclaresAndMapsBackToItsNumber) {
    std::set<unsigned> seen;
    for (const kernc::IntrinsicInfo &sInfo : kernc::intrinsicTable()) {
        EXPECT_TRUE(seen.insert(sInfo.uNumber).second) << "duplicate " << sInfo.uNumber;
        // Rows of the table's own take the same two types whatever they need, since surplus types
        // are ignored. Too few types are fatal, so a row with a third overload would need a longer
        // list.
        std::vector<Type *> aTypes = sInfo.eLLVMID == Intrinsic::not_intrinsic
                                         ? std::vector<Type *>{v4f32, p1f32}
                                         : llvmTypes(sInfo.eLLVMID);
        Function *psDecl = kernc::getIntrinsicDeclaration(sModule, sInfo.uNumber, aTypes);
        // ASSERT rather than EXPECT, because the next checks dereference the declaration.
        ASSERT_NE(psDecl, nullptr) << sInfo.uNumber;
        EXPECT_EQ(kernc::getIntrinsicNumber(psDecl), sInfo.uNumber) << psDecl->getName().str();
        // Asking again with the same types must find the existing function. Creating a second one
        // would make LLVM rename it, and its name would no longer match the row.
        EXPECT_EQ(kernc::getIntrinsicDeclaration(sModule, sInfo.uNumber, aTypes), psDecl);
        if (sInfo.eLLVMID == Intrinsic::not_intrinsic) {
            EXPECT_TRUE(psDecl->getName().startswith("llvm.zsk.")) << psDecl->getName().str();
        }
    }
}

TEST_F(Fixture, HoldsEveryNumberTheCodeGeneratorUses) {
    const unsigned kUsed[] = {139,  140,  141,  142,  144,  145,  159,  161,  162,  164,  1026, 1027, 1030,
                              1032, 1034, 1674, 1676, 1679, 1680, 1681, 1683, 1685, 1686, 1687, 1688, 1689,
                              1690, 1691, 1692, 1693, 1694, 1695, 1696, 1697, 1698, 1699, 1702, 1703, 1704,
                              1705, 1706, 1707, 1708, 1709, 1710, 1711, 1712, 1713, 1714, 1715, 1716, 1717,
                              1718, 1721, 1722, 1723, 1724, 1725, 1726, 1727, 1728, 1729, 1730, 1731, 1732,
                              1733, 1734, 1735, 1736, 1737, 1738, 1739, 1740, 1741, 1742, 1743, 1746, 1747,
                              1748};
    // EXPECT continues after a failure, so one run lists each missing number.
    for (unsigned uNum : kUsed)
        EXPECT_NE(kernc::lookupIntrinsic(uNum), nullptr) << uNum;
    // Numbers without a lowering are not declared by anyone.
    for (unsigned uNum : {1684u, 1700u, 1701u, 1719u, 1720u, 1744u, 1745u})
        EXPECT_EQ(kernc::lookupIntrinsic(uNum), nullptr) << uNum;
}

TEST_F(Fixture, SignaturesAndAttributes) {
    Function *psGid = kernc::getIntrinsicDeclaration(sModule, kernc::ZI_get_global_id);
    EXPECT_EQ(psGid->getName(), "llvm.zsk.get_global_id");
    // LLVM keeps one object per distinct function type in a context, so comparing the pointers
    // compares the signatures.
    EXPECT_EQ(psGid->getFunctionType(), FunctionType::get(i32, {i32}, false));
    EXPECT_TRUE(psGid->doesNotAccessMemory());

    Type *v16i32 = FixedVectorType::get(i32, 16);
    Type *p1i32 = PointerType::get(i32, 1);
    // The overloads are the result type and then the pointer, and the name carries them in that
    // order. The store below takes the pointer first and the value type second.
    Function *psLoad = kernc::getIntrinsicDeclaration(sModule, kernc::ZI_burst_load, {v16i32, p1i32});
    EXPECT_EQ(psLoad->getName(), "llvm.zsk.burst_load.v16i32.p1i32");
    EXPECT_EQ(psLoad->getFunctionType(), FunctionType::get(v16i32, {p1i32, i32, i32}, false));
    EXPECT_TRUE(psLoad->onlyReadsMemory());
    EXPECT_TRUE(psLoad->onlyAccessesArgMemory());
    EXPECT_FALSE(psLoad->doesNotAccessMemory());

    Function *psStore = kernc::getIntrinsicDeclaration(sModule, kernc::ZI_burst_store, {p1i32, v16i32});
    EXPECT_EQ(psStore->getFunctionType(),
              FunctionType::get(Type::getVoidTy(sCtx), {p1i32, i32, i32, v16i32}, false));
    EXPECT_TRUE(psStore->onlyWritesMemory());
    EXPECT_FALSE(psStore->onlyReadsMemory());

    Function *psCopy = kernc::getIntrinsicDeclaration(sModule, kernc::ZI_async_copy, {p1f32, p1f32, i32});
    EXPECT_TRUE(psCopy->isConvergent());
    EXPECT_FALSE(psCopy->onlyReadsMemory());

    // One overload type for two operands of that type; extra types are ignored.
    Function *psMax = kernc::getIntrinsicDeclaration(sModule, kernc::ZI_max_u, {i32, i32});
    // Two i32 types went in but the name has one suffix, which shows that the second was dropped.
    EXPECT_EQ(psMax->getName(), "llvm.zsk.max_u.i32");
    // The literal pins the number itself; comparing with the enumerator would still pass if both
    // changed together.
    EXPECT_EQ(kernc::getIntrinsicNumber(psMax), 1738u);

    Function *psDot = kernc::getIntrinsicDeclaration(sModule, kernc::ZI_dot, {v4f32});
    // The result is the element type of the operand: <4 x float> gives float.
    EXPECT_EQ(psDot->getReturnType(), f32);
    Function *psNaN = kernc::getIntrinsicDeclaration(sModule, kernc::ZI_isnan, {v4f32});
    // The result keeps the operand's width with i32 elements: <4 x float> gives <4 x i32>.
    EXPECT_EQ(psNaN->getReturnType(), FixedVectorType::get(i32, 4));

    Function *psMemcpy = kernc::getIntrinsicDeclaration(sModule, kernc::ZI_memcpy, {p0i8, p0i8, i32});
    EXPECT_EQ(psMemcpy->getIntrinsicID(), Intrinsic::memcpy);
    EXPECT_EQ(kernc::getIntrinsicNumber(psMemcpy), 1032u);
}

TEST_F(Fixture, OtherFunctionsHaveNoNumber) {
    FunctionType *psType = FunctionType::get(i32, {i32}, false);
    // Each name misses in its own way: no prefix, an unknown name after the prefix, the prefix
    // without its final dot, and a real name joined to the prefix without the dot.
    for (const char *pszName : {"get_global_id", "llvm.zsk.nosuch", "llvm.zsk", "llvm.zskget_local_id"})
        EXPECT_EQ(kernc::getIntrinsicNumber(Function::Create(psType, GlobalValue::ExternalLinkage, pszName,
                                                             &sModule)),
                  0u)
            << pszName;
    // An LLVM intrinsic outside the table.
    EXPECT_EQ(kernc::getIntrinsicNumber(Intrinsic::getDeclaration(&sModule, Intrinsic::trap)), 0u);
    EXPECT_EQ(kernc::getIntrinsicNumber(nullptr), 0u);
}

TEST_F(Fixture, MisuseIsFatal) {
    // EXPECT_DEATH runs the call in a child process and matches the text against its stderr, so
    // the fatal error does not end the test binary.
    EXPECT_DEATH(kernc::getIntrinsicDeclaration(sModule, 1700), "Unknown intrinsic number 1700");
    EXPECT_DEATH(kernc::getIntrinsicDeclaration(sModule, kernc::ZI_burst_load, {i32}), "needs 2 overload types");
    // Takes the name first with a float signature, so that the request below finds a function
    // whose type differs from the row's.
    Function::Create(FunctionType::get(f32, {f32}, false), GlobalValue::ExternalLinkage, "llvm.zsk.get_local_id",
                     &sModule);
    EXPECT_DEATH(kernc::getIntrinsicDeclaration(sModule, kernc::ZI_get_local_id), "declared with another type");
}

} // namespace
