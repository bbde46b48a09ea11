/*
 * Tests the kit's blur and unsharp-mask call against a direct model built from sampled Gaussian
 * matrices. Unsharp runs the kit call into a fresh picture, ReferenceUnsharp computes the wanted
 * values from ReferenceBlur, and the two are compared within a tolerance. The blur is also tested
 * alone, with Collector gathering the pieces it hands out. The remaining tests ask for exact
 * equality, or for a refusal that leaves the destination as it was.
 */
#include "kit_test.h"

#include "platform/imaging_kit/pixels/recursive_gaussian.h"

namespace pixels_test {
namespace {

using UnsharpTest = KitTest;

constexpr double kRadii[] = {0.1, 0.5, 1.0, 2.5, 7.0, 40.0, 250.0};

Samples ReferenceBlur(const Picture& p, double sigma) {
    return ApplySeparable(p, GaussianMatrix(p.width, sigma), GaussianMatrix(p.height, sigma));
}

// Overwrites the blur in place, which works because each blurred value is read before it is
// replaced. With v = 100, blur 90, amount 1.5 and threshold 3 the difference is 10 and the result
// 115; nothing is rounded or clamped here.
Samples ReferenceUnsharp(const Picture& p, double sigma, double amount, int threshold) {
    Samples out = ReferenceBlur(p, sigma);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                const double v = p.at(x, y, c), d = v - out.at(x, y, c);
                out.at(x, y, c) = std::fabs(d) >= threshold ? v + amount * d : v;
            }
    return out;
}

// Takes radius, amount, threshold, while the kit call wants threshold, amount, radius. Failures
// use EXPECT because ASSERT cannot stand in a function that returns a value. Mask 7 selects all
// three channels.
Picture Unsharp(const Picture& src, double radius, double amount, int threshold,
                uint32_t mask = 7) {
    Picture dst(src.width, src.height, 4);
    EXPECT_NE(_IS3UnsharpMaskImage(src.data(), src.width, src.height, 3, src.stride, dst.data(),
                                   dst.stride, threshold, amount, radius, mask),
              0);
    EXPECT_EQ(_IS3GetLastError(), 0u);
    return dst;
}

// Keeps the blurred samples as they arrive, counting them.
struct Collector final : kit::pixels::BlurSink {
    // The fill of -1 lies outside 0..255, so a sample that never arrives is off by at least 1 and
    // breaks the blur test's limit.
    Collector(size_t row_length, uint32_t height)
        : row(row_length), samples(row_length * height, -1.0f) {}
    // Here first counts samples, not pixels, within row y. Pieces of a row may come in any order,
    // as each carries its position.
    void Row(uint32_t y, size_t first, size_t count, const float* values) override {
        std::copy(values, values + count, samples.begin() + y * row + first);
        deliveries += count;
    }
    size_t row;
    std::vector<float> samples;
    size_t deliveries = 0;
};

// The recursive blur against the sampled Gaussian, on 0..255 samples: within 0.1 of a level.
TEST_F(UnsharpTest, BlurIsCloseToTheExactGaussian) {
    const Picture p = MakePhotoLike(41, 137, 2);
    for (double sigma : kRadii) {
        SCOPED_TRACE(sigma);
        Collector got(p.width * 3, p.height);
        kit::pixels::GaussianBlur(p.data(), p.width, p.height, p.stride, sigma, got);
        const Samples want = ReferenceBlur(p, sigma);
        double worst = 0;
        for (size_t i = 0; i < want.v.size(); ++i)
            worst = std::max(worst, std::fabs(got.samples[i] - want.v[i]));
        // 41 x 137 pixels of 3 channels are 16851 samples. This count, with no sample left at -1,
        // means that each came exactly once.
        EXPECT_EQ(got.deliveries, want.v.size());
        EXPECT_LT(worst, 0.1);
    }
}

// Sharpened values within one level of the exact-Gaussian reference on almost every value:
// the exceptions (measured: at most 3 of the 4185 values of a case, 0.07 %) are values whose
// difference from the blur lies at the threshold, where a blur error of a hundredth of a
// level decides whether the value is sharpened at all.
TEST_F(UnsharpTest, MatchesTheExactGaussianReference) {
    const Picture src = MakePhotoLike(45, 31, 3);
    for (double radius : kRadii)
        for (auto [amount, threshold] : {std::pair{1.5, 3}, {0.5, 0}, {4.0, 10}}) {
            SCOPED_TRACE(testing::Message() << radius << " " << amount << " " << threshold);
            const Deviation d = Compare(Unsharp(src, radius, amount, threshold),
                                        ReferenceUnsharp(src, radius, amount, threshold));
            // A share of 0.001 of 4185 values is 4.185, so four values may be further off, but not
            // five.
            EXPECT_LE(d.share_over_one, 0.001);
            // With threshold 0 both sides sharpen every value, so none can flip at the threshold
            // and no exception is allowed.
            if (threshold == 0) {
                EXPECT_LE(d.max, 1.0);
            }
        }
}

// Single rows and columns, and lines wider than one group of columns of the blur (1024
// samples) so that the last group overlaps the one before.
TEST_F(UnsharpTest, MatchesTheReferenceOnThinAndWidePictures) {
    for (auto [w, h] : {std::pair{1u, 1u}, {1u, 9u}, {7u, 1u}, {400u, 3u}, {5u, 150u}}) {
        const Picture src = MakePhotoLike(w, h, 1, w + h);
        for (double radius : {0.5, 3.0, 250.0}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " radius " << radius);
            EXPECT_LE(
                Compare(Unsharp(src, radius, 2.0, 0), ReferenceUnsharp(src, radius, 2.0, 0)).max,
                1.0);
        }
    }
}

