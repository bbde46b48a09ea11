// The histogram chart of `orvo histogram --plot`.
#pragma once

#include "chart/canvas.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace orvo {

// Counts of 256 values each: brightness, red, green, blue.
struct Histograms {
    std::array<std::array<int64_t, 256>, 4> counts;
};

constexpr int kMinChartWidth = 320, kMinChartHeight = 200, kMaxChartSide = 4096;

// Brightness as a filled area, red, green and blue as lines, over labelled axes (value 0 to
// 255 across, pixels up), with a title and a legend. The size must lie within the limits above.
Canvas DrawHistogramChart(const Histograms& histograms, int width, int height,
                          std::string_view title);

} // namespace orvo
