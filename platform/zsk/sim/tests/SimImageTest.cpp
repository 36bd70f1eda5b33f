// The simulator's image records on hand-written records and bound texture
// state: border colours, filtering, channel orders, the conversions of image
// writes, and the run errors of reads and writes that OpenCL leaves undefined.
#include "zsk/Sim.h"

#include "zsk/QNRegisterTypes.h"
#include "zsk/ImageParams.h"
#include "zsk/ZskTesting.h"

#include "gtest/gtest.h"

#include <cstring>
#include <vector>

using namespace zsksim;

namespace {

// Zeroes the whole record first, so each field not set here is 0 rather than stack garbage. The
// last argument serves two uses: in a source it is the swizzle, in a destination the mask of the
// channels written, such as 1u << c for channel c alone.
QN_REGISTER Op(uint32_t eType, uint32_t uNum, uint32_t eFormat, uint16_t uSwizzle) {
    QN_REGISTER s;
    std::memset(&s, 0, sizeof(s));
    s.eType = eType;
    s.uNum = uNum;
    s.eFormat = eFormat;
    s.u16Swizzle = uSwizzle;
    return s;
}
// The value is the raw 32-bit word and eFormat only labels it; nothing is converted. A float
// operand therefore has to go through FloatBits first, while the F32 default does no harm to a
// plain 0.
QN_REGISTER Imm(uint32_t uValue, uint32_t eFormat = QN_REGFORMAT_F32) {
    return Op(QNREG_TYPE_IMMEDIATE, uValue, eFormat, 0);
}
// The register numbers here and below are indices into the bound texture state, so they must match
// the order in which the ImageRun constructor fills asImages and asSamplers.
const QN_REGISTER kImage0 = Op(QNREG_TYPE_IMAGE, 0, 0, 0x688);
const QN_REGISTER kSampler0 = Op(QNREG_TYPE_SAMPLER, 0, 0, 0x688);
const QN_REGISTER kNoValueSampler = Op(QNREG_TYPE_SAMPLER, 1, 0, 0x688);

// Copies the bit pattern without converting the value, so 1.0f gives 0x3F800000. memcpy is used
// because reading a float through a uint32_t pointer would break the aliasing rules.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float AsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Builds one small program per object: the constructor binds memory, image and samplers, Add
// appends records, and Run or Sample executes them. Records are not cleared after a run, so a
// second Run would replay all of them; the tests run each object once.
struct ImageRun {
    Simulator sSim;
    std::vector<QUARNEX_INST> asRec;
    uint64_t uAddress = 0;

