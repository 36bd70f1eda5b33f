// Run cases: a kernel, its grid and its arguments in a small text file, the
// buffers they produce in a fixed text format, and the comparison of two such
// outputs. Shared by the simulator runner (kernc --run), the OpenCL runner
// (clrun) and the comparer (runcmp); nothing here needs LLVM or OpenCL.
#ifndef KERNC_RUNCASE_H
#define KERNC_RUNCASE_H

#include "RunCaseImage.h"

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace runcase {

enum class ElemType { Int, Uint, Float, Uchar, Ushort };

const char *typeName(ElemType eType);
unsigned typeBytes(ElemType eType);

enum class Pattern { Zero, Ramp, Const, Rand };

struct Arg {
    bool bBuffer = false;
    // A __local pointer of uLocalBytes bytes ("arg local BYTES").
    bool bLocal = false;
    uint32_t uLocalBytes = 0;
    ElemType eType = ElemType::Int;
    unsigned uLine = 0;
    // Scalar: the value's 32 bits; a vector (uLanes 2, 3, 4, 8 or 16) has one
    // word per element in auBits, uBits is the first.
    uint32_t uBits = 0;
    unsigned uLanes = 1;
    std::vector<uint32_t> auBits;
    // Buffer: element count and filling.
    uint32_t uCount = 0;
    Pattern ePattern = Pattern::Zero;
    uint32_t uParam = 0; // const: the element's bits; rand: the seed
    // Image ("arg image2d ..."): shape, channel order and type (indices of
    // imageOrder and imageType) and sizes; filled by the pattern per channel.
    bool bImage = false;
    ImageKind eImageKind = ImageKind::Image2D;
    unsigned uOrder = 0, uImageType = 0;
    uint32_t uWidth = 1, uHeight = 1, uLayers = 1;
    // Sampler ("arg sampler ..."): its value as OpenCL C's CLK_ bits.
    bool bSampler = false;
    uint32_t uSamplerBits = 0;
};

struct Case {
    std::string sPath;      // the case file
    std::string sSource;    // the kernel file, resolved against the case's folder
    unsigned uFileLine = 0; // its "file" line
    std::string sKernel;
    unsigned uWorkDim = 0;
    uint32_t auGlobal[3] = {1, 1, 1};
    bool bLocal = false;
    uint32_t auLocal[3] = {1, 1, 1};
    uint32_t auOffset[3] = {0, 0, 0};
    unsigned uLocalLine = 0;
    std::vector<Arg> asArgs;
    // Bound for float elements ("tolerance" lines): within uUlpBound units in
    // the last place, or within dAbsBound when that is nonzero.
    uint32_t uUlpBound = 0;
    double dAbsBound = 0;
    // Code generator options (the simulator side only): "flags" line.
    std::string sFlags;
    // Build options, as clBuildProgram takes them (both sides): "options" line.
    std::string sOptions;
};

// A bad case file: the message names the file and, where there is one, the line.
struct CaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Case parseCase(const std::string &sText, const std::string &sPath);
Case loadCase(const std::string &sPath);

// The generator of the rand pattern: s := s * 1664525 + 1013904223, value s >> 8.
struct Rand {
    uint32_t s;
    explicit Rand(uint32_t uSeed) : s(uSeed) {}
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

// The initial bytes of a buffer argument (little-endian elements).
std::vector<uint8_t> fillBuffer(const Arg &sArg);

// "# arg I TYPE[N]" and one value a line.
void printBuffer(std::ostream &sOS, unsigned uIndex, const Arg &sArg, const std::vector<uint8_t> &sBytes);
std::string formatElement(ElemType eType, const uint8_t *pb);

// The printf text of a run, one entry a line (a last line without its
// newline counts too).
std::vector<std::string> splitLines(const std::string &sText);
// "# printf N" and the N lines; nothing for no lines. Written before the
// buffers.
void printPrintf(std::ostream &sOS, const std::vector<std::string> &asLines);

// A runner's output read back. The printf section is the entry of type
// "printf" (index kPrintfIndex), its lines as the values.
const unsigned kPrintfIndex = 0xFFFFFFFFu;
struct OutputBuffer {
    unsigned uIndex = 0;
    std::string sType;
    uint32_t uCount = 0;
    std::vector<std::string> asValues;
    // An image: the header's text after the index, channels per pixel line.
    bool bImage = false;
    bool bFloat = false;
    unsigned uChannels = 1;
};
std::vector<OutputBuffer> parseOutput(const std::string &sText, const std::string &sName);

// Units in the last place between two floats (0 for equal values, both NaN or
// +0/-0); UINT64_MAX when only one is NaN.
uint64_t ulpDistance(float a, float b);

// Compares two outputs of the case: integers equal, floats within the case's
// bound, the printf lines as multisets (work-items print in any order).
// Returns an empty string when they agree, else the first difference.
std::string compareOutputs(const Case &sCase, const std::vector<OutputBuffer> &asA, const std::string &sNameA,
                           const std::vector<OutputBuffer> &asB, const std::string &sNameB);

} // namespace runcase

#endif
