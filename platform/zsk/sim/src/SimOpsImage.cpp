// Image records: sampling (SAMPLE, SAMPLE_EXT), the format conversion of
// image writes (PROGPACK) and the texel store (WRITEIMAGE), over the texture
// state the host bound for the dispatch.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"
#include "kernc/OCLProgram.h"
#include "zsk/ImageParams.h"
#include "zsk/ZskTesting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace zsksim;

namespace {

// Entry of auSamplerSource that marks a sampler without value, the kind that image writes name;
// sampling rejects it.
const uint32_t kNoSampler = 0xFFFFFFFFu;

// An image's parameter block in unpacked form. ImageOf fills it after its checks, so the code that
// takes an Image relies on known order and type codes and on a row pitch that holds a full row.
struct Image {
    uint32_t uNumber = 0;
    bool b2D = false, bArray = false;
    uint32_t uWidth = 1, uHeight = 1, uLayers = 1;
    uint32_t eOrder = 0, eType = 0;
    uint32_t uRowPitch = 0, uSlicePitch = 0;
    unsigned uChannels = 1, uChannelBytes = 1;
    uint64_t uAddress = 0;
    // Taken from the kernel's flags, not from the parameter block; it must agree with the format
    // of the coordinate.
    bool bIntCoords = false;
};

// The decoded sampler block. For the sampler without value, uNumber is set and the other fields
// keep their defaults.
struct Sampler {
    uint32_t uNumber = 0;
    bool bNormalized = false;
    uint32_t eAddress = 0, eFilter = 0;
    bool bIntCoords = false;
};

// Prefix of the failure messages, which ties them to the record being executed.
std::string Where(ExecContext &sCtx) {
    return "record " + std::to_string(sCtx.uIndex) + ": ";
}

// Depends on the order of the type codes: a code up to SIGNED_INT32 counts as an integer type
// unless it is excluded here by name. A new code in that range needs the same care.
bool IsIntegerType(uint32_t eType) {
    return eType <= QN_IMAGE_TYPE_SIGNED_INT32 && eType != QN_IMAGE_TYPE_UNORM_INT8 &&
           eType != QN_IMAGE_TYPE_UNORM_INT16;
}

bool IsSignedIntegerType(uint32_t eType) {
    return eType == QN_IMAGE_TYPE_SIGNED_INT8 || eType == QN_IMAGE_TYPE_SIGNED_INT16 ||
           eType == QN_IMAGE_TYPE_SIGNED_INT32;
}

// The default stands for the 32-bit types. ImageOf rejects unknown codes before it asks for the
// size, so they do not end up as 4 bytes.
unsigned ChannelBytes(uint32_t eType) {
    switch (eType) {
    case QN_IMAGE_TYPE_UNSIGNED_INT8:
    case QN_IMAGE_TYPE_SIGNED_INT8:
    case QN_IMAGE_TYPE_UNORM_INT8:
    case QN_IMAGE_TYPE_SNORM_INT8:
        return 1;
    case QN_IMAGE_TYPE_UNSIGNED_INT16:
    case QN_IMAGE_TYPE_SIGNED_INT16:
    case QN_IMAGE_TYPE_UNORM_INT16:
    case QN_IMAGE_TYPE_SNORM_INT16:
    case QN_IMAGE_TYPE_HALF_FLOAT:
        return 2;
    default:
        return 4;
    }
}

// Orders other than R and RG count as four channels; as with the types, ImageOf has checked the
// code by then.
unsigned OrderChannels(uint32_t eOrder) {
    switch (eOrder) {
    case QN_IMAGE_ORDER_R:
        return 1;
    case QN_IMAGE_ORDER_RG:
        return 2;
    default:
        return 4;
    }
}

// Colour channel (R, G, B, A = 0..3) stored at position k of a pixel.
unsigned ColourOfStored(uint32_t eOrder, unsigned k) {
    // In BGRA, position 0 holds blue, which is channel 2. Reads use the table to place a stored
    // channel in the colour, writes to fetch the colour channel for a stored position.
    static const unsigned auBGRA[4] = {2, 1, 0, 3}, auARGB[4] = {3, 0, 1, 2};
    if (eOrder == QN_IMAGE_ORDER_BGRA)
        return auBGRA[k];
    if (eOrder == QN_IMAGE_ORDER_ARGB)
        return auARGB[k];
    return k;
}

// Reinterprets the bits without a numeric conversion; memcpy does this without breaking the
// aliasing rules.
float AsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Word i of an untouched block holds uPattern + i. A single such word is enough for the block to
// count as not filled.
bool BlockFilled(const uint32_t *pu, unsigned uWords, uint32_t uPattern) {
    for (unsigned i = 0; i < uWords; ++i)
        if (pu[i] == uPattern + i)
            return false;
    return true;
}

// Finds the binding of an image operand and unpacks its block. The checks run from the register
// type to the bound index to the contents, so that nothing is indexed or decoded before it is
// known to exist.
Image ImageOf(ExecContext &sCtx, const QN_REGISTER &sOp, const char *pszOp) {
    if (sOp.eType != QNREG_TYPE_IMAGE)
        Fail(Where(sCtx) + pszOp + ": the image source is a register of type " + std::to_string(sOp.eType) +
             ", not an image");
    const TextureState &sT = *sCtx.psTextures;
    Image s;
    s.uNumber = sOp.uNum;
    const std::string sName = "image " + std::to_string(sOp.uNum);
    if (sOp.uNum >= sT.asImages.size())
        Fail(Where(sCtx) + pszOp + ": " + sName + " is not bound");
    const ImageBinding &sB = sT.asImages[sOp.uNum];
    const uint32_t *pu = sB.auParams;
    if (!BlockFilled(pu, 4, ZSK_IMAGE_PATTERN))
        Fail(Where(sCtx) + pszOp + ": the parameter block of " + sName + " was not filled");
    if (pu[QN_IMAGE_WORD_2D] > 1 || pu[QN_IMAGE_WORD_ARRAY] > 1)
        Fail(Where(sCtx) + pszOp + ": the parameter block of " + sName + " names no image shape");
    s.b2D = pu[QN_IMAGE_WORD_2D] == 1;
    s.bArray = pu[QN_IMAGE_WORD_ARRAY] == 1;
    // Width and height are stored less one in 14 bits, which gives 1 to 16384: a field of 639
    // means 640 texels. The top four bits hold the channel order.
    s.uWidth = (pu[QN_IMAGE_WORD_SIZE] & 0x3FFF) + 1;
    s.uHeight = ((pu[QN_IMAGE_WORD_SIZE] >> 14) & 0x3FFF) + 1;
    s.eOrder = pu[QN_IMAGE_WORD_SIZE] >> 28;
    // The layer count is stored less one in 12 bits, so it runs from 1 to 4096.
    s.uLayers = (pu[QN_IMAGE_WORD_LAYOUT] & 0xFFF) + 1;
    s.eType = (pu[QN_IMAGE_WORD_LAYOUT] >> 12) & 0xF;
    // The upper half counts units of 4 bytes, less one: 159 gives (159 + 1) * 4 = 640 bytes per
    // row.
    s.uRowPitch = ((pu[QN_IMAGE_WORD_LAYOUT] >> 16) + 1) * 4;
    // Has to come before the channel count and size are looked up, because those helpers answer 4
    // for codes they do not know.
    if (s.eOrder >= QN_IMAGE_ORDER_COUNT || s.eType >= QN_IMAGE_TYPE_COUNT)
        Fail(Where(sCtx) + pszOp + ": " + sName + " has an unknown channel order or type");
    if ((!s.b2D && s.uHeight != 1) || (!s.bArray && s.uLayers != 1))
        Fail(Where(sCtx) + pszOp + ": " + sName + " has a height or array size its shape does not have");
    s.uChannels = OrderChannels(s.eOrder);
    s.uChannelBytes = ChannelBytes(s.eType);
    // The pitch may exceed the row, which leaves padding, but not fall below it: 100 texels of
    // four 1-byte channels need at least 400 bytes. A shorter pitch would make rows overlap.
    if (s.uRowPitch < s.uWidth * s.uChannels * s.uChannelBytes)
        Fail(Where(sCtx) + pszOp + ": " + sName + " has a row pitch below its row");
    // Layers follow one another directly, with no padding beyond that of the rows.
    s.uSlicePitch = s.uRowPitch * s.uHeight;
    s.uAddress = sB.uAddress;
    // An image beyond the end of the flag list counts as one for float coordinates.
    s.bIntCoords = sOp.uNum < sT.abImageIntCoords.size() && sT.abImageIntCoords[sOp.uNum];
    return s;
}

// bWithValue says which kind of sampler the record needs: true for sampling, false for image
// writes. A sampler of the other kind fails, so the two cannot be mixed up.
Sampler SamplerOf(ExecContext &sCtx, const QN_REGISTER &sOp, const char *pszOp, bool bWithValue) {
    if (sOp.eType != QNREG_TYPE_SAMPLER)
        Fail(Where(sCtx) + pszOp + ": the sampler source is a register of type " + std::to_string(sOp.eType) +
             ", not a sampler");
    const TextureState &sT = *sCtx.psTextures;
    const std::string sName = "sampler " + std::to_string(sOp.uNum);
    if (sOp.uNum >= sT.asSamplers.size() || sOp.uNum >= sT.auSamplerSource.size())
        Fail(Where(sCtx) + pszOp + ": " + sName + " is not bound");
    Sampler s;
    s.uNumber = sOp.uNum;
    const bool bHasValue = sT.auSamplerSource[sOp.uNum] != kNoSampler;
    // The parameter block is not looked at on this path, since image writes take no addressing or
    // filter from it.
    if (!bWithValue) {
        if (bHasValue)
            Fail(Where(sCtx) + pszOp + ": " + sName + " is not the sampler without value of image writes");
        return s;
    }
    if (!bHasValue)
        Fail(Where(sCtx) + pszOp + ": " + sName + " is the sampler without value of image writes");
    const uint32_t *pu = sT.asSamplers[sOp.uNum].auParams;
    // Besides leftover pattern words, values out of range are refused here, so AxisOf and Sample
    // can compare the modes without handling unknown ones. Levels and maximum level must be 1, in
    // line with images of one level.
    if (!BlockFilled(pu, 6, ZSK_SAMPLER_PATTERN) || pu[QN_SAMPLER_WORD_NORMALIZED] > 1 ||
        pu[QN_SAMPLER_WORD_LEVELS] != 1 || pu[QN_SAMPLER_WORD_MAX_LEVEL] != 1 ||
        pu[QN_SAMPLER_WORD_ADDRESS] > QN_SAMPLER_ADDRESS_MIRRORED_REPEAT ||
        pu[QN_SAMPLER_WORD_FILTER] > QN_SAMPLER_FILTER_LINEAR || pu[QN_SAMPLER_WORD_RESERVED] != 0)
        Fail(Where(sCtx) + pszOp + ": the parameter block of " + sName + " was not filled");
    s.bNormalized = pu[QN_SAMPLER_WORD_NORMALIZED] == 1;
    s.eAddress = pu[QN_SAMPLER_WORD_ADDRESS];
    s.eFilter = pu[QN_SAMPLER_WORD_FILTER];
    // Unlike the image flags, a missing entry throws here instead of counting as false.
    s.bIntCoords = sT.abSamplerIntCoords.at(sOp.uNum);
    return s;
}

// Expects indices inside the image. With a row pitch of 640 and four 1-byte channels, x = 2, y =
// 1, l = 0 lies 640 + 2 * 4 = 648 bytes after the start.
uint64_t TexelAddress(const Image &sImg, int64_t x, int64_t y, int64_t l) {
    return sImg.uAddress + static_cast<uint64_t>(l) * sImg.uSlicePitch + static_cast<uint64_t>(y) * sImg.uRowPitch +
           static_cast<uint64_t>(x) * sImg.uChannels * sImg.uChannelBytes;
}

// Reads a word at the channel's own address and keeps its low bytes, so for narrow channels uAddr
// need not be a multiple of 4. The result is not sign-extended; ChannelValue does that by type.
uint32_t ReadChannel(ExecContext &sCtx, const Image &sImg, uint64_t uAddr) {
    const uint32_t uWord = sCtx.sMemory.ReadWord(uAddr);
    switch (sImg.uChannelBytes) {
    case 1:
        return uWord & 0xFF;
    case 2:
        return uWord & 0xFFFF;
    default:
        return uWord;
    }
}

// A texel as read_imagef sees it (float channels) or read_imagei/ui (integer
// channels in the low bits of the doubles, exactly).
struct Colour {
    // Indexed R, G, B, A, whatever the order in memory. A double holds a 32-bit integer exactly,
    // which a float could not do above 2^24.
    double ad[4];
};

// Colour of a read outside the image. Orders without an alpha channel give (0, 0, 0, 1), the
// others (0, 0, 0, 0).
Colour Border(const Image &sImg) {
    Colour s = {{0, 0, 0, 0}};
    if (sImg.eOrder == QN_IMAGE_ORDER_R || sImg.eOrder == QN_IMAGE_ORDER_RG)
        s.ad[3] = 1;
    return s;
}

// Turns the stored bits into the value the kernel sees. The casts to int8_t and int16_t restore
// the sign: 0xFF in a signed 8-bit channel becomes -1.
double ChannelValue(const Image &sImg, uint32_t uRaw) {
    switch (sImg.eType) {
    // Normalised channels: times the single-precision reciprocal, within the
    // 1.5 ulp OpenCL allows (0 and the largest value stay exact).
    case QN_IMAGE_TYPE_UNORM_INT8:
        return static_cast<float>(uRaw) * (1.0f / 255.0f);
    case QN_IMAGE_TYPE_UNORM_INT16:
        return static_cast<float>(uRaw) * (1.0f / 65535.0f);
    case QN_IMAGE_TYPE_SNORM_INT8:
        // The lowest code would fall below the range: -128 / 127 is about -1.008, so it is raised
        // to -1 and shares that value with -127.
        return std::fmax(-1.0f, static_cast<float>(static_cast<int8_t>(uRaw)) * (1.0f / 127.0f));
    case QN_IMAGE_TYPE_SNORM_INT16:
        return std::fmax(-1.0f, static_cast<float>(static_cast<int16_t>(uRaw)) * (1.0f / 32767.0f));
    case QN_IMAGE_TYPE_HALF_FLOAT:
        return HalfToFloat(static_cast<uint16_t>(uRaw));
    case QN_IMAGE_TYPE_FLOAT:
        return AsFloat(uRaw);
    case QN_IMAGE_TYPE_SIGNED_INT8:
        return static_cast<int8_t>(uRaw);
    case QN_IMAGE_TYPE_SIGNED_INT16:
        return static_cast<int16_t>(uRaw);
    case QN_IMAGE_TYPE_SIGNED_INT32:
        return static_cast<int32_t>(uRaw);
    default:
        return uRaw;
    }
}

// Positions outside in x or y give the border colour, which is how the indices -1 and n from
// AxisOf take effect. The layer is not checked here; Sample clamps it beforehand.
Colour Texel(ExecContext &sCtx, const Image &sImg, int64_t x, int64_t y, int64_t l) {
    if (x < 0 || y < 0 || x >= sImg.uWidth || y >= sImg.uHeight)
        return Border(sImg);
    // Channels that the image does not store keep these values, so an R image reads as (r, 0, 0,
    // 1).
    Colour s = {{0, 0, 0, 1}};
    const uint64_t uBase = TexelAddress(sImg, x, y, l);
    for (unsigned k = 0; k < sImg.uChannels; ++k)
        s.ad[ColourOfStored(sImg.eOrder, k)] = ChannelValue(sImg, ReadChannel(sCtx, sImg, uBase + k * sImg.uChannelBytes));
    return s;
}

// The limits keep the cast defined for huge and infinite values and lie far beyond the largest
// image size, so later clamping gives the same index. The argument must not be NaN: both
// comparisons would be false and the cast would be reached.
int64_t FloorToIndex(float f) {
    const float g = std::floor(f);
    if (g < -1e9f)
        return -1000000000;
    if (g > 1e9f)
        return 1000000000;
    return static_cast<int64_t>(g);
}

// Both bounds are inclusive.
int64_t Clamp(int64_t i, int64_t lo, int64_t hi) { return i < lo ? lo : i > hi ? hi : i; }

// Nearest texel index along one axis of size n, or the two of linear
// filtering with the weight of the second.
struct Axis {
    // Nearest filtering uses i0 alone. An index of -1 or n stands for the border colour. The
    // weight of i0 is 1 - a.
    int64_t i0 = 0, i1 = 0;
    float a = 0;
};

// Maps one coordinate to texel indices according to the addressing mode. The two repeating modes
// take s as normalised without looking at bNormalized; Sample has already refused the other
// combination.
Axis AxisOf(ExecContext &sCtx, const Sampler &sS, float s, uint32_t n, bool bLinear, const char *pszOp) {
    Axis r;
    const float w = static_cast<float>(n);
    if (std::isnan(s))
        Fail(Where(sCtx) + pszOp + ": the coordinate is NaN");
    if (sS.eAddress == QN_SAMPLER_ADDRESS_REPEAT) {
        // Keeps the fraction of s, so the image repeats at each whole number: with n = 4, both
        // 1.25 and -0.75 give u = 1.
        const float u = (s - std::floor(s)) * w;
        if (!bLinear) {
            r.i0 = FloorToIndex(u);
            // For a tiny negative s the fraction rounds up to 1, which makes u equal to n; that
            // index wraps to 0.
            if (r.i0 > n - 1)
                r.i0 -= n;
            return r;
        }
        // Texel centres lie at half positions, hence the shift. With n = 4 and u = 0.25 the
        // shifted value is -0.25: i0 becomes -1 and wraps to 3, i1 is 0 and a is 0.75, so the
        // blend runs across the seam.
        r.i0 = FloorToIndex(u - 0.5f);
        r.i1 = r.i0 + 1;
        if (r.i0 < 0)
            r.i0 += n;
        if (r.i1 > n - 1)
            r.i1 -= n;
        r.a = (u - 0.5f) - std::floor(u - 0.5f);
        return r;
    }
    if (sS.eAddress == QN_SAMPLER_ADDRESS_MIRRORED_REPEAT) {
        // m is the even integer nearest to s, and the distance to it runs from 0 to 1 and back:
        // 1.25 lies 0.75 from 2, and -0.25 lies 0.25 from 0.
        float m = 2.0f * std::rint(0.5f * s);
        m = std::fabs(s - m);
        const float u = m * w;
        if (!bLinear) {
            // An odd whole number such as s = 1 has distance 1 and so u = n, one past the last
            // texel.
            r.i0 = std::min<int64_t>(FloorToIndex(u), n - 1);
            return r;
        }
        // At the ends both indices meet on the edge texel: u = 0.25 gives -1, raised to 0, and 0.
        // The mirror image continues with the same texel, so the blend stays right.
        r.i0 = std::max<int64_t>(FloorToIndex(u - 0.5f), 0);
        r.i1 = std::min<int64_t>(FloorToIndex(u - 0.5f) + 1, n - 1);
        r.a = (u - 0.5f) - std::floor(u - 0.5f);
        return r;
    }
    // Unnormalised coordinates already count texels.
    const float u = sS.bNormalized ? s * w : s;
    if (sS.eAddress == QN_SAMPLER_ADDRESS_NONE && !(u >= 0 && u < w))
        Fail(Where(sCtx) + pszOp + ": a coordinate outside image with addressing NONE");
    if (!bLinear) {
        r.i0 = FloorToIndex(u);
    } else {
        // u = 2.25 lies between the centres 1.5 and 2.5: i0 = 1, i1 = 2 and a = 0.75.
        r.i0 = FloorToIndex(u - 0.5f);
        r.i1 = r.i0 + 1;
        r.a = (u - 0.5f) - std::floor(u - 0.5f);
    }
    // Clamping to the edge repeats the outer texel. The other modes stop one step outside, at -1
    // or n, where Texel answers with the border colour; how far outside the coordinate was makes
    // no difference.
    if (sS.eAddress == QN_SAMPLER_ADDRESS_CLAMP_TO_EDGE) {
        r.i0 = Clamp(r.i0, 0, n - 1);
        r.i1 = Clamp(r.i1, 0, n - 1);
    } else {
        // CLAMP (and the edge texels of NONE) reach the border colour.
        r.i0 = Clamp(r.i0, -1, n);
        r.i1 = Clamp(r.i1, -1, n);
    }
    return r;
}

// SAMPLE (83) coordinate, sampler, image, d, 0, 0 and SAMPLE_EXT (86)
// coordinate, sampler, image, d, e, 0, 0. The images have one level of
// detail, so d and e (a level, gradients) select that level.
void Sample(ExecContext &sCtx, const char *pszOp, unsigned uFirstZero, unsigned uSources) {
    // uFirstZero is the index of the first source that must be the immediate 0, and uSources is
    // the number of sources. The sources from index 3 up to uFirstZero are the detail operands.
    // Everything is validated before a texel is read.
    const QUARNEX_INST &sRec = sCtx.sRec;
    for (unsigned k = uFirstZero; k < uSources; ++k)
        if (sRec.asSrc[k].eType != QNREG_TYPE_IMMEDIATE || sRec.asSrc[k].uNum != 0)
            Fail(Where(sCtx) + pszOp + ": source " + std::to_string(k + 1) + " is not the immediate 0");
    const QN_REGISTER &sCoord = sRec.asSrc[0];
    const Sampler sS = SamplerOf(sCtx, sRec.asSrc[1], pszOp, true);
    const Image sImg = ImageOf(sCtx, sRec.asSrc[2], pszOp);
    // The detail operands still pass through ReadRaw, but their values have no effect.
    for (unsigned k = 3; k < uFirstZero; ++k)
        (void)ReadRaw(sCtx, sRec.asSrc[k], 0);

    const bool bIntCoord = sCoord.eFormat == QN_REGFORMAT_S32 || sCoord.eFormat == QN_REGFORMAT_U32;
    if (!bIntCoord && sCoord.eFormat != QN_REGFORMAT_F32)
        Fail(Where(sCtx) + pszOp + ": coordinate of format " + std::to_string(sCoord.eFormat));
    // The flags of sampler and image come from the kernel, apart from the record, so a
    // disagreement with the coordinate's format means that the two do not belong together.
    if (sS.bIntCoords != bIntCoord)
        Fail(Where(sCtx) + pszOp + ": sampler " + std::to_string(sS.uNumber) + " is flagged for " +
             (sS.bIntCoords ? "integer" : "float") + " coordinates, the coordinate is " +
             (bIntCoord ? "integer" : "float"));
    if (sImg.bIntCoords != bIntCoord)
        Fail(Where(sCtx) + pszOp + ": image " + std::to_string(sImg.uNumber) + " is flagged for " +
             (sImg.bIntCoords ? "integer" : "float") + " coordinates, the coordinate is " +
             (bIntCoord ? "integer" : "float"));

    const uint32_t eDest = sRec.sDest.eFormat;
    const bool bIntImage = IsIntegerType(sImg.eType);
    // F32 needs a channel type that is not an integer one, S32 a signed and U32 an unsigned
    // integer type. A result of another format fails.
    if (eDest == QN_REGFORMAT_F32 ? bIntImage
                                  : eDest == QN_REGFORMAT_S32 ? !IsSignedIntegerType(sImg.eType)
                                                              : eDest == QN_REGFORMAT_U32
                                                                    ? !bIntImage || IsSignedIntegerType(sImg.eType)
                                                                    : true)
        Fail(Where(sCtx) + pszOp + ": a result of format " + std::to_string(eDest) + " from image " +
             std::to_string(sImg.uNumber) + " of channel type " + std::to_string(sImg.eType));
    const bool bLinear = sS.eFilter == QN_SAMPLER_FILTER_LINEAR;
    // Weighted sums would not keep integer values exact.
    if (bLinear && bIntImage)
        Fail(Where(sCtx) + pszOp + ": linear filtering of an integer image");
    // AxisOf depends on this check, as its repeating branches scale by the image size without a
    // test of bNormalized.
    if (!sS.bNormalized &&
        (sS.eAddress == QN_SAMPLER_ADDRESS_REPEAT || sS.eAddress == QN_SAMPLER_ADDRESS_MIRRORED_REPEAT))
        Fail(Where(sCtx) + pszOp + ": repeating addressing with unnormalised coordinates");
    // Together with the check above this leaves NONE, CLAMP and CLAMP_TO_EDGE for integer
    // coordinates, the modes that the integer branch below handles.
    if (bIntCoord && (sS.bNormalized || bLinear))
        Fail(Where(sCtx) + pszOp + ": integer coordinates through a normalised or linear sampler");

    // Coordinate channels: x, then y of a 2-D image, then the layer.
    const unsigned uAxes = sImg.b2D ? 2 : 1;
    // One of the two arrays is filled, according to the coordinate's format. The layer sits at
    // index uAxes: channel y for a 1-D array, z for a 2-D array.
    float af[3] = {0, 0, 0};
    int64_t ai[3] = {0, 0, 0};
    for (unsigned c = 0; c < uAxes + (sImg.bArray ? 1 : 0); ++c) {
        // An unsigned coordinate is widened without a sign, so 0xFFFFFFFF lies far to the right of
        // the image and not at -1.
        const uint32_t uRaw = ReadRaw(sCtx, sCoord, c);
        if (bIntCoord)
            ai[c] = sCoord.eFormat == QN_REGFORMAT_S32 ? static_cast<int32_t>(uRaw) : static_cast<int64_t>(uRaw);
        else
            af[c] = AsFloat(uRaw);
    }
    int64_t iLayer = 0;
    if (sImg.bArray) {
        if (!bIntCoord && std::isnan(af[uAxes]))
            Fail(Where(sCtx) + pszOp + ": the layer coordinate is NaN");
        // A float layer is rounded to the nearest integer, with ties to even under the default
        // rounding mode (1.5 and 2.5 both give 2), and then clamped whatever the addressing mode:
        // layer 7 of 4 becomes 3.
        const int64_t iL = bIntCoord ? ai[uAxes] : FloorToIndex(std::rint(af[uAxes]));
        iLayer = Clamp(iL, 0, sImg.uLayers - 1);
    }
    const uint32_t auSize[2] = {sImg.uWidth, sImg.uHeight};
    Axis asAxis[2];
    for (unsigned c = 0; c < uAxes; ++c) {
        if (bIntCoord) {
            // An integer coordinate addresses texel i, as floor(float(i)) would.
            if (sS.eAddress == QN_SAMPLER_ADDRESS_NONE && (ai[c] < 0 || ai[c] >= auSize[c]))
                Fail(Where(sCtx) + pszOp + ": a coordinate outside image with addressing NONE");
            // The clamp to -1 and the size keeps an outside coordinate outside, so that Texel
            // returns the border colour.
            asAxis[c].i0 = sS.eAddress == QN_SAMPLER_ADDRESS_CLAMP_TO_EDGE ? Clamp(ai[c], 0, auSize[c] - 1)
                                                                            : Clamp(ai[c], -1, auSize[c]);
        } else {
            asAxis[c] = AxisOf(sCtx, sS, af[c], auSize[c], bLinear, pszOp);
        }
    }

    Colour sOut;
    // Integer images come this way, since linear filtering was refused for them, and their values
    // pass through without rounding to float.
    if (!bLinear) {
        sOut = Texel(sCtx, sImg, asAxis[0].i0, uAxes > 1 ? asAxis[1].i0 : 0, iLayer);
    } else if (uAxes == 1) {
        // Either of the two texels may be the border colour, which then blends in with its weight.
        const Colour t0 = Texel(sCtx, sImg, asAxis[0].i0, 0, iLayer);
        const Colour t1 = Texel(sCtx, sImg, asAxis[0].i1, 0, iLayer);
        const float a = asAxis[0].a;
        for (unsigned k = 0; k < 4; ++k)
            sOut.ad[k] = (1 - a) * static_cast<float>(t0.ad[k]) + a * static_cast<float>(t1.ad[k]);
    } else {
        // The first digit of a name is the step in x, the second the step in y. The weights add up
        // to 1: a = 0.75 and b = 0.25 give 0.1875, 0.5625, 0.0625 and 0.1875.
        const Axis &x = asAxis[0], &y = asAxis[1];
        const Colour t00 = Texel(sCtx, sImg, x.i0, y.i0, iLayer), t10 = Texel(sCtx, sImg, x.i1, y.i0, iLayer);
        const Colour t01 = Texel(sCtx, sImg, x.i0, y.i1, iLayer), t11 = Texel(sCtx, sImg, x.i1, y.i1, iLayer);
        const float a = x.a, b = y.a;
        for (unsigned k = 0; k < 4; ++k) {
            const float f = (1 - a) * (1 - b) * static_cast<float>(t00.ad[k]) +
                            a * (1 - b) * static_cast<float>(t10.ad[k]) +
                            (1 - a) * b * static_cast<float>(t01.ad[k]) + a * b * static_cast<float>(t11.ad[k]);
            sOut.ad[k] = f;
        }
    }
    for (unsigned k = 0; k < 4; ++k) {
        uint32_t uRaw;
        // Integer results go through int64_t because converting a negative double straight to an
        // unsigned type is undefined; this way -1 becomes 0xFFFFFFFF.
        if (eDest == QN_REGFORMAT_F32)
            uRaw = FloatBits(static_cast<float>(sOut.ad[k]));
        else
            uRaw = static_cast<uint32_t>(static_cast<int64_t>(sOut.ad[k]));
        WriteRaw(sCtx, sRec.sDest, k, uRaw);
    }
}

} // namespace

