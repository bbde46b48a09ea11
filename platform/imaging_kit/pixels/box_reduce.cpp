/*
 * Shrinks packed 8-bit RGB by whole-number boxes ahead of a finer filter. BoxFactor picks the box
 * size for one axis; BoxReduce adds each band of rows into per-column sums, adds those across each
 * box, and scales the total once. The sums stay exact integers until that last step.
 */
#include "platform/imaging_kit/pixels/box_reduce.h"

#include "platform/imaging_kit/pixels/vector_clones.h"

#include <algorithm>

namespace kit::pixels {

namespace {

// Keeps the sums of a box (255 x kx x ky) within 32 bits.
constexpr uint32_t kMaxBox = 2048;
// The filter after the box keeps at least this factor, so that the box's blur stays small
// beside the filter's.
constexpr uint32_t kFilterFactor = 3;

ORVO_VECTOR_CLONES void AddRow(const uint8_t* row, size_t count, uint32_t* sums) {
    for (size_t i = 0; i < count; ++i)
        sums[i] += row[i];
}

} // namespace

uint32_t BoxFactor(uint32_t in_size, uint32_t out_size) {
    // The product is taken in 64 bits so that it cannot wrap; out_size must not be 0. Reducing
    // 4000 to 500 gives 4000 / 1500 = 2, while 1000 to 500 gives 0, raised to 1 below.
    const uint64_t factor = in_size / (out_size * uint64_t{kFilterFactor});
    return static_cast<uint32_t>(std::clamp(factor, uint64_t{1}, uint64_t{kMaxBox}));
}

BoxReduced BoxReduce(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                     uint32_t kx, uint32_t ky) {
    BoxReduced out;
    // kx and ky must be at least 1. Width 10 with kx 4 gives 13 / 4 = 3 columns, the last
    // averaging 2 pixels.
    out.width = (width + kx - 1) / kx;
    out.height = (height + ky - 1) / ky;
    out.samples.resize(size_t{out.width} * out.height * 3);
    const size_t row_samples = size_t{width} * 3;
    std::vector<uint32_t> sums(row_samples);
    float* o = out.samples.data();
    for (uint32_t y = 0; y < height; y += ky) {
        const uint32_t rows = std::min(ky, height - y);
        std::fill(sums.begin(), sums.end(), 0u);
        for (uint32_t r = 0; r < rows; ++r)
            AddRow(src + size_t{y + r} * stride, row_samples, sums.data());
        for (uint32_t x = 0; x < width; x += kx) {
            const uint32_t cols = std::min(kx, width - x);
            uint32_t box[3] = {};
            for (uint32_t j = 0; j < cols; ++j)
                for (uint32_t c = 0; c < 3; ++c)
                    box[c] += sums[size_t{x + j} * 3 + c];
            const float inv = 1.0f / static_cast<float>(cols * rows);
            for (uint32_t c = 0; c < 3; ++c)
                *o++ = static_cast<float>(box[c]) * inv;
        }
    }
    return out;
}

} // namespace kit::pixels
