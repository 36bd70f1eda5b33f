// Format registry, HAL format helpers, plane geometry, compression, the format
// choosers, the per-format allocations over ion and the cache flushes.
#include "support.hpp"

#include <cstring>

namespace {

using gt::ModuleTest;

// Walks the linked list next to the table and compares the fields row by row. A missing, extra or
// reordered format fails here, and the null check after the loop catches anything registered
// behind the last row.
TEST(FormatRegistry, RowsAfterBothConstructors)
{
    gt::RegisterFormatsOnce();
    struct Row {
        int format;
        uint32_t code;
        const char *name;
        uint32_t bpp, usage, flags;
        GrallocComputeParamsFn compute;
        GrallocAllocFn alloc;
        GrallocFlushCacheFn flush;
    };
    const auto G = GenericComputeParams, L = LumaComputeParams, Y = YUV420ComputeParams;
    const auto CA = CompressibleAlloc, YA = YUV420Alloc;
    const auto GF = GenericFlushCache, YF = YV12FlushCache;
    // The order is part of the contract: with no usable hint, the implementation format chooser
    // answers with the last row that covers the usage, so moving a row can change its answer.
    const Row rows[] = {
        {0x1, 30, "RGBA_8888", 32, 0x70D00, 0, G, CA, GF},
        {0x2, 35, "RGBX_8888", 32, 0x70D00, 0, G, CA, GF},
        {0x5, 84, "BGRA_8888", 32, 0x71F00, 0, G, CA, GF},
        {0x101, 85, "BGRX_8888", 32, 0x70F00, 0, G, CA, GF},
        {0xC, 31, "sRGB_A_8888", 32, 0x70C00, 0, G, CA, GF},
        {0xD, 36, "sRGB_X_8888", 32, 0x70C00, 0, G, CA, GF},
        {0x102, 89, "sBGR_A_8888", 32, 0x70F00, 0, G, CA, GF},  // lost 0x1000
        {0x103, 91, "sBGR_X_8888", 32, 0x70F00, 0, G, CA, GF},
        {0x4, 81, "RGB_565", 16, 0x70F00, 0x20, G, CA, GF},
        {0x20203859, 72, "Y8", 8, 0x70C00, 0x20, L, CA, GF},
        {0x20363159, 64, "Y16", 16, 0x70C00, 0x20, L, CA, GF},
        {0x20, 64, "RAW_SENSOR", 16, 0x70C00, 0x20, L, CA, GF},
        {0x21, 72, "BLOB", 8, 0x70C00, 0x20, BlobComputeParams, CA, GF},
        {0x106, 167, "NV12", 12, 0x70D00, 0x23, Y, YA, YF},
        {0x32315659, 170, "YV12", 12, 0x70D00, 0x21, Y, YA, YF},
        {0x11, 166, "ZV_NV21", 12, 0x70D00, 0, Y, YA, YF},
    };
    const GrallocBufferFormat *f = gralloc_module_getbufferformats();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->iHalFormat, r.format);
        EXPECT_EQ(f->ui32GPUFormat, r.code);
        EXPECT_STREQ(f->pszName, r.name);
        EXPECT_EQ(f->ui32BPP, r.bpp);
        EXPECT_EQ(f->ui32Usage, r.usage);
        EXPECT_EQ(f->ui32Flags, r.flags);
        EXPECT_EQ(f->pfnComputeParams, r.compute);
        EXPECT_EQ(f->pfnAlloc, r.alloc);
        EXPECT_EQ(f->pfnFree, GenericFree);
        EXPECT_EQ(f->pfnFlushCache, r.flush);
        // The frame-buffer bit 0x1000 belongs to BGRA_8888 alone. FormatChoice depends on it:
        // usage 0x1300 must lead to 0x5 whatever the hint.
        EXPECT_EQ((f->ui32Usage & 0x1000) != 0, r.format == HAL_PIXEL_FORMAT_BGRA_8888);
        f = f->psNext;
    }
    EXPECT_EQ(f, nullptr);
}

TEST(FormatRegistry, ConstructorOrderMessages)
{
    // The registry is global to the process, so the wrong constructor order is played out in a
    // fresh one that starts without rows.
    gt::RunFresh([] {
        buffer_zorvi_init();  // nothing registered yet
        CHILD_CHECK(vlr_stub::logged("buffer_zorvi_init: No buffer formats registered"));
        CHILD_CHECK(gralloc_module_getbufferformats() == nullptr);

        // Static because the registry links the record itself into its list; the last check
        // expects the head to be this very object.
        static GrallocBufferFormat early = {nullptr, 0x7, 1, "EARLY", 32, 0, 0,
                                            GenericComputeParams, CompressibleAlloc,
                                            GenericFree, nullptr};
        CHILD_CHECK(RegisterBufferFormat(&early) == nullptr);
        CHILD_CHECK(early.ui32Usage == 0x70D00);  // a zero mask gets the default
        // With a row already present the generic constructor complains, but it must still register
        // its formats.
        buffer_generic_init();
        CHILD_CHECK(vlr_stub::logged("buffer_generic_init: Generic buffer formats must be "
                                     "registered first. Re-order your gralloc constructors."));
        int n = 0;
        for (auto *f = gralloc_module_getbufferformats(); f; f = f->psNext)
            n++;
        // The early row and 15 from buffer_generic_init() make 16; buffer_zorvi_init() added
        // nothing, as it ran on an empty list.
        CHILD_CHECK(n == 16);  // kept in registration order behind the early row
        CHILD_CHECK(gralloc_module_getbufferformats() == &early);
        return 0;
    });
}

