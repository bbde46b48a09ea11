// _IS3GetBrightnessHistogram and _IS3GetImageChannelHistograms: 256-bin counts of packed RGB.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"

#include <algorithm>
#include <cstring>

using namespace kit::pixels;

namespace {

constexpr size_t kBins = 256;
// Counts go to several tables in turn, so that runs of equal values do not wait on one
// counter; the tables are added at the end.
constexpr size_t kTables = 4;
// 2^28 / 1000 rounded up: for every sum up to 255 x 1000 + 500, (sum x kDivide) >> 28 is
// exactly sum / 1000 rounded down (the excess of the factor stays below 1 / 1000 there).
constexpr uint64_t kDivide = 268436;

// Rec. 601 luma 0.299 R + 0.587 G + 0.114 B, rounded to nearest (halves up), in integers.
inline uint8_t Luma(const uint8_t* p) {
    const uint64_t sum = 299u * p[0] + 587u * p[1] + 114u * p[2] + 500u;
    return static_cast<uint8_t>((sum * kDivide) >> 28);
}

void Merge(const uint32_t (*tables)[kBins], uint32_t* histogram) {
    for (size_t b = 0; b < kBins; ++b) {
        uint32_t sum = 0;
        for (size_t t = 0; t < kTables; ++t)
            sum += tables[t][b];
        histogram[b] = sum;
    }
}

} // namespace

extern "C" int _IS3GetBrightnessHistogram(const void* rgb, uint32_t width, uint32_t height,
                                          uint32_t pixel_size, uint32_t stride, uint32_t* histogram,
                                          uint32_t flags) {
    if (!kit::BeginCall())
        return 0;
    if (uint32_t e = CheckPicture(rgb, width, height, stride, pixel_size))
        return kit::Fail(e);
    if (histogram == nullptr || flags != 0)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    uint32_t tables[kTables][kBins] = {};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = static_cast<const uint8_t*>(rgb) + size_t{y} * stride;
        uint32_t x = 0;
        for (; x + kTables <= width; x += kTables, p += 3 * kTables)
            for (size_t t = 0; t < kTables; ++t)
                ++tables[t][Luma(p + 3 * t)];
        for (; x < width; ++x, p += 3)
            ++tables[0][Luma(p)];
    }
    Merge(tables, histogram);
    return 1;
}

extern "C" int _IS3GetImageChannelHistograms(const void* rgb, uint32_t width, uint32_t height,
                                             uint32_t pixel_size, uint32_t stride,
                                             uint32_t** histograms) {
    if (!kit::BeginCall())
        return 0;
    if (uint32_t e = CheckPicture(rgb, width, height, stride, pixel_size))
        return kit::Fail(e);
    if (histograms == nullptr || !histograms[0] || !histograms[1] || !histograms[2])
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    // One table set per channel; within a channel, pixels alternate between kTables tables.
    uint32_t tables[3][kTables][kBins] = {};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = static_cast<const uint8_t*>(rgb) + size_t{y} * stride;
        uint32_t x = 0;
        for (; x + kTables <= width; x += kTables, p += 3 * kTables)
            for (size_t t = 0; t < kTables; ++t)
                for (size_t c = 0; c < 3; ++c)
                    ++tables[c][t][p[3 * t + c]];
        for (; x < width; ++x, p += 3)
            for (size_t c = 0; c < 3; ++c)
                ++tables[c][0][p[c]];
    }
    for (size_t c = 0; c < 3; ++c)
        Merge(tables[c], histograms[c]);
    return 1;
}
