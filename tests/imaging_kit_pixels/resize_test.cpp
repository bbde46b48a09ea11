#include "kit_test.h"

#include <tuple>

namespace pixels_test {
namespace {

Picture Resize(const Picture& src, uint32_t w, uint32_t h, uint32_t padding = 0) {
    Picture dst(w, h, padding);
    EXPECT_NE(_IS3ResizeImage(src.data(), src.width, src.height, src.stride, dst.data(), w, h,
                              dst.stride, 3),
              0);
    EXPECT_EQ(_IS3GetLastError(), 0u);
    return dst;
}

using ResizeTest = KitTest;

// Reductions below the box threshold and enlargements run the Lanczos filter alone, which
// must match the double-precision filter to within one level everywhere.
TEST_F(ResizeTest, MatchesReferenceLanczos) {
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {
        {37, 23, 13, 9},  // reduction by about 2.8
        {41, 29, 19, 29}, // one axis only
        {17, 11, 40, 27}, // enlargement
        {23, 19, 23, 19}, // same size: the filter is a near-identity with a little ringing
        {31, 1, 11, 1},   // one-pixel rows
        {1, 25, 1, 9},    // one-pixel columns
        {9, 7, 1, 1},     // to a single pixel
    };
    for (auto [sw, sh, dw, dh] : cases) {
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " to " << dw << "x" << dh);
        const Picture src = MakePhotoLike(sw, sh, 5);
        const Picture got = Resize(src, dw, dh, 2);
        const Samples want = ApplySeparable(src, LanczosMatrix(sw, dw), LanczosMatrix(sh, dh));
        EXPECT_LE(Compare(got, want).max, 1.0);
    }
}

// Large reductions go through an exact box reduction first, which lets a little more of the
// finest detail through than the filter applied at full size would. On these pictures, with
// noise of +-16 levels in every pixel, the result is at most 14 levels and on average under 3
// levels away from the filter at full size (smooth pictures: at most 2).
TEST_F(ResizeTest, LargeReductionStaysCloseToReferenceLanczos) {
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {
        {301, 203, 20, 13}, {240, 161, 7, 5}, {97, 300, 9, 3}};
    for (auto [sw, sh, dw, dh] : cases) {
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " to " << dw << "x" << dh);
        const Picture src = MakePhotoLike(sw, sh);
        const Picture got = Resize(src, dw, dh);
        const Deviation d =
            Compare(got, ApplySeparable(src, LanczosMatrix(sw, dw), LanczosMatrix(sh, dh)));
        EXPECT_LE(d.max, 14.0);
        EXPECT_LT(d.mean, 3.0);
    }
}

TEST_F(ResizeTest, FlatColourStaysExactlyFlat) {
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> sizes[] = {
        {37, 23, 13, 9}, {17, 11, 40, 27}, {301, 203, 20, 13}, {1, 1, 7, 5},
        {5, 1, 1, 1},    {64, 3, 3, 64},   {1000, 7, 3, 2}};
    const uint8_t colours[][3] = {{0, 0, 0}, {255, 255, 255}, {1, 128, 254}, {77, 200, 13}};
    for (auto [sw, sh, dw, dh] : sizes)
        for (const auto& c : colours) {
            const Picture got = Resize(MakeFlat(sw, sh, c[0], c[1], c[2]), dw, dh);
            for (uint32_t y = 0; y < dh; ++y)
                for (uint32_t x = 0; x < dw; ++x)
                    for (uint32_t k = 0; k < 3; ++k)
                        ASSERT_EQ(got.at(x, y, k), c[k]) << sw << "x" << sh << " to " << dw << "x"
                                                         << dh << " at " << x << "," << y;
        }
}

// The sizes the image object computes for these photos: every destination pixel is written
// and the padding at the end of each destination row is left alone.
TEST_F(ResizeTest, FillsTheSizesOfLargePhotos) {
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {{3000, 2000, 160, 106},
                                                                        {3456, 2304, 799, 533}};
    for (auto [sw, sh, dw, dh] : cases) {
        const Picture src = MakeFlat(sw, sh, 90, 180, 30);
        Picture dst(dw, dh, 1);
        std::fill(dst.bytes.begin(), dst.bytes.end(), 0xEE);
        ASSERT_NE(
            _IS3ResizeImage(src.data(), sw, sh, src.stride, dst.data(), dw, dh, dst.stride, 3), 0);
        for (uint32_t y = 0; y < dh; ++y) {
            for (uint32_t x = 0; x < dw; ++x)
                ASSERT_TRUE(dst.at(x, y, 0) == 90 && dst.at(x, y, 1) == 180 &&
                            dst.at(x, y, 2) == 30)
                    << x << "," << y;
            ASSERT_EQ(dst.bytes[size_t{y} * dst.stride + dw * 3], 0xEE);
        }
    }
}

TEST_F(ResizeTest, RefusesBadArgumentsAndLeavesTheDestination) {
    Picture src = MakePhotoLike(8, 6);
    Picture dst(4, 3);
    struct Case {
        const void* src;
        uint32_t sw, sh, ss;
        void* dst;
        uint32_t dw, dh, ds, pixel_size, error;
    };
    const Case cases[] = {
        {nullptr, 8, 6, 24, dst.data(), 4, 3, 12, 3, IS3_ERR_BAD_ARGUMENT},
        {src.data(), 8, 6, 24, nullptr, 4, 3, 12, 3, IS3_ERR_BAD_ARGUMENT},
        {src.data(), 0, 6, 24, dst.data(), 4, 3, 12, 3, IS3_ERR_BAD_ARGUMENT},
        {src.data(), 8, 6, 24, dst.data(), 4, 0, 12, 3, IS3_ERR_BAD_ARGUMENT},
        {src.data(), 8, 6, 23, dst.data(), 4, 3, 12, 3, IS3_ERR_BAD_ARGUMENT},
        {src.data(), 8, 6, 24, dst.data(), 4, 3, 11, 3, IS3_ERR_BAD_ARGUMENT},
        {src.data(), 8, 6, 24, dst.data(), 4, 3, 12, 4, IS3_ERR_BAD_ARGUMENT},
        {src.data(), 8, 6, 24, src.data() + 24, 4, 3, 12, 3, IS3_ERR_BAD_ARGUMENT}, // overlap
        {src.data(), 8, 0x7fffffff, 24, dst.data(), 4, 3, 12, 3, IS3_ERR_TOO_LARGE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_IS3ResizeImage(c.src, c.sw, c.sh, c.ss, c.dst, c.dw, c.dh, c.ds, c.pixel_size),
                  0);
        EXPECT_EQ(_IS3GetLastError(), c.error);
    }
    EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](uint8_t b) { return b == 0; }));
    _IS3Exit();
    EXPECT_EQ(_IS3ResizeImage(src.data(), 8, 6, 24, dst.data(), 4, 3, 12, 3), 0);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_NOT_INITIALIZED});
    _IS3Initialize();
}

} // namespace
} // namespace pixels_test