TEST(FormatHelpers, NumberFields)
{
    struct Case {
        // For 0x1A5 the middle digit A is binary 1010: bit 7 gives layout 1, bits 4 to 6 give mode
        // 2, and the low digit 5 gives base 0x5.
        int format, base, mode, layout;
        const char *lookup;  // name of the record found, or null
    };
    // The low digit decides the base within this range: 4 and 5 lead back to 0x4 and 0x5, while 1
    // and 3 become 0x101 and 0x103. 0x1FF splits into mode 7, layout 1 and base 0x10F, which no
    // row has, and 0x200 is already outside the range and is not split.
    const Case cases[] = {
        {0x1, 0x1, 0, 0, "RGBA_8888"},
        {0x5, 0x5, 0, 0, "BGRA_8888"},
        {0x101, 0x101, 0, 0, "BGRX_8888"},
        {0x115, 0x5, 1, 0, "BGRA_8888"},
        {0x114, 0x4, 1, 0, "RGB_565"},
        {0x1A5, 0x5, 2, 1, "BGRA_8888"},
        {0x1F1, 0x101, 7, 1, "BGRX_8888"},
        {0x123, 0x103, 2, 0, "sBGR_X_8888"},
        {0x106, 0x106, 0, 0, "NV12"},
        {0x1FF, 0x10F, 7, 1, nullptr},
        {0x200, 0x200, 0, 0, nullptr},
        {0x32315659, 0x32315659, 0, 0, "YV12"},
        {0x22, 0x22, 0, 0, nullptr},
        {0x7, 0x7, 0, 0, nullptr},
    };
    gt::RegisterFormatsOnce();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(HalFormatBase(c.format), c.base);
        EXPECT_EQ(HalFormatCompressionMode(c.format), c.mode);
        EXPECT_EQ(HalFormatMemLayout(c.format), c.layout);
        EXPECT_EQ(HalFormatGPUCompression(c.format), c.mode);
        // The lookup takes the full number, mode and layout included, and finds the record of its
        // base format; callers need not strip the fields first.
        const GrallocBufferFormat *f = gralloc_module_getbufferformat(c.format);
        if (c.lookup) {
            ASSERT_NE(f, nullptr);
            EXPECT_STREQ(f->pszName, c.lookup);
        } else {
            EXPECT_EQ(f, nullptr);
        }
    }
    EXPECT_STREQ(HalCompressionModeName(0), "HAL_FB_COMPRESSION_NONE");
    EXPECT_STREQ(HalCompressionModeName(6), "HAL_FB_COMPRESSION_INDIRECT_4TILE_8x8");
    EXPECT_STREQ(HalMemLayoutName(1), "HAL_FB_MEMLAYOUT_TWIDDLED");
}

TEST(FormatHelpers, SetCompressionAndLayout)
{
    struct Case {
        int format, value, result;
    };
    // A request that cannot be met returns the format unchanged, as with RGBA 0x1 or mode 8, which
    // does not fit the three mode bits. Changing the mode keeps the layout: 0x195 with mode 2 is
    // 0x1A5. Going back to mode 0 turns 0x115 into 0x105, not into 0x5.
    const Case modes[] = {
        {0x5, 1, 0x115}, {0x4, 2, 0x124}, {0x5, 0, 0x5}, {0x1, 1, 0x1},
        {0x101, 3, 0x131}, {0x115, 0, 0x105}, {0x195, 2, 0x1A5}, {0x115, 8, 0x115},
        {0x32315659, 1, 0x32315659},
    };
    for (const Case &c : modes)
        EXPECT_EQ(HalFormatSetCompressionMode(c.format, c.value), c.result) << c.format;
    // The layout can be set to 1 just on a format that has a compression mode, so 0x105 and 0x5
    // come back as they are, and so does 0x115 for the unknown layout 2.
    const Case layouts[] = {
        {0x115, 1, 0x195}, {0x195, 0, 0x115}, {0x105, 1, 0x105},
        {0x5, 1, 0x5}, {0x115, 2, 0x115},
    };
    for (const Case &c : layouts)
        EXPECT_EQ(HalFormatSetMemLayout(c.format, c.value), c.result) << c.format;
}

