//===- VectorLoadStoreBuiltinsTest.cpp - vloadn, vstoren, halves, copies --===//
//
// One kernel calls every vector load and store, half load and store (every
// rounding mode) and work-group copy for every type, width and address
// space; each written body, run on the host over host buffers, reads and
// writes exactly the elements OpenCL names, and half stores round as their
// mode says.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCoverage.h"

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Module.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>
#include <random>

using namespace llvm;
using namespace coverage;

namespace {

// Cases() lists the calls, and one Built made from that list serves the whole suite. The element
// test walks asCases and asCallee in step, and the same index picks the function for Call.
// Arguments travel in aIn, one 64-byte slot each, with buffer addresses in the pointer slots; the
// result comes back in aOut. Loads are checked lane by lane, while stores and copies are compared
// over the whole destination buffer, so a write beyond the named elements fails too. ToHalf is the
// reference for half stores and has a test of its own.
const unsigned auVecWidths[] = {2, 3, 4, 8, 16};
const char *const apszModes[] = {"", "_rtz", "_rte", "_rtp", "_rtn"};
const char *const apszCopyTypes[] = {"char", "short", "int", "float", "uchar16"};

std::vector<Case> Cases() {
  std::vector<Case> a;
  std::vector<std::string> asTypes(std::begin(apszIntTypes), std::end(apszIntTypes));
  asTypes.push_back("float");
  Ty O = T("uint");
  // Integer types are listed for global only; float alone goes through the four spaces.
  for (const std::string &s : asTypes)
    for (unsigned n : auVecWidths) {
      std::vector<std::string> asSpaces = {"global"};
      if (s == "float")
        asSpaces = {"global", "local", "private", "constant"};
      for (const std::string &sp : asSpaces) {
        std::string N = std::to_string(n);
        a.push_back({"vload" + N, T(s, n), {O, Ptr(sp, s)}});
        // Constant memory cannot be written, so it gets loads but no stores.
        if (sp != "constant")
          a.push_back({"vstore" + N, T("void"), {T(s, n), O, Ptr(sp, s)}});
      }
    }
  for (std::string sp : {"global", "local", "private", "constant"}) {
    a.push_back({"vload_half", T("float"), {O, Ptr(sp, "half")}});
    for (unsigned n : auVecWidths) {
      a.push_back({"vload_half" + std::to_string(n), T("float", n), {O, Ptr(sp, "half")}});
      a.push_back({"vloada_half" + std::to_string(n), T("float", n), {O, Ptr(sp, "half")}});
    }
  }
  for (std::string sp : {"global", "local", "private"})
    for (const char *m : apszModes) {
      a.push_back({std::string("vstore_half") + m, T("void"),
                   {T("float"), O, Ptr(sp, "half")}});
      for (unsigned n : auVecWidths) {
        // Every lane has a converter function of its own: other spaces, fewer widths.
        if (sp != "global" && n != 3)
          continue;
        std::string N = std::to_string(n);
        a.push_back({"vstore_half" + N + m, T("void"), {T("float", n), O, Ptr(sp, "half")}});
        // Width 3 is where the two forms part: vstorea_half3 steps four halves per offset,
        // vstore_half3 three. Local and private keep this width alone and so still cover the
        // difference.
        a.push_back({"vstorea_half" + N + m, T("void"), {T("float", n), O, Ptr(sp, "half")}});
      }
    }
  for (const char *pszT : apszCopyTypes) {
    std::string s = pszT;
    // Ptr takes the scalar and the lane count apart, so "uchar16" becomes "uchar" with 16 lanes.
    unsigned n = s == "uchar16" ? 16 : 1;
    std::string e = s == "uchar16" ? "uchar" : s;
    Ty G = Ptr("global", e, n), L = Ptr("local", e, n);
    a.push_back({"async_work_group_copy", T("void"), {L, G, O, Expr("ev")}});
    a.push_back({"async_work_group_copy", T("void"), {G, L, O, Expr("ev")}});
    a.push_back({"async_work_group_strided_copy", T("void"), {L, G, O, O, Expr("ev")}});
    a.push_back({"async_work_group_strided_copy", T("void"), {G, L, O, O, Expr("ev")}});
    a.push_back({"prefetch", T("void"), {G, O}});
  }
  // A float3 takes 16 bytes of memory but holds 12 of data, so it shows whether a copy steps by
  // the one and writes the other; in a float4 both are 16.
  for (Ty G : {Ptr("global", "float", 3), Ptr("global", "float", 4)}) {
    Ty L = G;
    L.sSpace = "local";
    a.push_back({"async_work_group_copy", T("void"), {L, G, O, Expr("ev")}});
    a.push_back({"async_work_group_strided_copy", T("void"), {G, L, O, O, Expr("ev")}});
  }
  a.push_back({"wait_group_events", T("void"), {Expr("1"), Expr("&ev")}});
  return a;
}

const char *const pszBarrierSeen = "zsk.test.barrier";

// The kernel is built once per suite, so the JIT and its work-item state carry over from one test
// to the next.
class VectorLoadStore : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    psBuilt = new Built(Cases(), [](Module &M) {
      // The barrier of wait_group_events records its flags on the host.
      Function *psBarrier = M.getFunction("_Z7barrieri");
      if (!psBarrier || !psBarrier->isDeclaration())
        return;
      // Starting at -1 keeps a barrier that never ran apart from one called with flags 0. External
      // linkage lets the test look the variable up by name.
      auto *psSeen = new GlobalVariable(M, Type::getInt32Ty(M.getContext()), false,
                                        GlobalValue::ExternalLinkage,
                                        ConstantInt::get(Type::getInt32Ty(M.getContext()), -1),
                                        pszBarrierSeen);
      // Adding a block turns the declaration into a definition.
      IRBuilder<> B(BasicBlock::Create(M.getContext(), "", psBarrier));
      B.CreateStore(psBarrier->getArg(0), psSeen);
      B.CreateRetVoid();
    });
  }
  static void TearDownTestSuite() { delete psBuilt; }
  static Built *psBuilt;
};

