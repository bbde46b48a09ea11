// Pictures made in code for the pixel operation tests and benchmarks, and straightforward
// double-precision reference implementations of the operations.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace pixels_test {

// A packed RGB picture with a row stride of its own (padding bytes included).
struct Picture {
    uint32_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;

    Picture(uint32_t w, uint32_t h, uint32_t padding = 0)
        : width(w), height(h), stride(w * 3 + padding), bytes(size_t{stride} * h, 0) {}
    uint8_t& at(uint32_t x, uint32_t y, uint32_t c) {
        return bytes[size_t{y} * stride + x * 3 + c];
    }
    uint8_t at(uint32_t x, uint32_t y, uint32_t c) const {
        return bytes[size_t{y} * stride + x * 3 + c];
    }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
};

// Photo-like content: smooth shading, a hard-edged bright block, a thin dark line and noise,
// different in each channel, so that filters meet both edges and texture.
inline Picture MakePhotoLike(uint32_t w, uint32_t h, uint32_t padding = 0, uint32_t seed = 1) {
    Picture p(w, h, padding);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                double v = 120 + 70 * std::sin(0.21 * x + 0.13 * y + c) +
                           20 * std::cos(0.05 * x * (c + 1));
                if (x > w / 3 && x < 2 * w / 3 && y > h / 4 && y < h / 2)
                    v = 235 - 10.0 * c;
                if (x == w / 5)
                    v = 8;
                v += double(state >> 27) - 16;
                p.at(x, y, c) = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
    return p;
}

inline Picture MakeFlat(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    Picture p(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            p.at(x, y, 0) = r;
            p.at(x, y, 1) = g;
            p.at(x, y, 2) = b;
        }
    return p;
}

// A double-precision picture, rows unpadded.
struct Samples {
    uint32_t width = 0, height = 0;
    std::vector<double> v;
    double& at(uint32_t x, uint32_t y, uint32_t c) { return v[(size_t{y} * width + x) * 3 + c]; }
    double at(uint32_t x, uint32_t y, uint32_t c) const {
        return v[(size_t{y} * width + x) * 3 + c];
    }
};

inline uint8_t RoundToByte(double v) {
    return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

// Weights of a one-axis filter: out[i] = sum over k of weights[k] in[first + k] for row i.
struct FilterRow {
    uint32_t first = 0;
    std::vector<double> weights;
};
using Matrix = std::vector<FilterRow>;

// `in` is a Picture or Samples.
template <class Image>
Samples ApplySeparable(const Image& in, const Matrix& wx, const Matrix& wy) {
    Samples mid{uint32_t(wx.size()), in.height, {}};
    mid.v.assign(size_t{mid.width} * mid.height * 3, 0.0);
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < mid.width; ++x)
            for (size_t k = 0; k < wx[x].weights.size(); ++k)
                for (uint32_t c = 0; c < 3; ++c)
                    mid.at(x, y, c) += wx[x].weights[k] * in.at(wx[x].first + uint32_t(k), y, c);
    Samples out{mid.width, uint32_t(wy.size()), {}};
    out.v.assign(size_t{out.width} * out.height * 3, 0.0);
    for (uint32_t y = 0; y < out.height; ++y)
        for (size_t k = 0; k < wy[y].weights.size(); ++k)
            for (uint32_t x = 0; x < out.width; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    out.at(x, y, c) += wy[y].weights[k] * mid.at(x, wy[y].first + uint32_t(k), c);
    return out;
}

// Lanczos-3, widened by the reduction factor; output pixel i is centred on input position
// (i + 0.5) x in / out; every input pixel inside the window counts, the weights add up to 1.
inline Matrix LanczosMatrix(uint32_t in, uint32_t out) {
    auto sinc = [](double x) {
        return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    };
    const double scale = double(in) / out, widen = std::max(1.0, scale);
    Matrix m(out);
    for (uint32_t i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        // Every pixel whose centre lies within 3 x widen of the output pixel's centre.
        const double lo = std::max(0.0, std::floor(center - 3 * widen - 1));
        const double hi = std::min(double(in), std::ceil(center + 3 * widen + 1));
        m[i].first = uint32_t(lo);
        double sum = 0;
        for (uint32_t j = uint32_t(lo); j < uint32_t(hi); ++j) {
            const double d = (j + 0.5 - center) / widen;
            m[i].weights.push_back(std::fabs(d) < 3 ? sinc(d) * sinc(d / 3) : 0.0);
            sum += m[i].weights.back();
        }
        for (double& w : m[i].weights)
            w /= sum;
    }
    return m;
}

// The sampled Gaussian, cut at 6 sigma and normalised, over a line extended by its end values.
inline Matrix GaussianMatrix(uint32_t n, double sigma) {
    const int reach = int(std::ceil(6 * sigma));
    Matrix m(n);
    for (int i = 0; i < int(n); ++i) {
        const int lo = std::max(0, i - reach), hi = std::min(int(n) - 1, i + reach);
        m[i].first = uint32_t(lo);
        m[i].weights.assign(size_t(hi - lo + 1), 0.0);
        double sum = 0;
        for (int d = -reach; d <= reach; ++d) {
            const double w = std::exp(-0.5 * d * d / (sigma * sigma));
            m[i].weights[size_t(std::clamp(i + d, lo, hi) - lo)] += w;
            sum += w;
        }
        for (double& w : m[i].weights)
            w /= sum;
    }
    return m;
}

// Differences between a byte picture and a reference picture rounded and clamped to bytes:
// the largest, the mean, and the share of samples more than one level away.
struct Deviation {
    double max = 0;
    double mean = 0;
    double share_over_one = 0;
};

inline Deviation Compare(const Picture& got, const Samples& want) {
    Deviation d;
    size_t over = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                const double e = std::abs(got.at(x, y, c) - RoundToByte(want.at(x, y, c)));
                d.max = std::max(d.max, e);
                d.mean += e;
                over += e > 1.0;
            }
    const double n = double(got.width) * got.height * 3;
    d.mean /= n;
    d.share_over_one = double(over) / n;
    return d;
}

} // namespace pixels_test