TEST(FormatGeometry, ComputeParams)
{
    struct Case {
        const char *what;
        GrallocComputeParamsFn fn;
        int plane, w, h;  // stride and vstride preset to w and h
        // On a refused plane the luma, blob and YUV functions leave their arguments alone and the
        // offset at -1. The generic function has by then raised 32x32 to 64x64 and stored offset
        // 0.
        int result, ow, oh, ostride, ovstride, ooffset;
    };
    const auto G = GenericComputeParams, L = LumaComputeParams, B = BlobComputeParams,
               Y = YUV420ComputeParams;
    // For YUV 33x17 the luma stride is 48 and the rounded height 18, so plane 1 starts at 48 x 18
    // = 864. That plane takes 24 x 9 = 216 bytes, which puts plane 2 at 1080. The generic minimum
    // applies when both sides are below 64: 63x1 grows to 64x64, 32x64 stays.
    const Case cases[] = {
        {"generic under 64", G, 0, 32, 32, 0, 64, 64, 64, 64, 0},
        {"generic 63", G, 0, 63, 1, 0, 64, 64, 64, 64, 0},
        {"generic one side 64", G, 0, 32, 64, 0, 32, 64, 32, 64, 0},
        {"generic wide", G, 0, 100, 10, 0, 100, 10, 100, 10, 0},
        {"generic plane 1", G, 1, 32, 32, -22, 64, 64, 64, 64, 0},
        {"luma odd", L, 0, 33, 17, 0, 34, 18, 48, 17, 0},
        {"luma plane 1", L, 1, 33, 17, -22, 33, 17, 33, 17, -1},
        {"blob", B, 0, 1000, 1, 0, 1000, 1, 1000, 1, 0},
        {"blob height 2", B, 0, 1000, 2, -22, 1000, 2, 1000, 2, -1},
        {"yuv plane 0", Y, 0, 33, 17, 0, 34, 18, 48, 17, 0},
        {"yuv plane 1", Y, 1, 33, 17, 0, 17, 9, 24, 8, 864},
        {"yuv plane 2", Y, 2, 33, 17, 0, 17, 9, 24, 8, 1080},
        {"yuv plane 3", Y, 3, 33, 17, -22, 33, 17, 33, 17, -1},
        // The offset of plane 2 would not fit the int it is returned in.
        {"yuv huge plane 2", Y, 2, 0x10000000, 0x10000000, -22, 0x10000000, 0x10000000,
         0x10000000, 0x10000000, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int w = c.w, h = c.h, stride = c.w, vstride = c.h, offset = -1;
        EXPECT_EQ(c.fn(c.plane, &w, &h, &stride, &vstride, &offset), c.result);
        EXPECT_EQ(w, c.ow);
        EXPECT_EQ(h, c.oh);
        EXPECT_EQ(stride, c.ostride);
        EXPECT_EQ(vstride, c.ovstride);
        EXPECT_EQ(offset, c.ooffset);
        // The first call overwrote its in/out arguments, so they are preset again before the call
        // without an offset.
        w = c.w, h = c.h, stride = c.w, vstride = c.h;
        EXPECT_EQ(c.fn(c.plane, &w, &h, &stride, &vstride, nullptr), c.result);  // no offset asked
    }
}

TEST(FormatCompression, ThresholdsAndSizes)
{
    struct Q {
        uint32_t bpp;
        int mode, w, h;
        bool ok;
    };
    // Mode 1 needs height 8 and a row of 256 bits, such as 32 pixels of 8 bits or 2 of 128. Mode 2
    // needs height 4 and 512 bits, but also 16 pixels: 15 pixels of 64 bits are 960 bits and still
    // refused. Modes 0 and 3 qualify at no size listed here.
    const Q qualifies[] = {
        {8, 1, 32, 8, true},   {8, 1, 31, 8, false},   {8, 1, 32, 7, false},
        {16, 1, 16, 8, true},  {16, 1, 15, 8, false},  {32, 1, 8, 8, true},
        {32, 1, 7, 8, false},  {64, 1, 4, 8, true},    {64, 1, 3, 8, false},
        {128, 1, 2, 8, true},  {128, 1, 1, 8, false},  {8, 2, 64, 4, true},
        {8, 2, 63, 4, false},  {16, 2, 32, 4, true},   {16, 2, 31, 4, false},
        {32, 2, 16, 4, true},  {32, 2, 16, 3, false},  {64, 2, 15, 4, false},
        {128, 2, 16, 4, true}, {32, 3, 1024, 1024, false}, {32, 0, 64, 64, false},
    };
    for (const Q &q : qualifies)
        EXPECT_EQ(GrallocCompressionQualifies(q.bpp, q.mode, q.w, q.h), q.ok)
            << q.bpp << " bpp, mode " << q.mode << ", " << q.w << "x" << q.h;

    struct S {
        uint32_t bpp;
        int mode;
        uint32_t stride, vstride;
        uint64_t size;
    };
    // In these rows n is the pixel bytes over 256, rounded down, and the size is 2n units of 128
    // bytes plus n / 32 units, rounded up. For 64x64 at 32 bits, 16384 / 256 = 64 gives 128 + 2
    // units. An n of 0 is still charged three units, 384 bytes.
    const S sizes[] = {
        {32, 1, 64, 64, (128 + 2) * 128},   // n = 64
        {32, 2, 64, 64, (128 + 2) * 128},
        {8, 1, 8, 8, 384},                  // n = 0
        {8, 1, 40, 8, (2 + 1) * 128},       // n = 1
        {8, 1, 80, 16, (10 + 1) * 128},     // n = 5
        {16, 1, 1024, 512, (8192 + 128) * 128},
        {128, 2, 16, 4, (8 + 1) * 128},     // k = 16, n = 4
        {32, 3, 64, 64, 0},                 // no rule
    };
    for (const S &s : sizes)
        EXPECT_EQ(GrallocCompressedSize(s.bpp, s.mode, s.stride, s.vstride), s.size)
            << s.bpp << " bpp, mode " << s.mode << ", " << s.stride << "x" << s.vstride;
}

class FormatChoice : public ModuleTest {};

TEST_F(FormatChoice, ImplementationAndYCbCr)
{
    struct Case {
        bool ycbcr;
        uint32_t hint;
        int usage, answer;
        // Whether the fallback message must appear in the log; its absence is checked as well,
        // since the fallback can give the same number as a regular choice.
        bool fallback;
    };
    // A hint counts when it names a row that covers the usage; otherwise the search goes on as if
    // there were none. With hint 0x101 and usage 0x1300 the hinted row lacks the frame-buffer bit,
    // so the answer is 0x5.
    const Case cases[] = {
        {false, 0, 0x300, 0x4, false},     // the last row covering texture + render
        {false, 0, 0x1300, 0x5, false},    // only BGRA_8888 keeps the frame-buffer bit
        {false, 0, 0x100, 0x11, false},
        {false, 0, 0x33, 0x11, false},     // CPU bits are not format bits
        {false, 5, 0x300, 0x5, false},
        {false, 1, 0x300, 0x4, false},     // the hinted row does not cover render
        {false, 0x115, 0x300, 0x4, false}, // no row has that number
        {false, 255, 0x300, 0x4, false},   // 255 names no row: no hint
        {false, 0x101, 0x1300, 0x5, false},
        {true, 0, 0x100, 0x32315659, false},
        {true, 0x106, 0x100, 0x106, false},
        {true, 0x11, 0x100, 0x32315659, false},  // ZV_NV21 is not flagged YUV
        {true, 0, 0x300, 0x32315659, true},      // no YUV row renders
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.ycbcr ? "ycbcr " : "impl ") << std::hex << c.hint
                                          << " " << c.usage);
        // Cleared for each row so that an earlier fallback message cannot satisfy this row's
        // check.
        vlr_stub::clear_log();
        if (c.ycbcr) {
            priv_->ui32HintYCbCrFormat = c.hint;
            EXPECT_EQ(gralloc_module_getycbcrformat(&module_, c.usage), c.answer);
        } else {
            priv_->ui32HintImplementationFormat = c.hint;
            EXPECT_EQ(module_.pfnGetImplementationFormat(&module_, c.usage), c.answer);
        }
        EXPECT_EQ(vlr_stub::logged(": entered fallback path unexpectedly"), c.fallback);
    }
    // Works because the last row in the table is the YCbCr fallback and the log is not cleared
    // after it; a row added behind it would break this check.
    EXPECT_TRUE(
        vlr_stub::logged("gralloc_module_getycbcrformat: entered fallback path unexpectedly"));
}