// Source index 3 is the detail operand; 4 and 5 must be 0.
ZSKSIM_OP(QNOP_SAMPLE) { Sample(sCtx, "SAMPLE", 4, 6); }

// Source indices 3 and 4 are detail operands; 5 and 6 must be 0.
ZSKSIM_OP(QNOP_SAMPLE_EXT) { Sample(sCtx, "SAMPLE_EXT", 5, 7); }

namespace {

// Rounds to nearest or towards zero, then limits the result while it is still a double, so
// infinities and large values saturate before the cast. NaN gives 0.
int64_t SaturateRound(float f, int64_t iMin, int64_t iMax, bool bNearestEven) {
    if (std::isnan(f))
        return 0;
    const double d = bNearestEven ? std::nearbyint(static_cast<double>(f)) : std::trunc(static_cast<double>(f));
    return d < iMin ? iMin : d > iMax ? iMax : static_cast<int64_t>(d);
}

} // namespace

// PROGPACK (167) value, format, 1, flag: the colour's channels as the stored
// channel values of the image format code that the x channel of format reads.
// Flag 1: a float colour (write_imagef); flag 0: an integer colour converted
// to float (write_imagei/ui into an image of 8 or 16-bit channels).
ZSKSIM_OP(QNOP_PROGPACK) {
    // Takes its four channels from the colour in R, G, B, A order and leaves them in that order;
    // WRITEIMAGE applies the order of the image.
    const QUARNEX_INST &sRec = sCtx.sRec;
    const char *pszOp = "PROGPACK";
    if (ReadRaw(sCtx, sRec.asSrc[2], 0) != 1)
        Fail(Where(sCtx) + pszOp + ": source 3 is not 1");
    const uint32_t uFlag = ReadRaw(sCtx, sRec.asSrc[3], 0);
    const uint32_t eCode = ReadRaw(sCtx, sRec.asSrc[1], 0);
    if (uFlag > 1)
        Fail(Where(sCtx) + pszOp + ": flag " + std::to_string(uFlag));
    // The code comes from a register and is checked before it selects a conversion.
    if (eCode >= QN_IMAGE_TYPE_COUNT)
        Fail(Where(sCtx) + pszOp + ": image format code " + std::to_string(eCode));
    if (sRec.asSrc[0].eFormat != QN_REGFORMAT_F32)
        Fail(Where(sCtx) + pszOp + ": the colour is not of format F32");
    // The flag and the kind of channel type have to agree, because the flag tells whether the
    // float bits hold a real colour or a converted integer.
    const bool bInt = IsIntegerType(eCode);
    if (uFlag == 1 && bInt)
        Fail(Where(sCtx) + pszOp + ": a float colour for an image of integer channel type " + std::to_string(eCode));
    if (uFlag == 0 && !bInt)
        Fail(Where(sCtx) + pszOp + ": an integer colour for an image of channel type " + std::to_string(eCode));
    // With this check the 32-bit integer types cannot reach the switch below, which has no case
    // for them.
    if (uFlag == 0 && (eCode == QN_IMAGE_TYPE_UNSIGNED_INT32 || eCode == QN_IMAGE_TYPE_SIGNED_INT32))
        Fail(Where(sCtx) + pszOp + ": an integer colour of the other signedness for a 32-bit integer image");
    uint32_t auOut[4];
    for (unsigned c = 0; c < 4; ++c) {
        const uint32_t uBits = ReadRaw(sCtx, sRec.asSrc[0], c);
        const float f = AsFloat(uBits);
        int64_t i = 0;
        switch (eCode) {
        // The bits are passed on unchanged, NaN payloads included. The continue skips the common
        // store after the switch, as auOut is already set.
        case QN_IMAGE_TYPE_FLOAT:
            auOut[c] = uBits;
            continue;
        case QN_IMAGE_TYPE_HALF_FLOAT:
            auOut[c] = FloatToHalf(f);
            continue;
        case QN_IMAGE_TYPE_UNORM_INT8:
            // 0.5 * 255 = 127.5 rounds to the even 128, and a colour of 1.2 saturates at 255.
            i = SaturateRound(f * 255.0f, 0, 255, true);
            break;
        case QN_IMAGE_TYPE_UNORM_INT16:
            i = SaturateRound(f * 65535.0f, 0, 65535, true);
            break;
        case QN_IMAGE_TYPE_SNORM_INT8:
            // A colour of -1 gives -127; the code -128 is reached by values further below.
            i = SaturateRound(f * 127.0f, -128, 127, true);
            break;
        case QN_IMAGE_TYPE_SNORM_INT16:
            i = SaturateRound(f * 32767.0f, -32768, 32767, true);
            break;
        case QN_IMAGE_TYPE_UNSIGNED_INT8:
            // The integer types drop a fraction instead of rounding and saturate: 300 is stored as
            // 255 and -3 as 0.
            i = SaturateRound(f, 0, 255, false);
            break;
        case QN_IMAGE_TYPE_SIGNED_INT8:
            i = SaturateRound(f, -128, 127, false);
            break;
        case QN_IMAGE_TYPE_UNSIGNED_INT16:
            i = SaturateRound(f, 0, 65535, false);
            break;
        case QN_IMAGE_TYPE_SIGNED_INT16:
            i = SaturateRound(f, -32768, 32767, false);
            break;
        }
        // A negative value keeps its two's complement form, so the low bytes are right for
        // storing: -1 in 8 bits is 0xFF.
        auOut[c] = static_cast<uint32_t>(i);
    }
    for (unsigned c = 0; c < 4; ++c)
        WriteRaw(sCtx, sRec.sDest, c, auOut[c]);
}

