// Built-ins left as declarations: the convert_ family with every rounding
// and saturation against the host, work dimension and group counts, the
// native_ functions and image calls, and the fatal texts (the listings of
// conversions and fences are lit/QNWriter).
#include "LoweringSupport.h"

#include <cfenv>
#include <cmath>
#include <limits>

using namespace lowertest;

namespace {

//===----------------------------------------------------------------------===//
// Conversions
//===----------------------------------------------------------------------===//

const char *const kRoundings[] = {"", "_rte", "_rtz", "_rtp", "_rtn"};

// An integer rounded to float in a direction ("" rounds to nearest).
float IntToFloat(int64_t v, const std::string &sMode) {
  // The cast rounds to nearest, and a double holds each 32-bit integer the tests pass exactly, so
  // comparing f with d tells on which side of v the result fell. At most one step to the
  // neighbouring float then gives the wanted direction: 16777217 casts to 16777216, which is below
  // it, so _rtp steps up to 16777218.
  float f = static_cast<float>(v);
  const double d = static_cast<double>(v);
  if (sMode == "_rtp" && double(f) < d)
    f = std::nextafter(f, std::numeric_limits<float>::infinity());
  if (sMode == "_rtn" && double(f) > d)
    f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  // Magnitudes are compared so that one test serves both signs: -1073741823 casts to -1073741824,
  // and the step towards zero gives -1073741760.
  if (sMode == "_rtz" && std::fabs(double(f)) > std::fabs(d))
    f = std::nextafter(f, 0.0f);
  return f;
}

// out[5 i + m] = convert_float<mode m>(a[i]) for int and uint sources.
TEST(BuiltinCalls, IntegerToFloatInEveryRounding) {
  for (const char *pszType : {"int", "uint"}) {
    SCOPED_TRACE(pszType);
    const bool bSigned = pszType[0] == 'i';
    std::string sBody;
    for (unsigned m = 0; m < 5; ++m)
      sBody += "  out[5 * i + " + std::to_string(m) + "] = convert_float" + kRoundings[m] + "(x);\n";
    auto psModule = WriteCL(std::string("__kernel void k(__global const ") + pszType +
                            " *a, __global float *out) {\n  uint i = get_global_id(0);\n  " +
                            pszType + " x = a[i];\n" + sBody + "}\n");
    ASSERT_TRUE(psModule);
    // Beyond 2 to the 24th a float no longer holds every integer. 0x01000001 and 0x01000003 are
    // ties that go to the even neighbour below and above, 0x7FFFFFC0 is the tie between 0x7FFFFF80
    // and 0x80000000, and 0x7FFFFFBF lies just under it.
    std::vector<uint32_t> a = {0,          1,          0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                               0x01000001, 0x01000003, 0xFEFFFFFF, 0x01000000, 0x00FFFFFF,
                               0x12345678, 0x87654321, 0x80000001, 0xFFFFFF00, 0x00000100,
                               0x7FFFFFC0, 0x7FFFFFBF, 0xC0000001, 0x3FFFFFFF, 0x40000000};
    const uint32_t n = uint32_t(a.size());
    Launch sL;
    sL.Buffer(0, a);
    sL.Buffer(1, std::vector<float>(5 * n, -7.0f));
    sL.Grid(1, {n}, {n});
    sL.Run(Kernel());
    const std::vector<float> r = sL.Read<float>(1);
    for (uint32_t i = 0; i < n; ++i) {
      // The same words serve both source types, so the host has to widen them as the kernel reads
      // them: 0xFFFFFFFF is -1 for int and 4294967295 for uint.
      const int64_t v = bSigned ? int64_t(int32_t(a[i])) : int64_t(a[i]);
      for (unsigned m = 0; m < 5; ++m)
        EXPECT_EQ(Bits(r[5 * i + m]), Bits(IntToFloat(v, kRoundings[m])))
            << "convert_float" << kRoundings[m] << "(" << v << ")";
    }
  }
}

// Rounds first, then clamps in double, which holds the 32-bit limits exactly. NaN has to leave
// early: fmax would drop it and return iMin, whereas the expected result is 0.
int64_t FloatToInt(float f, const std::string &sMode, bool bSat, int64_t iMin, int64_t iMax) {
  if (std::isnan(f))
    return 0;
  // Ties go to even under nearbyint in the default floating-point environment, so both 1.5 and 2.5
  // give 2. The empty suffix shares the last branch with _rtz, as a plain conversion to an integer
  // truncates.
  double d = sMode == "_rte" ? std::nearbyint(f)
             : sMode == "_rtp" ? std::ceil(f)
             : sMode == "_rtn" ? std::floor(f)
                               : std::trunc(f);
  // 127.5 under _rtp rounds to 128, which the char limits bring back to 127; an infinity ends at
  // the limit of its sign, so the cast below gets a value in range.
  if (bSat)
    d = std::fmin(std::fmax(d, double(iMin)), double(iMax));
  return int64_t(d);
}

// Float to int, uint, char and ushort, each plain and saturating, in every
// rounding; non-saturating ones only in range.
TEST(BuiltinCalls, FloatToIntegerInEveryRounding) {
  const struct {
    const char *pszType;
    int64_t iMin, iMax;
  } asTypes[] = {
      {"int", INT32_MIN, INT32_MAX},
      {"uint", 0, UINT32_MAX},
      {"char", -128, 127},
      {"ushort", 0, 65535},
  };
  // The halves separate the rounding modes, and others sit near or far beyond the limits of the
  // four types: 65535.4 fits ushort rounded down but not up, and 2147483520 is the largest float
  // an int can hold.
  const std::vector<float> a = {0.0f, -0.0f, 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 3.7f, -3.7f,
                                126.5f, 127.5f, -128.6f, 255.9f, 1e10f, -1e10f, 65535.4f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), 2147483520.0f};
  for (const auto &sType : asTypes) {
    SCOPED_TRACE(sType.pszType);
    std::string sBody;
    // Each mode takes two slots, plain in the even and saturating in the odd one, so _sat_rtz with
    // m = 2 writes out[10 * i + 5]. The names put _sat before the rounding suffix, as OpenCL
    // spells them.
    for (unsigned m = 0; m < 5; ++m)
      for (unsigned bSat = 0; bSat < 2; ++bSat)
        sBody += "  out[10 * i + " + std::to_string(2 * m + bSat) + "] = convert_" +
                 sType.pszType + (bSat ? "_sat" : "") + kRoundings[m] + "(x);\n";
    auto psModule = WriteCL("__kernel void k(__global const float *a, __global int *out) {\n"
                            "  uint i = get_global_id(0);\n  float x = a[i];\n" +
                            sBody + "}\n");
    ASSERT_TRUE(psModule);
    const uint32_t n = uint32_t(a.size());
    Launch sL;
    sL.Buffer(0, a);
    sL.Buffer(1, std::vector<int32_t>(10 * n, 0x5EED));
    sL.Grid(1, {n}, {n});
    sL.Run(Kernel());
    const std::vector<int32_t> r = sL.Read<int32_t>(1);
    for (uint32_t i = 0; i < n; ++i)
      for (unsigned m = 0; m < 5; ++m)
        for (unsigned bSat = 0; bSat < 2; ++bSat) {
          const int64_t iHost = FloatToInt(a[i], kRoundings[m], bSat, sType.iMin, sType.iMax);
          // The test is on the rounded value, so it depends on the mode: -0.5 to uint is compared
          // under _rtz, which gives 0, and skipped under _rtn, which gives -1.
          if (!bSat && (std::isnan(a[i]) || iHost < sType.iMin || iHost > sType.iMax))
            continue;
          // Stored as int: the unsigned 32-bit results wrap.
          EXPECT_EQ(r[10 * i + 2 * m + bSat], int32_t(uint32_t(iHost)))
              << "convert_" << sType.pszType << (bSat ? "_sat" : "") << kRoundings[m] << "("
              << a[i] << ")";
        }
  }
}