// Nothing covers any usage in an empty registry: the fallback answers.
TEST(FormatChoiceEmpty, FallbackFormats)
{
    gt::RunFresh([] {
        // The services are not opened here: the choosers need nothing but the hints in the private
        // data and the registry, which is empty in the fresh process.
        GrallocModule m = g_sGrallocModuleTemplate;
        m.sPriv.ui32HintImplementationFormat = 255;
        CHILD_CHECK(gralloc_module_getimplementationformat(&m, 0x300) == 0x101);
        CHILD_CHECK(vlr_stub::logged(
            "gralloc_module_getimplementationformat: entered fallback path unexpectedly"));
        CHILD_CHECK(gralloc_module_getycbcrformat(&m, 0x100) == 0x32315659);
        return 0;
    });
}

// One allocation through a row's allocate operation, presets as the allocation device makes them.
struct Alloc {
    // Found by the format number passed in, so a compressed number such as 0x115 uses the
    // operations of its base row.
    const GrallocBufferFormat *row;
    // These go in as presets and may come back changed. Width 33 presets a stride of 64, which the
    // Y8 row turns into 48, and format 0x135 returns as 0x105 when compression does not apply.
    int w, h, stride, vstride, format;
    uint32_t usage;
    // Not initialised here: the allocate operation has to fill the arrays, and on failure it must
    // set mem[0] to null, because Free() tests it.
    VLR_MEMDESC *mem[3];
    uint64_t sizes[3];
    int fds[3];
    uintptr_t priv[3];
    int result;