Built *VectorLoadStore::psBuilt;

TEST_F(VectorLoadStore, EveryCalledBuiltinHasABody) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  // These failures do not stop the test, so one run names every missing body.
  for (const std::string &s : psBuilt->asUnwritten)
    ADD_FAILURE() << s << " has no body";
}

enum Mode { RTZ, RTE, RTP, RTN };

Mode ModeOf(const std::string &sFn) {
  if (sFn.find("_rte") != std::string::npos) return RTE;
  if (sFn.find("_rtp") != std::string::npos) return RTP;
  if (sFn.find("_rtn") != std::string::npos) return RTN;
  return RTZ; // also the plain names
}

// x rounded to half by the mode, as half bits.
uint16_t ToHalf(float x, Mode m) {
  uint16_t S = std::signbit(x) ? 0x8000 : 0;
  if (std::isnan(x))
    return S | 0x7E00; // any quiet NaN; the test compares NaN-ness and sign
  // A float is exact as a double, and so are the scalings by powers of two below; the only
  // rounding is the one bUp decides.
  double a = std::fabs((double)x);
  if (std::isinf(x))
    return S | 0x7C00;
  bool bUp; // away from zero
  // The exponent stops at -14, the lowest of a normal half, so all subnormals share the step
  // 2^-24.
  int e = a == 0.0 ? -14 : std::max(std::ilogb(a), -14);
  // q counts steps of the half's last place. For 1 + 3 * 2^-11 the step is 2^-10 and q is 1025.5:
  // a tie with f odd, so RTE goes up to 1026, which encodes as 0x3C02.
  double dUlp = std::ldexp(1.0, e - 10), q = a / dUlp, f = std::floor(q);
  switch (m) {
  case RTZ: bUp = false; break;
  case RTP: bUp = !S && q != f; break;
  case RTN: bUp = S && q != f; break;
  default: bUp = q - f > 0.5 || (q - f == 0.5 && std::fmod(f, 2.0) == 1.0); break;
  }
  // Rounding up may carry into the next power of two (f = 2047 gives 2048), so the exponent is
  // taken afresh from v below.
  double v = (f + (bUp ? 1 : 0)) * dUlp;
  // bUp alone does not settle overflow: 65536 is a whole number of steps, so nothing is rounded
  // up, yet RTE and a positive RTP must still give infinity. Otherwise the result stops at 65504,
  // 0x7BFF.
  if (v > 65504.0)
    return S | (m == RTE || bUp || (m == RTP && !S) || (m == RTN && S) ? 0x7C00 : 0x7BFF);
  // A subnormal's bits are its count of 2^-24 steps: 2^-20 gives 16, or 0x0010.
  if (v < std::ldexp(1.0, -14))
    return S | (uint16_t)(v / std::ldexp(1.0, -24));
  // The exponent is biased by 15, and the leading 1 of the significand, worth 1024 steps, is not
  // stored.
  int ve = std::ilogb(v);
  return S | (uint16_t)(((ve + 15) << 10) | ((uint32_t)(v / std::ldexp(1.0, ve - 10)) - 1024));
}

