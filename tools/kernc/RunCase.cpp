// Run cases: parsing, buffer filling, the output format and the comparison.
#include "RunCase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <sys/stat.h>

namespace runcase {

namespace {

// Limits the element count of a buffer and, as a plain byte count, the size of a local argument:
// 16777216 in both cases.
const uint32_t kMaxElements = 1u << 24;
// The simulator runs every work-item: a grid beyond these is refused.
const uint32_t kMaxGridDimension = 1u << 20;
const uint64_t kMaxGridItems = 1u << 24;

// The place an error is reported at. The path is held by reference, so a Line must not outlive the
// string it was made from. Since fail does not return, the parsing code after a call to it can
// rely on the check having passed.
struct Line {
    const std::string &sPath;
    unsigned uNumber;
    [[noreturn]] void fail(const std::string &sMsg) const {
        throw CaseError(sPath + ":" + std::to_string(uNumber) + ": " + sMsg);
    }
};

// Splits at runs of white space, so no word is ever empty and a blank line gives an empty vector.
// parseCase relies on both when it reads asW[0] and the first character of a word.
std::vector<std::string> splitWords(const std::string &sLine) {
    std::vector<std::string> as;
    std::istringstream sIn(sLine);
    std::string s;
    while (sIn >> s)
        as.push_back(s);
    return as;
}

// Decimal or 0x hexadecimal, with an optional sign; a leading zero is not
// octal ("020" is 20).
bool parseInt64(const std::string &s, int64_t &iOut) {
    size_t uPos = s.size() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    int iBase = 10;
    if (s.size() > uPos + 1 && s[uPos] == '0' && (s[uPos + 1] == 'x' || s[uPos + 1] == 'X')) {
        iBase = 16;
        uPos += 2;
    }
    // Catches the empty string, a lone sign and a bare "0x", and makes the later look at s[0]
    // valid.
    if (uPos >= s.size())
        return false;
    // strtoull would itself skip white space and take a second sign, so "--5" has to be turned
    // away here, before the call.
    for (size_t i = uPos; i < s.size(); ++i)
        if (!(iBase == 16 ? std::isxdigit(static_cast<unsigned char>(s[i]))
                          : std::isdigit(static_cast<unsigned char>(s[i]))))
            return false;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // refuse a good number.
    errno = 0;
    char *pEnd = nullptr;
    const unsigned long long u = std::strtoull(s.c_str() + uPos, &pEnd, iBase);
    if (errno || *pEnd)
        return false;
    // The magnitude was parsed without its sign, so the lowest value needs one more than
    // INT64_MAX: "-9223372036854775808" passes. Negating while still unsigned avoids signed
    // overflow.
    if (s[0] == '-') {
        if (u > static_cast<unsigned long long>(INT64_MAX) + 1)
            return false;
        iOut = static_cast<int64_t>(0 - u);
    } else {
        if (u > static_cast<unsigned long long>(INT64_MAX))
            return false;
        iOut = static_cast<int64_t>(u);
    }
    return true;
}

// An unsigned count or size: decimal or 0x hex, no sign.
bool parseUnsigned(const std::string &s, uint64_t uMax, uint32_t &uOut) {
    // parseInt64 would take a sign, so "+5" and "-0" are refused before it is asked.
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    int64_t i;
    if (!parseInt64(s, i) || i < 0 || static_cast<uint64_t>(i) > uMax)
        return false;
    // Loses nothing as long as uMax fits in 32 bits, which holds for the callers here: they pass
    // kMaxElements or UINT32_MAX.
    uOut = static_cast<uint32_t>(i);
    return true;
}

bool parseFloat(const std::string &s, float &fOut) {
    if (s.empty())
        return false;
    char *pEnd = nullptr;
    // Cleared for the ERANGE test below. Underflow also sets ERANGE but is let through, so "1e-50"
    // is accepted with the tiny or zero value strtof returns.
    errno = 0;
    const float f = std::strtof(s.c_str(), &pEnd);
    if (*pEnd || pEnd == s.c_str())
        return false;
    // Overflow to infinity is refused; spelled-out infinities and NaNs are not.
    if (errno == ERANGE && std::isinf(f))
        return false;
    fOut = f;
    return true;
}

bool parseType(const std::string &s, ElemType &eOut) {
    static const struct {
        const char *psz;
        ElemType e;
    } asTypes[] = {{"int", ElemType::Int},
                   {"uint", ElemType::Uint},
                   {"float", ElemType::Float},
                   {"uchar", ElemType::Uchar},
                   {"ushort", ElemType::Ushort}};
    // Names must match exactly, and eOut keeps its old value when none does.
    for (const auto &sT : asTypes)
        if (s == sT.psz) {
            eOut = sT.e;
            return true;
        }
    return false;
}

uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// An integer converted to the element type the way C converts (modulo the width).
uint32_t integerElement(ElemType eType, int64_t i) {
    // The result sits zero-extended in 32 bits: as uchar, 300 becomes 44 and -1 becomes 255. Int
    // and Uint share the default, since their bits are the same.
    switch (eType) {
    case ElemType::Uchar:
        return static_cast<uint8_t>(i);
    case ElemType::Ushort:
        return static_cast<uint16_t>(i);
    case ElemType::Float:
        // For float the value is converted, not the bit pattern: 3 becomes 0x40400000.
        return floatBits(static_cast<float>(i));
    default:
        return static_cast<uint32_t>(i);
    }
}

// The value of a "const" pattern or a scalar: anything that fits the width,
// signed or unsigned, for the integer types.
bool parseElement(ElemType eType, const std::string &s, uint32_t &uBits) {
    if (eType == ElemType::Float) {
        float f;
        if (!parseFloat(s, f))
            return false;
        uBits = floatBits(f);
        return true;
    }
    int64_t i;
    if (!parseInt64(s, i))
        return false;
    const unsigned uWidth = typeBytes(eType) * 8;
    // The range runs from the lowest signed to the highest unsigned value of the width, -128 to
    // 255 for uchar. So -1 and 4294967295 are both accepted for int and uint and give the same
    // bits. The 64-bit arithmetic leaves room for the shift by 32.
    const int64_t iMin = -(int64_t(1) << (uWidth - 1));
    const int64_t iMax = (int64_t(1) << uWidth) - 1;
    if (i < iMin || i > iMax)
        return false;
    uBits = integerElement(eType, i);
    return true;
}

// Reads the numbers of a "global", "local" or "offset" line; asW[0] is the directive and names
// itself in the messages. Entries of auOut past uCount are left as the caller had them. Zero is
// allowed for offsets alone: a zero local size would later be a divisor.
void parseSizes(const Line &sL, const std::vector<std::string> &asW, uint32_t auOut[3], unsigned &uCount,
                bool bAllowZero) {
    if (asW.size() < 2 || asW.size() > 4)
        sL.fail("\"" + asW[0] + "\" takes one to three numbers");
    uCount = static_cast<unsigned>(asW.size() - 1);
    for (unsigned d = 0; d < uCount; ++d) {
        uint32_t u;
        if (!parseUnsigned(asW[d + 1], UINT32_MAX, u) || (!bAllowZero && u == 0))
            sL.fail("\"" + asW[0] + "\": bad " + (bAllowZero ? "number" : "size") + " \"" + asW[d + 1] + "\"");
        auOut[d] = u;
    }
}

// Keeps the trailing slash, so a file name can be appended directly: "t/a.case" gives "t/".
// Without a slash the result is empty and the name stays relative to the working directory.
std::string directoryOf(const std::string &sPath) {
    const size_t uSlash = sPath.rfind('/');
    return uSlash == std::string::npos ? std::string() : sPath.substr(0, uSlash + 1);
}

} // namespace

// The inverse of parseType. These names also go into the buffer headers that parseOutput reads
// back, where a type may have lower-case letters only and at most 15 of them.
const char *typeName(ElemType eType) {
    switch (eType) {
    case ElemType::Int:
        return "int";
    case ElemType::Uint:
        return "uint";
    case ElemType::Float:
        return "float";
    case ElemType::Uchar:
        return "uchar";
    case ElemType::Ushort:
        return "ushort";
    }
    return "?";
}

// Sizes the buffers in fillBuffer and sets the step through them in printBuffer and formatElement,
// so those three agree on the layout.
unsigned typeBytes(ElemType eType) {
    switch (eType) {
    case ElemType::Uchar:
        return 1;
    case ElemType::Ushort:
        return 2;
    default:
        return 4;
    }
}

// Reads the case line by line and throws CaseError at the first problem. Directives may come in
// any order, so checks that involve two of them, such as local against global, wait until the last
// line is read. loadCase adds the checks on the files themselves.
Case parseCase(const std::string &sText, const std::string &sPath) {
    Case sCase;
    sCase.sPath = sPath;
    // Line numbers start at 1, so 0 in uGlobalLine or uOffsetLine means the directive has not been
    // seen; the same value later points the messages at the line.
    unsigned uGlobalLine = 0, uOffsetLine = 0, uOffsetDims = 0, uLocalDims = 0;
    bool bFile = false, bKernel = false, bUlp = false, bAbs = false, bFlags = false, bOptions = false;
    std::istringstream sIn(sText);
    std::string sRaw;
    unsigned uNumber = 0;
    while (std::getline(sIn, sRaw)) {
        ++uNumber;
        const Line sL{sPath, uNumber};
        // A "#" starts a comment anywhere in the line, even inside a word, so no name or option in
        // a case can contain one.
        const size_t uHash = sRaw.find('#');
        const std::vector<std::string> asW = splitWords(uHash == std::string::npos ? sRaw : sRaw.substr(0, uHash));
        if (asW.empty())
            continue;
        const std::string &sDir = asW[0];
        // Marks a directive as seen and fails on its second appearance.
        auto once = [&](bool &bSeen) {
            if (bSeen)
                sL.fail("second \"" + sDir + "\" line");
            bSeen = true;
        };
        if (sDir == "file") {
            once(bFile);
            if (asW.size() != 2)
                sL.fail("\"file\" takes one file name");
            // A relative source is taken from the directory of the case file, not the working
            // directory: "file x.cl" in t/a.case means t/x.cl.
            sCase.sSource = asW[1][0] == '/' ? asW[1] : directoryOf(sPath) + asW[1];
            sCase.uFileLine = uNumber;
        } else if (sDir == "kernel") {
            once(bKernel);
            if (asW.size() != 2)
                sL.fail("\"kernel\" takes one kernel name");
            sCase.sKernel = asW[1];
        } else if (sDir == "global") {
            if (uGlobalLine)
                sL.fail("second \"global\" line");
            uGlobalLine = uNumber;
            parseSizes(sL, asW, sCase.auGlobal, sCase.uWorkDim, false);
            uint64_t uItems = 1;
            for (unsigned d = 0; d < sCase.uWorkDim; ++d) {
                if (sCase.auGlobal[d] > kMaxGridDimension)
                    sL.fail("grid too large");
                // Each factor was checked against 2^20 first, so three of them give at most 2^60
                // and the product cannot wrap before it is compared with kMaxGridItems.
                uItems *= sCase.auGlobal[d];
            }
            if (uItems > kMaxGridItems)
                sL.fail("grid too large");
        } else if (sDir == "local") {
            if (sCase.bLocal)
                sL.fail("second \"local\" line");
            // Serves both as the mark against a second line and as the sign to the checks after
            // the loop that a local size was given.
            sCase.bLocal = true;
            sCase.uLocalLine = uNumber;
            parseSizes(sL, asW, sCase.auLocal, uLocalDims, false);
        } else if (sDir == "offset") {
            if (uOffsetLine)
                sL.fail("second \"offset\" line");
            uOffsetLine = uNumber;
            parseSizes(sL, asW, sCase.auOffset, uOffsetDims, true);
        } else if (sDir == "arg") {
            Arg sArg;
            sArg.uLine = uNumber;
            std::string sImageError;
            // The image and sampler parsers get the line first. When one returns true the line is
            // settled: a message in sImageError fails the case, an empty one accepts the argument.
            // Otherwise the line is tried as a buffer, a local or a value argument.
            if (parseImageArg(asW, sArg, sImageError) || parseSamplerArg(asW, sArg, sImageError)) {
                if (!sImageError.empty())
                    sL.fail(sImageError);
            } else if (asW.size() >= 2 && asW[1] == "buffer") {
                sArg.bBuffer = true;
                if (asW.size() < 5)
                    sL.fail("\"arg buffer\" takes TYPE N PATTERN [P]");
                if (!parseType(asW[2], sArg.eType))
                    sL.fail("unknown buffer type \"" + asW[2] + "\" (int, uint, float, uchar, ushort)");
                if (!parseUnsigned(asW[3], kMaxElements, sArg.uCount) || sArg.uCount == 0)
                    sL.fail("bad element count \"" + asW[3] + "\" (1 to " + std::to_string(kMaxElements) + ")");
                const std::string &sPat = asW[4];
                // The full word count of the line: "arg buffer int 16 ramp" has 5, "arg buffer int
                // 16 const 7" has 6. It is compared after the pattern name is known, so a misspelt
                // pattern is reported as such, and before asW[5] is read.
                const size_t uWant = sPat == "const" || sPat == "rand" ? 6 : 5;
                if (sPat == "zero")
                    sArg.ePattern = Pattern::Zero;
                else if (sPat == "ramp")
                    sArg.ePattern = Pattern::Ramp;
                else if (sPat == "const")
                    sArg.ePattern = Pattern::Const;
                else if (sPat == "rand")
                    sArg.ePattern = Pattern::Rand;
                else
                    sL.fail("unknown pattern \"" + sPat + "\" (zero, ramp, const V, rand SEED)");
                if (asW.size() != uWant)
                    sL.fail("pattern \"" + sPat + "\" takes " + (uWant == 6 ? "one value" : "no value"));
                // uParam has two meanings: for Const the bits of the element, already converted to
                // its type; for Rand the seed. fillBuffer tells them apart by ePattern.
                if (sArg.ePattern == Pattern::Const && !parseElement(sArg.eType, asW[5], sArg.uParam))
                    sL.fail("bad " + std::string(typeName(sArg.eType)) + " value \"" + asW[5] + "\"");
                if (sArg.ePattern == Pattern::Rand && !parseUnsigned(asW[5], UINT32_MAX, sArg.uParam))
                    sL.fail("bad seed \"" + asW[5] + "\" (0 to 4294967295)");
            } else if (asW.size() >= 2 && asW[1] == "local") {
                sArg.bLocal = true;
                // The word count is tested first, so asW[2] is not read on a short line.
                // kMaxElements limits bytes here, not elements.
                if (asW.size() != 3 || !parseUnsigned(asW[2], kMaxElements, sArg.uLocalBytes) ||
                    sArg.uLocalBytes == 0)
                    sL.fail("\"arg local\" takes a byte count (1 to " + std::to_string(kMaxElements) + ")");
            } else {
                if (asW.size() < 3)
                    sL.fail("\"arg\" takes int|uint|float V or buffer TYPE N PATTERN [P] (or a vector TYPEn V1 ... Vn, or "
                            "local BYTES)");
                // A vector type is the element type and the width: float4, int2, uint16.
                std::string sType = asW[1];
                // Splits at the first digit: "float4" becomes "float" and "4". So "uint16" means
                // sixteen uint values, not a 16-bit type.
                const size_t uDigits = sType.find_first_of("0123456789");
                if (uDigits != std::string::npos) {
                    const std::string sWidth = sType.substr(uDigits);
                    sType.resize(uDigits);
                    // Comparing the text refuses widths such as "04" or "4x" and leaves stoul
                    // nothing it could throw on. Any other width empties the type name, so that
                    // the check below reports the word as unknown.
                    if (sWidth == "2" || sWidth == "3" || sWidth == "4" || sWidth == "8" || sWidth == "16")
                        sArg.uLanes = static_cast<unsigned>(std::stoul(sWidth));
                    else
                        sType.clear();
                }
                // uchar and ushort are valid for buffers but not here, where an element must have
                // four bytes.
                if (!parseType(sType, sArg.eType) || typeBytes(sArg.eType) != 4)
                    sL.fail("unknown scalar type \"" + asW[1] + "\" (int, uint, float), or a vector of them "
                            "(float4: 2, 3, 4, 8 or 16 elements)");
                // One word per element after "arg" and the type, so a float4 line has 6 words. The
                // check keeps the loop below within asW.
                if (asW.size() != 2 + sArg.uLanes)
                    sL.fail("\"" + asW[1] + "\" takes " + std::to_string(sArg.uLanes) +
                            (sArg.uLanes == 1 ? " value" : " values") + ", the line gives " +
                            std::to_string(asW.size() - 2));
                for (unsigned k = 0; k < sArg.uLanes; ++k) {
                    uint32_t uBits;
                    if (!parseElement(sArg.eType, asW[2 + k], uBits))
                        sL.fail("bad " + std::string(typeName(sArg.eType)) + " value \"" + asW[2 + k] + "\"");
                    sArg.auBits.push_back(uBits);
                }
                // The first element is held here as well, so a scalar can be read without going
                // through auBits.
                sArg.uBits = sArg.auBits[0];
            }
            // Arguments keep the order of their lines.
            sCase.asArgs.push_back(sArg);
        } else if (sDir == "tolerance") {
            if (asW.size() != 3 || (asW[1] != "ulp" && asW[1] != "abs"))
                sL.fail("\"tolerance\" takes ulp N or abs X");
            if (asW[1] == "ulp") {
                // The two bounds have separate marks, so a case may give one line of each;
                // compareOutputs then accepts a value that meets either.
                once(bUlp);
                if (!parseUnsigned(asW[2], UINT32_MAX, sCase.uUlpBound))
                    sL.fail("bad ulp count \"" + asW[2] + "\"");
            } else {
                once(bAbs);
                float f;
                // Written as !(f >= 0) so that NaN is refused along with negative numbers.
                // parseFloat lets a spelled-out "inf" through, so it is refused here; as a bound
                // it would accept nearly anything.
                if (!parseFloat(asW[2], f) || !(f >= 0) || std::isinf(f))
                    sL.fail("bad absolute bound \"" + asW[2] + "\"");
                sCase.dAbsBound = f;
            }
        } else if (sDir == "flags") {
            once(bFlags);
            if (asW.size() != 2)
                sL.fail("\"flags\" takes one comma-separated list");
            sCase.sFlags = asW[1];
        } else if (sDir == "options") {
            once(bOptions);
            if (asW.size() < 2)
                sL.fail("\"options\" takes the build options");
            // The words are joined again with single spaces, so longer runs of white space in the
            // options, even inside quotes, do not survive.
            for (size_t w = 1; w < asW.size(); ++w)
                sCase.sOptions += (w > 1 ? " " : "") + asW[w];
        } else {
            sL.fail("unknown directive \"" + sDir + "\"");
        }
    }
    // A directive that is absent has no line to point at, so these messages carry the path alone.
    if (!bFile)
        throw CaseError(sPath + ": no \"file\" line");
    if (!bKernel)
        throw CaseError(sPath + ": no \"kernel\" line");
    if (!uGlobalLine)
        throw CaseError(sPath + ": no \"global\" line");
    if (sCase.bLocal) {
        const Line sL{sPath, sCase.uLocalLine};
        // Must come before the loop: with fewer local sizes than global ones, the division would
        // use entries the case never set.
        if (uLocalDims != sCase.uWorkDim)
            sL.fail("\"local\" has " + std::to_string(uLocalDims) + " sizes, \"global\" (line " +
                    std::to_string(uGlobalLine) + ") " + std::to_string(sCase.uWorkDim));
        // parseSizes refused zero sizes, so the remainder is defined. A global size of 10 with a
        // local size of 4 leaves 2 and fails.
        for (unsigned d = 0; d < sCase.uWorkDim; ++d)
            if (sCase.auGlobal[d] % sCase.auLocal[d])
                sL.fail("global size " + std::to_string(sCase.auGlobal[d]) + " is not a multiple of local size " +
                        std::to_string(sCase.auLocal[d]) + " in dimension " + std::to_string(d));
    }
    if (uOffsetLine && uOffsetDims != sCase.uWorkDim)
        Line{sPath, uOffsetLine}.fail("\"offset\" has " + std::to_string(uOffsetDims) + " values, \"global\" (line " +
                                      std::to_string(uGlobalLine) + ") " + std::to_string(sCase.uWorkDim));
    return sCase;
}

// Reads and parses a case, then checks that its source exists and is a regular file, so a wrong
// "file" line is reported against the case rather than by whatever opens the source later.
Case loadCase(const std::string &sPath) {
    struct stat sCaseSt;
    // Opening a directory for reading can succeed and yield no text, which would end as a
    // misleading 'no "file" line'. When stat itself fails, the open below reports the reason.
    if (::stat(sPath.c_str(), &sCaseSt) == 0 && !S_ISREG(sCaseSt.st_mode))
        throw CaseError(sPath + ": cannot read the case file: " +
                        (S_ISDIR(sCaseSt.st_mode) ? "it is a directory" : "not a regular file"));
    std::ifstream sIn(sPath, std::ios::binary);
    if (!sIn)
        throw CaseError(sPath + ": cannot read the case file: " + std::strerror(errno));
    std::ostringstream sText;
    sText << sIn.rdbuf();
    Case sCase = parseCase(sText.str(), sPath);
    struct stat sSt;
    const std::string sAt = sPath + ":" + std::to_string(sCase.uFileLine) + ": " + sCase.sSource + ": ";
    if (::stat(sCase.sSource.c_str(), &sSt) != 0)
        throw CaseError(sAt + "no such file");
    if (!S_ISREG(sSt.st_mode))
        throw CaseError(sAt + (S_ISDIR(sSt.st_mode) ? "is a directory" : "not a regular file"));
    return sCase;
}

// Builds the initial bytes of a buffer argument: each element is made as 32 bits and its low bytes
// are stored.
std::vector<uint8_t> fillBuffer(const Arg &sArg) {
    const unsigned uBytes = typeBytes(sArg.eType);
    std::vector<uint8_t> sOut(static_cast<size_t>(sArg.uCount) * uBytes);
    // Made for every pattern but drawn from for Rand alone; with Const, uParam is an element value
    // and the generator goes unused.
    Rand sRand(sArg.uParam);
    for (uint32_t i = 0; i < sArg.uCount; ++i) {
        uint32_t uBits = 0;
        switch (sArg.ePattern) {
        case Pattern::Zero:
            uBits = 0;
            break;
        case Pattern::Ramp:
            // The index wraps at the width of the type: element 256 of a uchar ramp is 0 again.
            uBits = integerElement(sArg.eType, i);
            break;
        case Pattern::Const:
            uBits = sArg.uParam;
            break;
        case Pattern::Rand: {
            // One draw per element whatever the type, so changing the type does not shift the
            // sequence.
            const uint32_t uValue = sRand.next();
            // The remainder runs from 0 to 20000, which gives -100 to 100 in steps of 0.01: 12345
            // becomes 23.45.
            if (sArg.eType == ElemType::Float) {
                // In double, rounded once to float.
                const double d = static_cast<double>(uValue % 20001) / 100.0 - 100.0;
                uBits = floatBits(static_cast<float>(d));
            } else {
                // Gives -1000 to 1000, signed before the subtraction so that it can go below zero.
                // The narrow types then wrap: -1000 is stored as 24 in a uchar.
                uBits = integerElement(sArg.eType, static_cast<int64_t>(uValue % 2001) - 1000);
            }
            break;
        }
        }
        // Lowest byte first, whatever the host's own order: the ushort 0x1234 is stored as 34 12.
        // formatElement puts the bytes together in the same order.
        for (unsigned b = 0; b < uBytes; ++b)
            sOut[static_cast<size_t>(i) * uBytes + b] = static_cast<uint8_t>(uBits >> (8 * b));
    }
    return sOut;
}

std::string formatElement(ElemType eType, const uint8_t *pb) {
    uint32_t u = 0;
    for (unsigned b = 0; b < typeBytes(eType); ++b)
        u |= static_cast<uint32_t>(pb[b]) << (8 * b);
    char ac[64];
    switch (eType) {
    case ElemType::Float: {
        float f;
        std::memcpy(&f, &u, 4);
        // Nine significant digits are enough to tell any two floats apart, so reading the text
        // back with parseFloat restores a finite value exactly and the comparison by ulp sees no
        // rounding from printing.
        std::snprintf(ac, sizeof(ac), "%.9g", static_cast<double>(f));
        break;
    }
    case ElemType::Int:
        std::snprintf(ac, sizeof(ac), "%" PRId32, static_cast<int32_t>(u));
        break;
    default:
        std::snprintf(ac, sizeof(ac), "%" PRIu32, u);
        break;
    }
    return ac;
}

// Writes a header such as "# arg 0 int[4]" and one value per line, the form parseOutput expects.
void printBuffer(std::ostream &sOS, unsigned uIndex, const Arg &sArg, const std::vector<uint8_t> &sBytes) {
    sOS << "# arg " << uIndex << " " << typeName(sArg.eType) << "[" << sArg.uCount << "]\n";
    const unsigned uBytes = typeBytes(sArg.eType);
    // Stops at the last whole element that sBytes holds. The header still gives uCount, so a short
    // buffer shows up as a count mismatch in parseOutput.
    for (uint32_t i = 0; i < sArg.uCount && (static_cast<size_t>(i) + 1) * uBytes <= sBytes.size(); ++i)
        sOS << formatElement(sArg.eType, &sBytes[static_cast<size_t>(i) * uBytes]) << "\n";
}

// A newline ends a line rather than starting another: "a\n\nb\n" gives "a", "" and "b", and empty
// text gives no lines.
std::vector<std::string> splitLines(const std::string &sText) {
    std::vector<std::string> as;
    size_t uStart = 0;
    while (uStart < sText.size()) {
        const size_t uEnd = sText.find('\n', uStart);
        if (uEnd == std::string::npos) {
            as.push_back(sText.substr(uStart));
            break;
        }
        as.push_back(sText.substr(uStart, uEnd - uStart));
        uStart = uEnd + 1;
    }
    return as;
}

// The count in the header lets parseOutput take the following lines as they are, even one that
// looks like a buffer header. Without lines no section is written.
void printPrintf(std::ostream &sOS, const std::vector<std::string> &asLines) {
    if (asLines.empty())
        return;
    sOS << "# printf " << asLines.size() << "\n";
    for (const std::string &s : asLines)
        sOS << s << "\n";
}

// Reads back what printPrintf and printBuffer write, and image sections too. Any line that does
// not fit throws CaseError with sName and the line number.
std::vector<OutputBuffer> parseOutput(const std::string &sText, const std::string &sName) {
    std::vector<OutputBuffer> as;
    std::istringstream sIn(sText);
    std::string sLine;
    unsigned uNumber = 0;
    auto fail = [&](const std::string &sMsg) {
        throw CaseError(sName + ":" + std::to_string(uNumber) + ": " + sMsg);
    };
    while (std::getline(sIn, sLine)) {
        ++uNumber;
        unsigned uLines = 0;
        char cEnd = 0;
        // Accepted only as the first section, which printfLines relies on. The trailing %c must
        // find nothing: "# printf 3x" makes two conversions and is not taken as a header.
        if (as.empty() && std::sscanf(sLine.c_str(), "# printf %u%c", &uLines, &cEnd) == 1) {
            OutputBuffer sB;
            sB.uIndex = kPrintfIndex;
            sB.sType = "printf";
            sB.uCount = uLines;
            for (unsigned k = 0; k < uLines; ++k) {
                if (!std::getline(sIn, sLine))
                    fail("the printf section ends early");
                ++uNumber;
                sB.asValues.push_back(sLine);
            }
            as.push_back(sB);
        } else if (sLine.rfind("# arg ", 0) == 0) {
            OutputBuffer sB;
            char acType[16];
            int iRest = 0;
            // sscanf returns 1 as soon as the number is read, even if "image" does not follow.
            // iRest is set only when the whole text matched, so it is what tells an image from "#
            // arg 0 int[4]".
            if (std::sscanf(sLine.c_str(), "# arg %u image%n", &sB.uIndex, &iRest) == 1 && iRest > 0) {
                const std::string sRest = sLine.substr(sLine.find("image"));
                sB.bImage = true;
                sB.sType = sRest;
                if (!parseImageHeader(sRest, sB.uCount, sB.uChannels, sB.bFloat))
                    fail("bad image header \"" + sLine + "\"");
                as.push_back(sB);
                continue;
            }
            unsigned uCount = 0;
            char cEnd = 0;
            // The four conversions are index, type, count and the closing character, which must be
            // "]". The limit of 15 letters leaves room in acType for the terminating zero.
            if (std::sscanf(sLine.c_str(), "# arg %u %15[a-z][%u%c", &sB.uIndex, acType, &uCount, &cEnd) != 4 ||
                cEnd != ']')
                fail("bad buffer header \"" + sLine + "\"");
            sB.sType = acType;
            sB.uCount = uCount;
            as.push_back(sB);
        } else {
            if (as.empty())
                fail("value before the first buffer header");
            as.back().asValues.push_back(sLine);
        }
    }
    // Beyond catching a truncated output, this gives compareOutputs its guarantee that asValues
    // can be indexed up to uCount.
    for (const OutputBuffer &sB : as)
        if (sB.asValues.size() != sB.uCount)
            throw CaseError(sName + ": arg " + std::to_string(sB.uIndex) + " has " +
                            std::to_string(sB.asValues.size()) + " values, its header says " +
                            std::to_string(sB.uCount));
    return as;
}

// The number of representable floats between a and b, 0 for two NaNs. A single NaN gives
// UINT64_MAX, which no 32-bit ulp bound can reach.
uint64_t ulpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
    // Map the bit patterns onto a line where neighbours differ by one.
    auto ordered = [](float f) -> int64_t {
        const int32_t i = static_cast<int32_t>(floatBits(f));
        // Float bits are sign and magnitude, so negative ones are mirrored below zero. Both zeros
        // map to 0 and are 0 apart; the smallest positive and smallest negative values are 2
        // apart. The subtraction needs 64 bits.
        return i < 0 ? -static_cast<int64_t>(i & 0x7FFFFFFF) : static_cast<int64_t>(i);
    };
    const int64_t d = ordered(a) - ordered(b);
    return static_cast<uint64_t>(d < 0 ? -d : d);
}