    Alloc(GrallocPrivateData *p, int halFormat, uint32_t use, int width, int height,
          uint32_t flags = 0x1203)
        : row(gralloc_module_getbufferformat(halFormat)), w(width), h(height),
          stride((width + 31) & ~31), vstride(height), format(halFormat), usage(use)
    {
        result = row->pfnAlloc(row, p->iIonFd, &p->sDevData, &w, &h, &stride, &vstride, &usage,
                               &format, flags, mem, sizes, fds, priv);
    }
    // The device memory is released first, by the caller, since the row's free operation is handed
    // the descriptors and private words along with it. It also runs after a failed allocation,
    // where mem[0] is null and pfnFree must still answer 0.
    void Free()
    {
        if (mem[0]) {
            EXPECT_EQ(VLRSRVFreeDeviceMem(mem[0]), 0);
        }
        EXPECT_EQ(row->pfnFree(row, -1, mem, fds, priv), 0);
    }
};

class FormatAlloc : public ModuleTest {};

// Calls the allocate operation of a format row directly, without the device and its format
// changes, so RGBA 0x1 stays 0x1 here. Each row then checks geometry, size, heap order and leaks.
TEST_F(FormatAlloc, Table)
{
    struct Case {
        const char *what;
        int format;
        uint32_t usage;
        int w, h;
        unsigned failing_heap;  // ion heap mask made to fail, 0 none
        int result;
        std::vector<unsigned> heaps;  // masks tried, in order
        int ow, oh, ostride, ovstride, oformat;
        uint64_t size;
        bool noncontiguous;
    };
    // Heap 4 falls back to heap 1 for a plain texture, but not for frame buffer (0x1000), 2D
    // (0x400) or encoder (0x10000) usage. Sizes follow from the strides: 128 x 50 x 4 = 25600, and
    // mode 2 at 112x32 gives 14336 / 256 = 56, so (112 + 2) x 128 = 14592. A format that fails the
    // compression test loses its mode bits, as in 0x115 to 0x105.
    const Case cases[] = {
        {"rgba texture 32x32", 0x1, 0x100, 32, 32, 0, 0, {4}, 64, 64, 64, 64, 0x1, 16384, false},
        {"rgba cpu", 0x1, 0x33, 100, 50, 0, 0, {1}, 100, 50, 128, 50, 0x1, 25600, true},
        {"rgba cpu, heap 1 fails: no retry", 0x1, 0x33, 100, 50, 1, -12, {1}},
        {"rgba texture, heap 4 fails: heap 1", 0x1, 0x100, 100, 50, 4, 0, {4, 1},
         100, 50, 128, 50, 0x1, 25600, true},
        {"frame buffer, heap 4 fails: no retry", 0x5, 0x1000, 100, 50, 4, -12, {4}},
        {"2d, heap 4 fails: no retry", 0x5, 0x400, 100, 50, 4, -12, {4}},
        {"rgb565 frame buffer", 0x4, 0x1000, 640, 480, 0, 0, {4}, 640, 480, 640, 480, 0x4,
         614400, false},
        {"bgra mode 1", 0x115, 0x300, 64, 64, 0, 0, {4}, 64, 64, 64, 64, 0x115, 16640, false},
        {"bgra mode 2 odd", 0x125, 0x300, 100, 30, 0, 0, {4}, 100, 30, 112, 32, 0x125, 14592,
         false},
        {"bgra mode 3 never qualifies", 0x135, 0x300, 64, 64, 0, 0, {4}, 64, 64, 64, 64, 0x105,
         16384, false},
        {"bgra mode 1 too low", 0x115, 0x300, 100, 6, 0, 0, {4}, 100, 6, 128, 6, 0x105, 3072,
         false},
        {"rgb565 never compressed", 0x114, 0x300, 64, 64, 0, 0, {4}, 64, 64, 64, 64, 0x104,
         8192, false},
        {"blob", 0x21, 0x3, 1000, 1, 0, 0, {1}, 1000, 1, 1000, 1, 0x21, 1000, true},
        {"blob height 2", 0x21, 0x3, 1000, 2, 0, -22, {}},
        {"y8 odd", 0x20203859, 0x3, 33, 17, 0, 0, {1}, 34, 18, 48, 17, 0x20203859, 864, true},
        // Sized for the chroma planes of the rounded-up height: 12 x 18 x 48 / 8.
        {"nv12 odd", 0x106, 0x100, 33, 17, 0, 0, {4}, 33, 17, 48, 17, 0x106, 1296, false},
        {"yv12 cpu tries heap 4 first", 0x32315659, 0x33, 64, 64, 0, 0, {4}, 64, 64, 64, 64,
         0x32315659, 6144, false},
        {"yv12 encoder, heap 4 fails: no retry", 0x32315659, 0x10000, 64, 64, 4, -12, {4}},
        {"too large for ion", 0x1, 0x100, 65536, 65536, 0, -12, {}},
    };
    const std::string held = vlr_stub::leak_report();  // the module's own services
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the recorded attempts, so that the masks compared below come from this row alone.
        ion_stub::clear();
        if (c.failing_heap)
            ion_stub::fail_heap(c.failing_heap, ENOMEM);
        int fds = gt::OpenFds();
        Alloc a(priv_, c.format, c.usage, c.w, c.h);
        EXPECT_EQ(a.result, c.result);
        std::vector<unsigned> heaps;
        for (auto &t : ion_stub::alloc_attempts())
            heaps.push_back(t.heap_mask);
        EXPECT_EQ(heaps, c.heaps);
        if (c.result == 0) {
            EXPECT_EQ(a.w, c.ow);
            EXPECT_EQ(a.h, c.oh);
            EXPECT_EQ(a.stride, c.ostride);
            EXPECT_EQ(a.vstride, c.ovstride);
            EXPECT_EQ(a.format, c.oformat);
            EXPECT_EQ(a.sizes[0], c.size);
            EXPECT_EQ((a.usage & 0x80000000u) != 0, c.noncontiguous);
            EXPECT_EQ(a.usage & 0x7FFFFFFFu, c.usage);
            uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
            vlr_stub::MemInfo info = vlr_stub::mem_info(a.mem[0]);
            // The imported memory is a whole number of pages while sizes[0] keeps the exact size.
            // With 4096-byte pages the 1000-byte blob reports 1000 in one and 4096 in the other.
            EXPECT_EQ(info.size, (c.size + page - 1) / page * page);
            EXPECT_EQ(info.flags, 0x1203u);
            EXPECT_GE(a.fds[0], 0);
            // The planes of a YUV format share one allocation, so slots 1 and 2 stay empty for
            // these rows too.
            for (int i = 1; i < 3; i++) {
                EXPECT_EQ(a.mem[i], nullptr);
                EXPECT_EQ(a.sizes[i], 0u);
                EXPECT_EQ(a.fds[i], -1);
            }
            for (uintptr_t w : a.priv)
                EXPECT_EQ(w, 0u);
        } else {
            EXPECT_EQ(a.mem[0], nullptr);
            // The -22 row is refused before any allocation and has no such message. The row too
            // large for ion does log it although no heap was tried: 65536 x 65536 x 4 is 2^34
            // bytes.
            if (c.result == -12) {
                EXPECT_TRUE(vlr_stub::logged("GenericAlloc: Allocating memory via ion failed"));
            }
        }
        a.Free();
        EXPECT_EQ(ion_stub::live_handles(), 0);
        EXPECT_EQ(vlr_stub::live_memdescs(), 0u);
        EXPECT_EQ(vlr_stub::leak_report(), held);
        EXPECT_EQ(gt::OpenFds(), fds);
    }
}

