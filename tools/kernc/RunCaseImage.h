// Image and sampler arguments of run cases: their case lines, the texels they
// start with, and their output (a header line, then one pixel a line).
#ifndef KERNC_RUNCASEIMAGE_H
#define KERNC_RUNCASEIMAGE_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace runcase {

struct Arg;

enum class ImageKind { Image1D, Image1DBuffer, Image1DArray, Image2D, Image2DArray };

struct ImageOrder {
    const char *pszName;
    uint32_t uCLOrder; // CL_R ...
    unsigned uChannels;
    unsigned uCode; // the platform's channel order code
};

struct ImageType {
    const char *pszName;
    uint32_t uCLType; // CL_UNORM_INT8 ...
    unsigned uBytes;
    bool bFloat;  // printed and compared as floats (FLOAT, HALF_FLOAT)
    bool bSigned; // printed as signed integers
    unsigned uCode; // the platform's channel type code
};

const char *imageKindName(ImageKind eKind);
const ImageOrder &imageOrder(unsigned uIndex);
const ImageType &imageType(unsigned uIndex);

// "arg image2d ORDER TYPE W H PATTERN [P]" and its kin, "arg sampler
// NORMALIZED|UNNORMALIZED ADDRESS FILTER". asW are the line's words; on a
// bad line the message goes to sError and the answer is false.
bool parseImageArg(const std::vector<std::string> &asW, Arg &sArg, std::string &sError);
bool parseSamplerArg(const std::vector<std::string> &asW, Arg &sArg, std::string &sError);

uint32_t imagePixels(const Arg &sArg);
uint32_t imagePixelBytes(const Arg &sArg);
// The texels, rows tightly packed, channels in stored order.
std::vector<uint8_t> fillImage(const Arg &sArg);
void printImage(std::ostream &sOS, unsigned uIndex, const Arg &sArg, const std::vector<uint8_t> &sBytes);

// An output header's text after "# arg I " when it names an image: the
// kind, order, type and sizes; the pixel count and channels per pixel.
bool parseImageHeader(const std::string &sRest, uint32_t &uPixels, unsigned &uChannels, bool &bFloat);

} // namespace runcase

#endif