namespace {

// The printf lines of an output (empty without a section), the buffers after
// them.
std::vector<std::string> printfLines(const std::vector<OutputBuffer> &as, size_t &uFirstBuffer) {
    // The index of the first real buffer: 1 when the output opens with a printf section, otherwise
    // 0.
    uFirstBuffer = 0;
    if (as.empty() || as.front().uIndex != kPrintfIndex)
        return {};
    uFirstBuffer = 1;
    return as.front().asValues;
}

} // namespace

// Returns an empty string when the outputs agree, otherwise a description of the first difference.
// Printf lines are compared first, then the number of buffers, then each pair of headers and its
// values.
std::string compareOutputs(const Case &sCase, const std::vector<OutputBuffer> &asAllA, const std::string &sNameA,
                           const std::vector<OutputBuffer> &asAllB, const std::string &sNameB) {
    size_t uA = 0, uB = 0;
    std::vector<std::string> asLinesA = printfLines(asAllA, uA), asLinesB = printfLines(asAllB, uB);
    // OpenCL leaves the order in which work-items print undefined, so the lines are compared as
    // sorted collections. Repeats still count, and set_difference below needs the sorted order
    // too.
    std::sort(asLinesA.begin(), asLinesA.end());
    std::sort(asLinesB.begin(), asLinesB.end());
    if (asLinesA != asLinesB) {
        std::vector<std::string> asOnlyA, asOnlyB;
        std::set_difference(asLinesA.begin(), asLinesA.end(), asLinesB.begin(), asLinesB.end(),
                            std::back_inserter(asOnlyA));
        std::set_difference(asLinesB.begin(), asLinesB.end(), asLinesA.begin(), asLinesA.end(),
                            std::back_inserter(asOnlyB));
        const std::string sA = asOnlyA.empty() ? "" : " \"" + asOnlyA.front() + "\" not in " + sNameB;
        const std::string sB = asOnlyB.empty() ? "" : " \"" + asOnlyB.front() + "\" not in " + sNameA;
        return "printf: " + sNameA + " has " + std::to_string(asLinesA.size()) + " lines, " + sNameB + " " +
               std::to_string(asLinesB.size()) + ";" + sA + (sA.empty() || sB.empty() ? "" : ";") + sB;
    }
    const std::vector<OutputBuffer> asA(asAllA.begin() + uA, asAllA.end());
    const std::vector<OutputBuffer> asB(asAllB.begin() + uB, asAllB.end());
    if (asA.size() != asB.size())
        return sNameA + " has " + std::to_string(asA.size()) + " buffers, " + sNameB + " " +
               std::to_string(asB.size());
    for (size_t k = 0; k < asA.size(); ++k) {
        const OutputBuffer &a = asA[k], &b = asB[k];
        // Equal headers mean equal index, type and count, so the loops below may index both sides
        // with the counts of one. For an image, sType already holds the rest of the header line,
        // including its size.
        const std::string sHeadA = std::to_string(a.uIndex) + " " + a.sType +
                                   (a.bImage ? std::string() : "[" + std::to_string(a.uCount) + "]");
        const std::string sHeadB = std::to_string(b.uIndex) + " " + b.sType +
                                   (b.bImage ? std::string() : "[" + std::to_string(b.uCount) + "]");
        if (sHeadA != sHeadB)
            return "buffer " + std::to_string(k) + ": " + sNameA + " has arg " + sHeadA + ", " + sNameB + " arg " +
                   sHeadB;
        const bool bFloat = a.bImage ? a.bFloat : a.sType == "float";
        // An image compares channel by channel, a pixel a line.
        std::vector<std::string> asChanA, asChanB;
        if (a.bImage) {
            // Within this loop k picks the side, 0 for a and 1 for b, not the buffer.
            for (int k = 0; k < 2; ++k) {
                const OutputBuffer &o = k ? b : a;
                std::vector<std::string> &asOut = k ? asChanB : asChanA;
                for (uint32_t p = 0; p < o.uCount; ++p) {
                    std::istringstream sIn(o.asValues[p]);
                    std::string sTok;
                    unsigned uN = 0;
                    while (sIn >> sTok && uN++ < o.uChannels)
                        asOut.push_back(sTok);
                    // Padding a short pixel line keeps later pixels at their place, so both lists
                    // have uCount times uChannels entries.
                    for (; uN < o.uChannels; ++uN)
                        asOut.push_back("(missing)");
                }
            }
        }
        const uint32_t uElements = a.bImage ? static_cast<uint32_t>(asChanA.size()) : a.uCount;
        for (uint32_t i = 0; i < uElements; ++i) {
            const std::string &sA = a.bImage ? asChanA[i] : a.asValues[i];
            const std::string &sB = b.bImage ? asChanB[i] : b.asValues[i];
            // Channels lie one after another: with four channels, entry 9 is pixel 2, channel 1.
            const std::string sAt = "arg " + std::to_string(a.uIndex) +
                                    (a.bImage ? " pixel " + std::to_string(i / a.uChannels) + " channel " +
                                                    std::to_string(i % a.uChannels)
                                              : " element " + std::to_string(i));
            bool bSame;
            std::string sHow;
            if (bFloat) {
                float fA, fB;
                if (!parseFloat(sA, fA) || !parseFloat(sB, fB))
                    return sAt + ": not a float: " + sNameA + " \"" + sA + "\", " + sNameB + " \"" + sB + "\"";
                const uint64_t uUlps = ulpDistance(fA, fB);
                // Either bound is enough. The absolute one helps near zero, where tiny differences
                // span many ulps. A NaN on one side fails both, since a comparison with NaN is
                // false.
                bSame = uUlps <= sCase.uUlpBound ||
                        (sCase.dAbsBound > 0 && std::fabs(static_cast<double>(fA) - fB) <= sCase.dAbsBound);
                if (uUlps == UINT64_MAX)
                    sHow = " (one is NaN)";
                else {
                    char acAbs[48] = "";
                    if (sCase.dAbsBound > 0)
                        std::snprintf(acAbs, sizeof(acAbs), " or %g", sCase.dAbsBound);
                    sHow = " (" + std::to_string(uUlps) + " ulp apart, bound " + std::to_string(sCase.uUlpBound) +
                           " ulp" + acAbs + ")";
                }
            } else {
                // Integers are compared as text, which works because formatElement has one
                // spelling per value; no tolerance applies.
                bSame = sA == sB;
            }
            if (!bSame)
                return sAt + ": " + sNameA + " " + sA +
                       ", " + sNameB + " " + sB + sHow;
        }
    }
    return std::string();
}

} // namespace runcase