TEST(BuiltinCalls, IntegerConversions) {
  // The last line narrows before it saturates, so the outer call gets a value already in range and
  // 300 ends as 44, while the first line turns it into 255.
  auto psModule = WriteCL(R"(
__kernel void k(__global const int *a, __global const uint *b, __global int *out) {
  uint i = get_global_id(0);
  int x = a[i];
  uint y = b[i];
  __global int *o = out + 8 * i;
  o[0] = convert_uchar_sat(x);
  o[1] = convert_char_sat(x);
  o[2] = convert_short(x);
  o[3] = convert_ushort_sat(x);
  o[4] = convert_int_sat(y);
  o[5] = convert_uint_sat(x);
  o[6] = convert_char_sat(y);
  o[7] = convert_uchar_sat(convert_uchar(x));
}
)");
  ASSERT_TRUE(psModule);
  const std::vector<int32_t> a = {0, 1, -1, 127, 128, -129, 300, -70000, 70000, INT32_MAX, INT32_MIN};
  std::vector<uint32_t> b;
  for (int32_t v : a)
    b.push_back(uint32_t(v));
  const uint32_t n = uint32_t(a.size());
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, b);
  sL.Buffer(2, std::vector<int32_t>(8 * n, 0x5EED));
  sL.Grid(1, {n}, {n});
  sL.Run(Kernel());
  const std::vector<int32_t> r = sL.Read<int32_t>(2);
  auto Clamp = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; };
  for (uint32_t i = 0; i < n; ++i) {
    // In 64 bits neither operand can wrap before the clamp. For the input -1, x stays -1 for char,
    // but y is 4294967295 and clamps to 127.
    const int64_t x = a[i], y = b[i];
    const int32_t aiHost[8] = {int32_t(Clamp(x, 0, 255)),       int32_t(Clamp(x, -128, 127)),
                               int32_t(int16_t(x)),             int32_t(Clamp(x, 0, 65535)),
                               int32_t(Clamp(y, 0, INT32_MAX)), int32_t(Clamp(x, 0, UINT32_MAX)),
                               int32_t(Clamp(y, -128, 127)),    int32_t(uint8_t(x))};
    for (unsigned k = 0; k < 8; ++k)
      EXPECT_EQ(r[8 * i + k], aiHost[k]) << k << " of " << x;
  }
}

