// The host's side of images and samplers in a simulator run: texels in the
// simulator's memory, the image descriptor of each image argument, and the
// image and sampler parameter blocks completed from the case's arguments.
#include "SimRunImage.h"

#include "zsk/ImageParams.h"

#include <cstring>

using namespace runcase;

namespace {

// Copies case images into simulator memory with each row padded to whole 32-bit words, and takes
// the padding out again for printing. bindImageArg runs once per image or sampler argument and
// hands back the image's address. bindTextures comes after all of them and joins those addresses
// with the kernel's parameter blocks, and printImageArg reads the texels after the run. All three
// depend on the same pitch: a row of 5 one-byte pixels takes 8 bytes.
uint32_t rowPitch(const Arg &sArg) { return (sArg.uWidth * imagePixelBytes(sArg) + 3) / 4 * 4; }

// eArgKind of each case image shape.
uint32_t argKindOf(ImageKind eKind) {
    switch (eKind) {
    case ImageKind::Image1D:
        return 0;
    case ImageKind::Image1DBuffer:
        return 1;
    case ImageKind::Image1DArray:
        return 2;
    case ImageKind::Image2D:
        return 3;
    case ImageKind::Image2DArray:
        return 4;
    }
    // No image has this kind: it is the one pointers and scalars carry, so an unknown shape
    // matches no image record.
    return 8;
}

// A sampler value (OpenCL C's CLK_ bits) as the words of a parameter block.
bool samplerBlock(uint32_t uBits, zsksim::SamplerBinding &sOut) {
    // Indexed by the address field of the sampler value, so the order of the entries matters.
    static const uint32_t auAddress[5] = {QN_SAMPLER_ADDRESS_NONE, QN_SAMPLER_ADDRESS_CLAMP_TO_EDGE,
                                          QN_SAMPLER_ADDRESS_CLAMP, QN_SAMPLER_ADDRESS_REPEAT,
                                          QN_SAMPLER_ADDRESS_MIRRORED_REPEAT};
    // Bit 0 is normalized coordinates, bits 1 to 3 the address mode and bits 4 and 5 the filter.
    // The value 0x25 gives normalized, address 2 (clamp) and filter 2 (linear).
    const uint32_t uAddress = (uBits >> 1) & 7, uFilter = (uBits >> 4) & 3;
    // Keeps the table index within its five entries and refuses bits above the filter. sOut is not
    // touched in that case.
    if (uAddress > 4 || uFilter == 3 || (uBits & ~0x3Fu))
        return false;
    sOut.auParams[QN_SAMPLER_WORD_NORMALIZED] = uBits & 1;
    sOut.auParams[QN_SAMPLER_WORD_ADDRESS] = auAddress[uAddress];
    sOut.auParams[QN_SAMPLER_WORD_FILTER] = uFilter == 2 ? QN_SAMPLER_FILTER_LINEAR : QN_SAMPLER_FILTER_NEAREST;
    sOut.auParams[QN_SAMPLER_WORD_RESERVED] = 0;
    return true;
}

} // namespace

std::string bindImageArg(const Arg &sArg, const tagComputeArg &sRec, zsksim::Simulator &sSim,
                         zsksim::Dispatch &sD, unsigned uIndex, uint64_t &uAddress) {
    // A sampler gets no argument words. Its value is read from the case in bindTextures.
    if (sArg.bSampler) {
        if (sRec.eArgKind != 6)
            return "is not a sampler; the case gives a sampler";
        return std::string();
    }
    if (sRec.eArgKind != argKindOf(sArg.eImageKind))
        return std::string("is not an ") + imageKindName(sArg.eImageKind) + "_t; the case gives one";
    const std::vector<uint8_t> sTight = fillImage(sArg);
    const uint32_t uTight = sArg.uWidth * imagePixelBytes(sArg), uPitch = rowPitch(sArg);
    // The layers lie one after another, so height times layers is the number of rows in all.
    const uint32_t uRows = sArg.uHeight * sArg.uLayers;
    std::vector<uint8_t> sBytes(static_cast<size_t>(uPitch) * uRows, 0);
    // With rows of 3 bytes and a pitch of 4, row 2 goes from byte 6 to byte 8. The padding bytes
    // stay 0.
    for (uint32_t r = 0; r < uRows; ++r)
        std::memcpy(&sBytes[static_cast<size_t>(r) * uPitch], &sTight[static_cast<size_t>(r) * uTight], uTight);
    uAddress = sSim.sMemory.AddBuffer(sBytes.data(), sBytes.size());
    const bool bArray = sArg.eImageKind == ImageKind::Image1DArray || sArg.eImageKind == ImageKind::Image2DArray;
    // Descriptor components: 1 width, 2 height, 3 channel type, 4 channel
    // order, 5 array size; 0 and 6 carry nothing.
    sD.asArgWords[uIndex] = {0,
                             sArg.uWidth,
                             sArg.uHeight,
                             imageType(sArg.uImageType).uCLType,
                             imageOrder(sArg.uOrder).uCLOrder,
                             bArray ? sArg.uLayers : 0,
                             0};
    return std::string();
}