// WRITEIMAGE (110) coordinate, value, sampler, image, level: stores the
// value's channels, as stored channel values, at the integer coordinate.
ZSKSIM_OP(QNOP_WRITEIMAGE) {
    // The value must already be in stored form, for narrow and normalised channels as PROGPACK
    // produces it; no conversion takes place here.
    const QUARNEX_INST &sRec = sCtx.sRec;
    const char *pszOp = "WRITEIMAGE";
    const QN_REGISTER &sCoord = sRec.asSrc[0];
    (void)SamplerOf(sCtx, sRec.asSrc[2], pszOp, false);
    const Image sImg = ImageOf(sCtx, sRec.asSrc[3], pszOp);
    if (ReadRaw(sCtx, sRec.asSrc[4], 0) != 0)
        Fail(Where(sCtx) + pszOp + ": a level of detail other than 0");
    if (sCoord.eFormat != QN_REGFORMAT_S32 && sCoord.eFormat != QN_REGFORMAT_U32)
        Fail(Where(sCtx) + pszOp + ": the coordinate is not an integer");
    // Sample makes the same comparison between flag and coordinate, but here the coordinate must
    // be an integer, so the flag must be set.
    if (!sImg.bIntCoords)
        Fail(Where(sCtx) + pszOp + ": image " + std::to_string(sImg.uNumber) + " is not flagged for integer coordinates");
    const unsigned uAxes = sImg.b2D ? 2 : 1;
    int64_t ai[3] = {0, 0, 0};
    for (unsigned c = 0; c < uAxes + (sImg.bArray ? 1 : 0); ++c) {
        const uint32_t uRaw = ReadRaw(sCtx, sCoord, c);
        ai[c] = sCoord.eFormat == QN_REGFORMAT_S32 ? static_cast<int32_t>(uRaw) : static_cast<int64_t>(uRaw);
    }
    // Axes that the image does not have become 0 and so pass the bounds check.
    const int64_t x = ai[0], y = uAxes > 1 ? ai[1] : 0, l = sImg.bArray ? ai[uAxes] : 0;
    // A write outside the image fails, unlike a read, which can return the border colour.
    // TexelAddress relies on this check.
    if (x < 0 || x >= sImg.uWidth || y < 0 || y >= sImg.uHeight || l < 0 || l >= sImg.uLayers)
        Fail(Where(sCtx) + pszOp + ": a write outside image " + std::to_string(sImg.uNumber) + " at (" +
             std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(l) + ")");
    uint32_t auColour[4];
    for (unsigned c = 0; c < 4; ++c)
        auColour[c] = ReadRaw(sCtx, sRec.asSrc[1], c);
    const uint64_t uBase = TexelAddress(sImg, x, y, l);
    // Channels that the image does not store are dropped: an R image takes red alone. In BGRA the
    // first stored channel comes from colour channel 2, blue.
    for (unsigned k = 0; k < sImg.uChannels; ++k)
        sCtx.sMemory.WriteBytes(uBase + k * sImg.uChannelBytes, auColour[ColourOfStored(sImg.eOrder, k)],
                                sImg.uChannelBytes);
}