TEST_F(FormatAlloc, IonAndImportFailuresLeaveNothing)
{
    struct Case {
        const char *what;
        unsigned long request;  // failing ion request, or 0
        const char *vlr;        // failing services call, or null
        const char *message;
    };
    const Case cases[] = {
        {"share", ION_IOC_SHARE, nullptr, "GenericAlloc: Sharing ion handle failed (err=-5 "},
        {"free", ION_IOC_FREE, nullptr, "GenericAlloc: Freeing ion handle failed (err=-5 "},
        {"import", 0, "VLRSRVDmaBufImportDevMem",
         "GenericAlloc: Importing ion handle into VLR services failed"},
    };
    for (const Case &c : cases) {
        // One format from each allocate operation: 0x1 uses CompressibleAlloc and 0x106 uses
        // YUV420Alloc, and both must report failures with the same GenericAlloc messages.
        for (int format : {0x1, 0x106}) {
            SCOPED_TRACE(::testing::Message() << c.what << " " << format);
            ion_stub::clear();
            vlr_stub::clear_log();
            if (c.request)
                ion_stub::fail_request(c.request, EIO);
            if (c.vlr)
                vlr_stub::fail(c.vlr);
            // Read anew in each pass, because a pass with a failing ION_IOC_FREE raises both
            // counts for those after it.
            int fds = gt::OpenFds(), handles = ion_stub::live_handles();
            Alloc a(priv_, format, 0x100, 64, 64);
            EXPECT_EQ(a.result, -12);
            EXPECT_TRUE(vlr_stub::logged(c.message));
            EXPECT_EQ(a.mem[0], nullptr);
            a.Free();
            // When the release request itself fails, the ion handle cannot be given back; these
            // passes expect one more live handle and one more open descriptor, the others none.
            EXPECT_EQ(ion_stub::live_handles(), handles + (c.request == ION_IOC_FREE ? 1 : 0));
            EXPECT_EQ(vlr_stub::live_memdescs(), 0u);
            EXPECT_EQ(gt::OpenFds(), fds + (c.request == ION_IOC_FREE ? 1 : 0));
        }
    }
    CloseVLRServices(&module_);
    ion_stub::reset();  // gives back the handles a failed FREE kept
}

