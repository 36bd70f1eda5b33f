// Run cases: every directive, the fill patterns (the rand generator's exact
// values), errors that name the line, the output format and the comparison.
#include "RunCase.h"
#include "zsk/Half.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <limits>
#include <sstream>

using namespace runcase;

namespace {

const char kFull[] = "# a comment line\n"
                     "file k.cl   # trailing comment\n"
                     "kernel grid\n"
                     "\n"
                     "global 8 6 2\n"
                     "local 4 3 1\n"
                     "offset 5 0 7\n"
                     "arg int -12\n"
                     "arg uint 0xFFFFFFFF\n"
                     "arg float 2.5e1\n"
                     "arg buffer uchar 300 ramp\n"
                     "arg buffer ushort 3 const -1\n"
                     "arg buffer float 4 rand 42\n"
                     "arg buffer int 2 zero\n"
                     "tolerance ulp 2\n"
                     "tolerance abs 1e-6\n"
                     "flags extra-instances\n";

// parseCase works on text alone. The path serves to resolve the kernel file: "k.cl" beside
// "dir/sub/k.case" becomes "dir/sub/k.cl".
TEST(RunCaseParse, EveryDirective) {
    const Case s = parseCase(kFull, "dir/sub/k.case");
    EXPECT_EQ(s.sSource, "dir/sub/k.cl");
    EXPECT_EQ(s.sKernel, "grid");
    ASSERT_EQ(s.uWorkDim, 3u);
    EXPECT_EQ(s.auGlobal[0], 8u);
    EXPECT_EQ(s.auGlobal[1], 6u);
    EXPECT_EQ(s.auGlobal[2], 2u);
    EXPECT_TRUE(s.bLocal);
    EXPECT_EQ(s.auLocal[1], 3u);
    // The line of "local" is kept because its size can be checked against "global" only when both
    // are known, and the error must still name a line.
    EXPECT_EQ(s.uLocalLine, 6u);
    EXPECT_EQ(s.auOffset[0], 5u);
    EXPECT_EQ(s.auOffset[2], 7u);
    EXPECT_EQ(s.uUlpBound, 2u);
    // The bound is read as a float and then widened, so it equals 1e-6f and not the double 1e-6.
    EXPECT_DOUBLE_EQ(s.dAbsBound, static_cast<double>(1e-6f));
    EXPECT_EQ(s.sFlags, "extra-instances");
    ASSERT_EQ(s.asArgs.size(), 7u);
    EXPECT_FALSE(s.asArgs[0].bBuffer);
    // A scalar is held as its 32-bit pattern whatever its type; -12 is stored as 0xFFFFFFF4.
    EXPECT_EQ(s.asArgs[0].uBits, static_cast<uint32_t>(-12));
    EXPECT_EQ(s.asArgs[0].uLine, 8u);
    EXPECT_EQ(s.asArgs[1].uBits, 0xFFFFFFFFu);
    // 2.5e1 is 25 = 1.5625 * 2^4. The biased exponent is 127 + 4 = 131, which with the fraction
    // 0.5625 gives 0x41C80000.
    EXPECT_EQ(s.asArgs[2].uBits, 0x41C80000u);
    EXPECT_TRUE(s.asArgs[3].bBuffer);
    EXPECT_EQ(s.asArgs[3].eType, ElemType::Uchar);
    EXPECT_EQ(s.asArgs[3].uCount, 300u);
    EXPECT_EQ(s.asArgs[3].ePattern, Pattern::Ramp);
    EXPECT_EQ(s.asArgs[4].ePattern, Pattern::Const);
    // A constant is cut to the width of its element: -1 in a ushort buffer is 0xFFFF, not
    // 0xFFFFFFFF.
    EXPECT_EQ(s.asArgs[4].uParam, 0xFFFFu);
    EXPECT_EQ(s.asArgs[5].ePattern, Pattern::Rand);
    EXPECT_EQ(s.asArgs[5].uParam, 42u);
    EXPECT_EQ(s.asArgs[6].ePattern, Pattern::Zero);
}

// Covers arguments that are neither a plain scalar nor a buffer. A vector type name is split into
// an element type and a lane count, with one 32-bit pattern per lane in auBits.
TEST(RunCaseParse, LocalAndVectorArguments) {
    const Case s = parseCase("file k.cl\nkernel k\nglobal 8\narg local 256\narg float4 1 2 3 4.5\n"
                             "arg int2 5 -6\narg uint8 0 1 2 3 4 5 6 0xFFFFFFFF\narg float3 1 2 3\n",
                             "c.case");
    ASSERT_EQ(s.asArgs.size(), 5u);
    EXPECT_TRUE(s.asArgs[0].bLocal);
    // A local argument has a size but no contents, so it must not be marked as a buffer that could
    // be filled or printed.
    EXPECT_FALSE(s.asArgs[0].bBuffer);
    EXPECT_EQ(s.asArgs[0].uLocalBytes, 256u);
    EXPECT_EQ(s.asArgs[1].eType, ElemType::Float);
    EXPECT_EQ(s.asArgs[1].uLanes, 4u);
    // The last lane is 4.5 = 1.125 * 2^2, with exponent 129 and fraction 0.125, hence 0x40900000.
    EXPECT_EQ(s.asArgs[1].auBits, (std::vector<uint32_t>{0x3F800000u, 0x40000000u, 0x40400000u, 0x40900000u}));
    EXPECT_EQ(s.asArgs[2].eType, ElemType::Int);
    EXPECT_EQ(s.asArgs[2].auBits, (std::vector<uint32_t>{5u, static_cast<uint32_t>(-6)}));
    EXPECT_EQ(s.asArgs[3].uLanes, 8u);
    EXPECT_EQ(s.asArgs[3].auBits[7], 0xFFFFFFFFu);
    // Three lanes stay three here. OpenCL gives a float3 the size of a float4, but auBits has no
    // padding entry for it.
    EXPECT_EQ(s.asArgs[4].uLanes, 3u);
    EXPECT_EQ(s.asArgs[4].auBits.size(), 3u);
}

// An absolute kernel path is kept as it stands and not joined to the directory of the case.
// Unnamed dimensions get size 1 and offset 0, so code that multiplies over three dimensions still
// works, and both float bounds start at zero, which means exact comparison.
TEST(RunCaseParse, Defaults) {
    const Case s = parseCase("file /abs/k.cl\nkernel k\nglobal 5\n", "k.case");
    EXPECT_EQ(s.sSource, "/abs/k.cl");
    EXPECT_EQ(s.uWorkDim, 1u);
    EXPECT_FALSE(s.bLocal);
    EXPECT_EQ(s.auGlobal[1], 1u);
    EXPECT_EQ(s.auOffset[0], 0u);
    EXPECT_EQ(s.uUlpBound, 0u);
    EXPECT_EQ(s.dAbsBound, 0.0);
    EXPECT_TRUE(s.asArgs.empty());
}

// Each row is a case text with one mistake and the start of the message it must give. A mistake in
// a directive names its line, while a missing directive has no line to name and gives just
// "c.case:".
TEST(RunCaseParse, ErrorsNameTheLine) {
    const std::string sHead = "file k.cl\nkernel k\nglobal 8\n";
    // The size rows pin two limits. 1048577 is refused alone though it is far below the largest
    // accepted grid, and 4096 * 4097 = 16781312 is refused because the product exceeds 16777216.
    // The number rows cover what a plain strtol call would let through or stop at, such as "0x-4",
    // "--1" and "4x".
    const struct {
        std::string sText, sMessage;
    } asRows[] = {
        {sHead + "frobnicate 3\n", "c.case:4: unknown directive \"frobnicate\""},
        {sHead + "global 4\n", "c.case:4: second \"global\" line"},
        {"file k.cl\nfile j.cl\n", "c.case:2: second \"file\" line"},
        {"kernel\n", "c.case:1: \"kernel\" takes one kernel name"},
        {"global 0\n", "c.case:1: \"global\": bad size \"0\""},
        {"global 4 4 4 4\n", "c.case:1: \"global\" takes one to three numbers"},
        {"global 4x\n", "c.case:1: \"global\": bad size \"4x\""},
        {"global -4\n", "c.case:1: \"global\": bad size \"-4\""},
        {"offset 1 b\n", "c.case:1: \"offset\": bad number \"b\""},
        {sHead + "local 3\n", "c.case:4: global size 8 is not a multiple of local size 3 in dimension 0"},
        {sHead + "\nlocal 4 1\n", "c.case:5: \"local\" has 2 sizes, \"global\" (line 3) 1"},
        {sHead + "offset 1 1\n", "c.case:4: \"offset\" has 2 values, \"global\" (line 3) 1"},
        {sHead + "arg double 1\n", "c.case:4: unknown scalar type \"double\" (int, uint, float)"},
        {sHead + "arg uchar 1\n", "c.case:4: unknown scalar type \"uchar\""},
        {sHead + "arg int\n", "c.case:4: \"arg\" takes int|uint|float V or buffer TYPE N PATTERN [P]"},
        {sHead + "arg int 5000000000\n", "c.case:4: bad int value \"5000000000\""},
        {sHead + "arg uint 1.5\n", "c.case:4: bad uint value \"1.5\""},
        {sHead + "arg float 1e99\n", "c.case:4: bad float value \"1e99\""},
        {sHead + "arg float one\n", "c.case:4: bad float value \"one\""},
        {sHead + "arg float4 1 2 3\n", "c.case:4: \"float4\" takes 4 values, the line gives 3"},
        {sHead + "arg int2 1 2 3\n", "c.case:4: \"int2\" takes 2 values, the line gives 3"},
        {sHead + "arg int5 1 2 3 4 5\n", "c.case:4: unknown scalar type \"int5\""},
        {sHead + "arg uchar4 1 2 3 4\n", "c.case:4: unknown scalar type \"uchar4\""},
        {sHead + "arg int2 1 x\n", "c.case:4: bad int value \"x\""},
        {sHead + "arg local\n", "c.case:4: \"arg local\" takes a byte count"},
        {sHead + "arg local 0\n", "c.case:4: \"arg local\" takes a byte count"},
        {sHead + "arg local 16 16\n", "c.case:4: \"arg local\" takes a byte count"},
        {sHead + "arg buffer int 4\n", "c.case:4: \"arg buffer\" takes TYPE N PATTERN [P]"},
        {sHead + "arg buffer long 4 zero\n", "c.case:4: unknown buffer type \"long\""},
        {sHead + "arg buffer int 0 zero\n", "c.case:4: bad element count \"0\""},
        {sHead + "arg buffer int 99999999 zero\n", "c.case:4: bad element count \"99999999\""},
        {sHead + "arg buffer int 4 noise\n", "c.case:4: unknown pattern \"noise\""},
        {sHead + "arg buffer int 4 zero 1\n", "c.case:4: pattern \"zero\" takes no value"},
        {sHead + "arg buffer int 4 rand\n", "c.case:4: pattern \"rand\" takes one value"},
        {sHead + "arg buffer int 4 rand -1\n", "c.case:4: bad seed \"-1\""},
        {sHead + "arg buffer uchar 4 const 256\n", "c.case:4: bad uchar value \"256\""},
        {sHead + "arg buffer ushort 4 const -32769\n", "c.case:4: bad ushort value \"-32769\""},
        {sHead + "tolerance ulps 1\n", "c.case:4: \"tolerance\" takes ulp N or abs X"},
        {sHead + "tolerance abs -1\n", "c.case:4: bad absolute bound \"-1\""},
        {sHead + "tolerance ulp 1\ntolerance ulp 2\n", "c.case:5: second \"tolerance\" line"},
        {sHead + "flags a b\n", "c.case:4: \"flags\" takes one comma-separated list"},
        {"global 1048577\n", "c.case:1: grid too large"},
        {"global 4096 4097\n", "c.case:1: grid too large"},
        {"global 256 256 257\n", "c.case:1: grid too large"},
        {"global 0x\n", "c.case:1: \"global\": bad size \"0x\""},
        {"global 0x-4\n", "c.case:1: \"global\": bad size \"0x-4\""},
        {"global 0x0x4\n", "c.case:1: \"global\": bad size \"0x0x4\""},
        {"global 0b11\n", "c.case:1: \"global\": bad size \"0b11\""},
        {sHead + "arg int --1\n", "c.case:4: bad int value \"--1\""},
        {sHead + "arg int 0x100000000\n", "c.case:4: bad int value \"0x100000000\""},
        {sHead + "arg image2d RGBA UNORM_INT8 4\n", "c.case:4: \"arg image2d\" takes ORDER TYPE W H PATTERN [P]"},
        {sHead + "arg image2d RGB UNORM_INT8 4 4 zero\n", "c.case:4: unknown channel order \"RGB\""},
        {sHead + "arg image1d R UNORM_INT24 4 zero\n", "c.case:4: unknown channel type \"UNORM_INT24\""},
        {sHead + "arg image2d R FLOAT 0 4 zero\n", "c.case:4: bad image size \"0\" (1 to 16384)"},
        {sHead + "arg image2d_array R FLOAT 4 4 4096 zero\n", "c.case:4: bad array size \"4096\" (1 to 2048)"},
        {sHead + "arg image1d_array R FLOAT 4 2 noise\n", "c.case:4: unknown pattern \"noise\""},
        {sHead + "arg image1d R UNORM_INT8 4 const 256\n", "c.case:4: bad UNORM_INT8 value \"256\""},
        {sHead + "arg image1d R FLOAT 4 const x\n", "c.case:4: bad FLOAT value \"x\""},
        {sHead + "arg sampler NORMALIZED repeat\n", "c.case:4: \"arg sampler\" takes NORMALIZED|UNNORMALIZED"},
        {sHead + "arg sampler normalized repeat linear\n", "c.case:4: bad coordinates \"normalized\""},
        {sHead + "arg sampler NORMALIZED wrap linear\n", "c.case:4: bad addressing \"wrap\""},
        {sHead + "arg sampler NORMALIZED repeat cubic\n", "c.case:4: bad filter \"cubic\""},
        {"kernel k\nglobal 1\n", "c.case: no \"file\" line"},
        {"file k.cl\nglobal 1\n", "c.case: no \"kernel\" line"},
        {"file k.cl\nkernel k\n", "c.case: no \"global\" line"},
    };
    for (const auto &sRow : asRows) {
        try {
            // Parsing has to throw. If it returns, the next statement records a failure that shows
            // the accepted text, and the loop goes on to the remaining rows.
            parseCase(sRow.sText, "c.case");
            ADD_FAILURE() << "accepted:\n" << sRow.sText;
        } catch (const CaseError &e) {
            // Compares as many characters as the row gives, so a row may leave out the tail of a
            // message. The row for "uchar" omits the list of valid types that the row for "double"
            // spells out.
            EXPECT_EQ(std::string(e.what()).substr(0, sRow.sMessage.size()), sRow.sMessage) << sRow.sText;
        }
    }
}

// A leading zero does not mean octal: "020" is 20 and not 16, and "09" is a valid 9. The prefix 0x
// works in either letter case and after a minus sign, so "-0x10" is -16.
TEST(RunCaseParse, NumbersAreDecimalOrHex) {
    const Case s = parseCase("file k.cl\nkernel k\nglobal 020 0x10 0X3\noffset 010 0 09\narg int -0x10\n"
                             "arg uint 0xffffffff\narg int -017\n",
                             "c.case");
    EXPECT_EQ(s.auGlobal[0], 20u);
    EXPECT_EQ(s.auGlobal[1], 16u);
    EXPECT_EQ(s.auGlobal[2], 3u);
    EXPECT_EQ(s.auOffset[0], 10u);
    EXPECT_EQ(s.auOffset[2], 9u);
    EXPECT_EQ(s.asArgs[0].uBits, static_cast<uint32_t>(-16));
    EXPECT_EQ(s.asArgs[1].uBits, 0xFFFFFFFFu);
    EXPECT_EQ(s.asArgs[2].uBits, static_cast<uint32_t>(-17));
}

// Both grids hold exactly 16777216 items, 1048576 * 16 and 256 * 256 * 256, and the first also has
// the largest single size accepted. The rows with 1048577 and 257 in ErrorsNameTheLine lie just
// past these limits.
TEST(RunCaseParse, GridAtTheBoundIsTaken) {
    EXPECT_EQ(parseCase("file k.cl\nkernel k\nglobal 1048576 16\n", "c.case").auGlobal[0], 1048576u);
    EXPECT_EQ(parseCase("file k.cl\nkernel k\nglobal 256 256 256\n", "c.case").auGlobal[2], 256u);
}

// loadCase also looks at the file system, which parseCase does not: the kernel file must exist and
// be a regular file. These errors still name the line of the "file" directive.
TEST(RunCaseParse, KernelFileThatIsNoFile) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char acDir[] = "/tmp/runcase-XXXXXX";
    ASSERT_NE(mkdtemp(acDir), nullptr);
    const std::string sDir = acDir;
    // A directory takes the name of the kernel file, so the path exists but cannot be read as a
    // source.
    ASSERT_EQ(mkdir((sDir + "/k.cl").c_str(), 0700), 0);
    {
        // The inner block closes the stream, which flushes the text to disk before loadCase opens
        // the file.
        std::ofstream sOut(sDir + "/c.case");
        sOut << "# a directory in place of the kernel file\nfile k.cl\nkernel k\nglobal 1\n";
    }
    {
        std::ofstream sOut(sDir + "/d.case");
        sOut << "file /dev/null\nkernel k\nglobal 1\n";
    }
    {
        std::ofstream sOut(sDir + "/e.case");
        sOut << "file missing.cl\nkernel k\nglobal 1\n";
    }
    // The third row passes the directory itself as the case file. That message has no line number,
    // since nothing was parsed.
    const struct {
        std::string sPath, sMessage;
    } asRows[] = {
        {sDir + "/c.case", sDir + "/c.case:2: " + sDir + "/k.cl: is a directory"},
        {sDir + "/d.case", sDir + "/d.case:1: /dev/null: not a regular file"},
        {sDir, sDir + ": cannot read the case file: it is a directory"},
        {sDir + "/e.case", sDir + "/e.case:1: " + sDir + "/missing.cl: no such file"},
    };
    for (const auto &sRow : asRows) {
        try {
            loadCase(sRow.sPath);
            ADD_FAILURE() << "accepted " << sRow.sPath;
        } catch (const CaseError &e) {
            // The whole message is compared here, unlike the prefix check in ErrorsNameTheLine.
            EXPECT_EQ(e.what(), sRow.sMessage);
        }
    }
    // rmdir removes empty directories only, so the case files and the k.cl directory have to go
    // before sDir.
    std::remove((sDir + "/c.case").c_str());
    std::remove((sDir + "/d.case").c_str());
    std::remove((sDir + "/e.case").c_str());
    rmdir((sDir + "/k.cl").c_str());
    rmdir(sDir.c_str());
}