std::string bindTextures(const Case &sCase, const tagComputeKernel &sK, const std::vector<uint64_t> &auAddress,
                         zsksim::Dispatch &sD) {
    // Images are numbered by the kernel record, not by argument, and pui32ImageArgIndex leads from
    // one to the other.
    sD.asImages.resize(sK.ui32NumImages);
    for (uint32_t n = 0; n < sK.ui32NumImages; ++n) {
        const uint32_t a = sK.pui32ImageArgIndex[n];
        if (a >= sCase.asArgs.size() || !sCase.asArgs[a].bImage)
            return "image " + std::to_string(n) + " is argument " + std::to_string(a) +
                   ", which the case does not give an image";
        const Arg &sArg = sCase.asArgs[a];
        zsksim::ImageBinding &sB = sD.asImages[n];
        // Starts from the block made by the compile. Only the size and layout words depend on the
        // case and are replaced below.
        std::memcpy(sB.auParams, sK.psImageParams + n * QN_IMAGE_PARAMS_SIZE, QN_IMAGE_PARAMS_SIZE);
        const bool b2D = sArg.eImageKind == ImageKind::Image2D || sArg.eImageKind == ImageKind::Image2DArray;
        const bool bArray = sArg.eImageKind == ImageKind::Image1DArray || sArg.eImageKind == ImageKind::Image2DArray;
        // The shape flags were fixed by the compile, so they are checked against the case's image
        // and not overwritten.
        if (sB.auParams[QN_IMAGE_WORD_2D] != (b2D ? 1u : 0u) || sB.auParams[QN_IMAGE_WORD_ARRAY] != (bArray ? 1u : 0u))
            return "the parameter block of image " + std::to_string(n) + " does not describe an " +
                   imageKindName(sArg.eImageKind);
        // Width less one is in the low 14 bits, height less one from bit 14 and the order code
        // from bit 28. A 64 by 32 image gives 63 | (31 << 14) below the order code. Sizes must be
        // at least 1, or the subtraction wraps.
        sB.auParams[QN_IMAGE_WORD_SIZE] =
            (sArg.uWidth - 1) | ((sArg.uHeight - 1) << 14) | (imageOrder(sArg.uOrder).uCode << 28);
        // Layers less one, the type code from bit 12, and from bit 16 the pitch in words less one:
        // 256 bytes give 63.
        sB.auParams[QN_IMAGE_WORD_LAYOUT] =
            (sArg.uLayers - 1) | (imageType(sArg.uImageType).uCode << 12) | ((rowPitch(sArg) / 4 - 1) << 16);
        sB.uAddress = auAddress[a];
    }
    sD.asSamplers.resize(sK.ui32NumSamplers);
    for (uint32_t m = 0; m < sK.ui32NumSamplers; ++m) {
        zsksim::SamplerBinding &sB = sD.asSamplers[m];
        std::memcpy(sB.auParams, sK.psSamplerParams + m * QN_SAMPLER_PARAMS_SIZE, QN_SAMPLER_PARAMS_SIZE);
        const uint32_t uSource = sK.pui32SamplerList[m];
        // Tested first, because all ones also has the top bit set and would pass for a constant
        // value.
        if (uSource == 0xFFFFFFFFu)
            continue; // the sampler without value of image writes
        uint32_t uBits;
        // The top bit marks a sampler value known at compile time, held in the lower 31 bits.
        // Without it the word is an argument index.
        if (uSource & 0x80000000u) {
            uBits = uSource & 0x7FFFFFFFu;
        } else {
            if (uSource >= sCase.asArgs.size() || !sCase.asArgs[uSource].bSampler)
                return "sampler " + std::to_string(m) + " is argument " + std::to_string(uSource) +
                       ", which the case does not give a sampler";
            uBits = sCase.asArgs[uSource].uSamplerBits;
        }
        if (!samplerBlock(uBits, sB))
            return "sampler " + std::to_string(m) + " has the value " + std::to_string(uBits) +
                   ", which names no sampler";
    }
    return std::string();
}

// The reverse of the copy in bindImageArg: printImage takes tightly packed rows, so the padding is
// left behind. uAddress must come from the same simulator.
void printImageArg(std::ostream &sOut, unsigned uIndex, const Arg &sArg, zsksim::Simulator &sSim, uint64_t uAddress) {
    const std::vector<uint8_t> &sBytes = sSim.sMemory.Buffer(uAddress);
    const uint32_t uTight = sArg.uWidth * imagePixelBytes(sArg), uPitch = rowPitch(sArg);
    const uint32_t uRows = sArg.uHeight * sArg.uLayers;
    std::vector<uint8_t> sTight(static_cast<size_t>(uTight) * uRows);
    for (uint32_t r = 0; r < uRows; ++r)
        std::memcpy(&sTight[static_cast<size_t>(r) * uTight], &sBytes[static_cast<size_t>(r) * uPitch], uTight);
    printImage(sOut, uIndex, sArg, sTight);
}