// The conversion shapes (rounding modes, equal formats) are
// lit/QNWriter/conversions.ll.

//===----------------------------------------------------------------------===//
// Work dimension, group counts, native functions
//===----------------------------------------------------------------------===//

TEST(BuiltinCalls, WorkDimensionAndGroupCounts) {
  auto psModule = WriteCL(R"(
__kernel void k(__global uint *out, uint d) {
  uint i = get_global_id(0) + get_global_size(0) * (get_global_id(1) + get_global_size(1) * get_global_id(2));
  __global uint *o = out + 5 * i;
  o[0] = get_work_dim();
  o[1] = get_num_groups(0);
  o[2] = get_num_groups(1);
  o[3] = get_num_groups(2);
  o[4] = get_num_groups(d);
}
)");
  ASSERT_TRUE(psModule);
  // Only the call with the run-time dimension d needs a switch; the three with constant dimensions
  // must not add another.
  EXPECT_EQ(Count(Kernel(), QNOP_SWITCH), 1u);
  for (uint32_t d = 0; d < 4; ++d) {
    Launch sL;
    sL.Buffer(0, std::vector<uint32_t>(5 * 24, 0x5EED));
    sL.Scalar(1, d);
    // 24 work-items in groups of 2 by 1 by 2 give 2, 3 and 1 groups, three different counts, so an
    // answer for the wrong dimension fails.
    sL.Grid(3, {4, 3, 2}, {2, 1, 2});
    sL.Run(Kernel());
    const std::vector<uint32_t> r = sL.Read<uint32_t>(0);
    const uint32_t auGroups[3] = {2, 3, 1};
    for (uint32_t i = 0; i < 24; ++i) {
      EXPECT_EQ(r[5 * i], 3u);
      EXPECT_EQ(r[5 * i + 1], 2u);
      EXPECT_EQ(r[5 * i + 2], 3u);
      EXPECT_EQ(r[5 * i + 3], 1u);
      // A dimension of 3 matches no case and leaves the result unwritten.
      if (d < 3) {
        EXPECT_EQ(r[5 * i + 4], auGroups[d]) << d;
      }
    }
  }
}

TEST(BuiltinCalls, NativeFunctions) {
  auto psModule = WriteCL(R"(
__kernel void k(__global const float *a, __global float *out) {
  uint i = get_global_id(0);
  float x = a[i], y = a[i + 1];
  __global float *o = out + 10 * i;
  o[0] = native_sin(x);
  o[1] = native_cos(x);
  o[2] = native_tan(x);
  o[3] = native_sqrt(x);
  o[4] = native_recip(x);
  o[5] = native_divide(x, y);
  o[6] = native_log(x);
  o[7] = native_log2(x);
  o[8] = native_log10(x);
  o[9] = half_recip(x);
}
)");
  ASSERT_TRUE(psModule);
  const std::vector<float> a = {0.5f, 2.0f, 10.0f, 3.25f, 1000.0f, 0.125f};
  // Work-item i also reads a[i + 1], so the last input is only a divisor and gets no work-item of
  // its own.
  const uint32_t n = uint32_t(a.size()) - 1;
  Launch sL;
  sL.Buffer(0, a);
  sL.Buffer(1, std::vector<float>(10 * n, -7.0f));
  sL.Grid(1, {n}, {n});
  sL.Run(Kernel());
  const std::vector<float> r = sL.Read<float>(1);
  for (uint32_t i = 0; i < n; ++i) {
    const float x = a[i], y = a[i + 1];
    // The results are compared for equality, so the host values follow a fixed recipe: tangent as
    // sine over cosine, and the other logarithms as log2 divided by a constant. std::tan or
    // std::log could differ in the last bit.
    const float afHost[10] = {std::sin(x),   std::cos(x),
                              std::sin(x) / std::cos(x), std::sqrt(x),
                              1.0f / x,      x / y,
                              std::log2(x) / Float(0x3FB8AA3B), std::log2(x),
                              std::log2(x) / Float(0x40549A78), 1.0f / x};
    for (unsigned k = 0; k < 10; ++k)
      EXPECT_EQ(r[10 * i + k], afHost[k]) << k << " of " << x;
  }
}