TEST(HalfReference, AgreesWithTheEdgeCases) {
  EXPECT_EQ(ToHalf(65520.0f, RTZ), 0x7BFF);
  EXPECT_EQ(ToHalf(65520.0f, RTE), 0x7C00);
  EXPECT_EQ(ToHalf(1.0f + std::ldexp(1.0f, -11), RTE), 0x3C00);
  EXPECT_EQ(ToHalf(1.0f + 3 * std::ldexp(1.0f, -11), RTE), 0x3C02);
  // 1e-9 is below the smallest half, 2^-24, so rounding away from zero must land on that half and
  // not on zero.
  EXPECT_EQ(ToHalf(1e-9f, RTP), 0x0001);
  EXPECT_EQ(ToHalf(-1e-9f, RTN), 0x8001);
  EXPECT_EQ(ToHalf(std::ldexp(1.0f, -20), RTZ), 0x0010);
  EXPECT_EQ(ToHalf(-65510.0f, RTP), 0xFBFF);
  EXPECT_EQ(ToHalf(65510.0f, RTP), 0x7C00);
}

float RandomFloat(std::mt19937 &sRng) {
  static const float afSpecial[] = {0.0f,     -0.0f,     INFINITY,  -INFINITY, NAN,
                                    -NAN,     65504.0f,  65519.0f,  65520.0f,  65535.9f,
                                    65536.0f, -65504.0f, -65505.0f, -65536.0f, FLT_MAX,
                                    1e-9f,    -1e-9f,    1e-40f,    6.1e-5f,   -6.1e-5f,
                                    6.097555e-5f, 2.98e-8f, 5.96e-8f, 8.9e-8f};
  switch (sRng() % 4) {
  case 0: return afSpecial[sRng() % (sizeof afSpecial / sizeof *afSpecial)];
  case 1: {
    // Near a half: its bits plus a few below the half's last place.
    uint32_t u = (sRng() & 0x8FFFE000u) | ((sRng() % 2) << 12) | (sRng() % 3 ? 0 : sRng() & 0xfff);
    return AsF(u);
  }
  case 2: // half subnormal range
    // The fraction stays below 1, so the magnitude stays below 2^-14, the smallest normal half.
    return std::ldexp((float)(sRng() % 100000) / 100000.0f, -14 - (int)(sRng() % 12)) *
           (sRng() % 2 ? 1 : -1);
  default:
    // Scaling by 2^-20 to 2^19 reaches past both ends of the normal half range.
    return std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(sRng),
                      (int)(sRng() % 40) - 20);
  }
}

// 512 bytes hold the farthest access: a copy of 8 elements with stride 4 ends after element 28,
// and 29 * 16 = 464. Raise the ranges of uOffset, uCount or uStride only together with this size.
struct Buffer {
  alignas(64) unsigned char ac[512];
};

// Bytes an element takes in memory, where three lanes occupy the room of four.
size_t ElemBytes(const Ty &t) { return t.Bytes() * (t.uLanes == 3 ? 4 : t.uLanes); }

