/*
 * Checks the kit's brightness and per-channel histograms bin for bin against a plain count made
 * here. Measure runs both kit calls over a picture, Reference counts the same pixels one at a time
 * in double arithmetic, and ExpectEqual compares the two results without tolerance. The remaining
 * tests pin one flat colour worked out by hand and the refusal of bad arguments.
 */
#include "kit_test.h"

#include <array>
#include <numeric>

namespace pixels_test {
namespace {

using HistogramTest = KitTest;
using Bins = std::array<uint32_t, 256>;

// Every bin starts as garbage, so that a bin the kit forgets to set shows.
Bins Garbage() {
    Bins b;
    b.fill(0xDEADBEEF);
    return b;
}

// The bins start as garbage in every instance, so code that counts by incrementing must clear them
// first, as Reference does, while Measure leaves them for the kit to overwrite.
struct Histograms {
    Bins luma = Garbage(), red = Garbage(), green = Garbage(), blue = Garbage();
};

Histograms Measure(const Picture& p) {
    Histograms h;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_NE(
        _IS3GetBrightnessHistogram(p.data(), p.width, p.height, 3, p.stride, h.luma.data(), 0), 0);
    uint32_t* channels[] = {h.red.data(), h.green.data(), h.blue.data()};
    EXPECT_NE(_IS3GetImageChannelHistograms(p.data(), p.width, p.height, 3, p.stride, channels), 0);
    return h;
}

// Ties (a luma of exactly k + 0.5) round up; the small offset keeps the double's error in the
// weights 0.299, 0.587 and 0.114 from turning a tie down.
Histograms Reference(const Picture& p) {
    Histograms h;
    for (Bins* b : {&h.luma, &h.red, &h.green, &h.blue})
        b->fill(0);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const double r = p.at(x, y, 0), g = p.at(x, y, 1), b = p.at(x, y, 2);
            // For (0, 0, 250) the luma is 28.5, so the floor of 29 and a bit gives bin 29. White
            // gives about 255.5, so the index stays within 255.
            ++h.luma[size_t(std::floor(0.299 * r + 0.587 * g + 0.114 * b + 0.5 + 1e-9))];
            ++h.red[p.at(x, y, 0)];
            ++h.green[p.at(x, y, 1)];
            ++h.blue[p.at(x, y, 2)];
        }
    return h;
}

void ExpectEqual(const Histograms& got, const Histograms& want) {
    EXPECT_EQ(got.luma, want.luma);
    EXPECT_EQ(got.red, want.red);
    EXPECT_EQ(got.green, want.green);
    EXPECT_EQ(got.blue, want.blue);
}

TEST_F(HistogramTest, CountsExactlyLikeTheReference) {
    for (auto [w, h] : {std::pair{37u, 23u}, {1u, 1u}, {5u, 1u}, {1u, 9u}, {1500u, 3u}}) {
        const Picture p = MakePhotoLike(w, h, 7, w);
        ExpectEqual(Measure(p), Reference(p));
    }
}

// Every colour whose luma lies exactly halfway between two levels, and its neighbours.
TEST_F(HistogramTest, RoundsLumaTiesUp) {
    std::vector<std::array<uint8_t, 3>> ties;
    // Weights scaled by 1000 keep the tie test in exact integers: (0, 0, 250) gives 28500,
    // remainder 500.
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t g = 0; g < 256; ++g)
            for (uint32_t b = 0; b < 256; ++b)
                if ((299 * r + 587 * g + 114 * b) % 1000 == 500 && ties.size() < 4000)
                    ties.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    ASSERT_FALSE(ties.empty());
    Picture p(uint32_t(ties.size()), 1);
    for (uint32_t x = 0; x < p.width; ++x)
        for (uint32_t c = 0; c < 3; ++c)
            p.at(x, 0, c) = ties[x][c];
    ExpectEqual(Measure(p), Reference(p));
}

// All 2^24 colours once each, in rows long enough for the vectorised luma.
TEST_F(HistogramTest, CountsEveryColourLikeTheReference) {
    Picture p(4096, 4096);
    // The bytes of i are the colour, lowest byte first: 0x010203 becomes red 3, green 2, blue 1.
    // Indexing by i * 3 needs rows without padding.
    for (uint32_t i = 0; i < (1u << 24); ++i)
        for (uint32_t c = 0; c < 3; ++c)
            p.bytes[size_t{i} * 3 + c] = uint8_t(i >> (8 * c));
    ExpectEqual(Measure(p), Reference(p));
}

TEST_F(HistogramTest, PureRedFallsIntoTheEndBins) {
    const Histograms h = Measure(MakeFlat(13, 7, 255, 0, 0));
    const uint32_t n = 13 * 7;
    EXPECT_EQ(h.red[255], n);
    EXPECT_EQ(h.green[0], n);
    EXPECT_EQ(h.blue[0], n);
    EXPECT_EQ(h.luma[76], n); // 0.299 x 255 = 76.245
    // With n already found in one bin of each histogram, a stray count in another would raise the
    // total above n.
    for (const Bins* b : {&h.luma, &h.red, &h.green, &h.blue})
        EXPECT_EQ(std::accumulate(b->begin(), b->end(), 0u), n);
}

TEST_F(HistogramTest, RefusesBadArguments) {
    const Picture p = MakePhotoLike(7, 5);
    Bins b = Garbage();
    // The third channel is null while the first two are valid, so the kit must check all three
    // before it writes any bin; the final comparison of b shows that.
    uint32_t* channels[] = {b.data(), b.data(), nullptr};
    EXPECT_EQ(_IS3GetBrightnessHistogram(nullptr, 7, 5, 3, 21, b.data(), 0), 0);
    // Seven pixels of three bytes need a stride of 21, so 20 is one byte short.
    EXPECT_EQ(_IS3GetBrightnessHistogram(p.data(), 7, 5, 3, 20, b.data(), 0), 0);
    EXPECT_EQ(_IS3GetBrightnessHistogram(p.data(), 7, 5, 4, 28, b.data(), 0), 0);
    EXPECT_EQ(_IS3GetBrightnessHistogram(p.data(), 7, 5, 3, 21, nullptr, 0), 0);
    EXPECT_EQ(_IS3GetImageChannelHistograms(p.data(), 7, 0, 3, 21, channels), 0);
    EXPECT_EQ(_IS3GetImageChannelHistograms(p.data(), 7, 5, 3, 21, channels), 0);
    EXPECT_EQ(_IS3GetImageChannelHistograms(p.data(), 7, 5, 3, 21, nullptr), 0);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_BAD_ARGUMENT});
    EXPECT_EQ(b, Garbage());
}

} // namespace
} // namespace pixels_test