TEST(RunCaseParse, UnreadableFile) {
    try {
        loadCase("/nonexistent/dir/x.case");
        ADD_FAILURE();
    } catch (const CaseError &e) {
        // Searches for the text instead of comparing the whole message, so a reason may follow it.
        EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/x.case: cannot read the case file"), std::string::npos);
    }
}

// Runs one "arg buffer" line through the parser, fillBuffer and formatElement and returns the
// elements as printed. The fill tests thus check the generated bytes and their text form together.
std::vector<std::string> filled(const std::string &sArgLine) {
    const Case s = parseCase("file k.cl\nkernel k\nglobal 1\n" + sArgLine + "\n", "c.case");
    // Refers into s, which must outlive it. at(0) throws if the line gave no argument.
    const Arg &sArg = s.asArgs.at(0);
    const std::vector<uint8_t> sBytes = fillBuffer(sArg);
    // The byte vector has to hold uCount elements of the type's width, as the loop below finds
    // element i at byte i * typeBytes: for ushort, element 3 starts at byte 6.
    EXPECT_EQ(sBytes.size(), sArg.uCount * typeBytes(sArg.eType));
    std::vector<std::string> as;
    for (uint32_t i = 0; i < sArg.uCount; ++i)
        as.push_back(formatElement(sArg.eType, &sBytes[i * typeBytes(sArg.eType)]));
    return as;
}