TEST_F(VectorLoadStore, BodiesTouchExactlyTheNamedElements) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  ASSERT_TRUE(psBuilt->asUnwritten.empty());
  // The fixed seed makes a failure repeat on the next run.
  std::mt19937 sRng(9);
  // All IDs are zero here, as strided copies are done by local ID 0 only.
  harness::WorkItemState sState = {};
  psBuilt->Jit().SetWorkItem(sState);
  unsigned uChecked = 0;
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c) {
    const Case &sCase = psBuilt->asCases[c];
    const std::string &f = sCase.sFn;
    const std::string &sName = psBuilt->asCallee[c];
    // Half stores get more trials because their result depends on the value as well as the place,
    // and each rounding case has to turn up.
    int iTrials = f.rfind("vstore", 0) == 0 && f.find("half") != std::string::npos ? 200 : 8;
    for (int iTrial = 0; iTrial < iTrials; ++iTrial) {
      alignas(64) unsigned char aIn[64 * 5] = {}, aOut[64] = {};
      std::vector<Buffer> asBuf(sCase.asArgs.size()), asBefore;
      for (size_t k = 0; k < sCase.asArgs.size(); ++k) {
        if (sCase.asArgs[k].IsPointer()) {
          // Random contents make a read from the wrong element or a stray write likely to show.
          for (size_t b = 0; b < sizeof asBuf[k].ac; b += 4) {
            uint32_t u = sRng();
            std::memcpy(asBuf[k].ac + b, &u, 4);
          }
          void *pv = asBuf[k].ac;
          std::memcpy(aIn + 64 * k, &pv, sizeof pv);
        }
      }
      uint32_t uOffset = sRng() % 4, uCount = 1 + sRng() % 8, uStride = 1 + sRng() % 4;
      if (f.rfind("vload", 0) == 0) {
        std::memcpy(aIn, &uOffset, 4);
        asBefore = asBuf;
        psBuilt->Call(c, aOut, aIn);
        const Ty &r = sCase.sRet, &p = sCase.asArgs[1];
        // At offset 2, vloada_half3 reads halves 8 to 10 and vload_half3 reads 6 to 8.
        unsigned uStep = f == "vloada_half3" ? 4 : r.uLanes;
        Lanes sGot = Unpack(r, aOut);
        for (unsigned i = 0; i < r.uLanes; ++i, ++uChecked) {
          uint32_t uElem = 0;
          std::memcpy(&uElem, asBuf[1].ac + (uOffset * uStep + i) * p.Bytes(), p.Bytes());
          // Every half is exact as a float, so plain equality will do; a NaN never equals itself
          // and is matched only as a NaN.
          bool bOk = p.sScalar == "half"
                         ? (std::isnan(HalfToDouble(uElem)) ? std::isnan(AsF(sGot[i]))
                                                            : AsF(sGot[i]) == HalfToDouble(uElem))
                         : sGot[i] == uElem;
          if (!bOk) {
            ADD_FAILURE() << sName << " lane " << i << " at offset " << uOffset << ": got 0x"
                          << std::hex << sGot[i] << ", element 0x" << uElem;
            return;
          }
        }
      } else if (f.rfind("vstore", 0) == 0) {
        const Ty &d = sCase.asArgs[0], &p = sCase.asArgs[2];
        bool bHalf = f.find("half") != std::string::npos;
        Lanes sData;
        for (unsigned i = 0; i < d.uLanes; ++i)
          sData.push_back(bHalf ? Bits(RandomFloat(sRng)) : (uint32_t)sRng() & Mask(d));
        Pack(d, sData, aIn);
        std::memcpy(aIn + 64, &uOffset, 4);
        asBefore = asBuf;
        psBuilt->Call(c, aOut, aIn);
        // Matching the prefix also takes in the names with a rounding suffix.
        unsigned uStep = f.rfind("vstorea_half3", 0) == 0 ? 4 : d.uLanes;
        // Starting from the old contents means that bytes outside the named elements, such as the
        // fourth half of vstorea_half3, must stay as they were.
        Buffer sWant = asBefore[2];
        for (unsigned i = 0; i < d.uLanes; ++i) {
          uint32_t u = bHalf ? ToHalf(AsF(sData[i]), ModeOf(f)) : sData[i];
          std::memcpy(sWant.ac + (uOffset * uStep + i) * p.Bytes(), &u, p.Bytes());
        }
        for (size_t b = 0; b < sizeof sWant.ac; b += p.Bytes()) {
          uint32_t uGot = 0, uWant = 0;
          std::memcpy(&uGot, asBuf[2].ac + b, p.Bytes());
          std::memcpy(&uWant, sWant.ac + b, p.Bytes());
          ++uChecked;
          bool bNaN = bHalf && (uWant & 0x7C00) == 0x7C00 && (uWant & 0x3FF) &&
                      (uGot & 0xFC00) == (uWant & 0xFC00) && (uGot & 0x3FF);
          if (uGot != uWant && !bNaN) {
            ADD_FAILURE() << sName << " at byte " << b << ", offset " << uOffset << ": got 0x"
                          << std::hex << uGot << ", want 0x" << uWant << " (from "
                          << AsF(sData[(b / p.Bytes()) % d.uLanes]) << ")";
            return;
          }
        }
      } else if (f.rfind("async", 0) == 0 || f == "prefetch") {
        bool bStrided = f.find("strided") != std::string::npos;
        const Ty &sDst = sCase.asArgs[0];
        size_t uE = ElemBytes(sDst), uStore = sDst.Bytes() * sDst.uLanes;
        std::memcpy(aIn + 64 * (f == "prefetch" ? 1 : 2), &uCount, 4);
        std::memcpy(aIn + 64 * 3, &uStride, 4);
        asBefore = asBuf;
        // The filler is not null, so the event check below passes only if the call itself writes a
        // null event.
        std::memset(aOut, 0xAA, sizeof aOut);
        psBuilt->Call(c, aOut, aIn);
        Buffer sWant = asBefore[0];
        // A prefetch must leave the buffer as it was.
        if (f == "prefetch") {
          sWant = asBefore[0];
        } else {
          bool bToGlobal = sDst.sSpace == "global";
          for (uint32_t j = 0; j < uCount; ++j) {
            // The stride applies to the global side alone. With count 3 and stride 2, a copy to
            // global puts elements 0, 1, 2 at 0, 2, 4; a copy to local gathers them from there.
            size_t uD = bStrided && bToGlobal ? j * uStride : j;
            size_t uS = bStrided && !bToGlobal ? j * uStride : j;
            // A plain copy moves whole elements, padding included; a strided one writes only the
            // lanes, 12 bytes of a float3's 16.
            std::memcpy(sWant.ac + uD * uE, asBefore[1].ac + uS * uE, bStrided ? uStore : uE);
          }
          void *pvEvent = (void *)1;
          std::memcpy(&pvEvent, aOut, sizeof pvEvent);
          EXPECT_EQ(pvEvent, nullptr) << sName << " returns the event 0";
        }
        ++uChecked;
        if (std::memcmp(sWant.ac, asBuf[0].ac, sizeof sWant.ac) != 0) {
          ADD_FAILURE() << sName << " with count " << uCount << ", stride " << uStride
                        << " wrote other bytes than the named elements";
          return;
        }
      } else if (f == "wait_group_events") {
        psBuilt->Call(c, aOut, aIn);
        EXPECT_EQ(*static_cast<int32_t *>(psBuilt->Jit().Lookup(pszBarrierSeen)), 0)
            << "a barrier with flags 0";
        // The call has no random input, so one trial is enough.
        break;
      } else {
        // A builtin added to Cases() without a branch here fails instead of passing unchecked.
        FAIL() << "no check for " << f;
      }
    }
  }
  // Guards against a run that passes because little was compared; one half store case alone adds
  // 200 * 256 = 51200.
  EXPECT_GT(uChecked, 50000u);
}