// The compression hint is read once, and only when a compressed format asks.
TEST(FormatAllocHint, DisableFBKXReadOnce)
{
    gt::ResetStandIns();
    // The hint's value is kept for the life of the process, so the test needs one in which no
    // compressed allocation has run yet.
    gt::RunFresh([] {
        gt::RegisterFormatsOnce();
        GrallocModule m = g_sGrallocModuleTemplate;
        CHILD_CHECK(OpenVLRServices(&m) == 0);
        vlr_stub::set_hint("DisableFBKX", 1);
        // An uncompressed format must not trigger the read, which the call count of 0 confirms.
        Alloc plain(&m.sPriv, 0x5, 0x300, 64, 64);
        CHILD_CHECK(plain.result == 0);
        CHILD_CHECK(vlr_stub::count_calls("VLRSRVGetAppHint DisableFBKX") == 0);

        Alloc first(&m.sPriv, 0x115, 0x300, 64, 64);
        // With the hint set, BGRA mode 1 falls back to plain storage: the format returns as 0x105
        // and the size is 64 x 64 x 4 = 16384 instead of the compressed 16640.
        CHILD_CHECK(first.result == 0 && first.format == 0x105 && first.sizes[0] == 16384);
        vlr_stub::set_hint("DisableFBKX", 0);
        Alloc second(&m.sPriv, 0x115, 0x300, 64, 64);
        CHILD_CHECK(second.result == 0 && second.format == 0x105);  // the first read holds
        CHILD_CHECK(vlr_stub::count_calls("VLRSRVGetAppHint DisableFBKX") == 1);
        // The buffers must go before the services are closed, so that the leak report after it can
        // be empty.
        for (Alloc *a : {&plain, &first, &second})
            a->Free();
        CloseVLRServices(&m);
        CHILD_CHECK(gt::Leaks() == "");
        return 0;
    });
}

class FormatFlush : public ModuleTest {};