//===----------------------------------------------------------------------===//
// Images
//===----------------------------------------------------------------------===//

TEST(BuiltinCalls, ImageCalls) {
  auto psModule = WriteCL(R"(
__constant sampler_t s = CLK_NORMALIZED_COORDS_FALSE | CLK_FILTER_NEAREST | CLK_ADDRESS_CLAMP;
__kernel void k(read_only image2d_t src, write_only image2d_t dst, __global int *o) {
  int2 c = (int2)(get_global_id(0), get_global_id(1));
  float4 v = read_imagef(src, s, c);
  write_imagef(dst, c, v);
  write_imageui(dst, c, (uint4)(1, 2, 3, 4));
  o[0] = get_image_width(src);
  o[1] = get_image_height(dst);
  int2 d = get_image_dim(src);
  o[2] = d.x + d.y;
  o[3] = get_image_channel_data_type(src);
  o[4] = get_image_channel_order(src);
}
)");
  ASSERT_TRUE(psModule);
  const std::string sOps = Opcodes(Kernel());
  // The read samples once; the float write packs by the image format; the
  // integer write tests the format and packs or writes as it is.
  EXPECT_NE(sOps.find("SAMPLE"), std::string::npos) << sOps;
  // The first pair belongs to write_imagef and the rest to write_imageui, whose two branches each
  // hold a write. That is why three image writes are counted below for two calls.
  EXPECT_NE(sOps.find("PROGPACK WRITEIMAGE TESTNE IFNZ MOV PROGPACK WRITEIMAGE ELSE WRITEIMAGE ENDIF"),
            std::string::npos)
      << sOps;
  EXPECT_EQ(Count(Kernel(), QNOP_WRITEIMAGE), 3u);
  // The queries read components 1 to 4 of the image descriptors.
  const std::string s = Listing(Kernel());
  // The newline ties each text to the end of a listing line, so the register has to be the last
  // operand there.
  for (const char *pszRead : {"c18.y\n", "c20.z\n", "c18.w\n"})
    EXPECT_NE(s.find(pszRead), std::string::npos) << pszRead << "\n" << s;
}

//===----------------------------------------------------------------------===//
// Fatal texts
//===----------------------------------------------------------------------===//

TEST(BuiltinCallsDeath, UnsupportedBuiltinsAreFatal) {
  const struct {
    const char *pszName, *pszText;
  } asRows[] = {
      {"_Z22get_image_channel_fooi", "Unimplemented get_image_channel_ builtin"},
      {"_Z13get_image_fooi", "Unimplemented get_image_ builtin"},
      {"_Z10native_sxxf", "Unhandled native_s builtin"},
      {"_Z11native_powrf", "Native_powr should've been lowered by BuiltinsWriterPass"},
      {"_Z10native_expf", "Unimplemented native function"},
  };
  for (const auto &sRow : asRows) {
    // The operand type has to agree with the last letter of the mangled name: i for the image
    // queries, f for the native functions.
    const bool bImage = std::string(sRow.pszName).find("image") != std::string::npos;
    const std::string sType = bImage ? "i32" : "float";
    const std::string s = "declare spir_func " + sType + " @" + sRow.pszName + "(" + sType +
                          ")\ndefine spir_kernel void @k(" + sType + " addrspace(1)* %o, " +
                          sType + " %a) {\nentry:\n  %r = call spir_func " + sType + " @" +
                          sRow.pszName + "(" + sType + " %a)\n  store " + sType + " %r, " +
                          sType + " addrspace(1)* %o\n  ret void\n}\n";
    EXPECT_DEATH(WriteIR(s), sRow.pszText) << sRow.pszName;
  }
}

} // namespace