TEST_F(VectorLoadStore, StridedCopyIsDoneByLocalIdZeroOnly) {
  ASSERT_FALSE(psBuilt->bBroken) << psBuilt->sErrors;
  for (size_t c = 0; c < psBuilt->asCases.size(); ++c) {
    const Case &sCase = psBuilt->asCases[c];
    if (sCase.sFn != "async_work_group_strided_copy" || sCase.asArgs[0].sScalar != "int")
      continue;
    for (unsigned d = 0; d < 3; ++d) {
      harness::WorkItemState sState = {};
      // One dimension at a time is set, so a body that looks at only some of the IDs is caught.
      sState.auLocalId[d] = 1;
      psBuilt->Jit().SetWorkItem(sState);
      Buffer sDst = {}, sSrc;
      // The source differs from the zeroed destination in every byte, so any copied element shows.
      std::memset(sSrc.ac, 0x5A, sizeof sSrc.ac);
      alignas(64) unsigned char aIn[64 * 5] = {}, aOut[64];
      void *pvDst = sDst.ac, *pvSrc = sSrc.ac;
      uint32_t uCount = 4, uStride = 3;
      std::memcpy(aIn, &pvDst, sizeof pvDst);
      std::memcpy(aIn + 64, &pvSrc, sizeof pvSrc);
      std::memcpy(aIn + 128, &uCount, 4);
      std::memcpy(aIn + 192, &uStride, 4);
      psBuilt->Call(c, aOut, aIn);
      Buffer sZero = {};
      EXPECT_EQ(std::memcmp(sDst.ac, sZero.ac, sizeof sZero.ac), 0)
          << psBuilt->asCallee[c] << " copied with local ID " << d << " = 1";
    }
  }
  // The JIT is shared by the suite, so the zero IDs are put back for whichever test runs next.
  psBuilt->Jit().SetWorkItem(harness::WorkItemState{});
}

} // namespace