TEST_F(FormatFlush, GenericRanges)
{
    Alloc a(priv_, 0x1, 0x33, 128, 64);  // pitch 512, 32768 bytes
    ASSERT_EQ(a.result, 0);
    Alloc y8(priv_, HAL_PIXEL_FORMAT_Y8, 0x33, 34, 18);  // stride 48, 864 bytes
    ASSERT_EQ(y8.result, 0);
    Alloc blob(priv_, HAL_PIXEL_FORMAT_BLOB, 0x33, 1000, 1);
    ASSERT_EQ(blob.result, 0);
    struct Range {
        uint64_t offset, length;
    };
    struct Case {
        const char *what;
        Alloc *buffer;
        int format, width, height;
        // Holds x, y, width and height in pixels. {4, 1, 10, 3} at 4 bytes per pixel and pitch 512
        // starts at 512 + 16 = 528 and covers 40 bytes in each of three rows.
        GrallocLockRect rect;
        std::vector<Range> ranges;
    };
    // Rows that fill the whole pitch are merged into one range: rows 2 to 4 give offset 1024 and
    // length 3 x 512 = 1536. A buffer 100 pixels wide uses 400 bytes of the 512, so even its full
    // rows stay separate.
    const Case cases[] = {
        {"whole rows", &a, 0x1, 128, 64, {0, 2, 128, 3}, {{1024, 1536}}},
        {"all", &a, 0x1, 128, 64, {0, 0, 128, 64}, {{0, 32768}}},
        {"partial", &a, 0x1, 128, 64, {4, 1, 10, 3}, {{528, 40}, {1040, 40}, {1552, 40}}},
        {"narrow buffer rows", &a, 0x1, 100, 64, {0, 0, 100, 2}, {{0, 400}, {512, 400}}},
        {"last pixel", &a, 0x1, 128, 64, {127, 63, 1, 1}, {{32764, 4}}},
        {"nothing", &a, 0x1, 128, 64, {0, 0, 0, 0}, {}},
        // Rows at the real stride (48), not the 32-pixel alignment (64): the
        // last row ends at the end of the memory.
        {"luma stride", &y8, HAL_PIXEL_FORMAT_Y8, 34, 18, {0, 16, 34, 2}, {{768, 34}, {816, 34}}},
        {"blob is one row", &blob, HAL_PIXEL_FORMAT_BLOB, 1000, 1, {0, 0, 1000, 1}, {{0, 1000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GrallocBufferHandle h = {};
        h.iFormat = c.format;
        h.iWidth = c.width;
        h.iHeight = c.height;
        h.ui32BPP = c.buffer->row->ui32BPP;
        // The batch list grows over the test. A flush must add exactly one batch, also for the
        // empty rectangle, whose batch has no ranges.
        size_t before = vlr_stub::cache_batches().size();
        EXPECT_EQ(c.buffer->row->pfnFlushCache(&h, priv_->psCacheBatch, c.buffer->mem, &c.rect), 0);
        auto batches = vlr_stub::cache_batches();
        ASSERT_EQ(batches.size(), before + 1);
        const auto &got = batches.back();
        ASSERT_EQ(got.size(), c.ranges.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].mem, c.buffer->mem[0]);
            EXPECT_EQ(got[i].offset, c.ranges[i].offset);
            EXPECT_EQ(got[i].length, c.ranges[i].length);
            EXPECT_EQ(got[i].op, 1u);
        }
    }
    // Start, Add and Exec in the order the flush calls them. Each entry gets one step further than
    // the one before, so the earlier calls have to work again by then.
    const char *failing[][2] = {
        {"VLRSRVCacheBatchOpStart", "GenericFlushCache: VLRSRVCacheBatchOpStart failed (VLR_ERROR_INJECTED)"},
        {"VLRSRVCacheBatchOpAdd", "GenericFlushCache: VLRSRVCacheBatchOpAdd failed (VLR_ERROR_INJECTED)"},
        {"VLRSRVCacheBatchOpExec", "GenericFlushCache: VLRSRVCacheBatchOpExec failed (VLR_ERROR_INJECTED)"},
    };
    GrallocBufferHandle h = {};
    h.iFormat = 0x1;
    h.iWidth = 128;
    h.iHeight = 64;
    h.ui32BPP = 32;
    // A rectangle with pixels in it, because an empty one adds no range and would not reach
    // VLRSRVCacheBatchOpAdd.
    GrallocLockRect rect = {4, 1, 10, 3};
    for (auto &f : failing) {
        SCOPED_TRACE(f[0]);
        vlr_stub::fail(f[0]);
        EXPECT_EQ(GenericFlushCache(&h, priv_->psCacheBatch, a.mem, &rect), -14);
        EXPECT_TRUE(vlr_stub::logged(f[1]));
    }
    a.Free();
    y8.Free();
    blob.Free();
}

TEST_F(FormatFlush, YV12SyncsEachDmaBuf)
{
    Alloc p0(priv_, 0x32315659, 0x33, 64, 64), p1(priv_, 0x32315659, 0x33, 64, 64);
    ASSERT_EQ(p0.result, 0);
    ASSERT_EQ(p1.result, 0);
    GrallocBufferHandle h = {};
    GrallocLockRect rect = {0, 0, 64, 64};

    // The flush's own ion descriptor fails to open: not kept, tried again later.
    ion_stub::fail_open(EACCES);
    h.aiFd[0] = h.aiFd[1] = h.aiFd[2] = -1;
    // The buffer has no dma-buf to sync, yet the failed open is still reported: the flush opens
    // /dev/ion before it looks at the descriptors.
    EXPECT_EQ(YV12FlushCache(&h, priv_->psCacheBatch, p0.mem, &rect), -14);
    EXPECT_TRUE(vlr_stub::logged("YV12FlushCache: Failed to open /dev/ion (permissions?)"));

    // Counted after the failed attempt, so the successful flushes below account for just one more
    // open.
    int opens = GrSysOpenCount("/dev/ion");
    struct Case {
        int fds[3];
        std::vector<int> synced;
    };
    const Case cases[] = {
        {{p0.fds[0], -1, -1}, {p0.fds[0]}},
        {{p0.fds[0], p1.fds[0], -1}, {p0.fds[0], p1.fds[0]}},
        {{p1.fds[0], -1, p0.fds[0]}, {p1.fds[0]}},  // stops at the first absent one
        {{-1, p0.fds[0], p1.fds[0]}, {}},
    };
    for (const Case &c : cases) {
        // The sync log is cumulative; comparing the part behind this position isolates the
        // descriptors synced by one flush, in their order.
        size_t before = ion_stub::sync_log().size();
        memcpy(h.aiFd, c.fds, sizeof h.aiFd);
        EXPECT_EQ(YV12FlushCache(&h, priv_->psCacheBatch, p0.mem, &rect), 0);
        auto log = ion_stub::sync_log();
        EXPECT_EQ(std::vector<int>(log.begin() + before, log.end()), c.synced);
    }
    EXPECT_EQ(GrSysOpenCount("/dev/ion"), opens + 1);  // opened once, then kept
    Rebaseline(1);

    ion_stub::fail_request(ION_IOC_SYNC, EIO);
    // The last table row left slot 0 at -1, with which the flush would sync nothing and answer 0.
    // A valid descriptor is needed to reach the failing request.
    h.aiFd[0] = p0.fds[0];
    EXPECT_EQ(YV12FlushCache(&h, priv_->psCacheBatch, p0.mem, &rect), -EIO);
    EXPECT_TRUE(vlr_stub::logged("YV12FlushCache: IOC_SYNC failed for ion buffer"));
    p0.Free();
    p1.Free();
}

}  // namespace
