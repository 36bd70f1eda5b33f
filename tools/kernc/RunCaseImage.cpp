// Image and sampler arguments of run cases.
#include "RunCase.h"

#include "zsk/Half.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>

namespace runcase {

namespace {

// Turns the words of an image or sampler argument line into fields of an Arg, builds the image's
// initial bytes, prints image bytes as text and reads a printed header back. The tables of orders,
// types and kinds drive all of this: parsing stores indices into them, and filling and printing
// look the shape up again through those indices. Parsing has to succeed first, because the later
// steps use the indices and sizes unchecked. The header words that printing writes are the ones
// header parsing expects, so the two have to change together.
const ImageOrder kOrders[] = {
    {"R", 0x10B0, 1, 0}, {"RG", 0x10B2, 2, 1}, {"RGBA", 0x10B5, 4, 2}, {"BGRA", 0x10B6, 4, 3}, {"ARGB", 0x10B7, 4, 4},
};

const ImageType kTypes[] = {
    {"UNORM_INT8", 0x10D2, 1, false, false, 2},     {"UNORM_INT16", 0x10D3, 2, false, false, 5},
    {"SNORM_INT8", 0x10D0, 1, false, true, 8},      {"SNORM_INT16", 0x10D1, 2, false, true, 9},
    {"SIGNED_INT8", 0x10D7, 1, false, true, 1},     {"SIGNED_INT16", 0x10D8, 2, false, true, 4},
    {"SIGNED_INT32", 0x10D9, 4, false, true, 7},    {"UNSIGNED_INT8", 0x10DA, 1, false, false, 0},
    {"UNSIGNED_INT16", 0x10DB, 2, false, false, 3}, {"UNSIGNED_INT32", 0x10DC, 4, false, false, 6},
    {"HALF_FLOAT", 0x10DD, 2, true, false, 10},     {"FLOAT", 0x10DE, 4, true, false, 11},
};

// uSizes is the number of size words after the type. The parser uses it to find the pattern word,
// and the header reader to check the word count, so it has to equal 1 plus one for each true flag.
const struct {
    const char *pszName;
    ImageKind eKind;
    unsigned uSizes; // W [H] [N]
    bool bHeight, bLayers;
} kKinds[] = {
    {"image1d", ImageKind::Image1D, 1, false, false},
    {"image1d_buffer", ImageKind::Image1DBuffer, 1, false, false},
    {"image1d_array", ImageKind::Image1DArray, 2, false, true},
    {"image2d", ImageKind::Image2D, 2, true, false},
    {"image2d_array", ImageKind::Image2DArray, 3, true, true},
};

// The pixel limit is 4194304. With four channels of 4 bytes that is at most 64 MiB, and both pixel
// and element counts fit in 32 bits.
const uint32_t kMaxSide = 16384, kMaxLayers = 2048, kMaxPixels = 1u << 22;

// Accepts 1 to uMax and leaves uOut alone on failure. Base 0 means "0x10" is 16 and "010" is 8.
// Signs are refused up front because strtoull would take "-1" and wrap it to a huge value.
bool parseCount(const std::string &s, uint32_t uMax, uint32_t &uOut) {
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    errno = 0;
    char *pEnd = nullptr;
    const unsigned long long u = std::strtoull(s.c_str(), &pEnd, 0);
    if (errno || *pEnd || u == 0 || u > uMax)
        return false;
    uOut = static_cast<uint32_t>(u);
    return true;
}

uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A channel's stored bits from a number: floats as FLOAT or HALF_FLOAT, any
// other type the integer modulo its width.
uint32_t channelFromInteger(const ImageType &sT, int64_t i) {
    if (sT.bFloat)
        return sT.uBytes == 4 ? floatBits(static_cast<float>(i)) : zsksim::FloatToHalf(static_cast<float>(i));
    // The 4-byte case is separate because shifting a 32-bit 1 by 32 is undefined. For one byte the
    // mask is 0xFF, so 300 becomes 44 and -1000 becomes 24.
    return sT.uBytes == 4 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(i) & ((1u << (8 * sT.uBytes)) - 1);
}

// Only for float types: every width other than 4 bytes is converted to half, whatever the type's
// flags say.
uint32_t channelFromFloat(const ImageType &sT, float f) {
    return sT.uBytes == 4 ? floatBits(f) : zsksim::FloatToHalf(f);
}

} // namespace

const char *imageKindName(ImageKind eKind) {
    for (const auto &s : kKinds)
        if (s.eKind == eKind)
            return s.pszName;
    return "?";
}

// The index is not range-checked here; parseImageArg stores only positions it found in the tables.
const ImageOrder &imageOrder(unsigned uIndex) { return kOrders[uIndex]; }
const ImageType &imageType(unsigned uIndex) { return kTypes[uIndex]; }

// Returns false only when the second word names no image kind, so that a caller can try other
// argument forms. True means the line was recognised, not that it is good: a bad line also returns
// true, with sError set and sArg possibly half filled.
bool parseImageArg(const std::vector<std::string> &asW, Arg &sArg, std::string &sError) {
    const auto *psKind = &kKinds[0];
    bool bFound = false;
    for (const auto &s : kKinds)
        if (asW.size() >= 2 && asW[1] == s.pszName) {
            psKind = &s;
            bFound = true;
        }
    if (!bFound)
        return false;
    const std::string sUsage = std::string("\"arg ") + psKind->pszName + "\" takes ORDER TYPE W" +
                               (psKind->bHeight ? " H" : "") + (psKind->bLayers ? " N" : "") + " PATTERN [P]";
    // Words 0 to 3 are "arg", kind, order and type, and the sizes start at word 4. For image2d the
    // pattern is therefore word 6, and the line needs at least 7 words.
    const size_t uPat = 4 + psKind->uSizes;
    if (asW.size() < uPat + 1) {
        sError = sUsage;
        return true;
    }
    sArg.bImage = true;
    sArg.eImageKind = psKind->eKind;
    bool bOrder = false, bType = false;
    for (unsigned i = 0; i < sizeof(kOrders) / sizeof(kOrders[0]); ++i)
        if (asW[2] == kOrders[i].pszName) {
            sArg.uOrder = i;
            bOrder = true;
        }
    if (!bOrder) {
        sError = "unknown channel order \"" + asW[2] + "\" (R, RG, RGBA, BGRA, ARGB)";
        return true;
    }
    for (unsigned i = 0; i < sizeof(kTypes) / sizeof(kTypes[0]); ++i)
        if (asW[3] == kTypes[i].pszName) {
            sArg.uImageType = i;
            bType = true;
        }
    if (!bType) {
        sError = "unknown channel type \"" + asW[3] + "\" (UNORM_INT8, UNORM_INT16, SNORM_INT8, SNORM_INT16, "
                 "SIGNED_INT8, SIGNED_INT16, SIGNED_INT32, UNSIGNED_INT8, UNSIGNED_INT16, UNSIGNED_INT32, "
                 "HALF_FLOAT, FLOAT)";
        return true;
    }
    // The second size is the height for kinds that have one and the layer count otherwise, as in
    // image1d_array. Sizes a kind lacks keep the default of 1, so products over all three still
    // work.
    uint32_t *apuSizes[3] = {&sArg.uWidth, psKind->bHeight ? &sArg.uHeight : &sArg.uLayers, &sArg.uLayers};
    for (unsigned k = 0; k < psKind->uSizes; ++k) {
        const bool bLayer = apuSizes[k] == &sArg.uLayers;
        if (!parseCount(asW[4 + k], bLayer ? kMaxLayers : kMaxSide, *apuSizes[k])) {
            sError = "bad " + std::string(bLayer ? "array size" : "image size") + " \"" + asW[4 + k] + "\" (1 to " +
                     std::to_string(bLayer ? kMaxLayers : kMaxSide) + ")";
            return true;
        }
    }
    // Widened before multiplying: 16384 * 16384 * 2048 is 2^39, which would wrap in 32 bits and
    // pass the limit.
    if (static_cast<uint64_t>(sArg.uWidth) * sArg.uHeight * sArg.uLayers > kMaxPixels) {
        sError = "image of more than " + std::to_string(kMaxPixels) + " pixels";
        return true;
    }
    const std::string &sPat = asW[uPat];
    const size_t uWant = sPat == "const" || sPat == "rand" ? uPat + 2 : uPat + 1;
    if (sPat == "zero")
        sArg.ePattern = Pattern::Zero;
    else if (sPat == "ramp")
        sArg.ePattern = Pattern::Ramp;
    else if (sPat == "const")
        sArg.ePattern = Pattern::Const;
    else if (sPat == "rand")
        sArg.ePattern = Pattern::Rand;
    else {
        sError = "unknown pattern \"" + sPat + "\" (zero, ramp, const V, rand SEED)";
        return true;
    }
    // The exact count also guarantees that word uPat + 1 exists before the const and rand branches
    // read it.
    if (asW.size() != uWant) {
        sError = "pattern \"" + sPat + "\" takes " + (uWant == uPat + 2 ? "one value" : "no value");
        return true;
    }
    const ImageType &sT = kTypes[sArg.uImageType];
    if (sArg.ePattern == Pattern::Const) {
        const std::string &sV = asW[uPat + 1];
        char *pEnd = nullptr;
        errno = 0;
        if (sT.bFloat) {
            const float f = std::strtof(sV.c_str(), &pEnd);
            // ERANGE alone is not an error, since strtof may also report it for values too close
            // to zero; only overflow to infinity is refused.
            if (sV.empty() || *pEnd || (errno == ERANGE && std::isinf(f))) {
                sError = "bad " + std::string(sT.pszName) + " value \"" + sV + "\"";
                return true;
            }
            sArg.uParam = channelFromFloat(sT, f);
        } else {
            const long long i = std::strtoll(sV.c_str(), &pEnd, 0);
            // One range serves signed and unsigned types: for one byte it is -128 to 255, so -1
            // and 255 both store 0xFF. The value is the raw stored integer for normalized types
            // too, not a fraction.
            const int64_t iMin = -(int64_t(1) << (8 * sT.uBytes - 1)), iMax = (int64_t(1) << (8 * sT.uBytes)) - 1;
            if (sV.empty() || *pEnd || errno || i < iMin || i > iMax) {
                sError = "bad " + std::string(sT.pszName) + " value \"" + sV + "\"";
                return true;
            }
            sArg.uParam = channelFromInteger(sT, i);
        }
    }
    if (sArg.ePattern == Pattern::Rand) {
        const std::string &sV = asW[uPat + 1];
        char *pEnd = nullptr;
        errno = 0;
        const unsigned long long u = std::strtoull(sV.c_str(), &pEnd, 0);
        // Zero is a valid seed, so parseCount can't be used here. The minus sign is refused
        // because strtoull would wrap it.
        if (sV.empty() || sV[0] == '-' || *pEnd || errno || u > UINT32_MAX) {
            sError = "bad seed \"" + sV + "\" (0 to 4294967295)";
            return true;
        }
        sArg.uParam = static_cast<uint32_t>(u);
    }
    return true;
}

// Same contract as parseImageArg: true with sError set is a recognised but bad line.
bool parseSamplerArg(const std::vector<std::string> &asW, Arg &sArg, std::string &sError) {
    if (asW.size() < 2 || asW[1] != "sampler")
        return false;
    sArg.bSampler = true;
    if (asW.size() != 5) {
        sError = "\"arg sampler\" takes NORMALIZED|UNNORMALIZED ADDRESS FILTER";
        return true;
    }
    // The three words fill separate bits, so they can be OR-ed together: NORMALIZED repeat linear
    // gives 1 | 6 | 0x20 = 0x27. The result is stored only once all three are accepted.
    uint32_t u = 0;
    if (asW[2] == "NORMALIZED")
        u |= 1;
    else if (asW[2] != "UNNORMALIZED") {
        sError = "bad coordinates \"" + asW[2] + "\" (NORMALIZED, UNNORMALIZED)";
        return true;
    }
    static const struct {
        const char *psz;
        uint32_t u;
    } asAddress[] = {{"none", 0}, {"clamp_to_edge", 2}, {"clamp", 4}, {"repeat", 6}, {"mirrored_repeat", 8}};
    bool bAddress = false;
    for (const auto &s : asAddress)
        if (asW[3] == s.psz) {
            u |= s.u;
            bAddress = true;
        }
    if (!bAddress) {
        sError = "bad addressing \"" + asW[3] + "\" (none, clamp_to_edge, clamp, repeat, mirrored_repeat)";
        return true;
    }
    if (asW[4] == "nearest")
        u |= 0x10;
    else if (asW[4] == "linear")
        u |= 0x20;
    else {
        sError = "bad filter \"" + asW[4] + "\" (nearest, linear)";
        return true;
    }
    sArg.uSamplerBits = u;
    return true;
}

// The product can't wrap for a parsed Arg, because parseImageArg bounds it by kMaxPixels.
uint32_t imagePixels(const Arg &sArg) { return sArg.uWidth * sArg.uHeight * sArg.uLayers; }

uint32_t imagePixelBytes(const Arg &sArg) {
    return kOrders[sArg.uOrder].uChannels * kTypes[sArg.uImageType].uBytes;
}

// The pattern runs over channels, not pixels: a ramp on an RGBA image gives the second pixel 4, 5,
// 6, 7. Narrow integer types wrap, so a one-byte ramp starts again at 0 after 255.
std::vector<uint8_t> fillImage(const Arg &sArg) {
    const ImageType &sT = kTypes[sArg.uImageType];
    const uint32_t uElements = imagePixels(sArg) * kOrders[sArg.uOrder].uChannels;
    std::vector<uint8_t> sOut(static_cast<size_t>(uElements) * sT.uBytes);
    Rand sRand(sArg.uParam);
    for (uint32_t i = 0; i < uElements; ++i) {
        uint32_t uBits = 0;
        switch (sArg.ePattern) {
        case Pattern::Zero:
            break;
        case Pattern::Ramp:
            uBits = channelFromInteger(sT, i);
            break;
        case Pattern::Const:
            uBits = sArg.uParam;
            break;
        case Pattern::Rand: {
            const uint32_t uValue = sRand.next();
            // Floats run from -100 to 100 in steps of 0.01, integers from -1000 to 1000 before
            // being cut to the channel width. With seed 0 the first draw is 3960563; modulo 2001
            // that is 584, giving -416, which one byte stores as 96.
            if (sT.bFloat)
                uBits = channelFromFloat(sT, static_cast<float>(static_cast<double>(uValue % 20001) / 100.0 - 100.0));
            else
                uBits = channelFromInteger(sT, static_cast<int64_t>(uValue % 2001) - 1000);
            break;
        }
        }
        // Shifting writes the low byte first on any host, matching how printImage puts the channel
        // together again.
        for (unsigned b = 0; b < sT.uBytes; ++b)
            sOut[static_cast<size_t>(i) * sT.uBytes + b] = static_cast<uint8_t>(uBits >> (8 * b));
    }
    return sOut;
}

// Writes the header, then one line per pixel with its channels separated by spaces. Sizes go out
// in the order W, H, N, with only those the kind has.
void printImage(std::ostream &sOS, unsigned uIndex, const Arg &sArg, const std::vector<uint8_t> &sBytes) {
    const ImageType &sT = kTypes[sArg.uImageType];
    const unsigned uChannels = kOrders[sArg.uOrder].uChannels;
    sOS << "# arg " << uIndex << " " << imageKindName(sArg.eImageKind) << " " << kOrders[sArg.uOrder].pszName << " "
        << sT.pszName << " " << sArg.uWidth;
    if (sArg.eImageKind == ImageKind::Image2D || sArg.eImageKind == ImageKind::Image2DArray)
        sOS << " " << sArg.uHeight;
    if (sArg.eImageKind == ImageKind::Image1DArray || sArg.eImageKind == ImageKind::Image2DArray)
        sOS << " " << sArg.uLayers;
    sOS << "\n";
    const size_t uPixel = imagePixelBytes(sArg);
    // The size test stops at the last whole pixel when sBytes is short, so the channel reads below
    // stay inside the vector.
    for (uint32_t p = 0; p < imagePixels(sArg) && (p + 1) * uPixel <= sBytes.size(); ++p) {
        for (unsigned c = 0; c < uChannels; ++c) {
            const uint8_t *pb = &sBytes[p * uPixel + c * sT.uBytes];
            uint32_t u = 0;
            for (unsigned b = 0; b < sT.uBytes; ++b)
                u |= static_cast<uint32_t>(pb[b]) << (8 * b);
            char ac[64];
            if (sT.bFloat) {
                float f;
                if (sT.uBytes == 4)
                    std::memcpy(&f, &u, 4);
                else
                    f = zsksim::HalfToFloat(static_cast<uint16_t>(u));
                // Nine significant digits are enough to get the same float back from the text.
                std::snprintf(ac, sizeof(ac), "%.9g", static_cast<double>(f));
            } else if (sT.bSigned) {
                // Narrowing to the channel's own width restores the sign: a stored 0xFF prints as
                // -1 here, but as 255 for an unsigned type.
                const int32_t i = sT.uBytes == 1   ? static_cast<int8_t>(u)
                                  : sT.uBytes == 2 ? static_cast<int16_t>(u)
                                                   : static_cast<int32_t>(u);
                std::snprintf(ac, sizeof(ac), "%" PRId32, i);
            } else {
                std::snprintf(ac, sizeof(ac), "%" PRIu32, u);
            }
            sOS << (c ? " " : "") << ac;
        }
        sOS << "\n";
    }
}

// Takes the header text from the kind onwards, without "# arg" and the index. The outputs are set
// only on success.
bool parseImageHeader(const std::string &sRest, uint32_t &uPixels, unsigned &uChannels, bool &bFloat) {
    std::istringstream sIn(sRest);
    std::vector<std::string> asW;
    std::string s;
    while (sIn >> s)
        asW.push_back(s);
    // Kind, order, type and one size are the least a header can have; the check also makes the
    // lookups of words 0 to 2 valid.
    if (asW.size() < 4)
        return false;
    const auto *psKind = static_cast<decltype(&kKinds[0])>(nullptr);
    for (const auto &sK : kKinds)
        if (asW[0] == sK.pszName)
            psKind = &sK;
    if (!psKind || asW.size() != 3 + psKind->uSizes)
        return false;
    const ImageOrder *psOrder = nullptr;
    for (const auto &sO : kOrders)
        if (asW[1] == sO.pszName)
            psOrder = &sO;
    const ImageType *psType = nullptr;
    for (const auto &sT : kTypes)
        if (asW[2] == sT.pszName)
            psType = &sT;
    if (!psOrder || !psType)
        return false;
    // Three sizes of at most 16384 multiply to at most 2^42, so the 64-bit product can't wrap
    // before it is compared with the limit.
    uint64_t uCount = 1;
    for (unsigned k = 0; k < psKind->uSizes; ++k) {
        uint32_t u;
        if (!parseCount(asW[3 + k], kMaxSide, u))
            return false;
        uCount *= u;
    }
    if (uCount > kMaxPixels)
        return false;
    uPixels = static_cast<uint32_t>(uCount);
    uChannels = psOrder->uChannels;
    bFloat = psType->bFloat;
    return true;
}

} // namespace runcase
