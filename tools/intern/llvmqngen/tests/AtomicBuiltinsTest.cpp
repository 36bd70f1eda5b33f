//===- AtomicBuiltinsTest.cpp - atomic_* and atom_* -----------------------===//
//
// One kernel calls every atomic built-in under both spellings, for int and
// uint in global and local memory; each body, run on the host, returns the
// old value and leaves the OpenCL result in memory.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"

#include "llvm/IR/Instructions.h"

#include "gtest/gtest.h"

#include <random>

using namespace llvm;
using namespace coverage;

namespace {

// Builds a table of atomic calls, has their bodies compiled once for the whole suite, and compares
// each with a plain C++ model of the operation. Cases() crosses these names with prefix, address
// space and type, and SetUpTestSuite hands the table to a Built object shared by the tests through
// psBuilt. While the module is at hand, a callback also counts matching add instructions into
// auAdds. The tests then check that bodies exist before calling them with edge values and random
// operands.
const char *const apszOps[] = {"add", "sub", "xchg", "min", "max", "and", "or", "xor",
                               "inc", "dec", "cmpxchg"};

// Gives 2 prefixes x 2 spaces x 2 types x 11 operations = 88 integer cases, plus two for float.
std::vector<Case> Cases() {
  std::vector<Case> a;
  for (const char *pszPrefix : {"atomic_", "atom_"})
    for (const char *pszSpace : {"global", "local"})
      for (const char *pszType : {"int", "uint"})
        for (const char *pszOp : apszOps) {
          std::string op = pszOp;
          Ty V = T(pszType), P = Ptr(std::string("volatile ") + pszSpace, pszType);
          std::vector<Ty> asArgs = {P};
          // cmpxchg takes the comparand and then the new value; inc and dec take the pointer
          // alone.
          if (op == "cmpxchg")
            asArgs = {P, V, V};
          else if (op != "inc" && op != "dec")
            asArgs = {P, V};
          a.push_back({pszPrefix + op, V, asArgs});
        }
  // Exchange is the one operation here that also takes float, and only under the atomic_ spelling.
  Ty F = T("float");
  a.push_back({"atomic_xchg", F, {Ptr("volatile global", "float"), F}});
  a.push_back({"atomic_xchg", F, {Ptr("volatile local", "float"), F}});
  return a;
}

class Atomic : public ::testing::Test {
protected:
  // Compiling is done once per suite, since both tests only read the result.
  static void SetUpTestSuite() {
    psBuilt = new Built(Cases(), [](Module &M) {
      // atom_add and atomic_add on local int: one volatile monotonic add.
      for (const char *pszName : {"_Z8atom_addPU3AS3Vii", "_Z10atomic_addPU3AS3Vii"}) {
        Function *psF = M.getFunction(pszName);
        unsigned uRMW = 0;
        if (psF)
          for (BasicBlock &BB : *psF)
            for (Instruction &I : BB)
              if (auto *psRMW = dyn_cast<AtomicRMWInst>(&I))
                uRMW += psRMW->getOperation() == AtomicRMWInst::Add && psRMW->isVolatile() &&
                        psRMW->getOrdering() == AtomicOrdering::Monotonic;
        // A function that is absent still adds a 0, so the list keeps two entries and the
        // comparison with {1, 1} fails visibly.
        auAdds.push_back(uRMW);
      }
    });
  }
  static void TearDownTestSuite() { delete psBuilt; }
  static Built *psBuilt;
  static std::vector<unsigned> auAdds;
};

Built *Atomic::psBuilt;
std::vector<unsigned> Atomic::auAdds;

TEST_F(Atomic, EveryCalledBuiltinHasABody) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  for (const std::string &s : psBuilt->asUnwritten)
    ADD_FAILURE() << s << " has no body";
  EXPECT_EQ(auAdds, std::vector<unsigned>({1u, 1u}));
}

TEST_F(Atomic, OldValueBackNewValueInMemory) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  ASSERT_TRUE(psBuilt->asUnwritten.empty());
  // The fixed seed repeats the same operands in each run, so a failure can be reproduced.
  std::mt19937 sRng(5);
  const uint32_t auSpecial[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 5};
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c) {
    const Case &sCase = psBuilt->asCases[c];
    // Cuts at the first underscore, so atomic_add and atom_add both become add.
    std::string op = sCase.sFn.substr(sCase.sFn.find('_') + 1);
    bool bU = sCase.sRet.sScalar == "uint";
    for (int iTrial = 0; iTrial < 32; ++iTrial) {
      // About half the draws come from the edge values, where signed and unsigned order differ and
      // sums wrap. The 6 must match the length of auSpecial.
      auto Pick = [&] { return sRng() % 2 ? auSpecial[sRng() % 6] : (uint32_t)sRng(); };
      uint32_t uMem = Pick(), v = Pick(), w = Pick();
      // Random words rarely match, so every odd trial forces the comparison to succeed and w to be
      // stored.
      if (op == "cmpxchg" && iTrial % 2)
        v = uMem;
      if (sCase.sRet.sScalar == "float") {
        // Multiples of 1/8 up to 124.875 are exact in a float, and the exchange is compared as bit
        // patterns.
        uMem = Bits((float)(sRng() % 1000) / 8.0f);
        v = Bits(-3.5f);
      }
      // The operand is the second word; the words on either side reveal a write that is too wide
      // or misplaced.
      alignas(64) uint32_t auCell[4] = {0xdeadbeef, uMem, 0xdeadbeef, 0};
      // Each argument has its own 64-byte slot: the pointer at 0, v at 64, w at 128. Slots an
      // operation does not take are filled anyway.
      alignas(64) unsigned char aIn[64 * 3] = {}, aOut[64] = {};
      void *pv = &auCell[1];
      std::memcpy(aIn, &pv, sizeof pv);
      std::memcpy(aIn + 64, &v, 4);
      std::memcpy(aIn + 128, &w, 4);
      psBuilt->Call(c, aOut, aIn);
      uint32_t uOld;
      std::memcpy(&uOld, aOut, 4);
      int32_t sm = (int32_t)uMem, sv = (int32_t)v;
      // Unsigned arithmetic wraps without undefined behaviour for int as well. Only min and max
      // depend on the sign: for 0x80000000 and 1, min is 0x80000000 as int but 1 as uint. A name
      // not listed falls through to max.
      uint32_t uWant = op == "add"     ? uMem + v
                       : op == "sub"   ? uMem - v
                       : op == "xchg"  ? v
                       : op == "and"   ? uMem & v
                       : op == "or"    ? uMem | v
                       : op == "xor"   ? uMem ^ v
                       : op == "inc"   ? uMem + 1
                       : op == "dec"   ? uMem - 1
                       : op == "cmpxchg" ? (uMem == v ? w : uMem)
                       : op == "min" ? (bU ? std::min(uMem, v) : (uint32_t)std::min(sm, sv))
                                     : (bU ? std::max(uMem, v) : (uint32_t)std::max(sm, sv));
      EXPECT_EQ(uOld, uMem) << psBuilt->asCallee[c] << " returns the old value";
      EXPECT_EQ(auCell[1], uWant) << psBuilt->asCallee[c] << " of 0x" << std::hex << uMem
                                  << " and 0x" << v;
      EXPECT_EQ(auCell[0], 0xdeadbeefu);
      EXPECT_EQ(auCell[2], 0xdeadbeefu);
      // Stops at the first failing trial, so one broken body does not flood the log.
      if (HasFailure())
        return;
    }
  }
}

} // namespace