// The uses below stand in parentheses because the preprocessor does not treat braces as grouping
// and would split the list at its commas.
typedef std::vector<std::string> Strings;

// The expected values are fixed text, so a change to the generator shows up even if the code that
// fills and the code that compares change together.
TEST(RunCaseFill, RandGeneratorValues) {
    // s := s * 1664525 + 1013904223; value := s >> 8; floats (value mod 20001)
    // / 100 - 100, integers (value mod 2001) - 1000 in the element type.
    EXPECT_EQ(filled("arg buffer float 4 rand 1"), (Strings{"-31.3299999", "50.2400017", "93.5500031", "-46.1300011"}));
    // For seed 1 the first state is 1664525 + 1013904223 = 1015568748, and shifted right by 8 it
    // is 3967065. That leaves 1083 modulo 2001, so the element is 83. The float line above uses
    // the same value: 6867 modulo 20001 gives 68.67 - 100 = -31.33.
    EXPECT_EQ(filled("arg buffer int 4 rand 1"), (Strings{"83", "-763", "550", "-932"}));
    // Narrow types keep the low bits of the same integers: -763 becomes 5 as a uchar (-763 + 768)
    // and 64773 as a ushort (65536 - 763).
    EXPECT_EQ(filled("arg buffer uchar 4 rand 1"), (Strings{"83", "5", "38", "92"}));
    EXPECT_EQ(filled("arg buffer ushort 4 rand 1"), (Strings{"83", "64773", "550", "64604"}));
    EXPECT_EQ(filled("arg buffer uint 4 rand 1"), (Strings{"83", "4294966533", "550", "4294966364"}));
    EXPECT_EQ(filled("arg buffer float 4 rand 42"), (Strings{"34.3800011", "84.1900024", "-53.1300011", "36.5400009"}));
    // The first integer for seed 42 is 534, and 534 - 512 leaves 22.
    EXPECT_EQ(filled("arg buffer uchar 4 rand 42"), (Strings{"22", "242", "99", "207"}));
    // The largest seed checks that the state wraps at 32 bits: 4294967295 acts as -1, so the first
    // state is 1013904223 - 1664525 = 1012239698, which leads to 85 - 1000 = -915.
    EXPECT_EQ(filled("arg buffer int 4 rand 4294967295"), (Strings{"-915", "-755", "-134", "-374"}));
}