    // One image (number 0) of the given shape over the bytes, sampler 0 with
    // the given block and integer-coordinate flag, sampler 1 without value.
    ImageRun(uint32_t eOrder, uint32_t eType, uint32_t uW, uint32_t uH, uint32_t uPitch,
             const std::vector<uint8_t> &sBytes, bool b2D, bool bIntCoords, uint32_t uNormalized,
             uint32_t eAddress, uint32_t eFilter) {
        // The size is not checked against the shape. The tests pass pitch times height bytes, for
        // example 8 bytes for two rows of pitch 4.
        uAddress = sSim.sMemory.AddBuffer(sBytes.data(), sBytes.size());
        ImageBinding sI;
        sI.auParams[QN_IMAGE_WORD_2D] = b2D;
        sI.auParams[QN_IMAGE_WORD_ARRAY] = 0;
        // Width and height are stored minus one, so neither may be 0, and the width must stay
        // within 14 bits or it would spill into the height. A 2 by 2 image gives 1 | (1 << 14),
        // with the channel order above from bit 28.
        sI.auParams[QN_IMAGE_WORD_SIZE] = (uW - 1) | ((uH - 1) << 14) | (eOrder << 28);
        // The pitch is stored in units of 4 bytes minus one: 4 becomes 0 and 8 becomes 1. It has
        // to be a non-zero multiple of 4, since 0 would wrap around.
        sI.auParams[QN_IMAGE_WORD_LAYOUT] = (eType << 12) | ((uPitch / 4 - 1) << 16);
        sI.uAddress = uAddress;
        sSim.sTextures.asImages = {sI};
        sSim.sTextures.abImageIntCoords = {bIntCoords};
        SamplerBinding sS;
        const uint32_t au[6] = {uNormalized, 1, 1, eAddress, eFilter, 0};
        std::memcpy(sS.auParams, au, sizeof(au));
        // The second sampler has no real settings: each word holds the pattern plus its own index.
        // Image writes in these tests name this sampler, and a write through sampler 0 is expected
        // to stop the run.
        SamplerBinding sNone;
        for (unsigned i = 0; i < 6; ++i)
            sNone.auParams[i] = ZSK_SAMPLER_PATTERN + i;
        sSim.sTextures.asSamplers = {sS, sNone};
        // Parallel to asSamplers, one flag per sampler. Sampler 0 shares the image's flag, so a
        // test changes both together.
        sSim.sTextures.abSamplerIntCoords = {bIntCoords, true};
        sSim.sTextures.auSamplerSource = {0x80000000u, 0xFFFFFFFFu};
    }
    // The returned reference holds only until the next Add, because push_back may move the
    // records. The destination is copied, so the caller may change and reuse its register
    // afterwards; without one, sDest stays all zero.
    QUARNEX_INST &Add(uint32_t eOp, std::initializer_list<QN_REGISTER> asSrc, const QN_REGISTER *psDest = nullptr) {
        QUARNEX_INST s;
        std::memset(&s, 0, sizeof(s));
        s.eOpCode = eOp;
        unsigned i = 0;
        for (const QN_REGISTER &r : asSrc)
            s.asSrc[i++] = r;
        if (psDest)
            s.sDest = *psDest;
        asRec.push_back(s);
        return asRec.back();
    }
    // Runs LABEL, the records added, RETURN; the temporaries afterwards.
    RegisterFile Run() {
        std::vector<QUARNEX_INST> as;
        QUARNEX_INST sL;
        std::memset(&sL, 0, sizeof(sL));
        sL.eOpCode = QNOP_LABEL;
        sL.asSrc[0] = Op(QNREG_TYPE_LABEL, 0xFFFFFFFF, 0, 0);
        as.push_back(sL);
        as.insert(as.end(), asRec.begin(), asRec.end());
        QUARNEX_INST sR;
        std::memset(&sR, 0, sizeof(sR));
        sR.eOpCode = QNOP_RETURN;
        as.push_back(sR);
        // Links are set only once the vector is complete, since a later push_back could move the
        // records and leave the pointers dangling. The last record, RETURN, keeps the null link
        // from its memset.
        for (size_t i = 0; i + 1 < as.size(); ++i)
            as[i].psILink = &as[i + 1];
        Program sProgram(as.data());
        WorkGroup sGroup;
        sGroup.asInstances.resize(1);
        sSim.RunGroup(sProgram, sGroup);
        return sGroup.asInstances[0].sTemp;
    }
    // temp 0 <- the coordinate words, then SAMPLE into temp 1 (format eDest).
    RegisterFile Sample(std::initializer_list<uint32_t> auCoord, uint32_t eCoordFormat, uint32_t eDest) {
        // Each coordinate word gets its own MOV with a single-bit mask, so {2, 0} puts 2 in x and
        // 0 in y. Words are raw bits in eCoordFormat, and there may be at most four.
        unsigned c = 0;
        for (uint32_t u : auCoord) {
            const QN_REGISTER sD = Op(QNREG_TYPE_TEMP, 0, eCoordFormat, static_cast<uint16_t>(1u << c));
            Add(QNOP_MOV, {Imm(u, eCoordFormat)}, &sD);
            ++c;
        }
        // The result lands in temporary 1, which the tests read as words 4 to 7, because each
        // temporary takes four words. Records added before this call run ahead of the sample.
        const QN_REGISTER sDest = Op(QNREG_TYPE_TEMP, 1, eDest, 0xF);
        Add(QNOP_SAMPLE, {Op(QNREG_TYPE_TEMP, 0, eCoordFormat, 0x688), kSampler0, kImage0, Imm(0), Imm(0), Imm(0)},
            &sDest);
        return Run();
    }
};

TEST(ZskSimImage, ClampReachesTheBorderColourOfTheChannelOrder) {
    // R: (0, 0, 0, 1) past the edge; RGBA: (0, 0, 0, 0).
    {
        ImageRun s(QN_IMAGE_ORDER_R, QN_IMAGE_TYPE_UNORM_INT8, 2, 1, 4, {51, 255, 0, 0}, false, false, 0,
                   QN_SAMPLER_ADDRESS_CLAMP, QN_SAMPLER_FILTER_NEAREST);
        const RegisterFile sT = s.Sample({FloatBits(-0.5f)}, QN_REGFORMAT_F32, QN_REGFORMAT_F32);
        EXPECT_EQ(sT.Read(4), 0u);
        EXPECT_EQ(sT.Read(7), FloatBits(1.0f));
    }
    {
        ImageRun s(QN_IMAGE_ORDER_R, QN_IMAGE_TYPE_UNORM_INT8, 2, 1, 4, {51, 255, 0, 0}, false, false, 0,
                   QN_SAMPLER_ADDRESS_CLAMP, QN_SAMPLER_FILTER_NEAREST);
        const RegisterFile sT = s.Sample({FloatBits(0.5f)}, QN_REGFORMAT_F32, QN_REGFORMAT_F32);
        // The comparison is on exact bits, so the expected value is written as a multiplication by
        // the reciprocal; 51.0f / 255.0f could round differently.
        EXPECT_EQ(sT.Read(4), FloatBits(51.0f * (1.0f / 255.0f)));
        EXPECT_EQ(sT.Read(5), 0u);
        EXPECT_EQ(sT.Read(7), FloatBits(1.0f));
    }
    {
        // All the stored bytes are 255, so zeros can only come from the border. In an image one
        // texel wide, 1.0 is the first coordinate past the right edge.
        ImageRun s(QN_IMAGE_ORDER_RGBA, QN_IMAGE_TYPE_UNORM_INT8, 1, 1, 4, {255, 255, 255, 255}, false, false, 0,
                   QN_SAMPLER_ADDRESS_CLAMP, QN_SAMPLER_FILTER_NEAREST);
        const RegisterFile sT = s.Sample({FloatBits(1.0f)}, QN_REGFORMAT_F32, QN_REGFORMAT_F32);
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(sT.Read(4 + c), 0u) << c;
    }
}

TEST(ZskSimImage, LinearWeighsTheTwoNearestTexels) {
    std::vector<uint8_t> sBytes(8);
    const float af[2] = {2.0f, 10.0f};
    std::memcpy(sBytes.data(), af, 8);
    ImageRun s(QN_IMAGE_ORDER_R, QN_IMAGE_TYPE_FLOAT, 2, 1, 8, sBytes, false, false, 0,
               QN_SAMPLER_ADDRESS_CLAMP_TO_EDGE, QN_SAMPLER_FILTER_LINEAR);
    // u = 1.25: texels 0 and 1 with weight 0.75 on the second.
    const RegisterFile sT = s.Sample({FloatBits(1.25f)}, QN_REGFORMAT_F32, QN_REGFORMAT_F32);
    // Texel centres lie at half coordinates: 1.25 - 0.5 = 0.75, so the result is 2 * 0.25 + 10 *
    // 0.75 = 8. These values are exact in binary, which allows a test for equality.
    EXPECT_EQ(AsFloat(sT.Read(4)), 8.0f);
}

TEST(ZskSimImage, BGRAReadsAndWritesInItsOrder) {
    // Memory B, G, R, A = 1, 2, 3, 4 reads as (3, 2, 1, 4); a write of
    // (10, 20, 30, 40) stores 30, 20, 10, 40.
    ImageRun s(QN_IMAGE_ORDER_BGRA, QN_IMAGE_TYPE_UNSIGNED_INT8, 2, 1, 8, {1, 2, 3, 4, 0, 0, 0, 0}, false, true, 0,
               QN_SAMPLER_ADDRESS_NONE, QN_SAMPLER_FILTER_NEAREST);
    // The colour goes to temporary 2 because Sample uses 0 and 1. The write hits texel 1 and the
    // read texel 0, so neither disturbs the other although both run in one program.
    const uint32_t au[4] = {10, 20, 30, 40};
    for (unsigned c = 0; c < 4; ++c) {
        const QN_REGISTER sD = Op(QNREG_TYPE_TEMP, 2, QN_REGFORMAT_U32, static_cast<uint16_t>(1u << c));
        s.Add(QNOP_MOV, {Imm(au[c], QN_REGFORMAT_U32)}, &sD);
    }
    s.Add(QNOP_WRITEIMAGE, {Imm(1, QN_REGFORMAT_S32), Op(QNREG_TYPE_TEMP, 2, QN_REGFORMAT_U32, 0x688),
                            kNoValueSampler, kImage0, Imm(0)});
    const RegisterFile sT = s.Sample({0}, QN_REGFORMAT_S32, QN_REGFORMAT_U32);
    EXPECT_EQ(sT.Read(4), 3u);
    EXPECT_EQ(sT.Read(5), 2u);
    EXPECT_EQ(sT.Read(6), 1u);
    EXPECT_EQ(sT.Read(7), 4u);
    const std::vector<uint8_t> &sMem = s.sSim.sMemory.Buffer(s.uAddress);
    EXPECT_EQ(sMem[4], 30);
    EXPECT_EQ(sMem[5], 20);
    EXPECT_EQ(sMem[6], 10);
    EXPECT_EQ(sMem[7], 40);
}

TEST(ZskSimImage, ProgPackConvertsByTheFormatCode) {
    // uFlag is 1 for the normalised and float codes and 0 for the integer ones. Negative results
    // are expected sign-extended to 32 bits, so -128 is compared as 0xFFFFFF80. The -2.0f row
    // scales to -254 and saturates at -128, not -127.
    const struct {
        uint32_t eCode, uFlag;
        float f;
        uint32_t uExpected;
    } asRows[] = {
        {QN_IMAGE_TYPE_UNORM_INT8, 1, 0.5f, 128},             // 127.5 to nearest even
        {QN_IMAGE_TYPE_UNORM_INT8, 1, 2.0f, 255},
        {QN_IMAGE_TYPE_UNORM_INT16, 1, -1.0f, 0},
        {QN_IMAGE_TYPE_SNORM_INT8, 1, -2.0f, uint32_t(-128)}, // convert_char_sat
        {QN_IMAGE_TYPE_HALF_FLOAT, 1, 1.5f, 0x3E00},
        {QN_IMAGE_TYPE_FLOAT, 1, -0.75f, FloatBits(-0.75f)},
        {QN_IMAGE_TYPE_UNSIGNED_INT8, 0, 300.0f, 255},
        {QN_IMAGE_TYPE_SIGNED_INT16, 0, -40000.0f, uint32_t(-32768)},
    };
    for (const auto &r : asRows) {
        // The image only satisfies the constructor, as PROGPACK names no image. A new object per
        // row keeps the records of earlier rows out of the run.
        ImageRun s(QN_IMAGE_ORDER_R, QN_IMAGE_TYPE_FLOAT, 1, 1, 4, {0, 0, 0, 0}, false, true, 0,
                   QN_SAMPLER_ADDRESS_NONE, QN_SAMPLER_FILTER_NEAREST);
        const QN_REGISTER sD = Op(QNREG_TYPE_TEMP, 1, QN_REGFORMAT_F32, 0xF);
        s.Add(QNOP_PROGPACK, {Imm(FloatBits(r.f)), Imm(r.eCode, QN_REGFORMAT_U32), Imm(1), Imm(r.uFlag)}, &sD);
        EXPECT_EQ(s.Run().Read(4), r.uExpected) << r.eCode << " " << r.f;
    }
}

// Records OpenCL leaves undefined stop the run.
TEST(ZskSimImageDeath, UndefinedReadsAndWritesAreRunErrors) {
    // Two rows of two texels, each padded to the pitch of 4. Valid coordinates are 0 and 1, so 2
    // is the first one outside on either axis. EXPECT_DEATH executes its statement in a child
    // process, so the object allocated here goes away with that process.
    auto imageR8 = [](bool bIntCoords, uint32_t eAddress) {
        return new ImageRun(QN_IMAGE_ORDER_R, QN_IMAGE_TYPE_UNORM_INT8, 2, 2, 4, {1, 2, 0, 0, 3, 4, 0, 0}, true,
                            bIntCoords, 0, eAddress, QN_SAMPLER_FILTER_NEAREST);
    };
    // An integer coordinate through a sampler flagged for float coordinates.
    EXPECT_DEATH(imageR8(false, QN_SAMPLER_ADDRESS_CLAMP)->Sample({0, 0}, QN_REGFORMAT_S32, QN_REGFORMAT_F32),
                 "flagged for float coordinates, the coordinate is integer");
    EXPECT_DEATH(imageR8(true, QN_SAMPLER_ADDRESS_CLAMP)->Sample({0, 0}, QN_REGFORMAT_F32, QN_REGFORMAT_F32),
                 "flagged for integer coordinates, the coordinate is float");
    // Outside the image under NONE.
    EXPECT_DEATH(imageR8(true, QN_SAMPLER_ADDRESS_NONE)->Sample({2, 0}, QN_REGFORMAT_S32, QN_REGFORMAT_F32),
                 "outside image with addressing NONE");
    // read_imageui of a normalised image.
    EXPECT_DEATH(imageR8(true, QN_SAMPLER_ADDRESS_CLAMP)->Sample({0, 0}, QN_REGFORMAT_S32, QN_REGFORMAT_U32),
                 "a result of format 5");
    // A write outside the image, and one through a sampler with a value.
    EXPECT_DEATH(
        {
            ImageRun *ps = imageR8(true, QN_SAMPLER_ADDRESS_NONE);
            QN_REGISTER sC = Op(QNREG_TYPE_TEMP, 0, QN_REGFORMAT_S32, 0xF);
            ps->Add(QNOP_MOV, {Imm(1, QN_REGFORMAT_S32)}, &sC);
            sC.u16Swizzle = 0x2;
            ps->Add(QNOP_MOV, {Imm(2, QN_REGFORMAT_S32)}, &sC);
            ps->Add(QNOP_WRITEIMAGE, {Op(QNREG_TYPE_TEMP, 0, QN_REGFORMAT_S32, 0x688), Imm(0, QN_REGFORMAT_U32),
                                      kNoValueSampler, kImage0, Imm(0)});
            ps->Run();
        },
        "a write outside image 0 at \\(1, 2, 0\\)");
    // The coordinate 0 is inside the image and the colour is an integer immediate as in the case
    // above, so the sampler is what differs: sampler 0 has real settings.
    EXPECT_DEATH(
        {
            ImageRun *ps = imageR8(true, QN_SAMPLER_ADDRESS_NONE);
            ps->Add(QNOP_WRITEIMAGE, {Imm(0, QN_REGFORMAT_S32), Imm(0, QN_REGFORMAT_U32), kSampler0, kImage0, Imm(0)});
            ps->Run();
        },
        "is not the sampler without value");
    // The image and sampler sources swapped.
    EXPECT_DEATH(
        {
            ImageRun *ps = imageR8(true, QN_SAMPLER_ADDRESS_NONE);
            const QN_REGISTER sD = Op(QNREG_TYPE_TEMP, 1, QN_REGFORMAT_F32, 0xF);
            ps->Add(QNOP_SAMPLE, {Imm(0, QN_REGFORMAT_S32), kImage0, kSampler0, Imm(0), Imm(0), Imm(0)}, &sD);
            ps->Run();
        },
        "the sampler source is a register of type 27");
    // An integer colour for a 32-bit image of the other signedness.
    EXPECT_DEATH(
        {
            ImageRun *ps = imageR8(true, QN_SAMPLER_ADDRESS_NONE);
            const QN_REGISTER sD = Op(QNREG_TYPE_TEMP, 1, QN_REGFORMAT_F32, 0xF);
            ps->Add(QNOP_PROGPACK, {Imm(0), Imm(QN_IMAGE_TYPE_UNSIGNED_INT32, QN_REGFORMAT_U32), Imm(1), Imm(0)}, &sD);
            ps->Run();
        },
        "other signedness");
    // A block the host did not fill.
    EXPECT_DEATH(
        {
            ImageRun *ps = imageR8(true, QN_SAMPLER_ADDRESS_NONE);
            ps->sSim.sTextures.asImages[0].auParams[QN_IMAGE_WORD_LAYOUT] = ZSK_IMAGE_PATTERN + 3;
            ps->Sample({0, 0}, QN_REGFORMAT_S32, QN_REGFORMAT_F32);
        },
        "was not filled");
}

} // namespace
