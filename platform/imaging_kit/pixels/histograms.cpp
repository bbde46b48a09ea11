// _IS3GetBrightnessHistogram and _IS3GetImageChannelHistograms: 256-bin counts of packed RGB.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"
#include "platform/imaging_kit/pixels/vector_clones.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

using namespace kit::pixels;

namespace {

constexpr size_t kBins = 256;
// Counts go to several tables in turn, so that runs of equal values do not wait on one
// counter; the tables are added at the end.
constexpr size_t kTables = 8;
using Tables = uint32_t[kTables][kBins];

// Rec. 601 luma 0.299 R + 0.587 G + 0.114 B of a row, rounded to nearest (halves up), in
// integers: (299 R + 587 G + 114 B + 500) / 1000 rounded down, taken as (sum / 8) / 125, whose
// division is exactly a multiply by 2^22 / 125 rounded up for every quotient up to 31937. A plain
// loop over the row, which the compiler vectorises (the index is a size_t so that 3 x cannot
// wrap, which would stop the vectoriser).
ORVO_VECTOR_CLONES void LumaRow(const uint8_t* __restrict p, uint32_t width,
                                uint8_t* __restrict luma) {
    for (size_t x = 0; x < width; ++x) {
        const uint32_t sum = 299u * p[3 * x] + 587u * p[3 * x + 1] + 114u * p[3 * x + 2] + 500u;
        luma[x] = static_cast<uint8_t>((sum >> 3) * 33555u >> 22);
    }
}

// Counts `count` values that lie kStep bytes apart.
template <size_t kStep>
void Count(const uint8_t* v, size_t count, Tables& tables) {
    size_t i = 0;
    for (; i + kTables <= count; i += kTables, v += kTables * kStep)
        for (size_t t = 0; t < kTables; ++t)
            ++tables[t][v[t * kStep]];
    for (; i < count; ++i, v += kStep)
        ++tables[0][*v];
}

void Merge(const Tables& tables, uint32_t* histogram) {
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
    try {
        std::vector<uint8_t> luma(width);
        Tables tables = {};
        for (uint32_t y = 0; y < height; ++y) {
            LumaRow(static_cast<const uint8_t*>(rgb) + size_t{y} * stride, width, luma.data());
            Count<1>(luma.data(), width, tables);
        }
        Merge(tables, histogram);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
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
    // One table set per channel; within a channel, pixels alternate between the tables.
    Tables tables[3] = {};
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