TEST(RunCaseFill, OtherPatterns) {
    EXPECT_EQ(filled("arg buffer int 3 zero"), (Strings{"0", "0", "0"}));
    EXPECT_EQ(filled("arg buffer float 3 ramp"), (Strings{"0", "1", "2"}));
    // A negative constant is allowed for an unsigned type and wraps, here to 2^32 - 1.
    EXPECT_EQ(filled("arg buffer uint 2 const -1"), (Strings{"4294967295", "4294967295"}));
    EXPECT_EQ(filled("arg buffer int 1 const 0x7FFFFFFF"), (Strings{"2147483647"}));
    // Nine significant digits are enough to get the same float back from its text, which is why
    // 0.1 prints as 0.100000001.
    EXPECT_EQ(filled("arg buffer float 2 const 0.1"), (Strings{"0.100000001", "0.100000001"}));
    EXPECT_EQ(filled("arg buffer ushort 1 const 65535"), (Strings{"65535"}));
    // A ramp stores the element index modulo the range of the type. In a uchar buffer index 256
    // starts again at 0 and index 299 holds 299 - 256 = 43; in the ushort buffer below, index
    // 65537 holds 1.
    const Strings asRamp = filled("arg buffer uchar 300 ramp");
    EXPECT_EQ(asRamp[255], "255");
    EXPECT_EQ(asRamp[256], "0");
    EXPECT_EQ(asRamp[299], "43");
    EXPECT_EQ(filled("arg buffer ushort 70000 ramp")[65537], "1");
}

