#include "platform/imaging_kit/pixels/lanczos_weights.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kit::pixels {

namespace {

constexpr double kLobes = 3.0;

// sinc(x) sinc(x / 3) from one sine, as sin(pi x) = sin(3a) = sin a (3 - 4 sin^2 a) with
// a = pi x / 3: the weights of a reduction take a sine for each tap of each output sample.
double Lanczos3(double x) {
    if (x == 0.0)
        return 1.0;
    if (std::fabs(x) >= kLobes)
        return 0.0;
    const double s = std::sin(x * std::numbers::pi / kLobes);
    return s * s * (3.0 - 4.0 * s * s) * kLobes / (std::numbers::pi * std::numbers::pi * x * x);
}

} // namespace

AxisWeights LanczosWeights(uint32_t in_size, uint32_t out_size, double scale) {
    // Reducing widens the kernel by the factor so that it also removes what the smaller grid
    // cannot hold; enlarging keeps it at its own width.
    const double filter_scale = std::max(scale, 1.0);
    const double support = kLobes * filter_scale;
    AxisWeights axis;
    axis.max_taps = static_cast<uint32_t>(std::ceil(2.0 * support)) + 1;
    axis.first.resize(out_size);
    axis.count.resize(out_size);
    axis.weights.assign(size_t{out_size} * axis.max_taps, 0.0f);
    std::vector<double> w(axis.max_taps);
    for (uint32_t x = 0; x < out_size; ++x) {
        const double center = (x + 0.5) * scale;
        const double lo = std::clamp(std::floor(center - support + 0.5), 0.0, in_size - 1.0);
        const double hi = std::clamp(std::floor(center + support + 0.5), lo + 1.0, double(in_size));
        const auto first = static_cast<uint32_t>(lo);
        const uint32_t count = std::min(static_cast<uint32_t>(hi) - first, axis.max_taps);
        double sum = 0.0;
        for (uint32_t t = 0; t < count; ++t) {
            w[t] = Lanczos3((first + t + 0.5 - center) / filter_scale);
            sum += w[t];
        }
        float* out = &axis.weights[size_t{x} * axis.max_taps];
        for (uint32_t t = 0; t < count; ++t)
            out[t] = static_cast<float>(w[t] / sum);
        axis.first[x] = first;
        axis.count[x] = count;
    }
    return axis;
}

} // namespace kit::pixels