// Compares the three channels over the size of a, so b must be at least as large.
bool SamePixels(const Picture& a, const Picture& b) {
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                if (a.at(x, y, c) != b.at(x, y, c))
                    return false;
    return true;
}

TEST_F(UnsharpTest, LeavesTheOriginalWhereNothingPasses) {
    Picture src = MakePhotoLike(23, 17);
    for (uint8_t& b : src.bytes)
        b = uint8_t(10 + b * 220 / 255); // no difference from the blur can reach 255
    // Each of the three calls is held back by a different argument: the threshold, the amount,
    // then the empty mask.
    EXPECT_TRUE(SamePixels(Unsharp(src, 3.0, 1.5, 255), src));
    EXPECT_TRUE(SamePixels(Unsharp(src, 3.0, 0.0, 0), src));
    EXPECT_TRUE(SamePixels(Unsharp(src, 3.0, 1.5, 0, 0), src));
    // The blur of an even picture is the picture itself: the difference is 0, and amount 3 adds
    // nothing.
    const Picture flat = MakeFlat(9, 7, 40, 90, 250);
    for (double radius : kRadii)
        EXPECT_TRUE(SamePixels(Unsharp(flat, radius, 3.0, 0), flat)) << radius;
}

TEST_F(UnsharpTest, SharpensOnlyTheChannelsOfTheMask) {
    const Picture src = MakePhotoLike(29, 19);
    const Picture all = Unsharp(src, 2.0, 2.0, 0);
    const Picture red = Unsharp(src, 2.0, 2.0, 0, 1);
    bool changed = false;
    for (uint32_t y = 0; y < src.height; ++y)
        for (uint32_t x = 0; x < src.width; ++x) {
            ASSERT_EQ(red.at(x, y, 0), all.at(x, y, 0));
            ASSERT_EQ(red.at(x, y, 1), src.at(x, y, 1));
            ASSERT_EQ(red.at(x, y, 2), src.at(x, y, 2));
            // Without this the test would also pass if neither call sharpened anything.
            changed |= red.at(x, y, 0) != src.at(x, y, 0);
        }
    EXPECT_TRUE(changed);
}

TEST_F(UnsharpTest, WorksInPlace) {
    Picture p = MakePhotoLike(33, 21, 1);
    // Has to come before the in-place call, which overwrites its own source.
    const Picture apart = Unsharp(p, 4.0, 1.5, 2);
    ASSERT_NE(_IS3UnsharpMaskImage(p.data(), p.width, p.height, 3, p.stride, p.data(), p.stride, 2,
                                   1.5, 4.0, 7),
              0);
    EXPECT_TRUE(SamePixels(p, apart));
}

TEST_F(UnsharpTest, RefusesBadArgumentsAndLeavesTheDestination) {
    const Picture src = MakePhotoLike(7, 5);
    Picture dst(7, 5);
    struct Case {
        const void* src;
        void* dst;
        uint32_t w, pixel_size, src_stride, dst_stride;
        int32_t threshold;
        double amount, radius;
        uint32_t mask, error;
    };
    const double nan = std::nan("");
    // Each row spoils one argument of a valid call. Seven pixels of 3 bytes need a stride of 21,
    // so 20 is one short. The last destination starts one pixel into the source: a partial overlap
    // is refused, though the same address is accepted.
    const Case cases[] = {
        {nullptr, dst.data(), 7, 3, 21, 21, 0, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), nullptr, 7, 3, 21, 21, 0, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 0, 3, 21, 21, 0, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 4, 21, 21, 0, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 20, 21, 0, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 21, 20, 0, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 21, 21, -1, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 21, 21, 256, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 21, 21, 0, 1, 0.09, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 21, 21, 0, 1, 250.5, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 21, 21, 0, 1, nan, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 21, 21, 0, nan, 1, 7, IS3_ERR_BAD_ARGUMENT},
        {src.data(), dst.data(), 7, 3, 21, 21, 0, 1, 1, 8, IS3_ERR_BAD_ARGUMENT},
        {src.data(), (void*)(src.data() + 3), 7, 3, 21, 21, 0, 1, 1, 7, IS3_ERR_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_IS3UnsharpMaskImage(c.src, c.w, 5, c.pixel_size, c.src_stride, c.dst,
                                       c.dst_stride, c.threshold, c.amount, c.radius, c.mask),
                  0);
        EXPECT_EQ(_IS3GetLastError(), c.error);
    }
    // Relies on a new Picture being all zeros, and must precede the two accepted calls, which
    // write to dst.
    EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_NE(_IS3UnsharpMaskImage(src.data(), 7, 5, 3, 21, dst.data(), 21, 255, 1, 250.0, 7), 0);
    EXPECT_NE(_IS3UnsharpMaskImage(src.data(), 7, 5, 3, 21, dst.data(), 21, 0, 1, 0.1, 7), 0);
}

} // namespace
} // namespace pixels_test