// Prints two buffers with a scalar between them and parses the text again. The header carries the
// argument index, not the position among the buffers, so the second buffer is arg 2.
TEST(RunCaseOutput, FormatAndReadBack) {
    const Case s = parseCase("file k.cl\nkernel k\nglobal 1\narg buffer int 2 const -5\narg float 1\n"
                             "arg buffer float 2 const 1e-3\n",
                             "c.case");
    std::ostringstream sOut;
    printBuffer(sOut, 0, s.asArgs[0], fillBuffer(s.asArgs[0]));
    printBuffer(sOut, 2, s.asArgs[2], fillBuffer(s.asArgs[2]));
    EXPECT_EQ(sOut.str(), "# arg 0 int[2]\n-5\n-5\n# arg 2 float[2]\n0.00100000005\n0.00100000005\n");
    const std::vector<OutputBuffer> as = parseOutput(sOut.str(), "out");
    ASSERT_EQ(as.size(), 2u);
    EXPECT_EQ(as[1].uIndex, 2u);
    EXPECT_EQ(as[1].sType, "float");
    EXPECT_EQ(as[1].uCount, 2u);
    // Values stay text after parsing. They are turned into numbers when they are compared, so a
    // message can quote them as they were printed.
    EXPECT_EQ(as[1].asValues[1], "0.00100000005");
}

