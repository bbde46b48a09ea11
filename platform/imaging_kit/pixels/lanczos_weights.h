// Lanczos-3 weights of one axis of a resampling, widened by the reduction factor.
#pragma once

#include <cstdint>
#include <vector>

namespace kit::pixels {

// For each output position: the first input sample, the number of samples and their weights,
// which add up to 1, so that a flat colour stays flat and the edges get neither dark nor light.
struct AxisWeights {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    uint32_t max_taps = 0;
    std::vector<float> weights; // out_size rows of max_taps, zero past each row's count
};

// `scale` is the input distance covered by one output sample; output sample x is centred on
// input position (x + 0.5) x scale. Windows are cut at the picture's edges and renormalised.
AxisWeights LanczosWeights(uint32_t in_size, uint32_t out_size, double scale);

} // namespace kit::pixels
