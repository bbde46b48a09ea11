// Exact integer box pre-reduction for large reductions.
#pragma once

#include <cstdint>
#include <vector>

namespace kit::pixels {

// The box size for reducing `in_size` samples to `out_size`: the largest whole factor that
// leaves the filter at least a factor 3 of its own, or 1 when the box is not worth it.
uint32_t BoxFactor(uint32_t in_size, uint32_t out_size);

// A float packed RGB picture of ceil(width / kx) x ceil(height / ky) pixels, each the mean of
// its kx x ky box; the boxes at the right and bottom edges average the pixels they have.
struct BoxReduced {
    std::vector<float> samples;
    uint32_t width = 0;
    uint32_t height = 0;
};
BoxReduced BoxReduce(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                     uint32_t kx, uint32_t ky);

} // namespace kit::pixels