// Declared early because the image tests use it before its definition further down.
std::string compare(const std::string &sCaseTail, const std::string &sA, const std::string &sB);

// Takes images of three shapes through filling, printing and parsing. Argument 1 is a sampler,
// which has no pixels, so the printed indices are 0, 2 and 3.
TEST(RunCaseImages, ArgumentsFillPrintAndReadBack) {
    const Case s = parseCase("file k.cl\nkernel k\nglobal 1\narg image2d BGRA SNORM_INT8 2 1 ramp\n"
                             "arg sampler NORMALIZED mirrored_repeat linear\narg image1d_array R HALF_FLOAT 1 2 "
                             "const 1.5\narg image2d_array RGBA UNSIGNED_INT8 1 1 2 rand 1\n",
                             "c.case");
    ASSERT_EQ(s.asArgs.size(), 4u);
    EXPECT_TRUE(s.asArgs[1].bSampler);
    // The three sampler keywords are combined into one word, 0x29 here.
    EXPECT_EQ(s.asArgs[1].uSamplerBits, 0x1u | 0x8u | 0x20u);
    std::ostringstream sOut;
    for (unsigned i : {0u, 2u, 3u})
        printImage(sOut, i, s.asArgs[i], fillImage(s.asArgs[i]));
    // Each output line is one pixel with its channels in order. The ramp counts channels and not
    // pixels, so the second BGRA pixel starts at 4. The rand image starts with the same four
    // values as a uchar buffer with seed 1 and continues the sequence in its second layer.
    EXPECT_EQ(sOut.str(), "# arg 0 image2d BGRA SNORM_INT8 2 1\n0 1 2 3\n4 5 6 7\n"
                          "# arg 2 image1d_array R HALF_FLOAT 1 2\n1.5\n1.5\n"
                          "# arg 3 image2d_array RGBA UNSIGNED_INT8 1 1 2\n83 5 38 92\n46 159 102 144\n");
    const std::vector<OutputBuffer> as = parseOutput(sOut.str(), "out");
    ASSERT_EQ(as.size(), 3u);
    EXPECT_TRUE(as[0].bImage);
    // uCount is the number of pixels, so eight channel values give 2 with uChannels 4.
    EXPECT_EQ(as[0].uCount, 2u);
    EXPECT_EQ(as[0].uChannels, 4u);
    // bFloat decides how channels are compared. SNORM_INT8 is printed and compared as raw
    // integers, HALF_FLOAT as floats.
    EXPECT_FALSE(as[0].bFloat);
    EXPECT_TRUE(as[1].bFloat);
    EXPECT_EQ(as[2].uIndex, 3u);
}

// A half channel's constant is rounded to nearest even, as the simulator
// stores halves; a NaN keeps its sign.
TEST(RunCaseImages, HalfConstantsRoundAsTheSimulatorStores) {
    // The rows sit on rounding edges. 65520 lies halfway between 65504, the largest finite half,
    // and 65536, and goes to infinity, while 65519 stays finite. 2^-25 is halfway between 0 and
    // the smallest subnormal and goes to the even 0; 1.5 * 2^-24 is halfway between 1 and 2 and
    // goes to 2. The last row, 2^-14 - 2^-25, rounds up from the subnormals into the smallest
    // normal, 0x0400.
    const struct {
        const char *pszValue;
        uint32_t uBits;
    } asCases[] = {
        {"1.5", 0x3E00},          {"-0", 0x8000},          {"nan", 0x7E00},
        {"-nan", 0xFE00},         {"65504", 0x7BFF},       {"65519", 0x7BFF},
        {"65520", 0x7C00},        {"-1e30", 0xFC00},       {"6.103515625e-05", 0x0400},
        {"5.9604644775390625e-08", 0x0001},                {"2.98023223876953125e-08", 0x0000},
        {"8.94069671630859375e-08", 0x0002},               {"1.00048828125", 0x3C00},
        {"1.00146484375", 0x3C02},                         {"6.1005353927612305e-05", 0x0400},
    };
    for (const auto &c : asCases) {
        const Case s = parseCase(std::string("file k.cl\nkernel k\nglobal 1\narg image1d R HALF_FLOAT 1 const ") +
                                     c.pszValue + "\n",
                                 "c.case");
        ASSERT_EQ(s.asArgs.size(), 1u) << c.pszValue;
        // For a half channel uParam holds the 16-bit pattern, already rounded by the parser, and
        // not the bits of a 32-bit float.
        EXPECT_EQ(s.asArgs[0].uParam, c.uBits) << c.pszValue;
        // Sends the same text through the simulator's conversion, so that the case parser and the
        // simulator cannot drift apart unnoticed.
        EXPECT_EQ(zsksim::FloatToHalf(std::strtof(c.pszValue, nullptr)), c.uBits) << c.pszValue;
    }
}