// Builds the texture state that ImageOf and SamplerOf read, so it has to run before image records
// execute. The old state is discarded first, and the kernel's counts set the sizes, so surplus
// bindings of the dispatch are ignored.
void zsksim::BindTextures(const tagComputeKernel &sK, const Dispatch &sD, TextureState &sOut, RegisterFile &sConst) {
    sOut = TextureState();
    sOut.asImages.resize(sK.ui32NumImages);
    sOut.abImageIntCoords.resize(sK.ui32NumImages);
    for (uint32_t n = 0; n < sK.ui32NumImages; ++n) {
        // The dispatch's binding takes precedence. Without one, the kernel's own parameter block
        // is copied and the address stays as ImageBinding initialises it; if that block still
        // holds pattern words, ImageOf fails on use.
        if (n < sD.asImages.size())
            sOut.asImages[n] = sD.asImages[n];
        else
            std::memcpy(sOut.asImages[n].auParams, sK.psImageParams + n * QN_IMAGE_PARAMS_SIZE, QN_IMAGE_PARAMS_SIZE);
        sOut.abImageIntCoords[n] = sK.pbImageIntCoords[n] != 0;
    }
    sOut.asSamplers.resize(sK.ui32NumSamplers);
    sOut.abSamplerIntCoords.resize(sK.ui32NumSamplers);
    sOut.auSamplerSource.resize(sK.ui32NumSamplers);
    for (uint32_t m = 0; m < sK.ui32NumSamplers; ++m) {
        // Samplers follow the same rule as images: the dispatch first, then the kernel's block.
        if (m < sD.asSamplers.size())
            sOut.asSamplers[m] = sD.asSamplers[m];
        else
            std::memcpy(sOut.asSamplers[m].auParams, sK.psSamplerParams + m * QN_SAMPLER_PARAMS_SIZE,
                        QN_SAMPLER_PARAMS_SIZE);
        sOut.abSamplerIntCoords[m] = sK.pbSamplerIntCoords[m] != 0;
        // This list carries the kNoSampler marks that SamplerOf tests.
        sOut.auSamplerSource[m] = sK.pui32SamplerList[m];
    }
    // Kernels can read an image's channel type from a constant. For images whose argument index
    // matches, the 4-bit type code goes to the given constant offset, taken from the same bits
    // that ImageOf decodes. An unfilled block is skipped, as its bits would be pattern and not a
    // type.
    for (uint32_t i = 0; i < sK.ui32NumImageFormats; ++i) {
        const tagOCLImageFormat &sF = sK.psImageFormats[i];
        for (uint32_t n = 0; n < sK.ui32NumImages; ++n)
            if (sK.pui32ImageArgIndex[n] == sF.ui32ArgIndex &&
                BlockFilled(sOut.asImages[n].auParams, 4, ZSK_IMAGE_PATTERN))
                sConst.Write(sF.ui32ConstOffset, (sOut.asImages[n].auParams[QN_IMAGE_WORD_LAYOUT] >> 12) & 0xF);
    }
}