// Checks that differences name both pixel and channel, and that the header decides between float
// and integer comparison.
TEST(RunCaseImages, CompareChannelByChannel) {
    const std::string sA = "# arg 1 image2d RG FLOAT 2 1\n1 2\n3 4\n";
    EXPECT_EQ(compare("", sA, sA), "");
    // 4.00000048 is the next float above 4, since the spacing there is 2^-21, so the two are 1 ulp
    // apart and fail with the default bound of 0.
    EXPECT_EQ(compare("", sA, "# arg 1 image2d RG FLOAT 2 1\n1 2\n3 4.00000048\n"),
              "arg 1 pixel 1 channel 1: ocl 4, sim 4.00000048 (1 ulp apart, bound 0 ulp)");
    EXPECT_EQ(compare("tolerance ulp 1\n", sA, "# arg 1 image2d RG FLOAT 2 1\n1 2\n3 4.00000048\n"), "");
    // The parser counts pixel lines and not channels, so a short line gets past parseOutput. The
    // missing channel turns up in the comparison, which names it.
    EXPECT_EQ(compare("", sA, "# arg 1 image2d RG FLOAT 2 1\n1 2\n3\n"),
              "arg 1 pixel 1 channel 1: not a float: ocl \"4\", sim \"(missing)\"");
    // The headers are compared before the values. "buffer 0" is the position in the output, while
    // "arg 1" comes from the header.
    EXPECT_EQ(compare("", sA, "# arg 1 image2d RG HALF_FLOAT 2 1\n1 2\n3 4\n"),
              "buffer 0: ocl has arg 1 image2d RG FLOAT 2 1, sim arg 1 image2d RG HALF_FLOAT 2 1");
    // Normalised channels are integers: no float bound.
    EXPECT_EQ(compare("tolerance abs 5\n", "# arg 0 image1d R UNORM_INT8 1\n7\n", "# arg 0 image1d R UNORM_INT8 1\n8\n"),
              "arg 0 pixel 0 channel 0: ocl 7, sim 8");
}

// Errors tied to one line name it. A wrong value count is known only when the section ends, so it
// names the argument instead. In the last row the four numbers are a single RGBA pixel and count
// as 1 value, not 4.
TEST(RunCaseOutput, MalformedOutputs) {
    const struct {
        const char *pszText, *pszMessage;
    } asRows[] = {
        {"1\n", "o:1: value before the first buffer header"},
        {"# arg 0 int[2]\n1\n", "o: arg 0 has 1 values, its header says 2"},
        {"# arg x int[2]\n", "o:1: bad buffer header"},
        {"# arg 0 int[2\n", "o:1: bad buffer header"},
        {"# arg 0 image2d RGBA FLOAT 2\n", "o:1: bad image header"},
        {"# arg 0 image3d RGBA FLOAT 2 2 2\n", "o:1: bad image header"},
        {"# arg 0 image1d RGBA FLOAT 2\n1 2 3 4\n", "o: arg 0 has 1 values, its header says 2"},
    };
    for (const auto &sRow : asRows) {
        try {
            parseOutput(sRow.pszText, "o");
            ADD_FAILURE() << sRow.pszText;
        } catch (const CaseError &e) {
            // Matches the beginning of the message, so a row need not give all of it.
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(sRow.pszMessage)), sRow.pszMessage);
        }
    }
}

// The distance counts steps between neighbouring floats, whatever the size of a step.
TEST(RunCaseCompare, UlpDistance) {
    const float fMinDen = std::numeric_limits<float>::denorm_min();
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ulpDistance(1.0f, 1.0f), 0u);
    EXPECT_EQ(ulpDistance(1.0f, std::nextafter(1.0f, 2.0f)), 1u);
    // The spacing below 1 is half the spacing above it, yet each side counts as one step.
    EXPECT_EQ(ulpDistance(std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f)), 2u);
    EXPECT_EQ(ulpDistance(0.0f, -0.0f), 0u);
    // Crossing zero costs one step on each side. Both zeros are the same point, as the line above
    // shows, so the result is 2 and not 3.
    EXPECT_EQ(ulpDistance(-fMinDen, fMinDen), 2u);
    EXPECT_EQ(ulpDistance(-1.0f, std::nextafter(-1.0f, -2.0f)), 1u);
    // Two NaNs count as equal whatever their signs, so a kernel that yields NaN on both sides
    // passes.
    EXPECT_EQ(ulpDistance(fNaN, -fNaN), 0u);
    // Any two numbers are less than 2^32 steps apart, so UINT64_MAX cannot be mistaken for a real
    // distance.
    EXPECT_EQ(ulpDistance(fNaN, 1.0f), UINT64_MAX);
}

// Builds a minimal case and compares two output texts under it. sCaseTail adds directives such as
// a tolerance after the three fixed lines, and each one must end with a newline. Parse errors
// would name "a" or "b", differences "ocl" and "sim". The case declares no arguments, as the
// buffers are described by the headers in the texts.
std::string compare(const std::string &sCaseTail, const std::string &sA, const std::string &sB) {
    const Case s = parseCase("file k.cl\nkernel k\nglobal 1\n" + sCaseTail, "c.case");
    return compareOutputs(s, parseOutput(sA, "a"), "ocl", parseOutput(sB, "b"), "sim");
}

TEST(RunCaseCompare, FirstDifferenceWithBothValues) {
    EXPECT_EQ(compare("", "# arg 0 int[3]\n1\n2\n3\n", "# arg 0 int[3]\n1\n2\n3\n"), "");
    // Elements 1 and 2 both differ, but the report stops at the first.
    EXPECT_EQ(compare("", "# arg 0 int[3]\n1\n2\n3\n", "# arg 0 int[3]\n1\n5\n6\n"),
              "arg 0 element 1: ocl 2, sim 5");
    EXPECT_EQ(compare("", "# arg 0 int[1]\n1\n", "# arg 1 int[1]\n1\n"),
              "buffer 0: ocl has arg 0 int[1], sim arg 1 int[1]");
    // An empty text parses as no buffers, and the counts are compared before any single buffer.
    EXPECT_EQ(compare("", "# arg 0 int[1]\n1\n", ""), "ocl has 1 buffers, sim 0");
    // Floats: exact by default, within the stated ulps or absolute bound otherwise.
    EXPECT_EQ(compare("", "# arg 1 float[1]\n1\n", "# arg 1 float[1]\n1.00000012\n"),
              "arg 1 element 0: ocl 1, sim 1.00000012 (1 ulp apart, bound 0 ulp)");
    EXPECT_EQ(compare("tolerance ulp 1\n", "# arg 1 float[1]\n1\n", "# arg 1 float[1]\n1.00000012\n"), "");
    // 1.00000024 is 1 + 2 * 2^-23, two steps away and just past the bound of 1. Element 0 matches,
    // so the message has to name element 1.
    EXPECT_EQ(compare("tolerance ulp 1\n", "# arg 1 float[2]\n1\n1\n", "# arg 1 float[2]\n1\n1.00000024\n"),
              "arg 1 element 1: ocl 1, sim 1.00000024 (2 ulp apart, bound 1 ulp)");
    // 1.005 is tens of thousands of ulps from 1 and the ulp bound is still 0, so meeting the
    // absolute bound is enough by itself.
    EXPECT_EQ(compare("tolerance abs 0.01\n", "# arg 1 float[1]\n1\n", "# arg 1 float[1]\n1.005\n"), "");
    // Zeros of either sign and NaNs of either sign match even with no tolerance, as ulpDistance
    // gives 0 for them.
    EXPECT_EQ(compare("", "# arg 0 float[2]\nnan\n-0\n", "# arg 0 float[2]\n-nan\n0\n"), "");
    // A NaN against a number fails even with a wide ulp bound, and the message says so instead of
    // printing a distance.
    EXPECT_EQ(compare("tolerance ulp 100\n", "# arg 0 float[1]\nnan\n", "# arg 0 float[1]\n1\n"),
              "arg 0 element 0: ocl nan, sim 1 (one is NaN)");
    // Integers never take the float bound.
    EXPECT_EQ(compare("tolerance abs 5\n", "# arg 0 uint[1]\n1\n", "# arg 0 uint[1]\n2\n"),
              "arg 0 element 0: ocl 1, sim 2");
}

} // namespace

namespace {

// The printf section: written before the buffers, read back, its lines
// compared in any order but with their counts.
TEST(RunCasePrintf, SectionRoundTripAndMultisetCompare) {
    std::ostringstream sOut;
    // The third line looks like a buffer header on purpose, and the last one has no newline but
    // still counts as a line.
    printPrintf(sOut, splitLines("b\na\n# arg 0 int[1]\nlast"));
    // The header gives the number of lines, so the reader can take the next four as they are and
    // not mistake "# arg 0 int[1]" for the start of a buffer.
    EXPECT_EQ(sOut.str(), "# printf 4\nb\na\n# arg 0 int[1]\nlast\n");
    std::ostringstream sNone;
    // With no printf output no section is written at all, so such outputs consist of buffers
    // alone.
    printPrintf(sNone, splitLines(""));
    EXPECT_EQ(sNone.str(), "");
    const std::string sBuf = "# arg 0 int[1]\n1\n";
    const std::vector<OutputBuffer> as = parseOutput(sOut.str() + sBuf, "a");
    // The printf section is the first entry of the parsed result, and the real buffer follows it
    // with its own argument index, 0.
    ASSERT_EQ(as.size(), 2u);
    EXPECT_EQ(as[0].asValues.size(), 4u);
    EXPECT_EQ(as[1].uIndex, 0u);
    EXPECT_EQ(compare("", "# printf 3\nx\ny\nx\n" + sBuf, "# printf 3\ny\nx\nx\n" + sBuf), "");
    // The totals agree but the counts per line do not: "y" is left over on one side and the second
    // "x" on the other, so both are reported.
    EXPECT_EQ(compare("", "# printf 2\nx\ny\n" + sBuf, "# printf 2\nx\nx\n" + sBuf),
              "printf: ocl has 2 lines, sim 2; \"y\" not in sim; \"x\" not in ocl");
    // An output without the section is treated as one with 0 lines, so the message has the same
    // form.
    EXPECT_EQ(compare("", "# printf 1\nx\n" + sBuf, sBuf), "printf: ocl has 1 lines, sim 0; \"x\" not in sim");
    // The header promises 3 lines and the text ends after one, which must be an error and not a
    // shorter section.
    EXPECT_THROW(parseOutput("# printf 3\nx\n", "a"), CaseError);
}

} // namespace
